// The commands on hostile input, run as the real program: files that are no archive or
// only part of one, odd but valid archives, a spanned set with a part missing, and splits
// that fail or are killed half way. None may crash, block, lose the user's archive or
// report a failure as success.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

// POSIX leaves it to the program to declare this variable; the killed-split test copies the
// environment from it.
extern char** environ;

namespace {

std::string Quote(const fs::path& path) {
    return ShellQuoted(path.string());
}

using TRun = TCapturedRun;

// Runs the program with arguments in folder; a program that does not end within 20
// seconds is stopped (status 124).
TRun RunIn(const fs::path& folder, const std::string& arguments) {
    // The arguments are pasted in as shell text, so callers must quote paths themselves. Relative
    // names resolve in folder because of the cd.
    return RunCapturing("cd " + Quote(folder) + " && timeout 20 " + PROGRAM_PATH + " " + arguments);
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    // Directory iteration has no fixed order; sorting lets callers compare the result with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// A stored archive of random entries made by Python's zipfile.
void MakeArchive(const fs::path& path, int entries, int entrySize, const std::string& comment = "") {
    // The comment parameter must be empty or a Python bytes expression ending in '+', because b''
    // is put right after it. The fixed seed yields the same archive each time, and random data
    // written without compression keeps its size predictable.
    std::string script = "import zipfile,random\nr=random.Random(7)\nz=zipfile.ZipFile('" +
                         path.string() + "','w')\nfor i in range(" + std::to_string(entries) +
                         "):\n  z.writestr('f%03d.bin'%i, r.randbytes(" +
                         std::to_string(entrySize) + "))\nz.comment=" + comment +
                         "b''\nz.close()\n";
    // The quoted 'EOF' stops the shell from expanding anything in the script, so backslashes in a
    // comment reach Python unchanged.
    ASSERT_EQ(RunCommand("python3 - <<'EOF'\n" + script + "EOF\n"), 0);
}

std::string FirstLine(const std::string& text) {
    // Without a newline find returns npos, and substr then yields the whole text.
    return text.substr(0, text.find('\n'));
}

} // namespace

TEST(ArchiveFaults, WhatTheCommandsSayAboutOddFiles) {
    TempDir temp;
    const fs::path pack = FixturePath("mappack/All_In_One.zip");
    std::vector<uint8_t> bytes = ReadFileBytes(pack);
    // A zip's end record stands at the end of the file, so the first half has local entries but no
    // directory to find them by.
    WriteFileBytes(temp.path() / "truncated.zip",
                   std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    WriteFileBytes(temp.path() / "empty.zip", {});
    std::vector<uint8_t> padded = bytes;
    padded.resize(padded.size() + 1000, 0);
    WriteFileBytes(temp.path() / "padded.zip", padded);
    // The bytes PK 05 06 also begin the real end record. A search from the end of the file meets
    // the ones in the comment first and must go on to the true record to list the 3 entries.
    MakeArchive(temp.path() / "signature_in_comment.zip", 3, 100,
                "b'see PK\\x05\\x06 and more bytes that follow the signature'+");
    // Nobody writes to this FIFO, so a plain open for reading would block; the run would then end
    // with status 124 from timeout instead of the expected 2.
    ASSERT_EQ(::mkfifo((temp.path() / "fifo.zip").c_str(), 0600), 0);

    const std::string kNotAZip = "Invalid file - not a PKZip file";
    const std::string kNotRegular =
        "not a regular file (to read an archive from a pipe, give - and pipe it to standard "
        "input)";
    // For a readable archive, entries of -1 asks only for at least one listed line, while 0 or
    // more is an exact count.
    struct Case {
        const char* what;
        fs::path archive;
        int status;
        int entries;         // entries listed, when the archive reads
        std::string message; // stderr after "skarnveil-maps: ARCHIVE: ", when it does not
    } cases[] = {
        {"22-byte empty archive", FixturePath("broken/empty_archive_22_bytes.zip"), 0, 0, ""},
        {"empty archive with comment", FixturePath("broken/empty_archive_with_comment.zip"), 0,
         0, ""},
        {"comment holding the signature",
         FixturePath("deflate/python_comment_contains_eocd_signature.zip"), 0, -1, ""},
        {"comment holding the signature and more", temp.path() / "signature_in_comment.zip", 0,
         3, ""},
        {"long comment", FixturePath("deflate/python_long_comment.zip"), 0, 1, ""},
        {"padding after the end record", temp.path() / "padded.zip", 0, -1, ""},
        {"truncated download", temp.path() / "truncated.zip", 2, 0,
         kNotAZip + " (no end of central directory: the file may be truncated)"},
        {"0-byte file", temp.path() / "empty.zip", 2, 0, kNotAZip},
        {"text file", FixturePath("broken/not_a_zip_text.zip"), 2, 0, kNotAZip},
        {"/dev/null", "/dev/null", 2, 0, kNotRegular},
        {"/dev/zero", "/dev/zero", 2, 0, kNotRegular},
        {"/dev/urandom", "/dev/urandom", 2, 0, kNotRegular},
        {"FIFO", temp.path() / "fifo.zip", 2, 0, kNotRegular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TRun run = RunIn(temp.path(), "list --tsv " + Quote(c.archive));
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            EXPECT_EQ(run.err, "");
            // The --tsv form prints one line per entry and no totals, so counting newlines counts
            // entries.
            size_t lines = static_cast<size_t>(std::count(run.out.begin(), run.out.end(), '\n'));
            if (c.entries >= 0)
                EXPECT_EQ(lines, static_cast<size_t>(c.entries));
            else
                EXPECT_GT(lines, 0u);
        } else {
            // The archive appears in the message just as it was given on the command line, hence
            // the full path here.
            EXPECT_EQ(FirstLine(run.err), "skarnveil-maps: " + c.archive.string() + ": " + c.message);
        }
    }
}

TEST(ArchiveFaults, SpannedSetWithAMiddlePartMissing) {
    TempDir temp;
    const ManifestArchive& set = ManifestFor("spanned/infozip_split64k/infozip_split64k.zip");
    // The parts are copied side by side under their bare file names, since the commands below open
    // the set by a relative name in this folder.
    for (const auto& part : set.parts)
        fs::copy_file(FixturePath(part), temp.path() / fs::path(part).filename());
    const fs::path missing = temp.path() / "infozip_split64k.z02";
    fs::remove(missing);

    // Entries wholly on present parts (the first and the last two) still test OK; the
    // ones that need the missing part fail with a line that names it.
    const std::vector<std::string> good = {"readme.txt", "data/random.bin", "data/binary.dat"};
    const std::vector<std::string> bad = {"docs/large.txt", "docs/text.txt", "data/one.txt",
                                          "data/repeat.txt"};
    for (const char* command : {"test", "extract"}) {
        SCOPED_TRACE(command);
        // Made anew for each command and removed at the end of the round, so the existence checks
        // cannot be met by files of an earlier round.
        fs::create_directory(temp.path() / "out");
        std::string arguments = std::string(command) + " infozip_split64k.zip" +
                                (std::string(command) == "extract" ? " -d out" : "");
        TRun run = RunIn(temp.path(), arguments);
        // Status 1 means that the archive was read but some entries failed; a set that cannot be
        // opened at all gives 2, as checked at the end.
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        // Joined so that the checks below hold whichever of the two streams a line was printed to.
        std::string all = run.out + run.err;
        // test names every entry; extract only the ones that failed.
        for (const auto& name : std::string(command) == "test" ? good : std::vector<std::string>{}) {
            size_t at = all.find(name);
            ASSERT_NE(at, std::string::npos) << name << "\n" << all;
            std::string line = all.substr(at, all.find('\n', at) - at);
            EXPECT_EQ(line.find("not found"), std::string::npos) << line;
        }
        for (const auto& name : bad) {
            size_t at = all.find(name);
            ASSERT_NE(at, std::string::npos) << name << "\n" << all;
            // Takes the text from the entry's name to the end of its line, so that the missing
            // part has to be named for this very entry and not merely somewhere in the output.
            std::string line = all.substr(at, all.find('\n', at) - at);
            EXPECT_NE(line.find("File not found: infozip_split64k.z02"), std::string::npos) << line;
        }
        if (std::string(command) == "extract") {
            EXPECT_TRUE(fs::exists(temp.path() / "out" / "readme.txt"));
            EXPECT_TRUE(fs::exists(temp.path() / "out" / "data" / "random.bin"));
            EXPECT_TRUE(fs::exists(temp.path() / "out" / "data" / "binary.dat"));
            EXPECT_FALSE(fs::exists(temp.path() / "out" / "docs" / "text.txt"));
        }
        fs::remove_all(temp.path() / "out");
    }
    // Opened by its first part, the set cannot find its end and names the missing part.
    TRun run = RunIn(temp.path(), "list infozip_split64k.z01");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("File not found: infozip_split64k.z02"), std::string::npos) << run.err;
}

TEST(ArchiveFaults, InstallWithABrokenDefaultArchiveDoesNotCrash) {
    const std::vector<uint8_t> pack = ReadFileBytes(FixturePath("mappack/All_In_One.zip"));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int status;
    } cases[] = {
        // No entries, so no maps: nothing installed.
        {"22-byte empty archive", ReadFileBytes(FixturePath("broken/empty_archive_22_bytes.zip")),
         1},
        {"truncated download", std::vector<uint8_t>(pack.begin(), pack.begin() + 300), 2},
        {"text file", ReadFileBytes(FixturePath("broken/not_a_zip_text.zip")), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The Wine prefix gets a folder of its own, which keeps the installation away from any
        // real prefix of the user running the tests.
        TempDir work, prefix;
        WriteFileBytes(work.path() / "All_In_One.zip", c.bytes);
        fs::create_directories(work.path() / "game"); // --game-dir must exist
        // No archive is named here: install has to pick up All_In_One.zip from the working folder
        // by itself.
        TRun run = RunIn(work.path(), "install --game-dir game --wine-prefix " + Quote(prefix.path()));
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        // Whatever the outcome, the archive must still hold the same bytes.
        EXPECT_EQ(ReadFileBytes(work.path() / "All_In_One.zip"), c.bytes);
    }
}

namespace {

// An archive of 12 entries of 10 KiB in its own folder, split into volumes of 40k.
class SplitFaults : public ::testing::Test {
  protected:
    // Twelve times 10240 is 122880 bytes, which with the headers does not fit in three volumes of
    // 40k. The set therefore has at least four, and names such as maps-split.z02 are certain to be
    // needed.
    void SetUp() override {
        MakeArchive(Archive(), 12, 10240);
        original = ReadFileBytes(Archive());
    }
    fs::path Archive() const { return temp.path() / "maps.zip"; }
    TRun Split(const std::string& options = "") {
        return RunIn(temp.path(), "split maps.zip --volume-size 40k " + options);
    }

