// The locate command's output over a fake home with the game in every kind of prefix,
// and install's choice between several finds.
#include "FakeHome.h"

#include "discovery/GameLocator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace fake_home;
using testing_support::FixturePath;
using testing_support::NamesUnder;
using testing_support::TempDir;

namespace {

using TRun = testing_support::TCapturedRun;
using testing_support::ShellQuoted;

// Runs the program in folder with home as its home and no Wine variables.
TRun RunProgram(const TFakeHome& home, const fs::path& folder, const std::string& arguments) {
    // The folder matters because install without an archive argument takes the one in the current
    // folder. The environment text goes directly before the program's path, and arguments reach
    // the shell unquoted, so callers quote them.
    return testing_support::RunCapturing("cd " + ShellQuoted(folder.string()) + " && " +
                                         home.ShellEnvironment() + ShellQuoted(PROGRAM_PATH) +
                                         " " + arguments);
}

std::string TsvLine(const std::string& kind, const std::string& id, const fs::path& prefix) {
    return kind + "\t" + id + "\t" + prefix.string() + "\tC:\\\\Games\\\\Skarnveil\\\\\t" +
           (prefix / "drive_c/Games/Skarnveil").string() + "/\n";
}

} // namespace

TEST(LocateCommand, TsvListsEveryGameFoundExactly) {
    TFakeHome home;
    MakeEveryKind(home.Path());
    const fs::path h = home.Path();
    TRun run = RunProgram(home, h, "locate --tsv");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The whole output is compared, so an extra, repeated or reordered find fails: Steam's three
    // come first, then Lutris, then Bottles.
    EXPECT_EQ(run.out,
              TsvLine("steam", "4242", h / ".local/share/Steam/steamapps/compatdata/4242/pfx") +
                  TsvLine("steam", "1234567", h / "SteamLibrary/steamapps/compatdata/1234567/pfx") +
                  TsvLine("steam", "99", h / "OldLibrary/steamapps/compatdata/99/pfx") +
                  TsvLine("lutris", "skarnveil", h / "Games/skarnveil") +
                  TsvLine("bottles", "Skarn", h / ".local/share/bottles/bottles/Skarn"));

    TRun human = RunProgram(home, h, "locate");
    EXPECT_EQ(human.status, 0) << human.err;
    std::istringstream lines(human.out);
    std::string first;
    std::getline(lines, first);
    fs::path pfx = h / ".local/share/Steam/steamapps/compatdata/4242/pfx";
    EXPECT_EQ(first, "steam 4242: " + (pfx / "drive_c/Games/Skarnveil/").string() + " (prefix " +
                         pfx.string() + ")");
}

TEST(LocateCommand, NothingFoundIsStatusOne) {
    TFakeHome home;
    // A Wine prefix exists here, but made with false it must not count as a find: a prefix alone
    // is not enough.
    MakePrefix(home.Path() / ".wine", false);
    TRun run = RunProgram(home, home.Path(), "locate --tsv");
    // Finding nothing is 1 for locate, while install ends with 2 in the same home. With --tsv the
    // output stays empty and the message goes to the error stream.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "skarnveil-maps: " + std::string(LocateTexts::kNotFoundAnywhere) + "\n");
}

TEST(InstallWithoutPrefix, SeveralGamesFoundAreNamedAndNothingIsInstalled) {
    TFakeHome home;
    const fs::path h = home.Path();
    MakePrefix(h / ".local/share/Steam/steamapps/compatdata/4242/pfx", true);
    // Wow6432Node is where 64-bit Windows keeps the registry keys of 32-bit programs. This game
    // has to be found there too, or there would be only one find and install would have no choice
    // to refuse.
    MakePrefix(h / ".local/share/bottles/bottles/Skarn", true, TKeyView::Wow6432Node);
    TempDir work;
    fs::copy_file(FixturePath("mappack/All_In_One.zip"), work.path() / "All_In_One.zip");
    TRun run = RunProgram(home, work.path(), "install");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The finds are named in the order locate lists them, each with the prefix that --wine-prefix
    // takes, so a user can copy it.
    EXPECT_EQ(run.err, "skarnveil-maps: " + std::string(LocateTexts::kFoundSeveral) +
                           "; choose one with --wine-prefix DIR:\n"
                           "  steam 4242 " +
                           (h / ".local/share/Steam/steamapps/compatdata/4242/pfx").string() +
                           "\n  bottles Skarn " +
                           (h / ".local/share/bottles/bottles/Skarn").string() + "\n");
    // The refusal has to come before any writing: the work folder still holds just the archive,
    // and neither game has gained a Data folder.
    EXPECT_EQ(NamesUnder(work.path()), std::set<std::string>{"All_In_One.zip"});
    EXPECT_FALSE(fs::exists(
        h / ".local/share/Steam/steamapps/compatdata/4242/pfx/drive_c/Games/Skarnveil/Data"));
    EXPECT_FALSE(fs::exists(h / ".local/share/bottles/bottles/Skarn/drive_c/Games/Skarnveil/Data"));

    // Naming one of them installs there.
    TRun chosen = RunProgram(home, work.path(),
                             "install --wine-prefix " +
                                 ShellQuoted((h / ".local/share/bottles/bottles/Skarn").string()));
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_TRUE(fs::exists(
        h / ".local/share/bottles/bottles/Skarn/drive_c/Games/Skarnveil/Data/data/forest.txt"));
}

TEST(InstallWithoutPrefix, TheOnlyGameFoundIsInstalledInto) {
    TFakeHome home;
    const fs::path h = home.Path();
    // SteamLibrary and OldLibrary stay on disk after the removals below, yet they must no longer
    // be found once the Steam folder is gone. Otherwise install would see several games and stop
    // with status 2.
    MakeEveryKind(h);
    // Leave only the Lutris game.
    fs::remove_all(h / ".local/share/Steam");
    fs::remove_all(h / ".var");
    fs::remove_all(h / ".local/share/bottles");
    TempDir work;
    // insert puts the command before the quoted path, giving install '/path/All_In_One.zip'. The
    // archive is named in full because the work folder is empty.
    TRun run =
        RunProgram(home, work.path(),
                   ShellQuoted(FixturePath("mappack/All_In_One.zip").string()).insert(0, "install "));
    EXPECT_EQ(run.status, 0) << run.err;
    fs::path data = h / "Games/skarnveil/drive_c/Games/Skarnveil/Data";
    EXPECT_TRUE(fs::exists(data / "data/forest.txt"));
    // File names here are case-sensitive, so Big.DAT has to keep its stored capitals.
    EXPECT_TRUE(fs::exists(data / "worlds/Big.DAT"));
}

TEST(InstallWithoutPrefix, NoGameFoundSaysHowToPointAtIt) {
    TFakeHome home;
    MakePrefix(home.Path() / ".wine", false);
    TempDir work;
    fs::copy_file(FixturePath("mappack/All_In_One.zip"), work.path() / "All_In_One.zip");
    TRun run = RunProgram(home, work.path(), "install");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The text up to the semicolon is the one locate prints; install adds the two options that get
    // past the search.
    EXPECT_EQ(run.err, "skarnveil-maps: " + std::string(LocateTexts::kNotFoundAnywhere) +
                           "; give the game's folder with --game-dir DIR or its Wine prefix with "
                           "--wine-prefix DIR\n");
    // The archive must stay where it was, with nothing unpacked beside it.
    EXPECT_EQ(NamesUnder(work.path()), std::set<std::string>{"All_In_One.zip"});
}
