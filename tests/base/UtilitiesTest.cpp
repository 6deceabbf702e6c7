/*
 * Checks the helper functions for masks, percentages, bit reversal and path texts, then those that
 * look up or create folders and files on the host. The pure functions run through tables of inputs
 * and expected results. The file tests work inside a TempDir, turn its host path into the engine's
 * backslash form with Engine(), call the helper and then look at the host's file system directly
 * to see what was really made. The working folder and the environment belong to the whole process,
 * so tests that change them put them back.
 */
#include "base/Utilities.h"
#include "base/Exceptions.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Gives the engine's backslash form of a host path. The result carries no drive, which is why some
// tests put "Z:" in front themselves.
std::string Engine(const fs::path& host) {
    return TFileSystem::FromHostPath(host.string());
}

// Runs the body with the working folder set to dir, and restores it.
class ScopedWorkingFolder {
  public:
    // The old folder is read before the body changes it. Declare the guard after the TempDir it
    // enters: locals are destroyed in reverse order, so the process leaves the folder before the
    // TempDir object goes.
    explicit ScopedWorkingFolder(const fs::path& dir) : old_(fs::current_path()) {
        fs::current_path(dir);
    }
    ~ScopedWorkingFolder() { fs::current_path(old_); }

  private:
    fs::path old_;
};

// Sets an environment variable for the length of a scope. The old value is copied into a string
// before setenv runs, since the pointer from getenv may not survive the change.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // The pointer is kept, not the text, so the name must outlive the guard; a string literal
    // does.
    const char* name_;
    std::string old_;
    // Tells a variable that was unset from one that was set to an empty text: the first is removed
    // again at the end, the second is restored as empty.
    bool had_ = false;
};

} // namespace

// --- Masks ---

TEST(WildcardMatch, Table) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"", "*", false}, // an empty text matches only an empty pattern
        {"", "", true},
        {"", "*.*", false},
        {"README", "*.*", true}, // "*.*" matches a name without a dot
        {"README", "*", true},
        {"AB", "A?B", false}, // "?" takes exactly one character
        {"AXB", "A?B", true},
        {"ABC", "A*", true},
        {"ABC", "*C", true},
        {"A.TXT", "*.TX?", true},
        {"A.TXT", "*.T", false},
        {"A.TXT.BAK", "*.TXT", false},
        {"A.TXT.TXT", "*.TXT", true},
        {"ATXT", "*.TXT", false}, // the dot stands for itself
        {"ABC", "", false},
        {"A", "?", true},
        {"AB", "?", false},
        {"A", "??", false},
        {"abc", "ABC", false}, // exact, case-sensitive
        {"A\\B", "A?B", true}, // the backslash is an ordinary character here
        {"A\\B", "A*", true},
        {"ABC", "A*C*", true}, // a final star takes none
        {"AXBYC", "A*B*C", true},
        {"AXC", "A*B*C", false},
        {"ABC", "A**C", true},
        {"ABCD", "*.*D", false}, // "*.*" is special only as the whole pattern
    };
    // Both strings are matched from position 1, which is the first character. Counted from zero,
    // "ABC" against "*C" would compare "BC" with "C" and fail, yet the table expects a match.
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.text, 1, c.pattern, 1), c.match)
            << "\"" << c.text << "\" vs \"" << c.pattern << "\"";
}

