// Installs that can be undone, end to end: the built program on packs made with Python's
// zipfile in a game folder on disk, then 'installed' and 'uninstall'.
#include "TerminalRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using testing_support::FixturePath;
using testing_support::TempDir;

using testing_support::ReadText;
using testing_support::WriteText;

namespace {

// Run builds one command line for a shell, so paths and pack names are quoted here before they are
// pasted into it. Without that a space in a path would split it into two arguments.
std::string Quote(const std::string& text) {
    return testing_support::ShellQuoted(text);
}

// A folder of the store with nothing in it, or gone with the store.
bool NothingIn(const fs::path& folder) {
    // The existence check has to come first: fs::is_empty throws on a path that does not exist,
    // and the program may have removed the whole store by then.
    return !fs::exists(folder) || fs::is_empty(folder);
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own work
// folder and Wine prefix and no installs carry over from one test to the next.
class InstallUndoTest : public ::testing::Test {
  protected:
    // Makes the game folder but not Data inside it. That lets a test take the presence of Data
    // after a failed install as the sign that the program touched the game.
    void SetUp() override { fs::create_directories(Game()); }

    // Runs the program in the work folder, no terminal, an empty Wine prefix.
    testing_support::TCapturedRun Run(const std::string& arguments) {
        // The cd makes relative names such as game or bad.pw resolve in the work folder, and &&
        // keeps the program from running elsewhere if it fails. With /dev/null as input no run can
        // sit waiting for a typed password. The arguments are pasted in as they are, since they
        // hold several words, so callers must quote paths themselves.
        return testing_support::RunCapturing("cd " + Quote(work_.str()) +
                                             " && WINEPREFIX=" + Quote(prefix_.str()) + " " +
                                             Quote(PROGRAM_PATH) + " " + arguments + " </dev/null");
    }
    // The pack is quoted here, but more is appended raw so that it can carry an option and its
    // value, as in "--password-file good.pw".
    testing_support::TCapturedRun Install(const std::string& pack, const std::string& more = "") {
        return Run("install " + Quote(pack) + " --game-dir game " + more);
    }
    // The pack can be named by its file name or without the extension: the tests pass both "a.zip"
    // and "a" for the same pack.
    testing_support::TCapturedRun Uninstall(const std::string& pack) {
        return Run("uninstall " + Quote(pack) + " --game-dir game");
    }

    // A pack of the given entries (name -> content), written by Python's zipfile.
    std::string MakePack(const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
        // EXPECT is used because GoogleTest's ASSERT macros need a function returning void. A pack
        // that could not be written is therefore reported, and the test still goes on with its
        // path. The entries are a vector and not a map because their order matters when two of
        // them end up on one file.
        const fs::path pack = work_.path() / name;
        EXPECT_EQ(testing_support::MakeTextZip(pack, entries), 0);
        return pack.string();
    }

    fs::path Game() const { return work_.path() / "game"; }
    // Root of what an install writes: .txt maps go to its data folder, .dat maps to worlds, and
    // the program's own records and backups to .skarnveil-maps.
    fs::path Data() const { return Game() / "Data"; }

    TempDir work_;
    // Set as WINEPREFIX for each call of Run, so the prefix of whoever runs the tests is not
    // searched. It is a folder apart from work_, which lets a test check that it stays empty.
    TempDir prefix_;
};

TEST_F(InstallUndoTest, NamesOfAnyCaseAreTheGamesOwn) {
    // The game's folders as a Windows installer left them; the pack spells them otherwise.
    fs::remove_all(Game());
    // Here SKARNVEIL/DATA is the data folder itself, and the Data and Worlds folders inside it
    // play the parts that data and worlds play in the other tests.
    const fs::path data = work_.path() / "SKARNVEIL" / "DATA";
    WriteText(data / "Data" / "forest.txt", "the game's forest");
    fs::create_directories(data / "Worlds");
    // Forest.TXT has to land on the existing forest.txt although case differs in both name and
    // extension, and its maps/ folder is dropped. Big.dat has no counterpart in the game, so it
    // keeps the pack's spelling.
    const std::string pack =
        MakePack("case.zip", {{"maps/Forest.TXT", "the pack's forest"}, {"Big.dat", "big"}});

    // The folder on disk is SKARNVEIL. On a case-sensitive file system the lower-case argument
    // works only if the program looks names up without regard to case.
    auto run = Run("install " + Quote(pack) + " --game-dir skarnveil");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Using the existing data folder " + (data / "Data").string() + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("2 map files installed into " + data.string() + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(ReadText(data / "Data" / "forest.txt"), "the pack's forest");
    EXPECT_EQ(ReadText(data / "Worlds" / "Big.dat"), "big");
    // No second spelling of any name was made beside the game's.
    EXPECT_EQ(testing_support::NamesUnder(work_.path() / "SKARNVEIL").count("DATA/Data/Forest.TXT"),
              0u);
    // Each of these is another spelling of a folder that exists. On a case-sensitive file system
    // it would be there only if the install had created it.
    for (const char* other : {"skarnveil", "SKARNVEIL/Data", "SKARNVEIL/DATA/data",
                              "SKARNVEIL/DATA/worlds"})
        EXPECT_FALSE(fs::exists(work_.path() / other)) << other;

    // Uninstall has to find the same folders through the same misspelt argument, then put the
    // replaced forest.txt back and delete Big.dat, which had nothing before it.
    run = Run("uninstall case --game-dir skarnveil");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(data / "Data" / "forest.txt"), "the game's forest");
    EXPECT_FALSE(fs::exists(data / "Worlds" / "Big.dat"));
}

TEST_F(InstallUndoTest, ReinstallKeepsOneRecordAndTheOriginal) {
    WriteText(Data() / "data" / "forest.txt", "original");
    const std::string pack = MakePack("a.zip", {{"forest.txt", "from a"}, {"new.dat", "new"}});
    ASSERT_EQ(Install(pack).status, 0);
    // The second install finds the pack's own files in place. Were "from a" backed up as if it
    // were the game's file, the uninstall below would bring back "from a" and not "original".
    ASSERT_EQ(Install(pack).status, 0);
    auto listed = Run("installed --tsv --game-dir game");
    EXPECT_EQ(listed.status, 0) << listed.err;
    // rfind with position 0 matches only at the very start, so this is a starts-with test. The tab
    // after the 2 keeps a count such as 20 from passing.
    EXPECT_EQ(listed.out.rfind("a.zip\t2\t", 0), 0u) << listed.out;
    // One line is one record. A reinstall that added a second record would give two newlines.
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1) << listed.out;

