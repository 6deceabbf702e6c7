// What the decompression frame needs of an archive to cross to the next disk of a
// spanned set: the archive frees the old stream and puts the new disk's in its place.
#pragma once

#include "platform/Stream.h"

#include <memory>

class TAbDiskSwitcher {
  public:
    virtual ~TAbDiskSwitcher() = default;
    // diskNumber -1 means the last disk. Raises EAbUserAbort when the user refuses.
    virtual void SwitchToDisk(int diskNumber, std::unique_ptr<TStream>& stream, bool& abort) = 0;
};
