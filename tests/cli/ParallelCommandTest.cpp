// extract and test decode entries on several threads: what the user sees (files, lines on
// both outputs, exit status) is what one thread shows, and a killed extraction leaves no
// partial file under an entry's name.
#include "MixedArchive.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

TCapturedRun RunWithThreads(const std::string& threads, const std::string& arguments) {
    return RunCapturing("SKARNVEIL_THREADS=" + threads + " timeout 60 '" PROGRAM_PATH "' " +
                        arguments);
}

} // namespace

TEST(ParallelCommands, ExtractAndTestShowWhatOneThreadShows) {
    TempDir temp;
    const fs::path mixed = temp.path() / "mixed.zip";
    ASSERT_EQ(MakeMixedArchive(mixed), 0);
    // The mixed archive with and without stored folders and with masks; every fixture
    // of several entries other tools wrote, with stored folders.
    // Folders whose folder entries give them modes of their own, before and after their
    // files, beside folders a new folder's mode suits; the workers reach the files of
    // private/ before its entry's turn.
    const fs::path modes = temp.path() / "modes.zip";
    const std::string script = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
def folder(name, mode):
    info = zipfile.ZipInfo(name, (2022, 3, 4, 5, 6, 8))
    info.create_system = 3
    info.external_attr = (0o40000 | mode) << 16 | 0x10
    z.writestr(info, b'')
folder('open/', 0o755)
for i in range(300):
    if i == 150: folder('private/', 0o750)
    place = 'open' if i < 150 else ('private', 'late/inner')[i % 2]
    z.writestr('%s/f%03d.txt' % (place, i), b'%d ' % i * 300)
folder('late/', 0o700)
z.close()
)PY";
    ASSERT_EQ(RunCommand("python3 - " + ShellQuoted(modes.string()) + " <<'EOF'\n" + script + "EOF\n"), 0);
    std::vector<std::pair<fs::path, std::vector<std::string>>> runs = {
        {mixed, {"--restore-paths", "-o", "-j", "dir/a0* *.txt -o"}}, {modes, {""}}};
    for (const auto& fixture : ReadableArchives())
        if (ManifestFor(fixture).entries.size() > 1)
            runs.push_back({FixturePath(fixture), {"--restore-paths"}});
    int n = 0;
    for (const auto& [archive, optionSets] : runs) {
        for (const std::string& options : optionSets) {
            SCOPED_TRACE(archive.string() + " " + options);
            const fs::path one = temp.path() / ("one" + std::to_string(n));
            const fs::path many = temp.path() / ("many" + std::to_string(++n));
            const std::string common = "extract " + ShellQuoted(archive.string()) + " " + options;
            TCapturedRun sequential = RunWithThreads("1", common + " -d " + ShellQuoted(one.string()));
            TCapturedRun parallel = RunWithThreads("4", common + " -d " + ShellQuoted(many.string()));
            // Lines name the target folder, which differs between the two runs.
            auto unfolded = [](std::string text, const fs::path& folder) {
                for (size_t at; (at = text.find(folder.string())) != std::string::npos;)
                    text.replace(at, folder.string().size(), "OUT");
                return text;
            };
            EXPECT_EQ(sequential.status, parallel.status);
            EXPECT_EQ(unfolded(sequential.out, one), unfolded(parallel.out, many));
            EXPECT_EQ(unfolded(sequential.err, one), unfolded(parallel.err, many));
            EXPECT_EQ(TreeSnapshot(one), TreeSnapshot(many));
        }
        SCOPED_TRACE(archive.string() + " test");
        TCapturedRun sequential = RunWithThreads("1", "test " + ShellQuoted(archive.string()));
        TCapturedRun parallel = RunWithThreads("4", "test " + ShellQuoted(archive.string()));
        EXPECT_EQ(sequential.status, parallel.status);
        EXPECT_EQ(sequential.out, parallel.out);
        EXPECT_EQ(sequential.err, parallel.err);
    }
    // Over files that are there: each kept one is said in archive order, -v lists the rest.
    {
        const fs::path one = temp.path() / "again-one";
        const fs::path many = temp.path() / "again-many";
        const std::string common = "extract " + ShellQuoted(mixed.string()) + " -v";
        for (const std::string& options : {std::string(" dir/a0*"), std::string(" -n")}) {
            SCOPED_TRACE("again" + options);
            TCapturedRun sequential =
                RunWithThreads("1", common + options + " -d " + ShellQuoted(one.string()));
            TCapturedRun parallel =
                RunWithThreads("4", common + options + " -d " + ShellQuoted(many.string()));
            EXPECT_EQ(sequential.status, parallel.status);
            EXPECT_EQ(sequential.err, parallel.err);
            std::string expected = sequential.out;
            for (size_t at; (at = expected.find(one.string())) != std::string::npos;)
                expected.replace(at, one.string().size(), many.string());
            EXPECT_EQ(expected, parallel.out);
            EXPECT_EQ(TreeSnapshot(one), TreeSnapshot(many));
        }
    }
    // The mixed archive's faults are in the middle and are reported there.
    TCapturedRun run = RunWithThreads("4", "test " + ShellQuoted(mixed.string()));
    EXPECT_EQ(run.status, 1);
    EXPECT_LT(run.out.find("bin/b10.bin: OK"), run.out.find("bad/crc.bin: "));
    EXPECT_LT(run.out.find("bad/crc.bin: "), run.out.find("dir/a11.txt: OK"));
}

TEST(ParallelCommands, AKilledExtractionLeavesWholeFilesOrHiddenOnes) {
    TempDir temp;
    const fs::path archive = temp.path() / "zeros.zip";
    const std::string script =
        "import zipfile\nz = zipfile.ZipFile('" + archive.string() +
        "', 'w', zipfile.ZIP_DEFLATED)\nfor i in range(12):\n"
        "    z.writestr('z%02d.bin' % i, bytes([i]) * (48 << 20))\nz.close()\n";
    ASSERT_EQ(RunCommand("python3 - <<'EOF'\n" + script + "EOF\n"), 0);
    const fs::path out = temp.path() / "out";
    fs::create_directories(out);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("SKARNVEIL_THREADS", "4", 1);
        ::execl(PROGRAM_PATH, PROGRAM_PATH, "extract", archive.c_str(), "-d", out.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Kill once some entry has its name and others are still being written.
    bool named = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!named && std::chrono::steady_clock::now() < deadline) {
        for (auto& f : fs::directory_iterator(out))
            if (f.path().filename().string()[0] != '.') named = true;
        if (!named) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(named);
    ASSERT_TRUE(WIFSIGNALED(status));

    for (const auto& name : NamesUnder(out)) {
        if (name.rfind(".z", 0) == 0 && name.find(".bin.partial-") != std::string::npos) continue;
        ASSERT_EQ(name.size(), 7u) << name;
        const auto bytes = ReadFileBytes(out / name);
        const auto value = static_cast<uint8_t>(std::stoi(name.substr(1, 2)));
        EXPECT_EQ(bytes, std::vector<uint8_t>(48u << 20, value)) << name << " is not whole";
    }
}
