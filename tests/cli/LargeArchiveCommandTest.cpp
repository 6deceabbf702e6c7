// The list, extract and test commands on archives beyond the classic limits and on
// archives found behind a stub that their offsets do not allow for, run as a user runs
// them. The entry of more than 4 GiB is slow (a suite named Slow*: labelled "slow").
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The arguments reach the shell as written, so callers quote paths and patterns themselves. There
// is no cd, so the tests pass paths built from their temporary folder or the fixtures.
TCapturedRun RunProgram(const std::string& arguments) {
    return RunCapturing(std::string(PROGRAM_PATH) + " " + arguments);
}

// Counts newline characters, so a last line without one would not be counted.
int LineCount(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

} // namespace

TEST(UnadjustedStub, EveryCommandSaysOnceHowManyBytesPrecedeTheArchive) {
    TempDir dir;
    const fs::path path = dir.path() / "setup.exe";
    fs::copy_file(FixturePath("sfx/sfx_mz1024_unadjusted.zip"), path);
    const std::string expected = path.string() + ": 1024 extra bytes at beginning of archive\n";
    const std::string extract = "extract -d " + ShellQuoted((dir.path() / "out").string());
    // The extract command already carries its -d option, so the archive path can be appended last
    // for all three commands alike.
    for (const std::string& command : {std::string("list"), std::string("test"), extract}) {
        SCOPED_TRACE(command);
        fs::create_directories(dir.path() / "out");
        TCapturedRun run = RunProgram(command + " " + ShellQuoted(path.string()));
        EXPECT_EQ(run.status, 0) << run.err;
        // Compared whole, so a notice printed twice, or any other message, fails the test.
        EXPECT_EQ(run.err, expected);
    }
    // The stored offsets leave out the 1024 bytes in front. The right hash shows that the entry's
    // data was found in spite of that, not just the listing.
    EXPECT_EQ(Sha256Hex(ReadFileBytes(dir.path() / "out" / "readme.txt")),
              "d73a195a7e57cf158f555a75efe77c52c52dab850fd161cd8ff2827789909fd6");
}

TEST(UnicodePathNames, ListAndExtractShowTheUnicodeName) {
    TempDir dir;
    const std::string set =
        FixturePath("spanned/sc_infozip_nocomp_multi/sc_infozip_nocomp_multi.zip").string();
    TCapturedRun list = RunProgram("list --tsv " + ShellQuoted(set));
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("тест.txt\t0\t15498\t15498\t9bd160fa\t0\n"), std::string::npos)
        << list.out;
    // The single quotes keep the shell from expanding *.txt, so the program itself does the
    // matching against the entry names.
    TCapturedRun extract = RunProgram("extract " + ShellQuoted(set) + " '*.txt' -d " + ShellQuoted(dir.str()));
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(fs::file_size(dir.path() / "тест.txt"), 15498u);
}

TEST(ManyEntries, MoreThan65535AreListedAndExtracted) {
    TempDir dir;
    // The classic entry count is a 16-bit field. A reader trusting its low bits would see 65600 -
    // 65536 = 64 entries.
    constexpr int kEntries = 65600;
    const fs::path path = dir.path() / "many.zip";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before Python reads it.
    std::ofstream(dir.path() / "make.py") << "import zipfile\n"
                                             "with zipfile.ZipFile('many.zip', 'w') as z:\n"
                                             "    for i in range(" << kEntries << "):\n"
                                             "        z.writestr('d/e%05d.txt' % i, '')\n";
    ASSERT_EQ(RunCommand("cd " + ShellQuoted(dir.str()) + " && python3 make.py"), 0);
    TCapturedRun list = RunProgram("list --tsv " + ShellQuoted(path.string()));
    ASSERT_EQ(list.status, 0) << list.err;
    // One line for each entry and no heading, so the counts must be equal.
    EXPECT_EQ(LineCount(list.out), kEntries);
    EXPECT_NE(list.out.find("d/e65599.txt\t0\t0\t0\t00000000\t0\n"), std::string::npos);
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    // The entries past the classic count (writing 65,600 files would take the disk's time).
    TCapturedRun extract = RunProgram("extract " + ShellQuoted(path.string()) +
                                      " 'd/e655*' -j -d " + ShellQuoted(out.string()));
    ASSERT_EQ(extract.status, 0) << extract.err;
    // The pattern matches e65500 to e65599, which is 100 files on both sides of the limit. Thanks
    // to -j they land directly in out and not in out/d, where this iterator would not count them.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 100);
    EXPECT_TRUE(fs::exists(out / "e65500.txt"));
    EXPECT_TRUE(fs::exists(out / "e65599.txt"));
}

// Made by a streaming writer and checked by the test command, so nothing that large
// lands on disk.
TEST(SlowHugeEntry, EntryOfMoreThan4GiBIsListedInFullAndTests) {
    TempDir dir;
    const fs::path path = dir.path() / "huge.zip";
    // 4097 MiB is 4,296,015,872 bytes, 1 MiB more than 32 bits can hold. A size cut to 32 bits
    // would show as 1,048,576.
    constexpr uint64_t kMebibytes = 4097;
    // The zeros are written 1 MiB at a time and compress to very little. Python needs force_zip64
    // because it cannot know the final size when the entry is opened.
    std::ofstream(dir.path() / "make.py")
        << "import zipfile\n"
           "with zipfile.ZipFile('huge.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
           "    with z.open('zeros.bin', 'w', force_zip64=True) as f:\n"
           "        block = bytes(1 << 20)\n"
           "        for _ in range(" << kMebibytes << "): f.write(block)\n";
    ASSERT_EQ(RunCommand("cd " + ShellQuoted(dir.str()) + " && python3 make.py"), 0);
    // Shifting by 20 turns mebibytes into bytes, which needs the 64-bit type of the constant.
    const std::string size = std::to_string(kMebibytes << 20);
    TCapturedRun list = RunProgram("list " + ShellQuoted(path.string()));
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(size), std::string::npos) << list.out;
    TCapturedRun test = RunProgram("test " + ShellQuoted(path.string()));
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_EQ(test.out, "zeros.bin: OK\nNo errors detected in 1 entry of " + path.string() + "\n");
}
