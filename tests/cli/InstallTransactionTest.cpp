// An install is one transaction, through the built program: signals and kills at several
// moments of a slow install, two installs at once, a store turned against the player
// (links, traversal, damaged records), a missing backup, a pack's modes, and installs
// cut short by an earlier version. After each, the game folder is compared with what it
// was: every file's content, mode and time, every folder and its mode.
#include "TerminalRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::FixturePath;
using testing_support::RunCapturing;
using testing_support::TempDir;

using testing_support::ReadText;
using testing_support::WriteText;

namespace {

std::string Quote(const std::string& text) {
    return testing_support::ShellQuoted(text);
}

// What a folder tree holds, as the player would see a difference: per name its kind, mode,
// content (files) and modification time (files).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> seen;
    if (!fs::exists(root)) return seen;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        std::ostringstream facts;
        facts << std::oct << (st.st_mode & 07777) << std::dec;
        if (S_ISREG(st.st_mode)) {
            facts << " file " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " "
                  << testing_support::Sha256Hex(testing_support::ReadFileBytes(entry.path()));
        } else if (S_ISDIR(st.st_mode)) {
            facts << " folder";
        } else {
            facts << " other";
        }
        seen[fs::relative(entry.path(), root).string()] = facts.str();
    }
    return seen;
}

// A pack written by Python's zipfile: entries of name -> content, deflated.
void MakePack(const fs::path& pack, const std::vector<std::pair<std::string, std::string>>& entries,
              const std::string& extra = "") {
    ASSERT_EQ(testing_support::MakeTextZip(pack, entries, true, extra), 0);
}

// A pack with a slow map: 60 MB compressed with bzip2, between quick ones; made once.
const fs::path& SlowPack() {
    static TempDir folder;
    static const fs::path pack = [] {
        const fs::path path = folder.path() / "slow.zip";
        WriteText(folder.path() / "make.py", R"(import random, sys, zipfile
random.seed(7)
words = [bytes(random.choice(b'abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(3, 9)))
         for _ in range(5000)]
data = b' '.join(random.choice(words) for _ in range(9000000))[:60000000]
z = zipfile.ZipFile(sys.argv[1], 'w')
z.writestr('Readme.txt', 'the pack readme\n', zipfile.ZIP_DEFLATED)
z.writestr('Frost.txt', 'frost from the pack\n', zipfile.ZIP_DEFLATED)
z.writestr('Huge_World.dat', data, zipfile.ZIP_BZIP2)
z.writestr('New.dat', 'new world\n', zipfile.ZIP_DEFLATED)
z.close()
)");
        EXPECT_EQ(testing_support::RunCommand("python3 " + Quote((folder.path() / "make.py").string()) +
                                              " " + Quote(path.string())),
                  0);
        return path;
    }();
    return pack;
}

class InstallTransactionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The game as the player has it: an original the pack replaces, with its own mode
        // and time, and a world folder the pack does not make.
        WriteText(Data() / "data" / "Readme.txt", "the game's readme\n");
        ::chmod((Data() / "data" / "Readme.txt").c_str(), 0640);
        Touch(Data() / "data" / "Readme.txt", "2020-01-01 12:00:00");
        WriteText(Data() / "data" / "Frost.txt", "the game's frost\n");
        Touch(Data() / "data" / "Frost.txt", "2019-05-05 05:05:05.123456789");
        ::chmod((Data() / "data").c_str(), 0750);
    }
    static void Touch(const fs::path& path, const std::string& when) {
        testing_support::RunCommand("touch -d " + Quote(when) + " " + Quote(path.string()));
    }

    std::string Program() const {
        return "cd " + Quote(work_.str()) + " && WINEPREFIX=" + Quote(work_.str() + "/none") +
               " " + Quote(PROGRAM_PATH);
    }
    testing_support::TCapturedRun Run(const std::string& arguments) {
        return RunCapturing(Program() + " " + arguments + " </dev/null");
    }
    // Starts the command in the background, sends signal after delay seconds, waits.
    testing_support::TCapturedRun RunAndSignal(const std::string& arguments, const char* signal,
                                               double delay) {
        return RunCapturing("( " + Program() + " " + arguments + " </dev/null & pid=$!; sleep " +
                            std::to_string(delay) + "; kill -" + signal +
                            " $pid; wait $pid )");
    }

    fs::path Game() const { return work_.path() / "game"; }
    fs::path Data() const { return Game() / "Data"; }
    fs::path Store() const { return Data() / ".skarnveil-maps"; }

    TempDir work_;
};

