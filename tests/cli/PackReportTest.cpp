// What the installer says, through the built program: updates and replaced files named
// before anything is written, the pack a file is left to, 'verify' and the states of
// 'installed', packs named in any case or by path, and log lines said only when true.
#include "TerminalRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sstream>

namespace fs = std::filesystem;
using testing_support::TempDir;

using testing_support::ReadText;
using testing_support::WriteText;

namespace {

std::string Quote(const std::string& text) {
    return testing_support::ShellQuoted(text);
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class PackReportTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(Game()); }

    testing_support::TCapturedRun Run(const std::string& arguments) {
        return testing_support::RunCapturing("cd " + Quote(work_.str()) + " && WINEPREFIX=" +
                                             Quote(prefix_.str()) + " " + Quote(PROGRAM_PATH) +
                                             " " + arguments + " </dev/null");
    }
    testing_support::TCapturedRun Install(const std::string& pack) {
        return Run("install " + Quote(pack) + " --game-dir game");
    }

    // A pack (below the work folder) of the given entries, stored, written by Python's
    // zipfile.
    std::string MakePack(const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
        const fs::path pack = work_.path() / name;
        EXPECT_EQ(testing_support::MakeTextZip(pack, entries, false), 0);
        return pack.string();
    }

    fs::path Game() const { return work_.path() / "game"; }
    fs::path Data() const { return Game() / "Data"; }

    TempDir work_;
    TempDir prefix_;
};

// Two packs of one file name are one pack: the second is an update, said before it
// writes, naming what it adds and removes; the old map goes, one record stays.
TEST_F(PackReportTest, AnUpdateNamesWhatItAddsAndRemoves) {
    const std::string first = MakePack("same/1/maps.zip", {{"Alpha.txt", "a"}, {"Keep.txt", "k1"}});
    const std::string second = MakePack("same/2/maps.zip", {{"Beta.txt", "b"}, {"Keep.txt", "k2"}});
    ASSERT_EQ(Install(first).status, 0);
    auto run = Install(second);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "Updating maps.zip (installed 20")) << run.out;
    EXPECT_TRUE(Has(run.out, "): adds Beta.txt; replaces Keep.txt; removes Alpha.txt\n")) << run.out;
    // Said before anything is written: it comes before the first folder line.
    EXPECT_LT(run.out.find("Updating"), run.out.find("Using the existing data folder")) << run.out;
    EXPECT_FALSE(fs::exists(Data() / "data" / "Alpha.txt"));
    EXPECT_TRUE(fs::exists(Data() / "data" / "Beta.txt"));
    auto names = Run("installed --names --game-dir game");
    EXPECT_EQ(names.out, "maps.zip\n");

    // The identical pack again installs nothing while every map is intact...
    run = Install(second);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "maps.zip is already installed: every map is intact\n")) << run.out;
    EXPECT_FALSE(Has(run.out, "enjoy")) << run.out;
    // ...and repairs a deleted one, naming it, writing only that one.
    fs::remove(Data() / "data" / "Beta.txt");
    // A map written again is a new file (renamed over the old one): its inode tells.
    auto inode = [&](const char* name) {
        struct stat st {};
        ::stat((Data() / "data" / name).c_str(), &st);
        return st.st_ino;
    };
    const ino_t keptInode = inode("Keep.txt");
    run = Install(second);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "maps.zip is already installed: repairing data/Beta.txt (missing)"))
        << run.out;
    EXPECT_TRUE(Has(run.out, "\n1 map file installed into ")) << run.out;
    EXPECT_TRUE(fs::exists(Data() / "data" / "Beta.txt"));
    EXPECT_EQ(inode("Keep.txt"), keptInode);
    EXPECT_EQ(Run("verify maps.zip --game-dir game").status, 0);
    EXPECT_EQ(Run("installed --names --game-dir game").out, "maps.zip\n");
}

