/*
 * Checks how engine paths, with backslashes and drive letters, become host paths and back, and how
 * file queries behave on such paths. HostPath does the mapping: without a Wine prefix only Z: is
 * mapped, as the root, while with one the links in dosdevices decide. A path that cannot be mapped
 * throws EPathError from HostPath, but GetAttributes answers -1 for it. The fixture builds a small
 * prefix on disk, so results are compared by the file they reach, not just by spelling.
 */
#include "platform/FileSystem.h"
#include "platform/Exceptions.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// A path without a drive only has its separators turned. Z: is replaced by the root, and since no
// current folder is kept for it, "Z:tmp\\x" hangs below the root as /tmp/x.
TEST(HostPath, MapsTheEngineDialectWithoutAPrefix) {
    struct Case {
        const char* path;
        const char* host;
        const char* why;
    };
    const Case cases[] = {
        {"", "", "empty stays empty"},
        {"a.txt", "a.txt", "bare name"},
        {"maps\\a.txt", "maps/a.txt", "relative stays relative"},
        {"..\\up\\a.txt", "../up/a.txt", "relative with parent"},
        {"a/b\\c", "a/b/c", "mixed separators"},
        {"\\home\\u", "/home/u", "rooted without drive lies on /"},
        {"\\", "/", "the root itself"},
        {"Z:\\home\\u\\a.zip", "/home/u/a.zip", "Z: is /"},
        {"z:\\tmp", "/tmp", "drive letters ignore case"},
        {"Z:", "/", "bare Z:"},
        {"Z:\\", "/", "Z: root"},
        {"Z:tmp\\x", "/tmp/x", "drive-relative on Z:"},
    };
    TFileSystem fileSystem;
    for (const auto& c : cases) EXPECT_EQ(fileSystem.HostPath(c.path), c.host) << c.why;
}

// Two leading separators of either kind mean a share. The message names the drive in upper case,
// so "c:\\windows" is reported as drive C:.
TEST(HostPath, UncAndUnmappedDrivesAreClearErrors) {
    struct Case {
        const char* path;
        const char* mustContain;
    };
    const Case cases[] = {
        {"\\\\srv\\share\\a.txt", "UNC"},          {"//srv/share/a.txt", "UNC"},
        {"C:\\windows", "Drive C: is not mapped"}, {"c:\\windows", "Drive C: is not mapped"},
        {"D:", "Drive D: is not mapped"},
    };
    TFileSystem fileSystem;
    for (const auto& c : cases) {
        try {
            std::string host = fileSystem.HostPath(c.path);
            // Reached only when no exception came; the path returned by mistake is shown.
            ADD_FAILURE() << c.path << " gave " << host;
        } catch (const EPathError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mustContain), std::string::npos)
                << c.path << ": " << e.what();
        }
    }
}

// A Wine prefix as Wine lays it out: dosdevices holds one link per drive, relative
// (c: -> ../drive_c) or absolute.
class WinePrefixTest : public ::testing::Test {
  protected:
    // Builds drives c:, d: and z: as links and e: as a plain file. The prefix is handed over last,
    // so the tests do not depend on when the links are read.
    void SetUp() override {
        prefix_ = dir_.path() / "prefix";
        other_ = dir_.path() / "other drive";
        fs::create_directories(prefix_ / "dosdevices");
        fs::create_directories(prefix_ / "drive_c" / "windows");
        fs::create_directories(other_ / "sub");
        // A relative link target counts from the folder holding the link: dosdevices/../drive_c is
        // prefix/drive_c.
        fs::create_directory_symlink("../drive_c", prefix_ / "dosdevices" / "c:");
        fs::create_directory_symlink(other_, prefix_ / "dosdevices" / "d:");
        fs::create_directory_symlink("/", prefix_ / "dosdevices" / "z:");
        // Not a link: the drive is not mapped.
        WriteFileBytes(prefix_ / "dosdevices" / "e:", {});
        WriteFileBytes(prefix_ / "drive_c" / "windows" / "win.ini", {'x'});
        WriteFileBytes(other_ / "sub" / "a.txt", {'y'});
        fileSystem_.SetWinePrefix(prefix_.string());
    }

    TempDir dir_;
    fs::path prefix_, other_;
    TFileSystem fileSystem_;
};