// A mask without a directory is held against the file part alone, so "*.txt" takes "maps\a.txt".
// Once the mask has a directory, the name's directory must fit it as a whole: "DATA\*.DAT" refuses
// both "x.dat" and "x\data\x.dat", while the first star in "*\*.DAT" covers all of "a\b".
TEST(NameFitsMask, Table) {
    struct Case {
        const char* name;
        const char* mask;
        bool fits;
    };
    const Case cases[] = {
        {"maps\\a.txt", "*.txt", true},
        {"A.TXT", "*.TXT", true},
        {"a.TXT", "*.txt", true}, // ASCII letters fold both ways
        {"a.txt", "maps\\*.txt", false},
        {"maps\\a.txt", "maps\\*.txt", true},
        {"MAPS\\A.TXT", "maps\\*.txt", true},
        {"data\\x.dat", "DATA\\*.DAT", true},
        {"x\\data\\x.dat", "DATA\\*.DAT", false},
        {"x.dat", "DATA\\*.DAT", false},
        {"a\\b.dat", "*\\*.DAT", true},
        {"a\\b\\c.DAT", "*\\*.dat", true},
        {"b.dat", "*\\*.DAT", false},
        {"maps\\", "*.txt", false}, // a folder entry has an empty file part
        {"maps\\", "*", false},
        {"C:a.txt", "*.txt", true}, // a colon ends the directory part
        {"a.txt", "", false},
        {"\xC3\xA4.txt", "\xC3\x84.TXT", false}, // only ASCII letters fold
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameFitsMask(c.name, c.mask), c.fits) << c.name << " vs " << c.mask;
}

// --- Numbers ---