// An update killed after its new version was recorded and before the old one was undone
// (both records in the store, the old version's dropped map still there) is finished by
// the next command: the old map goes, one record is left under the pack's own name.
TEST_F(PackReportTest, AnUpdateCutShortIsFinishedByTheNextCommand) {
    const std::string first = MakePack("same/1/maps.zip", {{"Alpha.txt", "a"}, {"Keep.txt", "k1"}});
    const std::string second = MakePack("same/2/maps.zip", {{"Beta.txt", "b"}, {"Keep.txt", "k2"}});
    ASSERT_EQ(Install(first).status, 0);
    const fs::path packs = Data() / ".skarnveil-maps" / "packs";
    const std::string oldRecord = ReadText(packs / "maps.zip.record");
    ASSERT_EQ(Install(second).status, 0);
    // The moment of the kill, laid out again: the new record beside the old one.
    fs::rename(packs / "maps.zip.record", packs / "maps.zip~update.record");
    WriteText(packs / "maps.zip.record", oldRecord);
    WriteText(Data() / "data" / "Alpha.txt", "a");
    auto run = Run("installed --game-dir game");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out + run.err, "The update of maps.zip was interrupted: finished now"))
        << run.out << run.err;
    EXPECT_FALSE(fs::exists(Data() / "data" / "Alpha.txt"));
    EXPECT_EQ(ReadText(Data() / "data" / "Keep.txt"), "k2");
    EXPECT_TRUE(fs::exists(packs / "maps.zip.record"));
    EXPECT_FALSE(fs::exists(packs / "maps.zip~update.record"));
    EXPECT_EQ(Run("installed --names --game-dir game").out, "maps.zip\n");
    EXPECT_EQ(Run("verify maps.zip --game-dir game").status, 0);
}

// An update is one transaction: when the new version fails, the old one stays installed
// whole, its record and its maps; once it succeeds one record is left.
TEST_F(PackReportTest, AFailedUpdateLeavesTheOldVersion) {
    const std::string first = MakePack("old/maps.zip", {{"Alpha.txt", "a"}, {"Keep.txt", "k1"}});
    const std::string second =
        MakePack("new/maps.zip", {{"Keep.txt", "k2"}, {"Zzz.txt", "fails"}});
    ASSERT_EQ(Install(first).status, 0);
    fs::create_directories(Data() / "data" / "Zzz.txt"); // a folder in the way
    auto run = Install(second);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "Updating maps.zip")) << run.out;
    EXPECT_TRUE(Has(run.err, "Nothing installed: maps.zip: Zzz.txt: ")) << run.err;
    EXPECT_EQ(Run("verify maps --game-dir game").out, "maps.zip: all 2 maps are intact\n");
    EXPECT_EQ(Run("installed --names --game-dir game").out, "maps.zip\n");

    fs::remove(Data() / "data" / "Zzz.txt");
    run = Install(second);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(fs::exists(Data() / "data" / "Alpha.txt"));
    EXPECT_EQ(Run("installed --names --game-dir game").out, "maps.zip\n");
    EXPECT_TRUE(fs::exists(Data() / ".skarnveil-maps" / "packs" / "maps.zip.record"));
    EXPECT_EQ(Run("verify maps.zip --game-dir game").out, "maps.zip: all 2 maps are intact\n");
    // Uninstalled, the game is as before the first version: no map of either is left.
    run = Run("uninstall maps --game-dir game");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(Data() / "data" / "Keep.txt"));
    EXPECT_FALSE(fs::exists(Data() / "data" / "Zzz.txt"));
}

