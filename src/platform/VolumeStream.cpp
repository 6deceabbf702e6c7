/*
 * Joins the pieces into one stream. The constructor opens them in order and notes the offset at
 * which each starts; Seek only moves the position, and Read finds the piece under it and carries
 * on into the next.
 */
#include "platform/VolumeStream.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string PieceName(const std::string& first, int number) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "%03d", number);
    // Swaps the last three characters, so first must have at least three: name.001 with 2 gives
    // name.002.
    return first.substr(0, first.size() - 3) + suffix;
}

} // namespace

bool TVolumeStream::IsFirstPiece(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".001") == 0 &&
           FileSystem().FileExists(PieceName(name, 2));
}

TVolumeStream::TVolumeStream(const std::string& firstPiece) {
    for (int n = 1; n <= 999; ++n) {
        std::string name = PieceName(firstPiece, n);
        if (n > 1 && !FileSystem().FileExists(name)) break;
        pieces_.push_back(FileSystem().OpenFile(name, fmOpenRead | fmShareDenyNone));
        starts_.push_back(size_);
        size_ += pieces_.back()->Size();
    }
}

int32_t TVolumeStream::Read(void* buffer, int32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count && position_ >= 0 && position_ < size_) {
        // The last start not beyond the position: with starts 0, 100 and 200, position 100 gives
        // index 2 - 1 = 1. An empty piece shares its start with the next one and is passed over.
        size_t piece = static_cast<size_t>(
            std::upper_bound(starts_.begin(), starts_.end(), position_) - starts_.begin() - 1);
        TStream& s = *pieces_[piece];
        s.Seek(position_ - starts_[piece], soBeginning);
        int32_t n = s.Read(out + done, count - done);
        if (n <= 0) break;
        done += n;
        position_ += n;
    }
    return done;
}

int64_t TVolumeStream::Seek(int64_t offset, int origin) {
    if (origin == soBeginning)
        position_ = offset;
    else if (origin == soCurrent)
        position_ += offset;
    else if (origin == soEnd)
        position_ = size_ + offset;
    // The position is not checked against the size; outside the data, Read returns 0.
    return position_;
}
