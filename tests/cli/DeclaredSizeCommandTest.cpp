// Entries declaring sizes at the ends of the 64-bit range (2^63 - 1, all ones, 0) fail
// alone, with their reason, and the entries after them are still extracted and tested,
// on the decoding workers as on one thread. Run under the sanitizers, this catches an
// overflow in the progress arithmetic that aborted a worker.
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// good0.txt (stored), huge.bin (100000 bytes deflated, its uncompressed size declared in a
// Zip64 block as declared), good1.txt and good2.txt.
int MakeArchive(const fs::path& path, const std::string& declared) {
    const std::string script = R"(import struct, zlib, sys
out, declared = sys.argv[1], int(sys.argv[2])
entries = [(b'good0.txt', b'hello\n' * 100, 0, None), (b'huge.bin', b'x' * 100000, 8, declared),
           (b'good1.txt', b'world\n' * 100, 8, None), (b'good2.txt', b'again\n' * 100, 8, None)]
body, central = b'', b''
for name, data, method, size in entries:
    packed = zlib.compress(data)[2:-4] if method == 8 else data
    if size is None:
        extra, sizes, need = b'', struct.pack('<II', len(packed), len(data)), 20
    else:
        extra, sizes, need = struct.pack('<HHQQ', 1, 16, size, len(packed)), struct.pack('<II', 0xFFFFFFFF, 0xFFFFFFFF), 45
    fixed = struct.pack('<HHHHHI', need, 0, method, 0, 0x21, zlib.crc32(data)) + sizes
    central += b'PK\1\2' + struct.pack('<H', 63) + fixed + struct.pack('<HHHHHII', len(name), len(extra), 0, 0, 0, 0, len(body)) + name + extra
    body += b'PK\3\4' + fixed + struct.pack('<HH', len(name), len(extra)) + name + extra + packed
end = b'PK\5\6' + struct.pack('<HHHHIIH', 0, 0, len(entries), len(entries), len(central), len(body), 0)
open(out, 'wb').write(body + central + end)
)";
    return RunCommand("python3 - " + ShellQuoted(path.string()) + " " + declared + " <<'EOF'\n" +
                      script + "EOF\n");
}

} // namespace

TEST(DeclaredSizes, AnEntryAtTheEndsOfTheRangeFailsAloneAndTheOthersAreExtracted) {
    struct Case {
        const char* declared;
        const char* failure;
    } cases[] = {
        {"9223372036854775807", "huge.bin: Entry data does not match its declared size"},
        {"18446744073709551615", "huge.bin: uncompressed size 18446744073709551615 out of range"},
        {"0", "huge.bin: Entry data does not match its declared size"},
    };
    for (const auto& c : cases) {
        TempDir temp;
        const fs::path archive = temp.path() / "sizes.zip";
        ASSERT_EQ(MakeArchive(archive, c.declared), 0);
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(c.declared) + ", threads " + threads);
            const std::string program =
                std::string("SKARNVEIL_THREADS=") + threads + " timeout 60 '" PROGRAM_PATH "' ";
            const fs::path out = temp.path() / (std::string("out") + threads);
            TCapturedRun run = RunCapturing(program + "extract " + ShellQuoted(archive.string()) +
                                            " -d " + ShellQuoted(out.string()));
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find(c.failure), std::string::npos) << run.err;
            EXPECT_EQ(NamesUnder(out),
                      (std::set<std::string>{"good0.txt", "good1.txt", "good2.txt"}));
            EXPECT_EQ(ReadFileBytes(out / "good2.txt").size(), 600u);
            run = RunCapturing(program + "test " + ShellQuoted(archive.string()));
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.out.find(c.failure), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("good2.txt: OK"), std::string::npos) << run.out;
        }
    }
}