// A map of the old version the player changed does not make the update less of one
// transaction: a failed update leaves the old version as it was, the change included; a
// successful one keeps the change as the content it replaces, so that the uninstall puts
// it back.
TEST_F(PackReportTest, AFailedUpdateOverAMapThePlayerChangedLeavesTheOldVersion) {
    const std::string first = MakePack("old/maps.zip", {{"Alpha.txt", "a"}, {"Keep.txt", "k1"}});
    const std::string second =
        MakePack("new/maps.zip", {{"Keep.txt", "k2"}, {"Zzz.txt", "fails"}});
    ASSERT_EQ(Install(first).status, 0);
    WriteText(Data() / "data" / "Keep.txt", "edited by the player");
    fs::create_directories(Data() / "data" / "Zzz.txt"); // a folder in the way
    auto run = Install(second);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_EQ(ReadText(Data() / "data" / "Alpha.txt"), "a");
    EXPECT_EQ(ReadText(Data() / "data" / "Keep.txt"), "edited by the player");
    EXPECT_EQ(Run("installed --names --game-dir game").out, "maps.zip\n");
    EXPECT_TRUE(Has(Run("verify maps --game-dir game").out, "data/Keep.txt")) << "changed";

    fs::remove(Data() / "data" / "Zzz.txt");
    run = Install(second);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.out + run.err, "data/Keep.txt changed since maps.zip was installed: "
                                       "kept as the content it replaces"))
        << run.out << run.err;
    EXPECT_FALSE(fs::exists(Data() / "data" / "Alpha.txt"));
    EXPECT_EQ(ReadText(Data() / "data" / "Keep.txt"), "k2");
    EXPECT_EQ(Run("verify maps.zip --game-dir game").status, 0);
    run = Run("uninstall maps --game-dir game");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(Data() / "data" / "Keep.txt"), "edited by the player");
    EXPECT_FALSE(fs::exists(Data() / "data" / "Zzz.txt"));
}

// The uninstall of an older pack hands what it replaced to the pack above, unless the
// player changed the file in between: the pack above replaced that change and puts it
// back.
TEST_F(PackReportTest, AChangeBetweenTwoPacksIsWhatTheUpperOnePutsBack) {
    WriteText(Data() / "data" / "forest.txt", "the game's own");
    const std::string a = MakePack("a.zip", {{"forest.txt", "from a"}});
    const std::string b = MakePack("b.zip", {{"forest.txt", "from b"}});
    struct Case {
        const char* what;
        bool edit;
        const char* afterBoth; // forest.txt once a, then b, are uninstalled
    } cases[] = {
        {"no change in between", false, "the game's own"},
        {"the player's change in between", true, "edited by the player"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Install(a).status, 0);
        if (c.edit) WriteText(Data() / "data" / "forest.txt", "edited by the player");
        ASSERT_EQ(Install(b).status, 0);
        auto run = Run("uninstall a --game-dir game");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadText(Data() / "data" / "forest.txt"), "from b");
        run = Run("uninstall b --game-dir game");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadText(Data() / "data" / "forest.txt"), c.afterBoth);
        WriteText(Data() / "data" / "forest.txt", "the game's own");
    }
}

// A pack replacing the game's own file or another pack's names it before writing; the
// uninstall of the older pack names the pack it leaves the file to.
TEST_F(PackReportTest, ReplacedFilesAreNamedWithTheirOwner) {
    WriteText(Data() / "data" / "Readme.txt", "the game's own readme");
    const std::string a = MakePack("Pack_A.zip", {{"frostmere.txt", "from A"}});
    const std::string b =
        MakePack("Pack_B.zip", {{"Maps/README.TXT", "from B"}, {"frostmere.txt", "from B"}});
    ASSERT_EQ(Install(a).status, 0);
    auto run = Install(b);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "data/Readme.txt replaces the game's own file (kept; uninstall puts it back)\n"))
        << run.out;
    EXPECT_TRUE(Has(run.out, "data/frostmere.txt replaces the one of Pack_A.zip\n")) << run.out;
    EXPECT_LT(run.out.find("replaces"), run.out.find("New *.txt files extracted")) << run.out;

    run = Run("uninstall pack_a --game-dir game"); // any case, without ".zip"
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "Left data/frostmere.txt to Pack_B.zip\n")) << run.out;
    run = Run("uninstall " + Quote(b) + " --game-dir game"); // the pack's path
    EXPECT_EQ(run.status, 0) << run.err;
    std::ifstream readme(Data() / "data" / "Readme.txt");
    std::string text((std::istreambuf_iterator<char>(readme)), {});
    EXPECT_EQ(text, "the game's own readme");
}