    // GoogleTest builds a new fixture object for each test, so every test starts with its own
    // folder and archive.
    TempDir temp;
    std::vector<uint8_t> original;
};

} // namespace

TEST_F(SplitFaults, AVolumeThatCannotBeCreatedLeavesTheArchiveAsItWas) {
    // A directory cannot be replaced by a regular file, so this volume fails after the one before
    // it may have been produced. With --overwrite the run gets past the check for existing names.
    fs::create_directory(temp.path() / "maps-split.z02");
    TRun run = Split("--overwrite");
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.err.find("maps-split.z02"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(Archive()), original);
    // The exact listing also rules out a left-over first volume or temporary file.
    EXPECT_EQ(NamesIn(temp.path()), (std::vector<std::string>{"maps-split.z02", "maps.zip"}));
    EXPECT_TRUE(fs::is_empty(temp.path() / "maps-split.z02"));
}

TEST_F(SplitFaults, AReadOnlyFolderLeavesTheArchiveAsItWas) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    // Read and execute still allow entering the folder and reading the archive; only creating or
    // renaming files in it is refused.
    fs::permissions(temp.path(), fs::perms::owner_read | fs::perms::owner_exec);
    TRun run = Split();
    // Restored before the checks, because the temporary folder cannot be emptied without write
    // permission.
    fs::permissions(temp.path(), fs::perms::owner_all);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(ReadFileBytes(Archive()), original);
    EXPECT_EQ(NamesIn(temp.path()), std::vector<std::string>{"maps.zip"});
}

