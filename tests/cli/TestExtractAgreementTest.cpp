// One verdict per entry: `test` fails exactly the entries that `extract` cannot write, for
// the same reason, over every fixture, over archives whose local headers differ from their
// central records as other writers make them, and over large stored entries.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kProgram = PROGRAM_PATH;

// "name: reason" of every entry a run names as failed. Lines that are about the archive
// or say nothing of an entry's data are not verdicts.
std::multiset<std::string> FailureLines(const std::string& text, const std::string& okSuffix) {
    std::multiset<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("skarnveil-maps: ", 0) == 0 || line.rfind("(entry ", 0) == 0 ||
            line.rfind("No errors detected in ", 0) == 0 ||
            line.find(" extra bytes at beginning of archive") != std::string::npos ||
            line.find(" entries failed") != std::string::npos ||
            line.find(" of 1 entry failed") != std::string::npos)
            continue;
        if (!okSuffix.empty() && line.size() >= okSuffix.size() &&
            line.compare(line.size() - okSuffix.size(), okSuffix.size(), okSuffix) == 0)
            continue;
        lines.insert(line);
    }
    return lines;
}

struct TVerdicts {
    int testStatus;
    int extractStatus;
    std::multiset<std::string> test, extract;
};

TVerdicts Verdicts(const fs::path& archive, const std::string& password = "") {
    TempDir temp;
    std::string passwordOption;
    if (!password.empty()) {
        WriteFileBytes(temp.path() / "password", BytesOf(password + "\n"));
        passwordOption = " --password-file " + ShellQuoted((temp.path() / "password").string());
    }
    fs::create_directories(temp.path() / "out");
    const TCapturedRun test =
        RunCapturing(ShellQuoted(kProgram) + " test " + ShellQuoted(archive.string()) + passwordOption);
    const TCapturedRun extract =
        RunCapturing(ShellQuoted(kProgram) + " extract -o -q " + ShellQuoted(archive.string()) +
                     " -d " + ShellQuoted((temp.path() / "out").string()) + passwordOption);
    TVerdicts verdicts{test.status, extract.status, FailureLines(test.out, ": OK"),
                       FailureLines(extract.err, "")};
    // A name extract refuses to place is no verdict on the entry's data: test reads it.
    for (auto line = verdicts.extract.begin(); line != verdicts.extract.end();)
        line = line->find(": unsafe name refused: ") != std::string::npos
                   ? verdicts.extract.erase(line)
                   : std::next(line);
    return verdicts;
}

} // namespace

TEST(TestAgreesWithExtract, OnEveryEntryOfEveryFixture) {
    int archives = 0;
    for (const std::string& path : ReadableArchives()) {
        const ManifestArchive& archive = ManifestFor(path);
        SCOPED_TRACE(path);
        const TVerdicts verdicts = Verdicts(FixturePath(path), archive.password);
        EXPECT_EQ(verdicts.test, verdicts.extract);
        // Unsafe names fail extract only, and test says so for nothing else.
        if (verdicts.test.empty() && verdicts.extract.empty()) {
            bool unsafe = false;
            for (const auto& e : archive.entries) unsafe |= e.expect == "fail:unsafe-path";
            for (const auto& e : archive.entries) unsafe |= e.expect == "fail:empty-name";
            if (!unsafe) {
                EXPECT_EQ(verdicts.testStatus, 0);
                EXPECT_EQ(verdicts.extractStatus, 0);
            }
        }
        ++archives;
    }
    EXPECT_GT(archives, 100);
}