TEST_F(InstallTransactionTest, InstallThenUninstallLeavesTheGameAsItWas) {
    const auto before = Snapshot(Game());
    auto run = Run("install " + Quote(SlowPack().string()) + " --game-dir game");
    ASSERT_EQ(run.status, 0) << run.err;
    // Maps are readable whatever the pack said, never executable.
    struct stat st {};
    ::stat((Data() / "worlds" / "Huge_World.dat").c_str(), &st);
    const mode_t umask = ::umask(0);
    ::umask(umask);
    EXPECT_EQ(st.st_mode & 07777, 0644u & ~umask);
    run = Run("uninstall slow --game-dir game");
    EXPECT_EQ(run.status, 0) << run.err;
    // The store the install made goes with the last pack; everything else is as before,
    // the worlds folder gone.
    EXPECT_FALSE(fs::exists(Store()));
    EXPECT_EQ(Snapshot(Game()), before);
}

// SIGINT, SIGTERM and SIGHUP at several moments: before the slow map, in the middle of it.
TEST_F(InstallTransactionTest, SignalsRollTheInstallBack) {
    const fs::path pack = SlowPack();
    const auto before = Snapshot(Game());
    struct Case {
        const char* signal;
        int status;
        double delay;
    } cases[] = {
        {"INT", 130, 0.15}, {"INT", 130, 0.6},  {"TERM", 143, 0.3},
        {"TERM", 143, 0.9}, {"HUP", 129, 0.5},
    };
    for (const auto& c : cases) {
        auto run = RunAndSignal("install " + Quote(pack.string()) + " --game-dir game", c.signal,
                                c.delay);
        EXPECT_EQ(run.status, c.status) << c.signal << " " << c.delay << ": " << run.out << run.err;
        if (run.status == c.status) {
            EXPECT_NE(run.out.find("Cancelled: nothing installed; the game is as it was"),
                      std::string::npos)
                << run.out;
        }
        EXPECT_EQ(Snapshot(Game()), before) << c.signal << " " << c.delay;
        EXPECT_EQ(Run("installed --tsv --game-dir game").out, "");
    }
}

// A kill leaves a journal: the next command undoes it and says so; a file the player put
// at a path the install had planned stays.
TEST_F(InstallTransactionTest, AKilledInstallIsUndoneByTheNextCommand) {
    const fs::path pack = SlowPack();
    for (double delay : {0.3, 0.8}) {
        const auto before = Snapshot(Game());
        auto run = RunAndSignal("install " + Quote(pack.string()) + " --game-dir game", "KILL", delay);
        ASSERT_EQ(run.status, 137) << run.out << run.err;
        ASSERT_FALSE(fs::is_empty(Store() / "packs")) << "the kill came too late";
        WriteText(Data() / "worlds" / "New.dat", "the player's own\n");
        run = Run("installed --game-dir game");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("slow.zip was interrupted"), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("No map pack installed"), std::string::npos) << run.out;
        EXPECT_EQ(ReadText(Data() / "worlds" / "New.dat"), "the player's own\n");
        fs::remove_all(Data() / "worlds");
        EXPECT_EQ(Snapshot(Game()), before) << delay;
        EXPECT_EQ(Run("installed --game-dir game").err, "");
    }
}

// SIGINT while the password is read on the terminal: the echo is back, nothing installed.
TEST_F(InstallTransactionTest, SignalWhileThePasswordIsAskedRestoresTheEcho) {
    const auto before = Snapshot(Game());
    const testing_support::TTerminalRun run = testing_support::RunOnTerminal(
        work_.path(),
        {PROGRAM_PATH, "install", FixturePath("encryption/infozip_zipcrypto_deflate.zip").string(),
         "--game-dir", "game"},
        {"INT"}, {"Password for", {":"}, true});
    EXPECT_EQ(run.status, 130) << run.shown;
    EXPECT_TRUE(run.echoOffWhenAsked) << run.shown;
    EXPECT_TRUE(run.echoOnAtEnd) << run.shown;
    EXPECT_NE(run.shown.find("Cancelled: nothing installed"), std::string::npos) << run.shown;
    EXPECT_EQ(Snapshot(Game()), before);
}

