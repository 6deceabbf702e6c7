// The list, extract and test commands as a user runs them: output, exit statuses and
// messages on real fixture archives.
#include "base/DisplayText.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace testing_support;

namespace {

// Single quotes keep spaces, stars and dollar signs from the shell. The text itself must hold no
// single quote, since one would end the quoting early.
std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// Hands args to a shell as they stand, so callers quote their own paths. Errors go to a file that
// is read back only if err is given. Input comes from /dev/null, so a prompt would meet the end of
// input instead of hanging the test.
int RunProgram(const std::string& args, std::string* out, std::string* err = nullptr) {
    TempDir temp;
    auto errFile = temp.path() / "stderr";
    int status = RunCommand(std::string(PROGRAM_PATH) + " " + args + " 2>" +
                                Quote(errFile.string()) + " </dev/null",
                            out);
    if (err) {
        auto bytes = ReadFileBytes(errFile);
        err->assign(bytes.begin(), bytes.end());
    }
    return status;
}

// The name a listing shows for a stored name: the fixtures' one Unicode path block.
std::string ShownName(const std::string& stored) {
    // Each #U group is one character in hex (0442 is т, 0435 is е). The stored form is plain
    // ASCII, so it passes the IsAscii check below and needs this mapping to match the listing.
    return stored == "#U0442#U0435#U0441#U0442.txt" ? "тест.txt" : stored;
}

bool IsAscii(const std::string& s) {
    // The unsigned type matters: where char is signed, byte 0xD1 would be negative and never reach
    // 0x80.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

} // namespace

TEST(ListCommand, TsvGivesTheManifestOfEveryReadableFixture) {
    for (const auto& path : ReadableArchives()) {
        const ManifestArchive& archive = ManifestFor(path);
        SCOPED_TRACE(archive.path);
        std::string out;
        ASSERT_EQ(RunProgram("list --tsv " + Quote(FixturePath(archive.path).string()), &out), 0);
        std::istringstream lines(out);
        std::string line;
        size_t i = 0;
        while (std::getline(lines, line)) {
            // A surplus line ends the test here, before it can index past the manifest; missing
            // lines show up in the count after the loop.
            ASSERT_LT(i, archive.entries.size());
            const ManifestEntry& e = archive.entries[i++];
            char name[4096];
            unsigned method, size, csize, encrypted;
            char crc[16];
            size_t tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos);
            std::snprintf(name, sizeof name, "%s", line.substr(0, tab).c_str());
            // Parsing starts at the tab after the name, so spaces in a name do no harm. A tail of
            // 8, 120, 64, 0a1b2c3d and 0 fills all five variables; fewer than five means a
            // malformed row.
            ASSERT_EQ(std::sscanf(line.c_str() + tab, "\t%u\t%u\t%u\t%8s\t%u", &method, &size,
                                  &csize, crc, &encrypted),
                      5)
                << line;
            if (IsAscii(e.name)) {
                EXPECT_EQ(line.substr(0, tab), TsvField(ShownName(e.name)));
            }
            EXPECT_EQ(method, static_cast<unsigned>(e.method));
            EXPECT_EQ(size, static_cast<unsigned>(e.size));
            EXPECT_EQ(csize, static_cast<unsigned>(e.csize));
            char expectedCrc[16];
            // Compared as text, so leading zeros and lower case count: 0x1a2b must be listed as
            // 00001a2b.
            std::snprintf(expectedCrc, sizeof expectedCrc, "%08x", e.crc);
            EXPECT_STREQ(crc, expectedCrc);
            // Bit 0 of a ZIP entry's flags marks encryption: flags 0x801 give 1, 0x800 gives 0.
            EXPECT_EQ(encrypted, e.flags & 1);
        }
        EXPECT_EQ(i, archive.entries.size());
    }
}

TEST(ListCommand, BrokenArchivesGiveOneClearLineAndStatusTwo) {
    for (const char* path :
         {"broken/not_a_zip_text.zip", "broken/truncated_end_record.zip",
          "broken/empty_file.zip/missing", "broken/empty_file.zip"}) {
        SCOPED_TRACE(path);
        std::string out, err;
        EXPECT_EQ(RunProgram("list " + Quote(FixturePath(path).string()), &out, &err), 2);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(FixturePath(path).string()), std::string::npos) << err;
    }
}

TEST(ListCommand, TableEndsWithTotals) {
    std::string out;
    ASSERT_EQ(RunProgram("list " + Quote(FixturePath("mappack/All_In_One.zip").string()), &out), 0);
    EXPECT_NE(out.find("maps/forest.txt"), std::string::npos);
    EXPECT_NE(out.find("Stored"), std::string::npos);
    EXPECT_NE(out.find(" entries"), std::string::npos);
}

TEST(ListCommand, NamesTheNewerMethods) {
    // The spaces around each method make it a whole word, so the same letters inside a longer word
    // do not pass.
    const struct {
        const char* fixture;
        const char* method;
    } cases[] = {{"methods/7zip_xz.zip", " XZ "},
                 {"methods/7zip_ppmd.zip", " PPMd "},
                 {"methods/7zip_aes256_store.zip", " AES "},
                 {"unsupported/7zip_deflate64.zip", " Enhanced Deflation "}};
    for (const auto& c : cases) {
        std::string out;
        ASSERT_EQ(RunProgram("list " + Quote(FixturePath(c.fixture).string()), &out), 0);
        EXPECT_NE(out.find(c.method), std::string::npos) << c.fixture << "\n" << out;
        EXPECT_EQ(out.find("Unknown"), std::string::npos) << c.fixture << "\n" << out;
    }
}

TEST(ExtractCommand, ExitStatusesAndOneLinePerFailedEntry) {
    TempDir temp;
    std::string out, err;
    // Status 1 means that the archive was read but an entry failed; 2, below, that the archive
    // itself could not be read.
    EXPECT_EQ(RunProgram("extract " + Quote(FixturePath("broken/zipslip_names.zip").string()) +
                             " -d " + Quote(temp.str()) + " --restore-paths",
                         &out, &err),
              1);
    EXPECT_NE(err.find("../../evil.txt: "), std::string::npos) << err;
    EXPECT_EQ(
        RunProgram("extract " + Quote(FixturePath("broken/not_a_zip_text.zip").string()), &out), 2);
    // The pattern is quoted so that the program expands it, not the shell. Its star crosses
    // folders, as *.txt has to take docs/large.txt.
    EXPECT_EQ(RunProgram("extract " + Quote(FixturePath("deflate/infozip_l0_store.zip").string()) +
                             " '*.txt' -d " + Quote((temp.path() / "new").string()),
                         &out),
              0);
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "new" / "docs" / "large.txt"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "new" / "data" / "random.bin"));
}

TEST(TestCommand, OneLinePerEntry) {
    std::string out;
    EXPECT_EQ(RunProgram("test " + Quote(FixturePath("broken/bitflip_stored_bad_crc.zip").string()),
                         &out),
              1);
    EXPECT_NE(out.find(": Failed CRC Check\n"), std::string::npos) << out;
    // One bad entry must not end the run: the good one is still reported.
    EXPECT_NE(out.find("readme.txt: OK\n"), std::string::npos) << out;
}
