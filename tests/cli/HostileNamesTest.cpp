// Entry names made to attack a terminal (escape sequences, control and C1 characters,
// bytes that are not UTF-8) as list, list --tsv, test, extract and install show them:
// visible escapes on screen, the bytes on disk unchanged.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

std::string ReadText(const fs::path& path) {
    auto bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

struct TRun {
    int status;
    std::string out, err;
};

// Runs the program in folder with no terminal; stdoutTo replaces the captured output.
TRun RunProgram(const fs::path& folder, const std::string& args, const std::string& stdoutTo = "") {
    fs::path outFile = folder / ".out", errFile = folder / ".err";
    std::string command = "cd " + Quote(folder.string()) + " && " + Quote(PROGRAM_PATH) + " " +
                          args + " >" + (stdoutTo.empty() ? Quote(outFile.string()) : stdoutTo) +
                          " 2>" + Quote(errFile.string()) + " </dev/null";
    TRun run;
    run.status = RunCommand(command);
    if (stdoutTo.empty()) run.out = ReadText(outFile);
    run.err = ReadText(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return run;
}

// True when text could steer a terminal: C0 controls but LF (and TAB where allowed), DEL,
// UTF-8 C1 controls, or a raw byte that starts no UTF-8 character.
bool HasControl(const std::string& text, bool tabAllowed = false) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c == '\t' && tabAllowed)) continue;
        if (c < 0x20 || c == 0x7F || c == 0xFF) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return true;
    }
    return false;
}

// Names as stored (bytes) and as shown on screen.
struct HostileName {
    std::string stored, shown, tsv;
};

