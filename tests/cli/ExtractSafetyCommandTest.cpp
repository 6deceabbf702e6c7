// The program's extraction as a user meets it: test and extract agree on hostile entries,
// and a killed extraction never leaves a partial file under an entry's name.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

TEST(CommandLine, TestAndExtractRefuseTheSameOverlappingEntries) {
    TempDir temp;
    const std::string archive = FixturePath("broken/overlap_bomb_8x1MiB.zip").string();
    std::string testOutput, extractOutput;
    // Both streams are merged because the commands report failed entries on different ones, test
    // on standard output and extract on standard error.
    int testStatus = RunCommand("'" PROGRAM_PATH "' test '" + archive + "' 2>&1", &testOutput);
    int extractStatus = RunCommand("'" PROGRAM_PATH "' extract '" + archive + "' -d '" +
                                       temp.str() + "' 2>&1",
                                   &extractOutput);
    EXPECT_NE(testStatus, 0);
    EXPECT_NE(extractStatus, 0);
    // Starts at 1 because bomb_0.bin comes first and is accepted; the later seven are refused for
    // overlapping it, so it is the one file extracted.
    for (int i = 1; i < 8; ++i) {
        std::string line = "bomb_" + std::to_string(i) +
                           ".bin: overlaps the data of bomb_0.bin (possible zip bomb)";
        EXPECT_NE(testOutput.find(line), std::string::npos) << testOutput;
        EXPECT_NE(extractOutput.find(line), std::string::npos) << extractOutput;
    }
    EXPECT_EQ(NamesUnder(temp.path()), (std::set<std::string>{"bomb_0.bin"}));
}

TEST(KilledExtraction, LeavesNoFileUnderTheFinalName) {
    TempDir temp;
    fs::path archive = temp.path() / "big.zip";
    ASSERT_EQ(MakeZerosArchive(archive, 1024), 0);
    fs::path out = temp.path() / "out";
    fs::create_directories(out);
    // Old content under the final name would show any write made in place, since -o allows
    // replacing it.
    WriteFileBytes(out / "big.bin", BytesOf("previous version"));

    // Forking directly gives the program's own process id, so the signal hits it and not a shell
    // around it. If execl fails, _exit ends the child without running the test program's exit
    // handlers.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(PROGRAM_PATH, PROGRAM_PATH, "extract", "-o", archive.c_str(), "-d", out.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Kill as soon as the hidden file holds some data.
    bool partialSeen = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!partialSeen && std::chrono::steady_clock::now() < deadline) {
        for (auto& f : fs::directory_iterator(out)) {
            std::error_code ec;
            if (f.path().filename().string().rfind(".big.bin.partial-", 0) == 0 &&
                fs::file_size(f.path(), ec) > (1u << 20))
                partialSeen = true;
        }
        if (!partialSeen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    // Waiting for the child ensures that nothing writes to the folder while it is checked below.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(partialSeen);
    // A child that ended by itself before the signal would prove nothing about a killed one.
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(ReadFileBytes(out / "big.bin"), BytesOf("previous version"));
    // SIGKILL leaves no chance to clean up, so the hidden partial file may remain.
    for (const auto& name : NamesUnder(out))
        EXPECT_TRUE(name == "big.bin" || name.rfind(".big.bin.partial-", 0) == 0) << name;
}