TEST_F(SplitFaults, ALinkPlantedAtAVolumeNameIsReplacedNotWrittenThrough) {
    TempDir elsewhere;
    const fs::path target = elsewhere.path() / "precious.txt";
    WriteFileBytes(target, {'k', 'e', 'e', 'p'});
    // Opening this name for writing would follow the link and overwrite the target, so the volume
    // has to take the place of the link itself.
    fs::create_symlink(target, temp.path() / "maps-split.z01");
    TRun run = Split("--overwrite");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::is_symlink(temp.path() / "maps-split.z01"));
    EXPECT_EQ(RunIn(temp.path(), "test maps-split.zip").status, 0);
}

TEST_F(SplitFaults, AKilledSplitLeavesTheArchiveAndNoSwapOrTemporaryFile) {
    // Large enough to swap: the rewrite builds its image in a paged stream.
    MakeArchive(Archive(), 40, 512 * 1024);
    // Read again because the line above replaced the small archive from SetUp; these 40 entries of
    // 512 KiB come to 20 MiB of data.
    original = ReadFileBytes(Archive());
    const fs::path swap = temp.path() / "swap";
    fs::create_directory(swap);
    // The delays aim at different stages, from start-up to a split that may have finished. Timing
    // varies between machines, so the checks below must hold wherever the kill lands.
    for (int delayMs : {2, 10, 40, 150}) {
        SCOPED_TRACE(delayMs);
        for (const auto& name : NamesIn(temp.path()))
            if (name != "swap") fs::remove(temp.path() / name);
        WriteFileBytes(Archive(), original);
        // The environment array points into this string, and argv into the strings of arguments,
        // so neither may be changed or destroyed before posix_spawn returns.
        std::string tmpdir = "TMPDIR=" + swap.string();
        std::vector<std::string> arguments = {PROGRAM_PATH, "split", Archive().string(),
                                              "--volume-size", "4M"};
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The inherited TMPDIR is left out below, as two entries of the same name would make it
        // unclear which one the program sees.
        std::vector<char*> envp = {tmpdir.data()};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("TMPDIR=", 0) != 0) envp.push_back(*e);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        // Spawned directly and not through the shell helper, so that child is the program itself
        // and SIGKILL does not hit a shell or timeout in its place.
        ASSERT_EQ(::posix_spawn(&child, PROGRAM_PATH, &actions, nullptr, argv.data(), envp.data()),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The thread sanitizer's runtime has a file of its own there while it starts.
        for (const std::string& name : NamesIn(swap))
            if (!kThreadSanitizer || name.rfind("tsan.", 0) != 0)
                ADD_FAILURE() << "swap file " << name << " left behind";
        // A leading dot marks a temporary file here. Finished volumes under their final names may
        // remain after a kill and are not counted as failures.
        for (const auto& name : NamesIn(temp.path())) EXPECT_NE(name[0], '.') << name << " left behind";
        // The archive is never written; the set, once it has the name it is opened by,
        // is whole.
        EXPECT_EQ(ReadFileBytes(Archive()), original);
        // An early kill leaves no maps-split.zip, and then there is no set to test. If the name
        // exists, the other volumes must already be complete.
        if (fs::exists(temp.path() / "maps-split.zip")) {
            EXPECT_EQ(RunIn(temp.path(), "test maps-split.zip").status, 0);
        }
    }
}
