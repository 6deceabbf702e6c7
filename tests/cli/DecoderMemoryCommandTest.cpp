// The decoders of all threads share one memory budget: entries whose headers ask for
// large dictionaries are decoded one after another instead of each worker taking the most
// one decoder may hold, and an entry asking more than the whole budget is refused by
// name with both figures.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// count LZMA entries of mebibytes zeros each, their headers asking for a dictionary of
// dictionaryMb (the data itself was made with 1 MB, which any larger dictionary reads).
int MakeLzmaArchive(const fs::path& path, int count, int dictionaryMb, int mebibytes) {
    const std::string script = R"(import lzma, zlib, struct, sys
out, count, dict_mb, size_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
c = lzma.LZMACompressor(lzma.FORMAT_RAW, filters=[{'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 20, 'preset': 0}])
chunk = bytes(1 << 20)
blob = b''.join(c.compress(chunk) for _ in range(size_mb)) + c.flush()
props = lzma._encode_filter_properties({'id': lzma.FILTER_LZMA1, 'dict_size': dict_mb << 20})
data = bytes([9, 20, 5, 0]) + props + blob
crc = 0
for _ in range(size_mb): crc = zlib.crc32(chunk, crc)
body, central = b'', b''
for i in range(count):
    name = b'e%d.bin' % i
    fixed = struct.pack('<HHHHHIII', 63, 2, 14, 0, 0x21, crc, len(data), size_mb << 20)
    central += b'PK\1\2' + struct.pack('<H', 63) + fixed + struct.pack('<HHHHHII', len(name), 0, 0, 0, 0, 0, len(body)) + name
    body += b'PK\3\4' + fixed + struct.pack('<HH', len(name), 0) + name + data
end = b'PK\5\6' + struct.pack('<HHHHIIH', 0, 0, count, count, len(central), len(body), 0)
open(out, 'wb').write(body + central + end)
)";
    return RunCommand("python3 - " + ShellQuoted(path.string()) + " " + std::to_string(count) +
                      " " + std::to_string(dictionaryMb) + " " + std::to_string(mebibytes) +
                      " <<'EOF'\n" + script + "EOF\n");
}

struct TMeasuredRun {
    TCapturedRun run;
    long peakKb = 0;
};

// The program with four workers, its peak resident memory as /usr/bin/time gives it.
TMeasuredRun RunMeasured(const fs::path& folder, const std::string& arguments) {
    const fs::path peak = folder / "peak.txt";
    TMeasuredRun measured;
    measured.run = RunCapturing("SKARNVEIL_THREADS=4 /usr/bin/time -f %M -o " +
                                ShellQuoted(peak.string()) + " '" PROGRAM_PATH "' " + arguments);
    std::ifstream(peak) >> measured.peakKb;
    return measured;
}

} // namespace

TEST(DecoderMemory, FourLargeDictionariesStayWithinOneDecodersMemory) {
    if (!fs::exists("/usr/bin/time")) GTEST_SKIP() << "no /usr/bin/time";
    if (kThreadSanitizer) GTEST_SKIP() << "the thread sanitizer's shadow memory is in the peak";
    TempDir temp;
    const fs::path archive = temp.path() / "lzma4.zip";
    // 700 MB of output touches 700 MB of each dictionary: two at once would pass the bar.
    ASSERT_EQ(MakeLzmaArchive(archive, 4, 1000, 700), 0);
    TMeasuredRun measured = RunMeasured(temp.path(), "test " + ShellQuoted(archive.string()));
    EXPECT_EQ(measured.run.status, 0) << measured.run.out << measured.run.err;
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(measured.run.out.find("e" + std::to_string(i) + ".bin: OK"), std::string::npos);
    EXPECT_GT(measured.peakKb, 0);
    EXPECT_LT(measured.peakKb, 1300L * 1000) << "peak resident memory " << measured.peakKb << " kB";
}

TEST(DecoderMemory, AnEntryAskingMoreThanTheBudgetIsRefusedWithTheFigures) {
    TempDir temp;
    const fs::path archive = temp.path() / "huge.zip";
    ASSERT_EQ(MakeLzmaArchive(archive, 2, 1100, 1), 0);
    TCapturedRun run = RunCapturing("SKARNVEIL_THREADS=4 '" PROGRAM_PATH "' test " +
                                    ShellQuoted(archive.string()));
    EXPECT_EQ(run.status, 1);
    for (const char* name : {"e0.bin", "e1.bin"})
        EXPECT_NE(run.out.find(std::string(name) +
                               ": Cannot extract file - the compressed data asks for 1101 MiB "
                               "of memory, more than the limit of 1024 MiB"),
                  std::string::npos)
            << run.out;
    // extract refuses it the same way and leaves no file under the entry's name.
    const fs::path out = temp.path() / "out";
    run = RunCapturing("SKARNVEIL_THREADS=4 '" PROGRAM_PATH "' extract " +
                       ShellQuoted(archive.string()) + " -d " + ShellQuoted(out.string()));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("asks for 1101 MiB of memory"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out / "e0.bin"));
}
