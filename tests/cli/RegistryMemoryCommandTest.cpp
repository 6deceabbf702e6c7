// install reading a large system.reg with memory in proportion to what it keeps of it.
#include "RegistryText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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

} // namespace