    auto run = Uninstall("a.zip");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(Data() / "data" / "forest.txt"), "original");
    EXPECT_FALSE(fs::exists(Data() / "worlds" / "new.dat"));
    // With no packs left the TSV output is fully empty, with no heading or message that a script
    // would have to skip.
    EXPECT_EQ(Run("installed --tsv --game-dir game").out, "");
    // Nothing is left of the pack's backups once it is gone.
    EXPECT_TRUE(NothingIn(Data() / ".skarnveil-maps" / "backups"));
}

TEST_F(InstallUndoTest, ChangedFileIsKeptAndNamed) {
    const std::string pack = MakePack("a.zip", {{"forest.txt", "from a"}, {"lake.txt", "lake"}});
    ASSERT_EQ(Install(pack).status, 0);
    // The edit comes after the install, so the file no longer holds what the pack wrote. Deleting
    // it would lose the player's work.
    WriteText(Data() / "data" / "forest.txt", "edited by the player");
    auto run = Uninstall("a");
    // Status 1 tells that the uninstall ran but kept something. Status 2, checked at the end, is
    // for a pack that has no record.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("data/forest.txt changed since a.zip was installed: kept"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadText(Data() / "data" / "forest.txt"), "edited by the player");
    // One kept file does not stop the rest: lake.txt was not edited and is still removed.
    EXPECT_FALSE(fs::exists(Data() / "data" / "lake.txt"));
    EXPECT_EQ(Uninstall("a").status, 2); // its record went with it
}