TEST(PercentDone, Table) {
    // Up to the scaling limit the result is cut down, not rounded: 16383999 of 16384000 still
    // gives 99. A total of zero or below gives 0 whatever was done, and a count beyond the total,
    // such as 300 of 200, stops at 100.
    struct Case {
        int64_t done, total;
        uint8_t percent;
    };
    const Case cases[] = {
        {50, 0, 0},
        {0, -1, 0},
        {300, 200, 100},
        {1, 3, 33},
        {10000000, 20000000, 50},
        {0, 100, 0},
        {99, 100, 99},
        {100, 100, 100},
        {16383999, 16384000, 99},    // at the limit nothing is scaled
        {16384000, 16384001, 100},   // above it both are scaled down and meet
        {1073741823, INT32_MAX, 50}, // scaling keeps the product in range
        {INT32_MAX - 1, INT32_MAX, 100},
        // Declared sizes of 2^63 - 1 and -1 (all ones read as signed), and 0: the rounding
        // of a size near INT64_MAX once overflowed.
        {0, INT64_MAX, 0},
        {INT64_MAX / 2, INT64_MAX, 50},
        {INT64_MAX - 1, INT64_MAX, 100},
        {INT64_MAX, INT64_MAX, 100},
        {INT64_MAX, -1, 0},
        {-1, -1, 0},
        {100, -1, 0},
        {INT64_MAX, 0, 0},
        {0, 0, 0},
        // A negative count done is nothing done yet.
        {-1, 100, 0},
        {INT64_MIN, INT64_MAX, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentDone(c.done, c.total), c.percent) << c.done << " / " << c.total;
}

TEST(ReverseLow16Bits, Table) {
    EXPECT_EQ(kBitReverseTable[1], 128);
    EXPECT_EQ(kBitReverseTable[2], 64);
    EXPECT_EQ(kBitReverseTable[3], 192);
    EXPECT_EQ(kBitReverseTable[0xF0], 0x0F);
    // Reversing 16 bits is the same as mirroring both bytes and swapping them. For 0x1234, 0x12
    // mirrors to 0x48 and 0x34 to 0x2C, which gives 0x2C48. The upper half must come through
    // untouched, as 0xDEAD does.
    struct Case {
        uint32_t in, out;
    };
    const Case cases[] = {
        {0x00000001, 0x00008000}, {0x00008000, 0x00000001}, {0x000000FF, 0x0000FF00},
        {0x00001234, 0x00002C48}, {0xDEAD1234, 0xDEAD2C48}, {0xFFFF0000, 0xFFFF0000},
        {0x0000FFFF, 0x0000FFFF}, {0x00010F00, 0x000100F0},
    };
    for (const auto& c : cases) {
        uint32_t v = c.in;
        ReverseLow16Bits(v);
        EXPECT_EQ(v, c.out) << std::hex << c.in;
        ReverseLow16Bits(v);
        EXPECT_EQ(v, c.in) << "reversing twice gives the value back";
    }
}

TEST(SmallerOf, IsUnsigned) {
    EXPECT_EQ(SmallerOf(3, 5), 3u);
    EXPECT_EQ(SmallerOf(5, 3), 3u);
    // Read as a signed 32-bit number, 0x80000000 would be negative and would win; as an unsigned
    // one it is the larger.
    EXPECT_EQ(SmallerOf(0x80000000u, 1), 1u);
}

// --- Path texts ---

TEST(SpanImageName, Table) {
    // The last two digits of the image number replace whatever follows the first letter of the
    // extension: image 3 turns ".zip" into ".z03". A name without an extension gets a dot and the
    // two digits. Since the number is taken modulo 100, 65535 gives 35, and images 0 and 100 share
    // the name "set.z00".
    struct Case {
        const char* name;
        uint16_t image;
        const char* result;
    };
    const Case cases[] = {
        {"set.zip", 0, "set.z00"},
        {"set.zip", 100, "set.z00"},
        {"disk.zip", 3, "disk.z03"},
        {"disk.zip", 112, "disk.z12"},
        {"disk", 7, "disk.07"},
        {"disk.", 5, "disk.05"},      // a bare dot is no extension
        {"x.tar.gz", 9, "x.tar.g09"}, // only the last extension
        {"arc.zipx", 42, "arc.z42"},
        {"a.b\\disk", 1, "a.b\\disk.01"}, // a dot in a folder name is no extension
        {"C:\\d.d\\set.zip", 65535, "C:\\d.d\\set.z35"},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        SpanImageName(name, c.image);
        EXPECT_EQ(name, c.result) << c.name << " " << c.image;
    }
}

TEST(NthBackslashOffset, Table) {
    // Offsets count from zero. When the text has fewer than n backslashes the result is its
    // length, as for "a\b" with n = 3. In the network path both leading backslashes count, so
    // those found are at 0, 1, 5, 11 and 13, and the fifth is at 13.
    struct Case {
        const char* text;
        int32_t n, offset;
    };
    const Case cases[] = {
        {"a\\b\\c", 2, 3},
        {"abc", 1, 3},
        {"a\\b\\c", 1, 1},
        {"\\x", 1, 0},
        {"a\\b", 3, 3},
        {"", 1, 0},
        {"\\\\srv\\share\\a\\b", 5, 13},
    };
    for (const auto& c : cases) EXPECT_EQ(NthBackslashOffset(c.text, c.n), c.offset) << c.text;
}

TEST(SplitPathParts, Table) {
    // A backslash ends a piece, so the one at the end adds no empty piece after it: "a\b\" and
    // "a\b" split alike. An empty text gives no pieces at all.
    struct Case {
        const char* directory;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"a\\b\\", {"a", "b"}},       {"a\\b", {"a", "b"}}, {"", {}}, {"a", {"a"}},
        {"\\a\\", {"", "a"}}, // a leading backslash yields an empty first piece
        {"a\\\\b\\", {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> parts;
        SplitPathParts(c.directory, parts);
        EXPECT_EQ(parts, c.parts) << c.directory;
    }
}

TEST(SplitFileSpec, Table) {
    // The backslash after a drive or share belongs to neither part: "C:\maps\a.dat" gives "C:" and
    // "maps\". Without a drive, a leading backslash stays in the directory, as in "\maps\". The
    // directory keeps its closing backslash, and forward slashes come back as backslashes.
    struct Case {
        const char* spec;
        const char* drive;
        const char* directory;
        const char* name;
    };
    const Case cases[] = {
        {"\\\\srv\\share\\maps\\a.dat", "\\\\srv\\share", "maps\\", "a.dat"},
        {"C:\\maps\\a.dat", "C:", "maps\\", "a.dat"},
        {"maps/a.dat", "", "maps\\", "a.dat"},
        {"C:a.dat", "C:", "", "a.dat"},
        {"c:/maps/sub/a.dat", "c:", "maps\\sub\\", "a.dat"},
        {"\\\\srv\\share\\a.dat", "\\\\srv\\share", "", "a.dat"},
        {"C:\\*.DAT", "C:", "", "*.DAT"},
        {"a.dat", "", "", "a.dat"},
        {"\\maps\\", "", "\\maps\\", ""},
    };
    for (const auto& c : cases) {
        std::string drive, directory, name;
        SplitFileSpec(c.spec, drive, directory, name);
        EXPECT_EQ(drive, c.drive) << c.spec;
        EXPECT_EQ(directory, c.directory) << c.spec;
        EXPECT_EQ(name, c.name) << c.spec;
    }
    // Without a drive the caller's value is left as it was.
    std::string drive = "keep", directory, name;
    SplitFileSpec("a\\b", drive, directory, name);
    EXPECT_EQ(drive, "keep");
}

TEST(PathTexts, SmallConversions) {
    // Dropping the drive also removes a network server and share, together with the backslash
    // behind them. Parent references are stripped only while they lead the path, and "...\" is not
    // one of them.
    struct Case {
        const char* in;
        const char* dropDrive;
        const char* stripParents;
    };
    const Case cases[] = {
        {"C:\\maps\\a.dat", "maps\\a.dat", "C:\\maps\\a.dat"},
        {"..\\..\\a.dat", "..\\..\\a.dat", "a.dat"},
        {"\\\\srv\\share\\x\\y", "x\\y", "\\\\srv\\share\\x\\y"},
        {"..\\x\\..\\y", "..\\x\\..\\y", "x\\..\\y"}, // only leading references
        {"...\\a", "...\\a", "...\\a"},
    };
    for (const auto& c : cases) {
        // Both functions change their argument, so each works on a copy of its own.
        std::string a = c.in, b = c.in;
        DropDriveFromPath(a);
        StripLeadingParentRefs(b);
        EXPECT_EQ(a, c.dropDrive) << c.in;
        EXPECT_EQ(b, c.stripParents) << c.in;
    }
    // Slashes are replaced one for one; the double slash becomes two backslashes and is not
    // merged.
    std::string slashes = "a/b\\c//d";
    SlashesToBackslashes(slashes);
    EXPECT_EQ(slashes, "a\\b\\c\\\\d");

    // A separator of either kind makes a path relative instead of a bare name. A drive letter is
    // enough to make it rooted, even with no backslash after the colon.
    EXPECT_EQ(ClassifyPath("a.txt"), pfBareName);
    EXPECT_EQ(ClassifyPath("maps\\a.txt"), pfRelative);
    EXPECT_EQ(ClassifyPath("maps/a.txt"), pfRelative);
    EXPECT_EQ(ClassifyPath("\\\\srv\\a"), pfRooted);
    EXPECT_EQ(ClassifyPath("C:a"), pfRooted);
}

// --- Folders and files ---

TEST(IsExistingDirectory, WildcardsMissingFilesAndFolders) {
    TempDir dir;
    fs::create_directory(dir.path() / "a*b");
    fs::create_directory(dir.path() / "q?");
    fs::create_directory(dir.path() / "real");
    WriteFileBytes(dir.path() / "file", {'x'});
    const std::string root = Engine(dir.path());
    EXPECT_TRUE(IsExistingDirectory(root));
    EXPECT_TRUE(IsExistingDirectory(root + "\\real"));
    EXPECT_TRUE(IsExistingDirectory(root + "\\real\\"));
    // With "Z:" in front, the path still leads to the same host folder. A drive that is not mapped
    // or a network share simply gives false below, whereas MakeDirectoryPath raises EPathError for
    // a share.
    EXPECT_TRUE(IsExistingDirectory("Z:" + root + "\\real"));
    // Names with wildcards are never folders, even where the host has one by that name.
    EXPECT_FALSE(IsExistingDirectory(root + "\\a*b"));
    EXPECT_FALSE(IsExistingDirectory(root + "\\q?"));
    EXPECT_FALSE(IsExistingDirectory(root + "\\file"));
    EXPECT_FALSE(IsExistingDirectory(root + "\\missing"));
    EXPECT_FALSE(IsExistingDirectory("Q:\\unmapped"));
    EXPECT_FALSE(IsExistingDirectory("\\\\srv\\share"));
    EXPECT_FALSE(IsExistingDirectory(""));
}

TEST(ForceDirectoriesTest, Cases) {
    TempDir dir;
    std::string base = TFileSystem::FromHostPath(dir.str());
    // The bare name is looked for in the working folder: one where it cannot exist.
    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir.path());
    struct Case {
        std::string path;
        bool ok;
    } cases[] = {
        {base + "\\a\\b\\c", true},
        {base + "\\a\\b\\c\\", true}, // exists already; trailing backslash ignored
        {base + "\\x\\", true},
        {"C:", true}, // shorter than three characters: nothing to do
        {"", false},
        {"data", false}, // a bare name has no parent folder
    };
    // The order of the cases matters: the second path is the first one again with a backslash
    // added, so it checks that folders already there raise nothing.
    for (const auto& c : cases) {
        if (c.ok) {
            EXPECT_NO_THROW(ForceDirectories(c.path)) << c.path;
        } else {
            EXPECT_THROW(ForceDirectories(c.path), EInOutError) << c.path;
        }
    }
    // The working folder is shared by the whole process, so it is put back for later tests, and
    // before dir goes out of scope.
    fs::current_path(oldCwd);
    EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "x"));
}