TEST_F(WinePrefixTest, DrivesFollowTheDosdevicesLinks) {
    struct Case {
        const char* path;
        fs::path target;
    };
    const Case cases[] = {
        {"C:\\windows\\win.ini", prefix_ / "drive_c" / "windows" / "win.ini"},
        {"c:\\windows", prefix_ / "drive_c" / "windows"},
        {"C:", prefix_ / "drive_c"},
        {"D:\\sub\\a.txt", other_ / "sub" / "a.txt"},
        {"D:sub\\a.txt", other_ / "sub" / "a.txt"},
    };
    for (const auto& c : cases) {
        std::string host = fileSystem_.HostPath(c.path);
        EXPECT_EQ(host.find('\\'), std::string::npos) << host;
        EXPECT_TRUE(fs::exists(host)) << c.path << " -> " << host;
        // Compares the file reached, so a path through the dosdevices link is as good as one
        // through drive_c.
        EXPECT_TRUE(fs::equivalent(host, c.target)) << c.path << " -> " << host;
    }
    // For z: the exact text counts: no doubled slash and no detour through the prefix.
    EXPECT_EQ(fileSystem_.HostPath("Z:\\home"), "/home");
    EXPECT_TRUE(fileSystem_.FileExists("C:\\windows\\win.ini"));
    // FileExists is about files; a folder that exists still gives false.
    EXPECT_FALSE(fileSystem_.FileExists("C:\\windows"));
    EXPECT_EQ(fileSystem_.GetAttributes("D:\\sub"), faDirectory);
}

TEST_F(WinePrefixTest, LettersWithoutALinkStayUnmapped) {
    for (const char* path : {"E:\\x", "F:\\x", "Y:"}) {
        EXPECT_THROW(fileSystem_.HostPath(path), EPathError) << path;
        EXPECT_EQ(fileSystem_.GetAttributes(path), -1) << path << ": a failed query, not a throw";
    }
    // The mapping belongs to each TFileSystem object, so a second one without a prefix does not
    // know C:.
    TFileSystem noPrefix;
    EXPECT_THROW(noPrefix.HostPath("C:\\windows"), EPathError);
}

TEST(HostPath, FromHostPathIsTheInverseForHostPaths) {
    struct Case {
        const char* host;
        const char* engine;
    };
    const Case cases[] = {
        {"/home/u/a.zip", "\\home\\u\\a.zip"},
        {"maps/a.txt", "maps\\a.txt"},
        {"a.txt", "a.txt"},
        {"/", "\\"},
        {"", ""},
    };
    TFileSystem fileSystem;
    for (const auto& c : cases) {
        EXPECT_EQ(TFileSystem::FromHostPath(c.host), c.engine);
        EXPECT_EQ(fileSystem.HostPath(TFileSystem::FromHostPath(c.host)), c.host);
    }
}

TEST(FileSystemOperations, AttributesAndFolderCreation) {
    TempDir dir;
    TFileSystem fileSystem;
    // The temporary folder comes as a host path; once converted, names can be appended with
    // backslashes.
    const std::string root = TFileSystem::FromHostPath(dir.str());
    WriteFileBytes(dir.path() / "f.txt", {'1'});
    EXPECT_EQ(fileSystem.GetAttributes(root), faDirectory);
    // Masked, because a file may carry other attribute bits.
    EXPECT_EQ(fileSystem.GetAttributes(root + "\\f.txt") & faDirectory, 0);
    // As a bit mask -1 has every bit set, the folder bit too, so a caller must test for -1 before
    // looking at single bits.
    EXPECT_EQ(fileSystem.GetAttributes(root + "\\missing"), -1);
    EXPECT_EQ(fileSystem.GetAttributes(""), -1);

    EXPECT_EQ(fileSystem.CreateDirectory(root + "\\new"), 0);
    EXPECT_TRUE(fs::is_directory(dir.path() / "new"));
    // Failures come back as errno values, not as exceptions, and an existing folder counts as a
    // failure.
    EXPECT_EQ(fileSystem.CreateDirectory(root + "\\new"), EEXIST);
    // Only the last folder is made: "a" is missing, so "b" cannot be created.
    EXPECT_EQ(fileSystem.CreateDirectory(root + "\\a\\b"), ENOENT);

    EXPECT_TRUE(fileSystem.DeleteFile(root + "\\f.txt"));
    EXPECT_FALSE(fileSystem.DeleteFile(root + "\\f.txt"));
}