TEST_F(InstallUndoTest, AnyOrderOfUninstallsEndsWithTheOriginals) {
    // Both packs replace forest.txt. If a goes first, b's file must stay, and b's later removal
    // must bring back the original and not "from a". If b goes first, a's file has to reappear
    // before the original does.
    struct Case {
        const char* what;
        std::vector<std::string> uninstallOrder;
        std::string forestBetween; // forest.txt after the first uninstall
    } cases[] = {
        {"older pack first", {"a", "b"}, "from b"},
        {"newer pack first", {"b", "a"}, "from a"},
    };
    for (const auto& c : cases) {
        // Removes the store along with the maps, so the second case starts with no records from
        // the first.
        fs::remove_all(Data());
        WriteText(Data() / "data" / "forest.txt", "original forest");
        WriteText(Data() / "worlds" / "lake.dat", "original lake");
        const std::string a = MakePack("a.zip", {{"forest.txt", "from a"}, {"only_a.txt", "a"}});
        // FOREST.txt and forest.txt count as one file, so the packs overlap in spite of the
        // spelling. lake.dat replaces a file of the game that a does not touch.
        const std::string b =
            MakePack("b.zip", {{"FOREST.txt", "from b"}, {"lake.dat", "lake from b"}});
        ASSERT_EQ(Install(a).status, 0) << c.what;
        ASSERT_EQ(Install(b).status, 0) << c.what;
        EXPECT_EQ(ReadText(Data() / "data" / "forest.txt"), "from b") << c.what;
        auto listed = Run("installed --game-dir game");
        // The pack installed last is listed first. The text after "installed " is left unchecked.
        EXPECT_EQ(listed.out.rfind("b.zip  2 map files  installed ", 0), 0u) << listed.out;

        auto first = Uninstall(c.uninstallOrder[0]);
        EXPECT_EQ(first.status, 0) << c.what << ": " << first.err;
        EXPECT_EQ(ReadText(Data() / "data" / "forest.txt"), c.forestBetween) << c.what;
        auto second = Uninstall(c.uninstallOrder[1]);
        EXPECT_EQ(second.status, 0) << c.what << ": " << second.err;

        EXPECT_EQ(ReadText(Data() / "data" / "forest.txt"), "original forest") << c.what;
        EXPECT_EQ(ReadText(Data() / "worlds" / "lake.dat"), "original lake") << c.what;
        EXPECT_FALSE(fs::exists(Data() / "data" / "only_a.txt")) << c.what;
        // The store goes with the last pack.
        EXPECT_FALSE(fs::exists(Data() / ".skarnveil-maps")) << c.what;
    }
}

TEST_F(InstallUndoTest, TwoEntriesOnOneFileAreNamed) {
    // The entries differ in folder and in case, yet both come down to map.txt once the folder is
    // dropped.
    const std::string pack = MakePack("twice.zip", {{"a/map.txt", "first"}, {"b/MAP.txt", "second"}});
    auto run = Install(pack);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Warning: a/map.txt and b/MAP.txt both go to Data/data/map.txt"),
              std::string::npos)
        << run.out;
    // The later entry supplies the content while the first one supplies the spelling, so the
    // result is map.txt holding "second".
    EXPECT_EQ(ReadText(Data() / "data" / "map.txt"), "second");
    EXPECT_FALSE(fs::exists(Data() / "data" / "MAP.txt"));
    // The count is of files written, not of entries: two entries on one file give "1 map file", in
    // the singular.
    EXPECT_NE(run.out.find("1 map file installed into "), std::string::npos) << run.out;
}