// verify reads every map: a changed and a deleted one are named (1); intact is 0; an
// unknown pack or no store is 2. installed tells the same without reading the maps.
TEST_F(PackReportTest, VerifyNamesChangedAndMissingMaps) {
    EXPECT_EQ(Run("verify --game-dir game").status, 2);
    const std::string pack = MakePack("My_Pack.zip", {{"lowmarsh.txt", "marsh"}, {"IronVale.DAT", "iron"},
                                                      {"other.txt", "o"}});
    ASSERT_EQ(Install(pack).status, 0);
    auto run = Run("verify --game-dir game");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "My_Pack.zip: all 3 maps are intact\n");
    EXPECT_TRUE(Has(Run("installed --tsv --game-dir game").out, "\tcomplete\t"));

    // The same size, so that only the time tells 'installed' it changed.
    WriteText(Data() / "data" / "lowmarsh.txt", "MARSH");
    fs::last_write_time(Data() / "data" / "lowmarsh.txt",
                        fs::last_write_time(Data() / "data" / "lowmarsh.txt") + std::chrono::hours(1));
    EXPECT_TRUE(Has(Run("installed --tsv --game-dir game").out, "\tchanged\t"));
    fs::remove(Data() / "worlds" / "IronVale.DAT");
    auto tsv = Run("installed --tsv --game-dir game");
    EXPECT_TRUE(Has(tsv.out, "My_Pack.zip\t3\t")) << tsv.out;
    EXPECT_TRUE(Has(tsv.out, "\tmissing\t")) << tsv.out;
    EXPECT_TRUE(Has(Run("installed --game-dir game").out, "1 changed, 1 missing"));

    run = Run("verify my_pack.ZIP --game-dir game");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "My_Pack.zip: data/lowmarsh.txt changed\n"
                       "My_Pack.zip: worlds/IronVale.DAT missing\n"
                       "My_Pack.zip: 1 changed, 1 missing of 3 maps\n");
    run = Run("verify Other.zip --game-dir game");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "Other.zip is not installed in ")) << run.err;

    // The uninstall says the deleted map was gone, not that it was kept.
    run = Run("uninstall My_Pack --game-dir game");
    EXPECT_TRUE(Has(run.out, "Nothing to remove at worlds/IronVale.DAT: it was deleted already")) << run.out;
    EXPECT_FALSE(Has(run.err, "IronVale.DAT changed")) << run.err;
}

// Each of the installer's lines only when it is true: a pass's line only when it wrote a
// map, a folder's "created" only when it was made.
TEST_F(PackReportTest, EveryLineOnlyWhenTrue) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        bool texts;
        bool worlds;
    } cases[] = {
        {"only .txt", {{"a.txt", "a"}}, true, false},
        {"only .dat", {{"b.dat", "b"}}, false, true},
        {"both", {{"a.txt", "a"}, {"b.dat", "b"}}, true, true},
    };
    for (const auto& c : cases) {
        fs::remove_all(Data());
        const std::string pack = MakePack("pack.zip", c.entries);
        auto run = Install(pack);
        ASSERT_EQ(run.status, 0) << c.what << run.err;
        EXPECT_EQ(Has(run.out, "New *.txt files extracted\n"), c.texts) << c.what << run.out;
        EXPECT_EQ(Has(run.out, "New *.dat files extracted\n"), c.worlds) << c.what << run.out;
        EXPECT_TRUE(Has(run.out, "Created the data folder ")) << c.what << run.out;
        EXPECT_TRUE(Has(run.out, "New maps are installed, enjoy\n")) << c.what;
        EXPECT_EQ(run.err, "") << c.what;
        // Again, into the folders that now exist: none is said to be created.
        run = Run("uninstall pack --game-dir game");
        WriteText(Data() / "data" / "keep", "");
        WriteText(Data() / "worlds" / "keep", "");
        run = Install(pack);
        EXPECT_FALSE(Has(run.out, "Created the")) << c.what << run.out;
        EXPECT_TRUE(Has(run.out, "Using the existing data folder ")) << c.what << run.out;
        const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
        EXPECT_EQ(last, std::to_string(c.entries.size()) + (c.entries.size() == 1 ? " map file" : " map files") +
                            " installed into " + Data().string() + "\n")
            << c.what;
        run = Run("uninstall pack --game-dir game");
    }
    // No map at all: one line, on standard error, nothing made.
    fs::remove_all(Data());
    const std::string none = MakePack("nomaps.zip", {{"readme.doc", "no maps"}});
    auto run = Install(none);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "skarnveil-maps: Nothing installed: no maps in nomaps.zip\n");
    EXPECT_FALSE(fs::exists(Data()));
}

