// Root of the archive components: adds the read-only Version.
#pragma once

#include "components/Component.h"

#include <string>

class TAbBaseComponent : public TComponent {
  public:
    using TComponent::TComponent;

    std::string Version() const { return SKARNVEIL_VERSION; }
    // Kept for form descriptions that carry it; the version cannot change.
    void SetVersion(const std::string&) {}
};