TEST(MakeDirectoryPath, CreatesADeepPath) {
    TempDir dir;
    const std::string root = Engine(dir.path());
    // The second path ends in a backslash, and the third branches off folders that the first has
    // already made.
    const char* const paths[] = {"\\a\\b\\c\\d\\e", "\\t\\u\\", "\\a\\b\\x"};
    for (const char* p : paths) {
        MakeDirectoryPath(root + p);
        std::string host = dir.str() + p;
        for (char& c : host)
            if (c == '\\') c = '/';
        EXPECT_TRUE(fs::is_directory(host)) << host;
    }
    MakeDirectoryPath("Z:" + root + "\\z\\y");
    EXPECT_TRUE(fs::is_directory(dir.path() / "z" / "y"));
    EXPECT_NO_THROW(MakeDirectoryPath(root + "\\a\\b")) << "an existing path is left alone";
}

TEST(MakeDirectoryPath, RelativePathNeedsItsFirstComponent) {
    TempDir dir;
    ScopedWorkingFolder here(dir.path());
    // The first prefix tried is "a\b": "a" itself is never created.
    try {
        MakeDirectoryPath("a\\b\\c");
        FAIL() << "no exception";
    } catch (const EInOutError& e) { EXPECT_EQ(e.ErrorCode, ENOENT); }
    EXPECT_FALSE(fs::exists(dir.path() / "a"));

    // With "a" in place the first prefix "a\b" can be made, and "a\b\c" after it, so the call that
    // just failed now succeeds.
    fs::create_directory(dir.path() / "a");
    MakeDirectoryPath("a\\b\\c");
    EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b" / "c"));
}