// Another writer holds the Data folder: the install waits, says so after a second, and a
// signal while it waits ends it with nothing done.
TEST_F(InstallTransactionTest, ASecondWriterWaitsAndCanBeStopped) {
    const int fd = ::open(Data().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const fs::path pack = work_.path() / "small.zip";
    MakePack(pack, {{"Frost.txt", "frost"}});
    const auto before = Snapshot(Game());
    auto run = RunAndSignal("install small.zip --game-dir game", "INT", 1.6);
    EXPECT_EQ(run.status, 130) << run.out << run.err;
    EXPECT_NE(run.err.find("Waiting for another install into " + Data().string() + " to finish..."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Snapshot(Game()), before);
    // Listing shares the folder with other readers, not with a writer.
    ::flock(fd, LOCK_SH);
    EXPECT_EQ(Run("installed --game-dir game").status, 0);
    ::close(fd);
    EXPECT_EQ(Run("install small.zip --game-dir game").status, 0);
}

// Two installs at once over 2,000 of the game's files: each keeps its backups, and
// uninstalling both brings back every original.
TEST_F(InstallTransactionTest, TwoInstallsAtOnceKeepEveryBackup) {
    std::string script = "import sys, zipfile\nfor name in ('a', 'b'):\n"
                         "    z = zipfile.ZipFile(name + '.zip', 'w')\n"
                         "    for i in range(2000):\n"
                         "        z.writestr('map%04d.txt' % i, name * 10 + str(i))\n"
                         "    z.close()\n"
                         "for i in range(2000):\n"
                         "    open('game/Data/data/map%04d.txt' % i, 'w').write('original %d' % i)\n";
    WriteText(work_.path() / "make2000.py", script);
    ASSERT_EQ(testing_support::RunCommand("cd " + Quote(work_.str()) + " && python3 make2000.py"), 0);
    const auto before = Snapshot(Game());
    auto both = RunCapturing("( " + Program() + " install a.zip --game-dir game >a.out 2>&1 & " +
                             Program() + " install b.zip --game-dir game >b.out 2>&1; s=$?; wait $!; "
                             "exit $(( s + $? )) )");
    EXPECT_EQ(both.status, 0) << ReadText(work_.path() / "a.out") << ReadText(work_.path() / "b.out");
    EXPECT_EQ(std::distance(fs::directory_iterator(Store() / "backups"), fs::directory_iterator()),
              4000); // the originals and the first pack's maps
    for (const char* pack : {"a", "b"}) {
        auto run = Run(std::string("uninstall ") + pack + " --game-dir game");
        EXPECT_EQ(run.status, 0) << run.err;
    }
    fs::remove_all(Store());
    EXPECT_EQ(Snapshot(Game()), before);
}

// Links planted in the store or below data/ are refused, never followed.
TEST_F(InstallTransactionTest, LinksInTheStoreAreNeverFollowed) {
    const fs::path outside = work_.path() / "outside";
    WriteText(outside / "sentinel.txt", "outside the game\n");
    WriteText(outside / "secret.txt", "a secret\n");
    const fs::path pack = work_.path() / "p.zip";
    MakePack(pack, {{"Frost.txt", "frost from p"}, {"New.txt", "new"}});
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string command;
    } cases[] = {
        {"backups is a link",
         [&] {
             fs::create_directories(Store());
             fs::create_symlink(outside, Store() / "backups");
         },
         "install p.zip --game-dir game"},
        {"packs is a link",
         [&] {
             fs::create_directories(Store());
             fs::create_symlink(outside, Store() / "packs");
         },
         "uninstall sentinel.txt --game-dir game"},
        {"the store is a link", [&] { fs::create_symlink(outside, Store()); },
         "install p.zip --game-dir game"},
    };
    const auto outsideBefore = Snapshot(outside);
    for (const auto& c : cases) {
        fs::remove_all(Store());
        c.plant();
        const auto before = Snapshot(Game());
        auto run = Run(c.command);
        EXPECT_EQ(run.status, 2) << c.what << ": " << run.out << run.err;
        EXPECT_NE(run.err.find("symbolic link"), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(Snapshot(outside), outsideBefore) << c.what;
        EXPECT_EQ(Snapshot(Game()), before) << c.what;
        fs::remove_all(Store());
    }

    // A recorded map replaced by a link to an outside file, and a backup that is a link.
    ASSERT_EQ(Run("install p.zip --game-dir game").status, 0);
    fs::remove(Data() / "data" / "New.txt");
    fs::create_symlink(outside / "sentinel.txt", Data() / "data" / "New.txt");
    for (const auto& backup : fs::directory_iterator(Store() / "backups")) {
        fs::remove(backup.path());
        fs::create_symlink(outside / "secret.txt", backup.path());
    }
    auto run = Run("uninstall p --game-dir game");
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("cannot put back data/Frost.txt: its backup is gone"), std::string::npos)
        << run.err;
    EXPECT_EQ(Snapshot(outside), outsideBefore);
    EXPECT_TRUE(fs::is_symlink(Data() / "data" / "New.txt"));
    EXPECT_FALSE(fs::exists(Data() / "data" / "Frost.txt")); // the pack's own map went
}

// Data and worlds folders the player moved elsewhere and linked back are used.
TEST_F(InstallTransactionTest, MapFoldersThatAreThePlayersLinksAreUsed) {
    const fs::path disk = work_.path() / "other-disk";
    fs::create_directories(disk / "worlds");
    fs::create_symlink(disk / "worlds", Data() / "worlds");
    auto run = Run("install " + Quote(SlowPack().string()) + " --game-dir game");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(disk / "worlds" / "New.dat"));
    EXPECT_EQ(Run("uninstall slow --game-dir game").status, 0);
    EXPECT_TRUE(fs::is_empty(disk / "worlds"));
    EXPECT_TRUE(fs::is_symlink(Data() / "worlds"));
}