const HostileName kNames[] = {
    {"clear\x1b[2J.txt", "clear\\x1b[2J.txt", "clear\\x1b[2J.txt"},
    {"title\x1b]0;owned\x07.txt", "title\\x1b]0;owned\\x07.txt", "title\\x1b]0;owned\\x07.txt"},
    {"cr\rback\b.txt", "cr\\rback\\x08.txt", "cr\\rback\\x08.txt"},
    {"tab\tline\n.txt", "tab\\tline\\n.txt", "tab\\tline\\n.txt"},
    {"c1\xC2\x9B"
     "31m.txt",
     "c1\\u009b31m.txt", "c1\\u009b31m.txt"},
    {"raw\xFF\x9B.txt", "raw\\xff\\x9b.txt", "raw\\xff\\x9b.txt"},
    {"back\\slash.txt", "back\\slash.txt", "back\\\\slash.txt"},
    {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
};

// A backslash separates folders in stored names: that entry lands elsewhere on disk.
bool IsInAFolder(const HostileName& name) {
    return name.stored.find('\\') != std::string::npos;
}

class HostileNamesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Python writes the names; the one with raw bytes is patched in afterwards (same
        // length, no UTF-8 flag, made on Unix: the bytes reach the reader as they are).
        std::ofstream script(temp_.path() / "make.py");
        script << "import zipfile, sys\n"
                  "names = [bytes.fromhex(h) for h in sys.argv[2:]]\n"
                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                  "    for n in names:\n"
                  "        s = n.decode('utf-8', 'replace') if b'\\xff' not in n else "
                  "'raw##.txt'\n"
                  "        z.writestr(zipfile.ZipInfo(s), b'content of ' + n)\n"
                  "data = open(sys.argv[1], 'rb').read().replace(b'raw##', b'raw\\xff\\x9b')\n"
                  "open(sys.argv[1], 'wb').write(data)\n";
        script.close();
        std::string command = "python3 " + Quote((temp_.path() / "make.py").string()) + " " +
                              Quote(Archive().string());
        for (const auto& name : kNames) command += " " + Hex(name.stored);
        ASSERT_EQ(RunCommand(command), 0);
    }
    static std::string Hex(const std::string& bytes) {
        std::string hex;
        char two[3];
        for (unsigned char c : bytes) {
            std::snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        return hex;
    }
    fs::path Archive() const { return temp_.path() / "hostile.zip"; }

    TempDir temp_;
};

TEST_F(HostileNamesTest, ListShowsEscapedNames) {
    TRun run = RunProgram(temp_.path(), "list " + Quote(Archive().string()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(HasControl(run.out)) << run.out;
    for (const auto& name : kNames)
        EXPECT_NE(run.out.find("  " + name.shown + "\n"), std::string::npos) << name.shown;
}

TEST_F(HostileNamesTest, TsvKeepsOneLineAndSixColumnsPerEntry) {
    TRun run = RunProgram(temp_.path(), "list --tsv " + Quote(Archive().string()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(HasControl(run.out, true)) << run.out;
    std::istringstream lines(run.out);
    std::string line;
    size_t i = 0;
    while (std::getline(lines, line)) {
        ASSERT_LT(i, std::size(kNames)) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 5) << line;
        EXPECT_EQ(line.substr(0, line.find('\t')), kNames[i].tsv);
        ++i;
    }
    EXPECT_EQ(i, std::size(kNames));
}

TEST_F(HostileNamesTest, TestShowsEscapedNames) {
    TRun run = RunProgram(temp_.path(), "test " + Quote(Archive().string()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(HasControl(run.out)) << run.out;
    for (const auto& name : kNames)
        EXPECT_NE(run.out.find(name.shown + ": OK\n"), std::string::npos) << name.shown;
}

TEST_F(HostileNamesTest, ExtractKeepsTheBytesOfTheNames) {
    fs::path target = temp_.path() / "out";
    TRun run = RunProgram(temp_.path(),
                          "extract " + Quote(Archive().string()) + " -d " + Quote(target.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& name : kNames) {
        if (IsInAFolder(name)) continue;
        fs::path file = target / name.stored;
        ASSERT_TRUE(fs::exists(file)) << name.shown;
        EXPECT_EQ(ReadText(file), "content of " + name.stored);
    }
}

TEST_F(HostileNamesTest, FailuresOfExtractAndInstallShowEscapedNames) {
    // A folder in the way of each file makes every entry fail with its name in the line.
    fs::path target = temp_.path() / "out";
    fs::path data = temp_.path() / "game" / "Data" / "data";
    for (const auto& name : kNames) {
        if (IsInAFolder(name)) continue;
        fs::create_directories(target / name.stored);
        fs::create_directories(data / name.stored);
    }
    TRun extract = RunProgram(temp_.path(), "extract " + Quote(Archive().string()) + " -d " +
                                                Quote(target.string()));
    EXPECT_EQ(extract.status, 1);
    EXPECT_FALSE(HasControl(extract.err)) << extract.err;
    TRun install =
        RunProgram(temp_.path(), "install " + Quote(Archive().string()) + " --game-dir game");
    // The install stops at the first map it cannot write and undoes itself.
    EXPECT_EQ(install.status, 2) << install.err;
    EXPECT_FALSE(HasControl(install.out)) << install.out;
    EXPECT_FALSE(HasControl(install.err)) << install.err;
    int named = 0;
    for (const auto& name : kNames) {
        if (IsInAFolder(name)) continue;
        EXPECT_NE(extract.err.find(name.shown + ": "), std::string::npos) << name.shown;
        if (install.out.find(name.shown + " not extracted: ") != std::string::npos) ++named;
    }
    EXPECT_EQ(named, 1) << install.out;
}

TEST(StandardOutput, AWriteErrorGivesStatusTwo) {
    TempDir temp;
    fs::create_directories(temp.path() / "game"); // --game-dir must exist
    std::string pack = Quote(FixturePath("mappack/All_In_One.zip").string());
    for (const std::string& args :
         {"list " + pack, "list --tsv " + pack, "test " + pack,
          "install " + pack + " --game-dir game", std::string("--help")}) {
        TRun run = RunProgram(temp.path(), args, "/dev/full");
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_NE(run.err.find("skarnveil-maps: standard output: "), std::string::npos)
            << args << ": " << run.err;
    }
    // Extract writes nothing on standard output: a full one is no failure.
    TRun run = RunProgram(temp.path(), "extract " + pack + " -d out", "/dev/full");
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST(EmptyName, IsAFailureOfExtractAndTestAndListedByList) {
    TempDir temp;
    std::string archive = Quote(FixturePath("broken/zero_length_name.zip").string());
    TRun extract = RunProgram(temp.path(), "extract " + archive + " -d out");
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(extract.err, "(entry 1): empty name, not extracted\n");
    EXPECT_EQ(ReadText(temp.path() / "out" / "named.txt").size(), 14u);
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path() / "out"), {}), 1);

    TRun test = RunProgram(temp.path(), "test " + archive);
    EXPECT_EQ(test.status, 1);
    EXPECT_EQ(test.out, "(entry 1): empty name\nnamed.txt: OK\n1 of 2 entries failed\n");

    TRun list = RunProgram(temp.path(), "list --tsv " + archive);
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out.rfind("\t0\t17\t17\tfebf6369\t0\n", list.out.find('\n')), 0u) << list.out;
}

// A file really named "C:pack.zip" is a file of the current folder, never drive C:.
TEST(DriveLikeArchiveName, EveryCommandFindsIt) {
    for (std::string name : {"C:pack.zip", "./C:pack.zip"}) {
        TempDir temp;
        fs::create_directories(temp.path() / "game"); // --game-dir must exist
        auto copy = [&] {
            fs::copy_file(FixturePath("mappack/All_In_One.zip"), temp.path() / "C:pack.zip",
                          fs::copy_options::overwrite_existing);
        };
        copy();
        EXPECT_EQ(RunProgram(temp.path(), "list " + Quote(name)).status, 0) << name;
        EXPECT_EQ(RunProgram(temp.path(), "test " + Quote(name)).status, 0) << name;
        EXPECT_EQ(RunProgram(temp.path(), "extract " + Quote(name) + " -d out").status, 0) << name;
        EXPECT_TRUE(fs::exists(temp.path() / "out" / "maps" / "forest.txt")) << name;
        TRun install = RunProgram(temp.path(), "install " + Quote(name) + " --game-dir game");
        EXPECT_EQ(install.status, 0) << name << ": " << install.err;
        EXPECT_TRUE(fs::exists(temp.path() / "game" / "Data" / "data" / "forest.txt")) << name;
        TRun split = RunProgram(temp.path(), "split " + Quote(name) + " --volume-size 64k");
        EXPECT_EQ(split.status, 0) << name << ": " << split.err;
        EXPECT_TRUE(fs::exists(temp.path() / "C:pack-split.z01")) << name;
        EXPECT_EQ(RunProgram(temp.path(), "test C:pack-split.zip").status, 0) << name;
    }
}

} // namespace