TEST(MakeDirectoryPath, FailuresRaiseTheIoErrorAndKeepWhatWasMade) {
    TempDir dir;
    const std::string root = Engine(dir.path());
    // A plain file stands where the path needs a folder. The error is EEXIST because creating
    // "file" itself fails, before "sub" is tried.
    WriteFileBytes(dir.path() / "file", {'x'});
    try {
        MakeDirectoryPath(root + "\\file\\sub");
        FAIL() << "no exception";
    } catch (const EInOutError& e) { EXPECT_EQ(e.ErrorCode, EEXIST) << "a file holds the name"; }

    // Longer than common file systems allow for one name. The folder "made" comes earlier in the
    // path, so it exists by the time this component fails, and it is not removed again.
    const std::string tooLong(300, 'n');
    try {
        MakeDirectoryPath(root + "\\made\\" + tooLong + "\\x");
        FAIL() << "no exception";
    } catch (const EInOutError& e) { EXPECT_EQ(e.ErrorCode, ENAMETOOLONG); }
    EXPECT_TRUE(fs::is_directory(dir.path() / "made"));

    EXPECT_THROW(MakeDirectoryPath("\\\\srv\\share\\a\\b"), EPathError);
}

TEST(MakeTempFileName, CreatesAnOwnerOnlyFileWithThePrefix) {
    TempDir dir;
    const std::string root = Engine(dir.path());
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        std::string name = MakeTempFileName(root, true);
        names.push_back(name);
        EXPECT_EQ(DirectoryPart(name), root + "\\");
        EXPECT_EQ(FilePart(name).rfind("VMS", 0), 0u) << name;
        std::string host = FileSystem().HostPath(name);
        struct stat st;
        // Unlike stat, lstat reports on the entry itself, so a symbolic link would not pass as a
        // regular file.
        ASSERT_EQ(::lstat(host.c_str(), &st), 0) << host;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << (st.st_mode & 0777);
    }
    // The earlier files still exist when the next name is made, so a repeated name would mean that
    // an existing file was taken.
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[1], names[2]);
}

