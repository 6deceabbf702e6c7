// Shared by the tests of methods 1 to 6 and the decryption: a bit writer for hand-made
// streams, a run of one method through the frame, and the raw data of fixture entries.
#pragma once

#include "BitWriter.h"
#include "TestSupport.h"
#include "base/Utilities.h"
#include "unzip/UnzipHelper.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace legacy_test {

using testing_support::Crc32Of;
using testing_support::TBitWriter;

inline std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A destination that records where each write lands.
class RecordingStream : public TMemoryStream {
  public:
    int32_t Write(const void* buffer, int32_t count) override {
        writes.emplace_back(Position(), count);
        return TMemoryStream::Write(buffer, count);
    }
    std::vector<std::pair<int64_t, int32_t>> writes;
};

struct MethodRun {
    std::vector<uint8_t> output;
    uint32_t crc = 0;
    std::vector<int> progress;
    std::vector<std::pair<int64_t, int32_t>> writes;
};

struct MethodInput {
    uint8_t method = 1;
    std::vector<uint8_t> data;
    int32_t size = 0;
    uint8_t windowCode = 0;
    uint8_t treeCount = 0;
};

// Gives the frame what the entry's headers would: method, sizes, implode settings.
inline void DescribeEntry(TAbUnzipHelper& h, const MethodInput& input) {
    h.SetCompressionMethod(input.method);
    h.SetCompressedSize(static_cast<int32_t>(input.data.size()));
    h.SetUncompressedSize(input.size);
    h.SetImplodeWindowCode(input.windowCode);
    h.SetImplodeTreeCount(input.treeCount);
}

// Runs a decompressor in the frame; decompressor null means Decompress itself with its own
// dispatch.
inline MethodRun RunMethod(const MethodInput& input,
                           void (*decompressor)(TAbUnzipHelper&) = nullptr) {
    std::unique_ptr<TStream> in = std::make_unique<TMemoryStream>();
    static_cast<TMemoryStream&>(*in).Data() = input.data;
    RecordingStream out;
    MethodRun run;
    {
        TAbUnzipHelper h(in, &out, nullptr);
        DescribeEntry(h, input);
        h.SetProgressHandler([&](uint8_t p, bool&) { run.progress.push_back(p); });
        run.crc = decompressor ? h.DecompressWith(decompressor) : h.Decompress();
    }
    run.output.assign(out.Memory(), out.Memory() + out.Size());
    run.writes = out.writes;
    return run;
}

// One entry of a fixture archive, found by a small walk of its central directory.
struct RawEntry {
    std::string name;
    uint16_t flags = 0, method = 0, dosTime = 0;
    uint32_t crc = 0, csize = 0, size = 0;
    std::vector<uint8_t> data; // the entry's data (with the encryption header, if any)
};

inline uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
    if (at + static_cast<size_t>(n) > b.size()) throw std::runtime_error("record out of file");
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

inline std::vector<RawEntry> RawEntries(const std::string& fixture) {
    auto file = testing_support::ReadFileBytes(testing_support::FixturePath(fixture));
    size_t end = file.size() - 22;
    while (Le(file, end, 4) != 0x06054b50) --end;
    uint32_t count = Le(file, end + 10, 2);
    size_t at = Le(file, end + 16, 4);
    std::vector<RawEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        RawEntry e;
        e.flags = static_cast<uint16_t>(Le(file, at + 8, 2));
        e.method = static_cast<uint16_t>(Le(file, at + 10, 2));
        e.dosTime = static_cast<uint16_t>(Le(file, at + 12, 2));
        e.crc = Le(file, at + 16, 4);
        e.csize = Le(file, at + 20, 4);
        e.size = Le(file, at + 24, 4);
        uint32_t nameLength = Le(file, at + 28, 2);
        uint32_t extraLength = Le(file, at + 30, 2);
        uint32_t commentLength = Le(file, at + 32, 2);
        size_t local = Le(file, at + 42, 4);
        e.name.assign(file.begin() + static_cast<long>(at + 46),
                      file.begin() + static_cast<long>(at + 46 + nameLength));
        size_t data = local + 30 + Le(file, local + 26, 2) + Le(file, local + 28, 2);
        e.data.assign(file.begin() + static_cast<long>(data),
                      file.begin() + static_cast<long>(data + e.csize));
        entries.push_back(std::move(e));
        at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

inline MethodInput InputOf(const RawEntry& e) {
    MethodInput input;
    input.method = static_cast<uint8_t>(e.method);
    input.data = e.data;
    input.size = static_cast<int32_t>(e.size);
    input.windowCode = (e.flags & 2) ? 2 : 1;
    input.treeCount = (e.flags & 4) ? 3 : 2;
    return input;
}

} // namespace legacy_test
