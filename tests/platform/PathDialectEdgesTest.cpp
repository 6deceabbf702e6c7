// Edges of the path dialect: "." and ".." in drive paths from the registry, and host
// names that look like drives or shares.
#include "platform/FileSystem.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Each ".." drops the component before it, or nothing at the root. In "Z:\\a\\b\\..\\..\\..\\c\\"
// the first two drop b and a, the third finds nothing, and c gives "/c/". Empty components vanish,
// but a trailing separator is kept.
TEST(HostPath, DotsOfADrivePathStopAtTheDrivesRoot) {
    struct Case {
        const char* path;
        const char* host;
    };
    const Case cases[] = {
        {"Z:\\..\\..\\tmp\\x\\", "/tmp/x/"},
        {"Z:..\\tmp", "/tmp"},
        {"Z:\\a\\..\\b\\.\\c", "/b/c"},
        {"Z:\\a\\b\\..\\..\\..\\c\\", "/c/"},
        {"Z:\\.\\", "/"},
        {"Z:\\..", "/"},
        {"Z:\\a\\\\b", "/a/b"},
        {"Z:\\a..b\\...\\c", "/a..b/.../c"}, // only whole components are dots
        {"Z:\\home\\u\\", "/home/u/"},
    };
    TFileSystem fileSystem;
    for (const auto& c : cases) EXPECT_EQ(fileSystem.HostPath(c.path), c.host) << c.path;
}

TEST(HostPath, DotsCannotLeaveAMappedDrive) {
    TempDir dir;
    fs::path prefix = dir.path() / "prefix";
    fs::create_directories(prefix / "dosdevices");
    fs::create_directories(prefix / "drive_c" / "tmp" / "x");
    // A decoy: followed by the system from drive_c, two ".." would lead to prefix and then to this
    // folder, so a leak would find a real tmp/x here.
    fs::create_directories(dir.path() / "tmp" / "x");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    TFileSystem fileSystem;
    fileSystem.SetWinePrefix(prefix.string());
    std::string host = fileSystem.HostPath("C:\\..\\..\\tmp\\x\\");
    EXPECT_TRUE(fs::equivalent(host, prefix / "drive_c" / "tmp" / "x")) << host;
    EXPECT_EQ(fs::path(host).lexically_normal(),
              fs::path(fileSystem.HostPath("C:\\tmp\\x\\")).lexically_normal());
}

// A relative name starting like a drive gets ".\\" in front, once even if it had "./" already.
// Behind a folder or a leading slash the colon does no harm. Several leading slashes become one,
// or the result would read as a share.
TEST(FromHostPath, HostNamesAreNeverDrivesOrShares) {
    struct Case {
        const char* host;
        const char* engine;
    };
    const Case cases[] = {
        {"C:pack.zip", ".\\C:pack.zip"},
        {"c:", ".\\c:"},
        {"Z:\\x", ".\\Z:\\x"},
        {"./C:pack.zip", ".\\C:pack.zip"},
        {"dir/C:pack.zip", "dir\\C:pack.zip"},
        {"//srv/share", "\\srv\\share"},
        {"///", "\\"},
        {"/C:x", "\\C:x"},
    };
    TFileSystem fileSystem;
    for (const auto& c : cases) {
        EXPECT_EQ(TFileSystem::FromHostPath(c.host), c.engine) << c.host;
        // Without the ".\\" the name "C:pack.zip" would be taken for drive C: and throw, as no
        // prefix is set.
        EXPECT_NO_THROW(fileSystem.HostPath(TFileSystem::FromHostPath(c.host))) << c.host;
    }
}

TEST(FromHostPath, AFileNamedLikeADriveIsFoundInTheCurrentFolder) {
    TempDir dir;
    WriteFileBytes(dir.path() / "C:pack.zip", {'P', 'K'});
    fs::path previous = fs::current_path();
    // The current folder belongs to the whole process, so both answers are stored first and
    // checked after the old folder is back.
    fs::current_path(dir.path());
    TFileSystem fileSystem; // no Wine prefix: a real drive C: would be unmapped
    bool found = fileSystem.FileExists(TFileSystem::FromHostPath("C:pack.zip"));
    bool foundDotted = fileSystem.FileExists(TFileSystem::FromHostPath("./C:pack.zip"));
    fs::current_path(previous);
    EXPECT_TRUE(found);
    EXPECT_TRUE(foundDotted);
}