TEST(MakeTempFileName, DoesNotFollowALinkPlantedInTheFolder) {
    TempDir dir, elsewhere;
    const fs::path target = elsewhere.path() / "victim";
    WriteFileBytes(target, {'k', 'e', 'e', 'p'});
    // Both links bear the VMS prefix that the function uses. Writing through the first would
    // change the four bytes of its target, and creating through the second would bring the
    // dangling target into being, so both places are looked at afterwards.
    fs::create_symlink(target, dir.path() / "VMS1.tmp");
    fs::create_symlink(elsewhere.path() / "dangling", dir.path() / "VMS.tmp");
    std::string name = MakeTempFileName(Engine(dir.path()), true);
    struct stat st;
    ASSERT_EQ(::lstat(FileSystem().HostPath(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "a fresh file, not a link";
    EXPECT_EQ(testing_support::ReadFileBytes(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists(elsewhere.path() / "dangling"));
}

TEST(MakeTempFileName, MissingFolderFallsBackToTheTempFolder) {
    TempDir dir, tmp;
    // Points the fallback at a folder of this test's own, so the result can be compared exactly.
    // The guard comes after tmp and therefore restores the variable before tmp is destroyed.
    ScopedEnv env("TMPDIR", tmp.str());
    std::string name = MakeTempFileName(Engine(dir.path() / "missing"), true);
    EXPECT_EQ(DirectoryPart(name), Engine(tmp.path()) + "\\");
    EXPECT_TRUE(fs::exists(FileSystem().HostPath(name)));

    // Without the create flag only the folder matters: nothing is made.
    std::string probe = MakeTempFileName(Engine(dir.path()), false);
    EXPECT_EQ(DirectoryPart(probe), Engine(dir.path()) + "\\");
    EXPECT_EQ(FilePart(probe).rfind("VMS", 0), 0u);
    // Covers both calls: the first put its file into the other folder, and the second returned a
    // name without making a file.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ToShortPathName, KeepsExistingNamesAndReportsMissingOnes) {
    TempDir dir;
    fs::create_directories(dir.path() / "Long Folder");
    WriteFileBytes(dir.path() / "Long Folder" / "Some File.txt", {'x'});
    const std::string root = "Z:" + Engine(dir.path());
    EXPECT_EQ(ToShortPathName(root + "\\Long Folder\\Some File.txt"),
              root + "\\Long Folder\\Some File.txt");
    // The handler for EAbFileNotFound stands first, so that a missing folder reported as a missing
    // file fails the test and does not end up in the EAbException handler.
    try {
        ToShortPathName(root + "\\Missing\\Some File.txt");
        FAIL() << "no exception";
    } catch (const EAbFileNotFound&) {
        FAIL() << "a missing folder is not a missing file";
    } catch (const EAbException& e) { EXPECT_STREQ(e.what(), "Path not found"); }
    EXPECT_THROW(ToShortPathName(root + "\\Long Folder\\absent.txt"), EAbFileNotFound);
}

TEST(SplitAt, KeepsEmptyPieces) {
    // There is one piece more than there are separators: "/a/" has two and gives three pieces, and
    // an empty text gives a single empty one. SplitPathParts differs on both points, with no piece
    // for an empty text and none after a closing separator.
    const struct {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {{"", {""}},         {"a", {"a"}},           {"a/b", {"a", "b"}},
                 {"a//b", {"a", "", "b"}}, {"/a/", {"", "a", ""}}};
    for (const auto& c : cases) EXPECT_EQ(SplitAt(c.text, '/'), c.pieces) << c.text;
}
