// A progress meter the browser components keep up to date: an observer that receives a
// whole percentage 0..100 (0 when reset). Meters are components so that their owner's
// removal notification clears the browser's reference when one goes away.
#pragma once

#include "components/Component.h"

#include <cstdint>

class TAbMeter : public TComponent {
  public:
    using TComponent::TComponent;
    virtual void DoProgress(uint8_t progress) = 0;
    void Reset() { DoProgress(0); }
};