// On a terminal a wrong password says the tries left and asks again, three tries in
// all; the third wrong one ends the install with nothing made.
TEST_F(PackReportTest, WrongPasswordsOnTheTerminalSayTheTriesLeft) {
    const std::string pack =
        std::string(FIXTURES_DIR) + "/encryption/infozip_zipcrypto_deflate.zip";
    auto answer = [&](const std::vector<std::string>& answers) {
        const testing_support::TTerminalRun run = testing_support::RunOnTerminal(
            work_.path(), {PROGRAM_PATH, "install", pack, "--game-dir", "game"}, answers,
            {"Password for", {":"}, true});
        return testing_support::TCapturedRun{run.status, run.shown, ""};
    };
    auto run = answer({"nope1", "secret"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "Wrong password for infozip_zipcrypto_deflate.zip (2 tries left)")) << run.out;
    EXPECT_TRUE(Has(run.out, "enjoy")) << run.out;
    EXPECT_FALSE(Has(run.out, "nope1")) << run.out;
    ASSERT_EQ(Run("uninstall infozip_zipcrypto_deflate --game-dir game").status, 0);
    fs::remove_all(Data());

    run = answer({"nope1", "nope2", "nope3"});
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_TRUE(Has(run.out, "(1 try left)")) << run.out;
    EXPECT_EQ(run.out.find("Password for", run.out.find("(1 try left)") + 40), std::string::npos)
        << "asked a fourth time: " << run.out;
    EXPECT_TRUE(Has(run.out, "Nothing installed: wrong password for infozip_zipcrypto_deflate.zip"))
        << run.out;
    EXPECT_FALSE(Has(run.out, "enjoy")) << run.out;
    EXPECT_FALSE(fs::exists(Data()));
}

// Completion offers the installed packs' names after uninstall and verify.
TEST_F(PackReportTest, BashCompletionOffersThePackNames) {
    const std::string pack = MakePack("Readme_Pack.zip", {{"r.txt", "r"}});
    ASSERT_EQ(Install(pack).status, 0);
    const std::string script = std::string(SOURCE_DIR) + "/completions/skarnveil-maps.bash";
    for (const char* command : {"uninstall", "verify"}) {
        const std::string line = "cd " + Quote(work_.str()) + " && PATH=" +
                                 Quote(fs::path(PROGRAM_PATH).parent_path().string()) +
                                 ":$PATH bash -c " +
                                 Quote(std::string("source ") + Quote(script) +
                                       "; COMP_WORDS=(skarnveil-maps " + command +
                                       " --game-dir game R); COMP_CWORD=4; _skarnveil_maps; "
                                       "printf '%s\\n' \"${COMPREPLY[@]}\"");
        auto run = testing_support::RunCapturing(line);
        EXPECT_TRUE(Has(run.out, "Readme_Pack.zip\n")) << command << ": " << run.out << run.err;
    }
}

} // namespace
