// install reading a large system.reg with memory in proportion to what it keeps of it.
#include "RegistryText.h"
#include "FakeHome.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::FixturePath;
using registry_text::Key;
using registry_text::kHeader;
using testing_support::TempDir;

namespace {

// Peak resident memory (kB) of the program run in folder with args, and its exit status.
std::pair<long, int> RunMeasured(const fs::path& folder, const std::vector<std::string>& args) {
    pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(PROGRAM_PATH)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(PROGRAM_PATH, argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return {usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(RegistrySubtrees, ALargeSystemRegCostsNoMoreThanASmallOne) {
    if (testing_support::kThreadSanitizer)
        GTEST_SKIP() << "the thread sanitizer's shadow memory is in the peak";
    TempDir work;
    fs::path game = work.path() / "game";
    fs::create_directories(game);
    std::string gameZ = "Z:" + game.string();
    std::string escaped;
    for (char c : gameZ) escaped += c == '/' ? std::string("\\\\") : std::string(1, c);
    std::string gameKey = Key("Software\\\\Quillmere\\\\Skarnveil\\\\1.0", escaped + "\\\\");

    fs::path small = work.path() / "small", large = work.path() / "large";
    fs::create_directories(small);
    fs::create_directories(large);
    std::ofstream(small / "system.reg") << kHeader << gameKey;
    {
        // About 50 MB of other programs' keys, the game's key last.
        std::ofstream out(large / "system.reg", std::ios::binary);
        out << kHeader;
        char name[64];
        for (int i = 0; out.tellp() < 50'000'000; ++i) {
            std::snprintf(name, sizeof name, "Software\\\\Vendor%d\\\\Product\\\\%d.0", i, i % 7);
            out << Key(name, "C:\\\\Program Files\\\\Vendor\\\\Product\\\\");
        }
        out << gameKey;
    }
    const std::string pack = FixturePath("mappack/All_In_One.zip").string();
    auto [smallPeak, smallStatus] =
        RunMeasured(work.path(), {"install", pack, "--wine-prefix", small.string()});
    ASSERT_EQ(smallStatus, 0);
    fs::remove_all(game / "Data");
    auto [largePeak, largeStatus] =
        RunMeasured(work.path(), {"install", pack, "--wine-prefix", large.string()});
    ASSERT_EQ(largeStatus, 0) << "the game's key after 50 MB was not found";
    EXPECT_TRUE(fs::exists(game / "Data" / "data" / "forest.txt"));
    // Reading the whole file would add at least its 50 MB.
    EXPECT_LT(largePeak - smallPeak, 8 * 1024) << "peak " << smallPeak << " kB with a small "
                                               << "system.reg, " << largePeak << " kB with 50 MB";
    std::printf("peak resident memory: %ld kB (small system.reg), %ld kB (50 MB)\n", smallPeak,
                largePeak);
}

// A system.reg that is no regular file, or a line without end, is refused at once with
// memory bounded: install and installed end with status 2 naming the file, nothing made.
TEST(RegistryFiles, OnlyARegularFileWithLinesOfSenseIsRead) {
    TempDir work;
    const std::string pack = FixturePath("mappack/All_In_One.zip").string();
    struct Case {
        const char* what;
        std::string make; // shell command run in the prefix
        std::string error;
    } cases[] = {
        {"a FIFO", "mkfifo system.reg", "system.reg is not a regular file"},
        {"/dev/zero", "ln -s /dev/zero system.reg", "system.reg is not a regular file"},
        {"/dev/urandom", "ln -s /dev/urandom system.reg", "system.reg is not a regular file"},
        // Sparse: 1 GiB of zeros without a line break costs no disk.
        {"a 1 GiB line", "truncate -s 1G system.reg", "a line is longer than 1048576 bytes"},
    };
    // What the program costs with an empty prefix (a forked test under a sanitizer
    // starts large): the files below may add no more than 64 MB to it.
    fs::create_directories(work.path() / "empty");
    const long baseline =
        RunMeasured(work.path(), {"installed", "--wine-prefix", (work.path() / "empty").string()}).first;
    for (const auto& c : cases) {
        const fs::path prefix = work.path() / "prefix";
        fs::remove_all(prefix);
        fs::create_directories(prefix);
        ASSERT_EQ(testing_support::RunCommand("cd '" + prefix.string() + "' && " + c.make), 0) << c.what;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"install", pack, "--wine-prefix", prefix.string()},
              std::vector<std::string>{"installed", "--wine-prefix", prefix.string()}}) {
            auto [peak, status] = RunMeasured(work.path(), args);
            EXPECT_EQ(status, 2) << c.what << " " << args[0];
            EXPECT_LT(peak - baseline, 64 * 1024) << c.what << " " << args[0] << ": " << peak << " kB";
            auto run = testing_support::RunCapturing("cd '" + work.path().string() +
                                                     "' && timeout 20 '" PROGRAM_PATH "' " + args[0] +
                                                     (args[0] == "install" ? " '" + pack + "'" : "") +
                                                     " --wine-prefix '" + prefix.string() + "'");
            EXPECT_NE(run.err.find(c.error), std::string::npos) << c.what << ": " << run.err;
        }
        EXPECT_EQ(testing_support::NamesUnder(work.path()).count("Data"), 0u) << c.what;
    }
}

// The game folder the registry names must be an absolute drive path that exists: anything
// else is refused, and nothing is made below the current folder or anywhere.
TEST(RegistryFiles, ARelativeOrMissingAppPathIsRefused) {
    TempDir work;
    const fs::path prefix = work.path() / "prefix";
    fs::create_directories(prefix / "drive_c");
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    const std::string pack = FixturePath("mappack/All_In_One.zip").string();
    struct Case {
        const char* what;
        std::string value;
        std::string folder;
    } cases[] = {
        {"relative", "\"Games\\\\Skarnveil\"", "Games\\Skarnveil"},
        {"missing", "\"C:\\\\Games\\\\Skarnveil\\\\\"", (prefix / "drive_c/Games/Skarnveil/").string()},
        {"a number", "dword:00000001", "1"},
    };
    for (const auto& c : cases) {
        std::ofstream(prefix / "system.reg") << kHeader
                                             << "[Software\\\\Quillmere\\\\Skarnveil\\\\1.0] 1\n"
                                                "\"AppPath\"=" << c.value << "\n";
        for (const char* command : {"install", "installed"}) {
            auto run = testing_support::RunCapturing(
                "cd '" + work.path().string() + "' && '" PROGRAM_PATH "' " + command +
                (std::string(command) == "install" ? " '" + pack + "'" : "") + " --wine-prefix '" +
                prefix.string() + "'");
            EXPECT_EQ(run.status, 2) << c.what << " " << command;
            EXPECT_NE(run.err.find("Skarnveil is registered in " + prefix.string() +
                                   " but its folder " + c.folder + " does not exist"),
                      std::string::npos)
                << c.what << " " << command << ": " << run.err;
        }
        EXPECT_TRUE(fs::is_empty(prefix / "drive_c")) << c.what;
        EXPECT_EQ(testing_support::NamesUnder(work.path()).count("Games"), 0u) << c.what;
        EXPECT_EQ(testing_support::NamesUnder(work.path()).count("Data"), 0u) << c.what;
    }
}

// A registry found by the search (a bottle's) that is 1 GiB without a line break, or a
// FIFO, is passed over at once with memory bounded: locate goes on to the other prefixes.
TEST(RegistryFiles, TheSearchPassesOverRegistriesItCannotRead) {
    TempDir home;
    const fs::path bottles = home.path() / ".local" / "share" / "bottles" / "bottles";
    fs::create_directories(bottles / "Huge");
    fs::create_directories(bottles / "Pipe");
    ASSERT_EQ(testing_support::RunCommand("truncate -s 1G '" + (bottles / "Huge" / "system.reg").string() +
                                          "' && mkfifo '" + (bottles / "Pipe" / "system.reg").string() + "'"),
              0);
    fake_home::TEnvironment environment; // put back when the test ends
    environment.Set("HOME", home.str());
    for (const char* name : {"WINEPREFIX", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) environment.Clear(name);
    const long baseline = RunMeasured(home.path(), {"--version"}).first;
    auto [peak, status] = RunMeasured(home.path(), {"locate"});
    EXPECT_EQ(status, 1); // not found
    EXPECT_LT(peak - baseline, 64 * 1024) << peak << " kB, " << baseline << " kB for --version";
}

} // namespace