TEST_F(InstallUndoTest, FailuresSayWhyAndLeaveTheGameAsItWas) {
    const std::string noMaps = MakePack("nomaps.zip", {{"readme.doc", "no maps"}});
    WriteText(work_.path() / "good.pw", "secret\n");
    WriteText(work_.path() / "bad.pw", "not the one\n");
    const std::string encrypted = FixturePath("encryption/infozip_zipcrypto_deflate.zip").string();
    // Status 2 goes with packs that cannot be read or decrypted, status 1 with a sound pack that
    // has no maps in it.
    struct Case {
        const char* what;
        std::string arguments;
        int status;
        std::string errorText; // expected on standard error
        bool gameTouched;
    } cases[] = {
        {"0-byte pack", Quote(FixturePath("broken/empty_file.zip").string()), 2,
         "skarnveil-maps: Nothing installed: empty_file.zip: ", false},
        {"not a zip", Quote(FixturePath("broken/not_a_zip_mz.zip").string()), 2,
         "skarnveil-maps: Nothing installed: not_a_zip_mz.zip: ", false},
        {"no maps", Quote(noMaps), 1, "skarnveil-maps: Nothing installed: no maps in nomaps.zip\n", false},
        {"encrypted, no password and no terminal", Quote(encrypted), 2,
         "encrypted and its password cannot be asked for", false},
        // A wrong password given up undoes the install: nothing is left of it.
        {"encrypted, wrong password", Quote(encrypted) + " --password-file bad.pw", 2,
         "skarnveil-maps: Nothing installed: wrong password for infozip_zipcrypto_deflate.zip\n",
         false},
    };
    for (const auto& c : cases) {
        // Each case gets an empty game folder, so a Data folder found afterwards can only come
        // from that run.
        fs::remove_all(Game());
        fs::create_directories(Game());
        auto run = Run("install " + c.arguments + " --game-dir game");
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.errorText), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(fs::exists(Data()), c.gameTouched) << c.what;
        // "not the one" is the content of bad.pw: a password that was tried must not show up on
        // either stream.
        EXPECT_EQ((run.out + run.err).find("not the one"), std::string::npos) << c.what;
        // The reason is said once, on standard error; standard output never says it.
        EXPECT_EQ(run.out.find("Nothing installed"), std::string::npos) << c.what << ": " << run.out;
        EXPECT_EQ(run.out.find("enjoy"), std::string::npos) << c.what << ": " << run.out;
    }
    // A wrong password file is one line and exit 2: no folder said or made, no "enjoy".
    auto run = Run("install " + Quote(encrypted) + " --password-file bad.pw --game-dir game");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "skarnveil-maps: Nothing installed: wrong password for infozip_zipcrypto_deflate.zip\n");
    EXPECT_FALSE(fs::exists(Data()));
}

TEST_F(InstallUndoTest, EncryptedPackWithItsPassword) {
    WriteText(work_.path() / "good.pw", "secret\n");
    // The file ends in a newline that is not part of the password, which is plain "secret" in the
    // terminal test on the same pack.
    auto run = Install(FixturePath("encryption/infozip_zipcrypto_deflate.zip").string(),
                       "--password-file good.pw");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ((run.out + run.err).find("secret"), std::string::npos);
    const auto& manifest =
        testing_support::ManifestFor("encryption/infozip_zipcrypto_deflate.zip");
    // Counted from the manifest and compared with the number the program reports, so the expected
    // count follows the fixture.
    int maps = 0;
    for (const auto& entry : manifest.entries) {
        const std::string file = fs::path(entry.name).filename().string();
        const std::string ext = fs::path(file).extension().string();
        // Other entries are skipped, as the install takes just the maps. The comparison is
        // case-sensitive, so a .TXT entry in the fixture would go uncounted here.
        if (ext != ".txt" && ext != ".dat") continue;
        // Only the last part of the entry's name is used: a .txt entry in any folder of the pack
        // is expected directly in data, a .dat entry directly in worlds.
        const fs::path target = Data() / (ext == ".txt" ? "data" : "worlds") / file;
        EXPECT_EQ(testing_support::Sha256Hex(testing_support::ReadFileBytes(target)),
                  entry.sha256)
            << target;
        ++maps;
    }
    EXPECT_NE(run.out.find(std::to_string(maps) + " map files installed into "),
              std::string::npos)
        << run.out;
}

// On a terminal the password is asked for without echo: a real pseudo-terminal (Python's
// pty) answers the prompt.
TEST_F(InstallUndoTest, PasswordAskedOnTheTerminalWithoutEcho) {
    const std::string pack = FixturePath("encryption/infozip_zipcrypto_deflate.zip").string();
    // The arguments are separate list items and not a shell string, so the pack's path goes in
    // without Quote.
    const testing_support::TTerminalRun run = testing_support::RunOnTerminal(
        work_.path(), {PROGRAM_PATH, "install", pack, "--game-dir", "game"}, {"secret"},
        {"Password for", {":"}, true});
    EXPECT_EQ(run.status, 0) << run.shown;
    EXPECT_NE(run.shown.find("Password for infozip_zipcrypto_deflate.zip: "), std::string::npos)
        << run.shown;
    // The transcript holds what the terminal showed. With echo left on, the typed answer would be
    // in it.
    EXPECT_EQ(run.shown.find("secret"), std::string::npos) << run.shown;
    EXPECT_EQ(ReadText(Data() / "data" / "one.txt"), "x");
}

