/*
 * Copies standard input in blocks of 65536 bytes to an unlinked temporary file and returns that
 * stream rewound to its start.
 */
#include "cli/StandardInputSpool.h"

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

std::unique_ptr<TStream> SpoolStandardInput() {
    std::string name;
    std::unique_ptr<TStream> spool =
        FileSystem().CreateUnlinkedFile(FileSystem().TempFolder() + "skarnveil-maps-stdin-", name);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        size_t n = std::fread(buffer.data(), 1, buffer.size(), stdin);
        if (n > 0) spool->WriteBuffer(buffer.data(), static_cast<int32_t>(n));
        // A short count means end of input or an error, told apart by ferror. Input of exactly
        // 65536 bytes ends on a second, empty read.
        if (n < buffer.size()) {
            if (std::ferror(stdin))
                throw EInOutError(std::string("standard input: ") + std::strerror(errno), errno);
            break;
        }
    }
    spool->Seek(0, soBeginning);
    return spool;
}