// Records that fail a check are named, kept with every backup, and can be forgotten.
TEST_F(InstallTransactionTest, DamagedRecordsLoseNothing) {
    const fs::path outside = work_.path() / "outside";
    WriteText(outside / "sentinel.txt", "outside the game\n");
    const fs::path pack = work_.path() / "p.zip";
    MakePack(pack, {{"Frost.txt", "frost from p"}});
    const fs::path other = work_.path() / "q.zip";
    MakePack(other, {{"Other.txt", "other"}});
    const std::string hash(64, 'a');
    struct Case {
        const char* what;
        std::string edit; // sed expression on the record, or a whole text
        bool whole;
    } cases[] = {
        {"CRLF line ends", "s/$/\\r/", false},
        {"an unknown line", "$ a owner\\tsomeone", false},
        {"binary bytes", "$ a \\x01\\xff\\xfe", false},
        {"a bad sequence", "s/^sequence\\t.*/sequence\\tx1/", false},
        {"traversal", "s|^file\\tdata/Frost.txt|file\\t../../outside/sentinel.txt|", false},
        {"a replaced hash that is a path",
         "s|^\\(file\\tdata/Frost.txt\\t[0-9a-f]*\\t\\)[0-9a-f]*|\\1../../../../outside/sentinel.txt|",
         false},
        {"an unknown version", "1 s/2$/9/", false},
        {"more than 16 MiB", "", true},
    };
    for (const auto& c : cases) {
        fs::remove_all(Data());
        SetUp();
        ASSERT_EQ(Run("install p.zip --game-dir game").status, 0) << c.what;
        const fs::path record = Store() / "packs" / "p.zip.record";
        if (c.whole) {
            std::ofstream(record, std::ios::app) << std::string(17 << 20, 'x');
        } else {
            ASSERT_EQ(testing_support::RunCommand("sed -i " + Quote(c.edit) + " " +
                                                  Quote(record.string())),
                      0)
                << c.what;
        }
        const auto backups = Snapshot(Store() / "backups");
        auto listed = Run("installed --game-dir game");
        EXPECT_EQ(listed.status, 1) << c.what;
        EXPECT_NE(listed.err.find("damaged record p.zip.record: kept as it is, with every backup"),
                  std::string::npos)
            << c.what << ": " << listed.err;
        // Another install and its uninstall keep every backup while one record is damaged.
        EXPECT_EQ(Run("install q.zip --game-dir game").status, 0) << c.what;
        EXPECT_EQ(Run("uninstall q --game-dir game").status, 0) << c.what;
        for (const auto& [name, facts] : backups)
            EXPECT_TRUE(fs::exists(Store() / "backups" / name)) << c.what;
        // Uninstalling it undoes what it can read, names the rest, never leaves the game,
        // and keeps the record until it is forgotten.
        auto run = Run("uninstall p --game-dir game");
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.out << run.err;
        EXPECT_NE(run.err.find("'uninstall --forget p.zip' removes it"), std::string::npos)
            << c.what << ": " << run.err;
        EXPECT_EQ(Snapshot(outside).size(), 1u) << c.what;
        EXPECT_EQ(ReadText(outside / "sentinel.txt"), "outside the game\n") << c.what;
        EXPECT_TRUE(fs::exists(record)) << c.what;
        run = Run("uninstall --forget p.zip --game-dir game");
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_FALSE(fs::exists(record)) << c.what;
        EXPECT_EQ(Run("installed --game-dir game").status, 0) << c.what;
    }
}