TEST_F(InstallUndoTest, GameFolderAndPackMustExist) {
    struct Case {
        const char* what;
        std::string arguments;
        std::string errorText;
    } cases[] = {
        {"install into a missing game folder",
         "install " + Quote(FixturePath("mappack/All_In_One.zip").string()) +
             " --game-dir nowhere",
         "the game folder " + (work_.path() / "nowhere").string() + " does not exist"},
        {"installed in a missing game folder", "installed --game-dir nowhere",
         "does not exist"},
        {"uninstall an unknown pack", "uninstall unknown.zip --game-dir game",
         "unknown.zip is not installed in "},
        {"a Wine prefix without the game", "installed --wine-prefix " + Quote(prefix_.str()),
         "the Wine prefix " + prefix_.str() + " holds no Skarnveil game"},
        {"install into a Wine prefix without the game",
         "install " + Quote(FixturePath("mappack/All_In_One.zip").string()) +
             " --wine-prefix " + Quote(prefix_.str()),
         "the Wine prefix " + prefix_.str() + " holds no Skarnveil game"},
    };
    for (const auto& c : cases) {
        auto run = Run(c.arguments);
        // Each of these is refused with status 2, also the plain listing, which has nothing to
        // change.
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_NE(run.err.find(c.errorText), std::string::npos) << c.what << ": " << run.err;
        // A refused command must not create the folder it complained about, nor put anything in
        // the Wine prefix.
        EXPECT_FALSE(fs::exists(work_.path() / "nowhere")) << c.what;
        EXPECT_TRUE(fs::is_empty(prefix_.path())) << c.what;
    }
}

TEST_F(InstallUndoTest, TheGameFolderAndItsDataFolderMeanOnePlace) {
    const std::string pack = Quote(FixturePath("mappack/All_In_One.zip").string());
    // Each way of naming the game's folder puts the maps in game/Data/data, and the store
    // beside them, never a Data/Data or a worlds/ beside Data.
    for (const char* given : {"game", "game/Data", "game/DATA/", "game/Data"}) {
        // The game folder is not reset between rounds: the first run creates Data, and later ones
        // name it directly, once in another case with a trailing slash, and reinstall over it.
        auto run = Run("install " + pack + " --game-dir " + given);
        ASSERT_EQ(run.status, 0) << given << ": " << run.err;
        EXPECT_TRUE(fs::exists(Data() / "data" / "forest.txt")) << given;
        EXPECT_TRUE(fs::exists(Data() / "worlds" / "Big.DAT")) << given;
        std::set<std::string> top;
        for (const auto& entry : fs::directory_iterator(Game()))
            top.insert(entry.path().filename().string());
        // Comparing the whole set of names catches any stray folder beside Data, whatever it is
        // called.
        EXPECT_EQ(top, (std::set<std::string>{"Data"})) << given;
        EXPECT_FALSE(fs::exists(Data() / "Data")) << given;
    }
}

TEST_F(InstallUndoTest, EveryCommandHasItsHelp) {
    const std::map<std::string, std::vector<std::string>> expected = {
        {"install", {"--game-dir DIR", "--wine-prefix DIR", "--password-file FILE"}},
        {"installed", {"--tsv", "--game-dir DIR", "--wine-prefix DIR"}},
        {"uninstall", {"PACK", "--game-dir DIR", "--wine-prefix DIR", "Exit status"}},
    };
    for (const auto& [command, words] : expected) {
        // No game folder is given, so help must work without finding a game.
        auto run = Run(command + " --help");
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_EQ(run.out.rfind("Usage: skarnveil-maps " + command, 0), 0u) << run.out;
        for (const auto& word : words)
            EXPECT_NE(run.out.find(word), std::string::npos) << command << ": " << word;
    }
    auto general = Run("--help");
    for (const char* command : {"installed", "uninstall PACK"})
        EXPECT_NE(general.out.find(command), std::string::npos) << command;
}

} // namespace
