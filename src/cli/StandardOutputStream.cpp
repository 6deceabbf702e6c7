/*
 * Passes writes to stdout through stdio and counts the accepted bytes, a count that serves as both
 * position and size.
 */
#include "cli/StandardOutputStream.h"

#include "platform/Exceptions.h"

#include <cstdio>

int32_t TStandardOutputStream::Read(void*, int32_t) {
    throw EReadError();
}

int32_t TStandardOutputStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    if (std::fwrite(buffer, 1, static_cast<size_t>(count), stdout) != static_cast<size_t>(count))
        throw EWriteError();
    written_ += count;
    return count;
}

int64_t TStandardOutputStream::Seek(int64_t offset, int origin) {
    if (offset == 0 && origin == soCurrent) return written_;
    // Seeking to the current position moves nothing, so it is allowed: after 10 bytes, offset 10
    // from the beginning returns 10.
    if (origin == soBeginning && offset == written_) return written_;
    throw EStreamError("standard output cannot seek");
}

void TStandardOutputStream::Flush() {
    if (std::fflush(stdout) != 0) throw EWriteError();
}
