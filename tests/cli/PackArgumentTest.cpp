// "skarnveil-maps PACK": one argument that is an existing file, not a command, opens the
// window with that pack; without a display the program names the install command for it.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Runs the program in folder without any display, so no window can open.
TCapturedRun RunWithoutDisplay(const fs::path& folder, const std::string& arguments) {
    return RunCapturing("cd " + ShellQuoted(folder.string()) +
                        " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                        ShellQuoted(PROGRAM_PATH) + " " + arguments);
}

struct TPackCase {
    std::string name;
    std::string argument;
    std::string expectedError; // the whole standard error
};

class PackArgument : public ::testing::TestWithParam<TPackCase> {};

TEST_P(PackArgument, ReachesTheWindowOnlyForAnExistingFile) {
    TempDir work;
    fs::copy_file(fs::path(FIXTURES_DIR) / "mappack" / "All_In_One.zip", work.path() / "pack.zip");
    std::ofstream(work.path() / "install") << "a file named like a command\n";
    std::ofstream(work.path() / "with space.zip") << "x";
    fs::create_directory(work.path() / "folder.zip");

    TCapturedRun run = RunWithoutDisplay(work.path(), GetParam().argument);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, GetParam().expectedError);
}

const std::string kNoDisplay = "skarnveil-maps: no display to open the window on; use ";

INSTANTIATE_TEST_SUITE_P(
    Cases, PackArgument,
    ::testing::Values(
        TPackCase{"PackInTheFolder", "pack.zip",
                  kNoDisplay + "'skarnveil-maps install pack.zip' instead\n"},
        TPackCase{"FileNamedLikeACommand", "./install",
                  kNoDisplay + "'skarnveil-maps install ./install' instead\n"},
        TPackCase{"NameWithASpace", "'with space.zip'",
                  kNoDisplay + "'skarnveil-maps install with space.zip' instead\n"},
        TPackCase{"MissingFile", "gone.zip",
                  "skarnveil-maps: unknown command 'gone.zip' (see 'skarnveil-maps --help')\n"},
        TPackCase{"Folder", "folder.zip",
                  "skarnveil-maps: unknown command 'folder.zip' (see 'skarnveil-maps --help')\n"},
        TPackCase{"NoArgument", "",
                  kNoDisplay + "'skarnveil-maps install [ARCHIVE] [--game-dir DIR]' instead\n"}),
    [](const auto& info) { return info.param.name; });

// A pack followed by anything else is not a pack to open but an unknown command.
TEST(PackArgumentExtra, SecondArgumentIsAnUnknownCommand) {
    TempDir work;
    fs::copy_file(fs::path(FIXTURES_DIR) / "mappack" / "All_In_One.zip", work.path() / "pack.zip");
    TCapturedRun run = RunWithoutDisplay(work.path(), "pack.zip pack.zip");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("unknown command 'pack.zip'"), std::string::npos) << run.err;
}

// With a display but no window program beside it nor on PATH, the message names the
// install command for the pack too.
TEST(PackArgumentExtra, WithoutTheWindowProgramNamesInstall) {
    TempDir work;
    fs::copy_file(PROGRAM_PATH, work.path() / "skarnveil-maps");
    fs::copy_file(fs::path(FIXTURES_DIR) / "mappack" / "All_In_One.zip", work.path() / "pack.zip");
    TCapturedRun run = RunCapturing("cd " + ShellQuoted(work.str()) +
                                    " && DISPLAY=:99 PATH=/nonexistent ./skarnveil-maps pack.zip");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "skarnveil-maps: the window (skarnveil-maps-window) is not installed; use "
                       "'skarnveil-maps install pack.zip' instead\n");
}

// The window program itself, given the pack without a display, says the same.
TEST(PackArgumentExtra, WindowProgramWithoutDisplayNamesInstall) {
    fs::path window = fs::path(PROGRAM_PATH).parent_path() / "skarnveil-maps-window";
    if (!fs::exists(window)) GTEST_SKIP() << "built without the window";
    TempDir work;
    TCapturedRun run = RunCapturing("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                    ShellQuoted(window.string()) + " my.zip");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "skarnveil-maps: no display to open the window on; use 'skarnveil-maps "
                       "install my.zip' instead\n");
}

// The launcher hands the pack to the window program after "--", so that no name is
// taken for one of its options.
TEST(PackArgumentExtra, TheWindowProgramGetsThePackAfterTheEndOfOptions) {
    TempDir work;
    fs::copy_file(PROGRAM_PATH, work.path() / "skarnveil-maps");
    fs::copy_file(fs::path(FIXTURES_DIR) / "mappack" / "All_In_One.zip", work.path() / "pack.zip");
    const fs::path fake = work.path() / "skarnveil-maps-window";
    // PATH leads nowhere: the script uses only the shell's own commands.
    std::ofstream(fake) << "#!/bin/sh\nfor a; do echo \"[$a]\"; done > "
                        << ShellQuoted((work.path() / "given").string()) << "\n";
    fs::permissions(fake, fs::perms::owner_all);
    TCapturedRun run = RunCapturing("cd " + ShellQuoted(work.str()) +
                                    " && DISPLAY=:99 PATH=/nonexistent ./skarnveil-maps pack.zip");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(work.path() / "given"), "[--]\n[pack.zip]\n");
}

// The window program's own arguments: help and version need no display; an unknown
// option or a second pack is a usage error; after "--" a name starting with '-' is a pack.
TEST(PackArgumentExtra, WindowProgramArguments) {
    fs::path window = fs::path(PROGRAM_PATH).parent_path() / "skarnveil-maps-window";
    if (!fs::exists(window)) GTEST_SKIP() << "built without the window";
    struct Case {
        const char* arguments;
        int status;
        const char* out; // the start of standard output
        const char* err;
    };
    const Case cases[] = {
        {"--help", 0, "usage: skarnveil-maps-window [PACK]\n", ""},
        {"-h", 0, "usage: skarnveil-maps-window [PACK]\n", ""},
        {"--version", 0, "skarnveil-maps-window " SKARNVEIL_VERSION "\n", ""},
        {"-x", 2, "",
         "skarnveil-maps-window: unknown option '-x'\nusage: skarnveil-maps-window [PACK]\n"},
        {"a.zip b.zip", 2, "", "usage: skarnveil-maps-window [PACK]\n"},
        {"-- -x.zip", 2, "",
         "skarnveil-maps: no display to open the window on; use 'skarnveil-maps install -- "
         "-x.zip' instead\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        TCapturedRun run = RunCapturing("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                        ShellQuoted(window.string()) + " " + c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out.substr(0, std::string(c.out).size()), c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

} // namespace