TEST_F(InstallTransactionTest, DotNamedAndOddPacksWorkLikeAnyOther) {
    for (const std::string name : {".maps.zip", "100%.zip", "..zip", "~é  pack.zip"}) {
        const fs::path pack = work_.path() / name;
        MakePack(pack, {{"Frost.txt", "frost from " + name}});
        const auto before = Snapshot(Game());
        auto run = Run("install " + Quote(name) + " --game-dir game");
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        auto listed = Run("installed --tsv --game-dir game");
        EXPECT_EQ(listed.out.rfind(name + "\t1\t", 0), 0u) << listed.out;
        // Another pack's install keeps this one's backup of the game's original.
        MakePack(work_.path() / "q.zip", {{"Other.txt", "other"}});
        ASSERT_EQ(Run("install q.zip --game-dir game").status, 0);
        ASSERT_EQ(Run("uninstall q --game-dir game").status, 0);
        run = Run("uninstall " + Quote(name) + " --game-dir game");
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_EQ(ReadText(Data() / "data" / "Frost.txt"), "the game's frost\n") << name;
        fs::remove_all(Store());
        EXPECT_EQ(Snapshot(Game()), before) << name;
    }
}

// A missing backup: everything else is restored, the pack's maps removed, the record
// dropped, and the pack can be installed again.
TEST_F(InstallTransactionTest, UninstallGoesOnPastAMissingBackup) {
    const fs::path pack = work_.path() / "p.zip";
    MakePack(pack, {{"Frost.txt", "frost from p"}, {"Readme.txt", "readme from p"}, {"New.txt", "new"}});
    ASSERT_EQ(Run("install p.zip --game-dir game").status, 0);
    const std::string frostBackup = testing_support::Sha256Hex(testing_support::BytesOf("the game's frost\n"));
    ASSERT_TRUE(fs::remove(Store() / "backups" / frostBackup));
    auto run = Run("uninstall p --game-dir game");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("cannot put back data/Frost.txt: its backup is gone"), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadText(Data() / "data" / "Readme.txt"), "the game's readme\n");
    EXPECT_FALSE(fs::exists(Data() / "data" / "New.txt"));
    EXPECT_FALSE(fs::exists(Data() / "data" / "Frost.txt"));
    EXPECT_EQ(Run("installed --tsv --game-dir game").out, "");
    EXPECT_EQ(Run("install p.zip --game-dir game").status, 0);
}

