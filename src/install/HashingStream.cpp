/*
 * Hashes bytes as they are written for as long as writing is strictly sequential. The first read,
 * move or resize sets rehash_, which is never cleared, and Hex then reads the whole file again.
 */
#include "install/HashingStream.h"

int32_t THashingStream::Read(void* buffer, int32_t count) {
    rehash_ = true;
    return out_.Read(buffer, count);
}

int32_t THashingStream::Write(const void* buffer, int32_t count) {
    const int32_t written = out_.Write(buffer, count);
    if (written > 0 && !rehash_) digest_.Add(buffer, static_cast<size_t>(written));
    return written;
}

int64_t THashingStream::Seek(int64_t offset, int origin) {
    // Seek(0, soCurrent) only asks for the position, so it keeps the running digest.
    if (offset != 0 || origin != soCurrent) rehash_ = true;
    return out_.Seek(offset, origin);
}

void THashingStream::SetSize(int64_t size) {
    rehash_ = true;
    out_.SetSize(size);
}

std::string THashingStream::Hex() {
    if (!rehash_) return digest_.Hex();
    out_.Seek(0, soBeginning);
    return Sha256OfStream(out_);
}