namespace {

// Patches of a Python-written archive of one stored entry, each a difference between a
// local header and its central record that other writers make and every reader accepts.
struct THeaderDifference {
    const char* name;
    // Python code run with z (the archive's bytearray), local (offset of the local header)
    // and central (offset of the central header).
    const char* patch;
    bool zip64;
    // 7-Zip looks for a data descriptor where bit 3 is set in either record.
    bool sevenZipReads = true;
};

const THeaderDifference kHeaderDifferences[] = {
    // What Python's and Go's Zip64 writers do.
    {"zip64-small-entry", "", true},
    {"local-needs-20-central-45", "z[local+4:local+6]=(20).to_bytes(2,'little');"
                                  "z[central+6:central+8]=(45).to_bytes(2,'little')", false},
    {"local-needs-45-central-10", "z[local+4:local+6]=(45).to_bytes(2,'little');"
                                  "z[central+6:central+8]=(10).to_bytes(2,'little')", false},
    {"bit-3-in-central-only", "z[central+8]|=8", false, false},
    // The local name in another form; the central record has a Unicode path field that
    // gives the name.
    {"name-from-unicode-path", "z[local+30]=0x82", false},
};

fs::path MakePatchedArchive(const fs::path& folder, const THeaderDifference& d) {
    const fs::path path = folder / (std::string(d.name) + ".zip");
    const std::string write =
        d.zip64 ? "    with a.open(i, 'w', force_zip64=True) as f: f.write(b'x' * 1000)\n"
                : "    u = b'\\xc3\\xa9caf.txt'\n"
                  "    i.extra = struct.pack('<HHBI', 0x7075, 5 + len(u), 1, zlib.crc32(b'caf.txt')) + u\n"
                  "    a.writestr(i, b'y' * 1000)\n";
    const std::string script = "import struct, zipfile, zlib\n"
                               "p = " + ShellQuoted(path.string()) + "\n"
                               "with zipfile.ZipFile(p, 'w') as a:\n"
                               "    i = zipfile.ZipInfo('caf.txt', (2020, 1, 2, 3, 4, 6))\n" +
                               write +
                               "z = bytearray(open(p, 'rb').read())\n"
                               "local, central = 0, z.rfind(b'PK\\x01\\x02')\n" +
                               std::string(d.patch) + "\n"
                               "open(p, 'wb').write(z)\n";
    WriteFileBytes(folder / "make.py", BytesOf(script));
    EXPECT_EQ(RunCommand("python3 " + ShellQuoted((folder / "make.py").string())), 0) << d.name;
    return path;
}

} // namespace

TEST(TestAgreesWithExtract, LocalHeadersThatDifferOnlyWherePeersAllowIt) {
    TempDir temp;
    for (const THeaderDifference& d : kHeaderDifferences) {
        SCOPED_TRACE(d.name);
        const fs::path archive = MakePatchedArchive(temp.path(), d);
        // The peers read them (unzip warns of a local name in another form, and reads it).
        std::string unzipSays;
        RunCommand("unzip -t " + ShellQuoted(archive.string()) + " 2>&1", &unzipSays);
        const size_t tested = unzipSays.find("testing: ");
        ASSERT_NE(tested, std::string::npos) << unzipSays;
        EXPECT_EQ(unzipSays.substr(tested, unzipSays.find('\n', tested) - tested).rfind(" OK"),
                  unzipSays.find('\n', tested) - tested - 3)
            << unzipSays;
        if (d.sevenZipReads) {
            EXPECT_EQ(RunCommand("7zz t " + ShellQuoted(archive.string()) + " >/dev/null 2>&1"), 0);
        }
        const TVerdicts verdicts = Verdicts(archive);
        EXPECT_EQ(verdicts.testStatus, 0);
        EXPECT_EQ(verdicts.extractStatus, 0);
        EXPECT_TRUE(verdicts.test.empty()) << *verdicts.test.begin();
        EXPECT_TRUE(verdicts.extract.empty()) << *verdicts.extract.begin();
    }
}

// Stored data is copied in large blocks: a tester's ring takes no more than it holds,
// whatever the entry's size (3,276,800 bytes was the last size that passed).
TEST(TestAgreesWithExtract, StoredEntriesOfAnySize) {
    TempDir temp;
    for (int size : {3276800, 3276801, 10 << 20}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> data(static_cast<size_t>(size));
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 4093);
        WriteFileBytes(temp.path() / "big.dat", data);
        const fs::path archive = temp.path() / ("stored" + std::to_string(size) + ".zip");
        ASSERT_EQ(RunCommand("cd " + ShellQuoted(temp.str()) + " && zip -q0 " +
                             ShellQuoted(archive.string()) + " big.dat"),
                  0);
        const TVerdicts verdicts = Verdicts(archive);
        EXPECT_EQ(verdicts.testStatus, 0);
        EXPECT_EQ(verdicts.extractStatus, 0);
        EXPECT_TRUE(verdicts.test.empty()) << *verdicts.test.begin();
    }
}