// Entries that are not maps to install are skipped, each with a line; the rest installs.
TEST_F(InstallTransactionTest, EntriesThatAreNoMapsAreSkippedAndNamed) {
    const fs::path pack = work_.path() / "odd.zip";
    MakePack(pack, {{"Good.txt", "good"}},
             "i = zipfile.ZipInfo('Link.txt'); i.create_system = 3; i.external_attr = 0o120777 << 16\n"
             "z.writestr(i, 'target')\n"
             "i = zipfile.ZipInfo('Pipe.dat'); i.create_system = 3; i.external_attr = 0o010644 << 16\n"
             "z.writestr(i, '')\n"
             "z.writestr('../../Up.txt', 'up')\n"
             "z.writestr('Folder.txt/', '')\n");
    auto run = Run("install odd.zip --game-dir game");
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    for (const char* line : {"Link.txt skipped: a link, not a map",
                             "Pipe.dat skipped: a device or pipe, not a map",
                             "Folder.txt/ skipped: a folder, not a map"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    EXPECT_EQ(ReadText(Data() / "data" / "Good.txt"), "good");
    EXPECT_FALSE(fs::exists(Data() / "data" / "Link.txt"));
    // A name with ".." parts lands in the map folder by its file part alone.
    EXPECT_EQ(ReadText(Data() / "data" / "Up.txt"), "up");
    EXPECT_FALSE(fs::exists(work_.path() / "Up.txt"));
}

// A pack whose entries carry mode 0000, installed and uninstalled as a normal user.
TEST_F(InstallTransactionTest, APackOfMode0000InstallsReadableMapsForANormalUser) {
    const fs::path pack = work_.path() / "closed.zip";
    MakePack(pack, {},
             "for name in ('Frost.txt', 'Closed.dat'):\n"
             "    i = zipfile.ZipInfo(name); i.create_system = 3; i.external_attr = 0o100000 << 16\n"
             "    z.writestr(i, 'closed ' + name)\n");
    std::string as;
    if (::geteuid() == 0) {
        if (testing_support::RunCommand("command -v setpriv >/dev/null") != 0)
            GTEST_SKIP() << "no setpriv to run as a normal user";
        testing_support::RunCommand("chown -R 65534:65534 " + Quote(work_.str()));
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const auto before = Snapshot(Game());
    const std::string run = "cd " + Quote(work_.str()) + " && umask 022 && " + as + Quote(PROGRAM_PATH);
    auto install = RunCapturing(run + " install closed.zip --game-dir game </dev/null");
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const fs::path& map : {Data() / "data" / "Frost.txt", Data() / "worlds" / "Closed.dat"}) {
        struct stat st {};
        ::stat(map.c_str(), &st);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << map;
    }
    auto uninstall = RunCapturing(run + " uninstall closed --game-dir game </dev/null");
    EXPECT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;
    fs::remove_all(Store());
    EXPECT_EQ(Snapshot(Game()), before);
}

// A store of the earlier version: its records are read and undone, and an install it cut
// short is undone by the next command; a path it only planned is kept and named.
TEST_F(InstallTransactionTest, AnEarlierVersionsStoreIsReadAndUndone) {
    const std::string original = "the game's frost\n";
    const std::string originalSha = testing_support::Sha256Hex(testing_support::BytesOf(original));
    WriteText(Store() / "backups" / originalSha, original);
    WriteText(Data() / "data" / "Frost.txt", "frost from old");
    WriteText(Data() / "data" / "New.txt", "the player's own");
    WriteText(Store() / "packs" / "old.zip.record",
              "skarnveil-maps pack record 1\npack\told.zip\nsha256\t" + std::string(64, 'e') +
                  "\ntime\t2025-01-01 00:00:00\nsequence\t1\nstate\trunning\n"
                  "file\tdata/Frost.txt\t-\t" + originalSha + "\nfile\tdata/New.txt\t-\t-\n");
    const std::string done = testing_support::Sha256Hex(testing_support::BytesOf("done"));
    WriteText(Data() / "worlds" / "Done.dat", "done");
    WriteText(Store() / "packs" / "done.zip.record",
              "skarnveil-maps pack record 1\npack\tdone.zip\nsha256\t" + std::string(64, 'f') +
                  "\ntime\t2025-01-01 00:00:00\nsequence\t2\nstate\tcomplete\n"
                  "file\tworlds/Done.dat\t" + done + "\t-\n");
    auto run = Run("installed --tsv --game-dir game");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("old.zip was interrupted"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("kept data/New.txt: not known to be the pack's"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.rfind("done.zip\t1\t", 0), 0u) << run.out;
    EXPECT_EQ(ReadText(Data() / "data" / "Frost.txt"), original);
    EXPECT_EQ(ReadText(Data() / "data" / "New.txt"), "the player's own");
    run = Run("uninstall done --game-dir game");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(Data() / "worlds" / "Done.dat"));
}

// A map that cannot be written undoes the whole pack: the maps before it are removed.
TEST_F(InstallTransactionTest, AFailedMapUndoesThePack) {
    const fs::path pack = work_.path() / "bad.zip";
    MakePack(pack, {{"Readme.txt", "readme from bad"}, {"Zzz.txt", "the one that fails"}});
    fs::create_directories(Data() / "data" / "Zzz.txt"); // a folder in the way
    const auto before = Snapshot(Game());
    auto run = Run("install bad.zip --game-dir game");
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.out.find("Zzz.txt not extracted: "), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("skarnveil-maps: Nothing installed: bad.zip: Zzz.txt: "), std::string::npos)
        << run.err;
    // Said before writing: the game's Readme.txt would have been replaced (and kept).
    EXPECT_NE(run.out.find("data/Readme.txt replaces the game's own file (kept; uninstall puts it back)"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("enjoy"), std::string::npos) << run.out;
    EXPECT_EQ(Snapshot(Game()), before);
}

} // namespace

namespace {

// A backslash in a path given on the command line is part of a name, as Linux allows.
TEST_F(InstallTransactionTest, HostPathsWithABackslashAreHostPaths) {
    fs::create_directories(work_.path() / "My\\Games");
    MakePack(work_.path() / "Maps\\Pack.zip", {{"Frost.txt", "frost"}, {"New.dat", "new"}});
    auto run = Run("install 'Maps\\Pack.zip' --game-dir 'My\\Games'");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadText(work_.path() / "My\\Games" / "Data" / "data" / "Frost.txt"), "frost");
    run = Run("installed --tsv --game-dir 'My\\Games'");
    EXPECT_EQ(run.out.rfind("Maps", 0), 0u) << run.out;
    run = Run("uninstall 'Maps\\Pack.zip' --game-dir 'My\\Games'");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(fs::exists(work_.path() / "My\\Games" / "Data" / "data" / "Frost.txt"));
}

} // namespace

namespace {

// An uninstall cut short leaves its journal: the next command finishes it.
TEST_F(InstallTransactionTest, AnInterruptedUninstallIsFinishedByTheNextCommand) {
    const auto before = Snapshot(Game());
    MakePack(work_.path() / "p.zip", {{"Frost.txt", "frost from p"}, {"New.dat", "new"}});
    ASSERT_EQ(Run("install p.zip --game-dir game").status, 0);
    WriteText(Store() / "packs" / "p.zip.journal",
              "skarnveil-maps journal 2\noperation\tuninstall\npack\tp.zip\nsequence\t1\n"
              "record\tp.zip.record\n");
    auto run = Run("installed --game-dir game");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("The uninstall of p.zip was interrupted: finished now"), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("No map pack installed"), std::string::npos) << run.out;
    fs::remove_all(Store());
    EXPECT_EQ(Snapshot(Game()), before);
}

} // namespace

namespace {

// Every method's maps land whole, their digests recorded right: the legacy methods read
// their own output back while they decode. Judged by the fixtures' manifest.
TEST_F(InstallTransactionTest, MapsOfEveryMethodLandWhole) {
    for (const char* fixture : {"legacy/hwzip_implode_8k_3trees_mixed.zip",
                                "legacy/hwzip_reduce4_mixed.zip", "legacy/hwzip_reduce1_edge.zip"}) {
        fs::remove_all(Game());
        fs::create_directories(Game());
        auto run = Run("install " + Quote(FixturePath(fixture).string()) + " --game-dir game");
        ASSERT_EQ(run.status, 0) << fixture << ": " << run.out << run.err;
        int maps = 0;
        for (const auto& entry : testing_support::ManifestFor(fixture).entries) {
            const std::string file = fs::path(entry.name).filename().string();
            const std::string extension = fs::path(file).extension().string();
            if (extension != ".txt" && extension != ".dat") continue;
            const fs::path target = Data() / (extension == ".txt" ? "data" : "worlds") / file;
            EXPECT_EQ(testing_support::Sha256Hex(testing_support::ReadFileBytes(target)),
                      entry.sha256)
                << fixture << ": " << target;
            ++maps;
        }
        EXPECT_GT(maps, 0) << fixture;
        // The record holds what was written: the uninstall recognises every map as the pack's.
        run = Run("uninstall " + Quote(fs::path(fixture).filename().string()) + " --game-dir game");
        EXPECT_EQ(run.status, 0) << fixture << ": " << run.err;
        EXPECT_EQ(run.err, "") << fixture;
    }
}

} // namespace
