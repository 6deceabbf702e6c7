// Finding the game in every Wine prefix of a fake home: Proton libraries (both forms of
// libraryfolders.vdf, a Steam folder reached through links), Lutris, Bottles, ~/.wine;
// the locate command's output and install's choice between several finds.
#include "FakeHome.h"

#include "app/GameChoice.h"
#include "app/GameLocator.h"
#include "app/InstallFlow.h"
#include "app/LutrisConfig.h"
#include "app/SteamLibraries.h"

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
    // The cd makes folder the current directory, which matters to the tests that run a bare
    // "install" and leave the archive to be found there. The arguments go to the shell as they
    // are, so a caller with a path in them has to put it through ShellQuoted first.
    return testing_support::RunCapturing("cd " + ShellQuoted(folder.string()) + " && " +
                                         home.ShellEnvironment() + ShellQuoted(PROGRAM_PATH) +
                                         " " + arguments);
}

// Builds the new format, where each library is a numbered block with its folder under "path". Two
// paths give the blocks "0" and "1". The label, contentid and apps entries are there for the
// parser to pass over; the app number inside "apps" is a numeric key too, but names no library.
std::string SteamLibraryVdf(const std::vector<std::string>& paths) {
    std::string text = "\"libraryfolders\"\n{\n";
    for (size_t i = 0; i < paths.size(); ++i)
        text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + RegEscaped(paths[i]) +
                "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"-8125318930435063930\"\n"
                "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"276442385\"\n\t\t}\n\t}\n";
    return text + "}\n";
}

// Every kind of prefix, the game in five of them:
//   Steam at ~/.local/share/Steam, also reached as ~/.steam/steam and ~/.steam/root;
//     app 4242 (native key) and 228980 (no game) in its own library,
//     app 1234567 (Wow6432Node key) in ~/SteamLibrary listed by the new-format file;
//   Flatpak Steam whose old-format file lists ~/OldLibrary: app 99 (native key);
//   Lutris game "skarnveil" with its prefix in ~/Games/skarnveil (also found as a
//     ~/Games folder: counted once), Wow6432Node key;
//   Bottles bottle "Skarn", native key;
//   ~/.wine without the game.
void MakeEveryKind(const fs::path& home) {
    // This one folder can be reached four ways: directly, through the two links made below, and
    // through its own entry in libraryfolders.vdf. Its game must still be counted once.
    fs::path steam = home / ".local/share/Steam";
    MakePrefix(steam / "steamapps/compatdata/4242/pfx", true);
    MakePrefix(steam / "steamapps/compatdata/228980/pfx", false);
    MakePrefix(home / "SteamLibrary/steamapps/compatdata/1234567/pfx", true, TKeyView::Wow6432Node);
    // ~/SteamLibrary is no standard place, so this file is the only way to app 1234567.
    WriteText(steam / "steamapps/libraryfolders.vdf",
              SteamLibraryVdf({steam.string(), (home / "SteamLibrary").string()}));
    fs::create_directories(home / ".steam");
    fs::create_directory_symlink(steam, home / ".steam/steam");
    fs::create_directory_symlink(steam, home / ".steam/root");

    fs::path flatpakSteam = home / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
    // In the old format the numbered key holds the path itself instead of a block. The two
    // settings before it sit on the same level and must not be taken for libraries.
    WriteText(flatpakSteam / "steamapps/libraryfolders.vdf",
              "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1702633000\"\n"
              "\t\"ContentStatsID\"\t\t\"-4567\"\n\t\"1\"\t\t\"" +
                  RegEscaped((home / "OldLibrary").string()) + "\"\n}\n");
    MakePrefix(home / "OldLibrary/steamapps/compatdata/99/pfx", true);

    // The same prefix is offered twice, as a folder under ~/Games and by the Lutris file written
    // next. The tests expect it under the kind "lutris" with the slug as its id.
    MakePrefix(home / "Games/skarnveil", true, TKeyView::Wow6432Node);
    // The prefix_command line under "system" starts like the wanted key, so the search for the
    // prefix has to match the whole key within the game section.
    WriteText(home / ".config/lutris/games/skarnveil-1702633000.yml",
              "game:\n  exe: " +
                  (home / "Games/skarnveil/drive_c/Games/Skarnveil/Skarnveil.exe").string() +
                  "\n  prefix: " + (home / "Games/skarnveil").string() +
                  "\ngame_slug: skarnveil\nname: Skarnveil\nrunner: wine\nsystem:\n"
                  "  prefix_command: ''\nwine:\n  version: lutris-7.2\n");

    MakePrefix(home / ".local/share/bottles/bottles/Skarn", true);
    WriteText(home / ".local/share/bottles/bottles/Skarn/bottle.yml", "Name: Skarn\nArch: win64\n");

    MakePrefix(home / ".wine", false);
}

std::string TsvLine(const std::string& kind, const std::string& id, const fs::path& prefix) {
    return kind + "\t" + id + "\t" + prefix.string() + "\tC:\\\\Games\\\\Skarnveil\\\\\t" +
           (prefix / "drive_c/Games/Skarnveil").string() + "/\n";
}

} // namespace

TEST(SteamLibraryFile, BothFormsListTheirLibraries) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> libraries;
    } cases[] = {
        {"new form",
         SteamLibraryVdf({"/home/u/.local/share/Steam", "/mnt/games/SteamLibrary"}),
         {"/home/u/.local/share/Steam", "/mnt/games/SteamLibrary"}},
        {"old form, settings keys skipped",
         "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1702633000\"\n"
         "\t\"1\"\t\t\"/mnt/a\"\n\t\"2\"\t\t\"/mnt/b c\"\n}\n",
         {"/mnt/a", "/mnt/b c"}},
        {"escapes and comments",
         "// written by hand\n\"libraryfolders\" { \"1\" { \"path\" \"/mnt/q\\\"uote\\\\d\" } }",
         {"/mnt/q\"uote\\d"}},
        {"a path key in upper case", "\"libraryfolders\" { \"0\" { \"Path\" \"/x\" } }", {"/x"}},
        {"cut short", "\"libraryfolders\" { \"0\" { \"path\" \"/x\" } \"1\" { \"pa", {"/x"}},
        {"relative paths are not libraries",
         "\"libraryfolders\" { \"0\" { \"path\" \"games\" } \"1\" \"\" \"2\" \"/y\" }",
         {"/y"}},
        {"not a library file", "\"config\" { \"1\" \"/x\" }", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(LibraryFoldersIn(c.text), c.libraries) << c.what;
}

// The rows fix how much YAML has to be understood. Only a prefix directly under "game" counts, so
// one under "system" or nested in "args" is passed over. Two single quotes inside a single-quoted
// value stand for one, a # after a space starts a comment, and the carriage return of a CRLF line
// must not end up in the path.
TEST(LutrisGameFile, PrefixOfTheGameSection) {
    struct Case {
        const char* what;
        std::string text;
        std::string prefix;
    } cases[] = {
        {"plain", "game:\n  exe: /g/x.exe\n  prefix: /home/u/Games/skarnveil\nname: x\n",
         "/home/u/Games/skarnveil"},
        {"quoted, with a comment after", "game:\n  prefix: '/home/u/it''s here' # mine\n",
         "/home/u/it's here"},
        {"double quotes", "game:\n    prefix: \"/a b/c\"\n", "/a b/c"},
        {"plain with comment", "game:\n  prefix: /a/b  # note\n", "/a/b"},
        {"only under game", "system:\n  prefix: /wrong\ngame:\n  exe: x\n", ""},
        {"not a nested key", "game:\n  args:\n    prefix: /wrong\n  prefix: /right\n", "/right"},
        {"CRLF lines", "game:\r\n  prefix: /c/d\r\n", "/c/d"},
        {"none", "game:\n  exe: x\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LutrisGamePrefix(c.text), c.prefix) << c.what;
    // The number after the last hyphen is dropped together with the extension.
    EXPECT_EQ(LutrisSlugOfFile("skarnveil-1702633000.yml"), "skarnveil");
    // Here the part after the hyphen is not a number, so it belongs to the slug and only .yml
    // goes.
    EXPECT_EQ(LutrisSlugOfFile("skarn-veil.yml"), "skarn-veil");
}

// LocateGames takes no argument and finds the home through the environment, so the TFakeHome has
// to live until the search is done.
TEST(GameLocator, FindsEveryPrefixOnceWithTheGame) {
    TFakeHome home;
    MakeEveryKind(home.Path());
    const fs::path h = home.Path();
    std::vector<std::string> found;
    // Joining the five fields into one string lets a single comparison check them all, and a
    // mismatch prints readable lines.
    for (const auto& game : LocateGames())
        found.push_back(game.kind + " " + game.id + " " + game.prefix + " " + game.appPath + " " +
                        game.gameFolder);
    // The Windows path has single backslashes here, unlike in TsvLine: doubling belongs to the TSV
    // output and not to the search result.
    auto line = [&](const std::string& kind, const std::string& id, const fs::path& prefix) {
        return kind + " " + id + " " + prefix.string() + " C:\\Games\\Skarnveil\\ " +
               (prefix / "drive_c/Games/Skarnveil/").string();
    };
    // Comparing whole vectors checks order and duplicates as well as content. Steam libraries come
    // first, the native Steam's before the Flatpak's, then Lutris, then Bottles. App 228980 and
    // ~/.wine are absent because their prefixes hold no game.
    EXPECT_EQ(found,
              (std::vector<std::string>{
                  line("steam", "4242", h / ".local/share/Steam/steamapps/compatdata/4242/pfx"),
                  line("steam", "1234567", h / "SteamLibrary/steamapps/compatdata/1234567/pfx"),
                  line("steam", "99", h / "OldLibrary/steamapps/compatdata/99/pfx"),
                  line("lutris", "skarnveil", h / "Games/skarnveil"),
                  line("bottles", "Skarn", h / ".local/share/bottles/bottles/Skarn"),
              }));
}

TEST(GameLocator, XdgFoldersAndFlatpaksAreSearchedToo) {
    TFakeHome home;
    const fs::path h = home.Path();
    // Both variables are set before the search, which has to follow them for Steam's data folder
    // and for the Lutris game files.
    home.Environment().Set("XDG_DATA_HOME", (h / "data").string());
    home.Environment().Set("XDG_CONFIG_HOME", (h / "config").string());
    MakePrefix(h / "data/Steam/steamapps/compatdata/7/pfx", true);
    MakePrefix(h / "prefixes/one", true);
    // The ~ must be expanded by the search, as no shell ever sees this file. The folder ~/prefixes
    // is not searched by itself, so the prefix can only come from this line.
    WriteText(h / "config/lutris/games/one-1.yml", "game:\n  prefix: ~/prefixes/one\n");
    MakePrefix(h / "prefixes/two", true, TKeyView::Wow6432Node);
    // A Flatpak keeps its data under ~/.var/app whatever the XDG variables say, so this game must
    // be found although both point elsewhere. The game file lies in the data folder here, not in
    // the config folder.
    WriteText(h / ".var/app/net.lutris.Lutris/data/lutris/games/two-2.yml",
              "game:\n  prefix: " + (h / "prefixes/two").string() + "\n");
    MakePrefix(h / ".var/app/com.usebottles.bottles/data/bottles/bottles/B", true);
    // Folders the XDG variables moved away from are not searched.
    MakePrefix(h / ".local/share/bottles/bottles/Old", true);
    std::vector<std::string> found;
    for (const auto& game : LocateGames()) found.push_back(game.kind + " " + game.id);
    // "bottles Old" must not appear: it lies in the default data folder, which XDG_DATA_HOME has
    // replaced.
    EXPECT_EQ(found,
              (std::vector<std::string>{"steam 7", "lutris one", "lutris two", "bottles B"}));
}

TEST(GameLocator, WinePrefixWithTheGameIsFoundAndUnmappedDriveKept) {
    TFakeHome home;
    const fs::path h = home.Path();
    // The game on drive D:, which this prefix does not map.
    MakePrefix(h / ".wine", false);
    // Adds the game to the registry only, with no folder for it on disk. The registry entry alone
    // is enough for the prefix to count as a find.
    WriteSystemReg(h / ".wine", "D:\\Skarnveil", TKeyView::Native);
    std::vector<TGameInstall> games = LocateGames();
    // Must be an ASSERT, since the lines below index games[0] and would read past an empty vector.
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].kind, "wine");
    // A plain ~/.wine has no app number, slug or bottle name, so a dash fills the id.
    EXPECT_EQ(games[0].id, "-");
    EXPECT_EQ(games[0].appPath, "D:\\Skarnveil");
    // The unmapped drive leaves the folder empty but keeps the find, so a caller must check
    // gameFolder before using it.
    EXPECT_EQ(games[0].gameFolder, "");
}

TEST(GameLocator, OddFilesInPlaceOfPrefixesAreSkipped) {
    TFakeHome home;
    const fs::path h = home.Path();
    // A FIFO as a registry must not hang the search; a file where a prefix would be, a
    // relative Lutris prefix and a dangling Steam link are no prefixes.
    fs::create_directories(h / "Games/fifo");
    // Opening a FIFO for reading blocks until somebody writes to it, and nobody does here. The
    // search has to see that it is no regular file before opening it.
    ASSERT_EQ(mkfifo((h / "Games/fifo/system.reg").c_str(), 0600), 0);
    WriteText(h / "Games/notes.txt", "not a prefix\n");
    // This is a complete prefix with the game, placed where the relative path in the next file
    // leads when the current folder is ~/work. Without it the relative path would be skipped
    // merely for leading nowhere.
    MakePrefix(h / "work/Games/skarnveil", true);
    WriteText(h / ".config/lutris/games/rel-1.yml", "game:\n  prefix: Games/skarnveil\n");
    fs::create_directories(h / ".steam");
    fs::create_directory_symlink(h / "gone", h / ".steam/steam");
    // The one good prefix among the odd ones shows that the search goes on past them.
    MakePrefix(h / "Games/real", true);
    fs::path oldCwd = fs::current_path();
    // Moves to the folder from which the relative Lutris prefix would resolve, so that taking it
    // would add a second find.
    fs::current_path(h / "work");
    std::vector<TGameInstall> games = LocateGames();
    // Restored before the assertions, because a failed ASSERT leaves the test at once and later
    // tests would then run in a folder that is gone.
    fs::current_path(oldCwd);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].prefix, (h / "Games/real").string());
}

TEST(GameChoice, RememberedInTheConfigFolder) {
    TFakeHome home;
    EXPECT_EQ(RememberedPrefix(), "");
    RememberPrefix("/some/prefix");
    EXPECT_EQ(RememberedPrefix(), "/some/prefix");
    EXPECT_TRUE(fs::exists(home.Path() / ".config/skarnveil-maps/wine-prefix"));
    // The config folder is looked up at each call, so the change takes effect at once: the choice
    // saved under ~/.config is no longer seen, and the next one goes to the new folder.
    home.Environment().Set("XDG_CONFIG_HOME", (home.Path() / "cfg").string());
    EXPECT_EQ(RememberedPrefix(), "");
    RememberPrefix("/other");
    EXPECT_EQ(RememberedPrefix(), "/other");
    EXPECT_TRUE(fs::exists(home.Path() / "cfg/skarnveil-maps/wine-prefix"));
}

TEST(LocateCommand, TsvListsEveryGameFoundExactly) {
    TFakeHome home;
    MakeEveryKind(home.Path());
    const fs::path h = home.Path();
    TRun run = RunProgram(home, h, "locate --tsv");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Compares the whole output, so an extra line, a header or another order fails too. The order
    // is the one LocateGames gives.
    EXPECT_EQ(run.out,
              TsvLine("steam", "4242", h / ".local/share/Steam/steamapps/compatdata/4242/pfx") +
                  TsvLine("steam", "1234567", h / "SteamLibrary/steamapps/compatdata/1234567/pfx") +
                  TsvLine("steam", "99", h / "OldLibrary/steamapps/compatdata/99/pfx") +
                  TsvLine("lutris", "skarnveil", h / "Games/skarnveil") +
                  TsvLine("bottles", "Skarn", h / ".local/share/bottles/bottles/Skarn"));

    TRun human = RunProgram(home, h, "locate");
    EXPECT_EQ(human.status, 0) << human.err;
    // Only the first line of the readable form is compared; the TSV check above covers the full
    // list.
    std::istringstream lines(human.out);
    std::string first;
    std::getline(lines, first);
    fs::path pfx = h / ".local/share/Steam/steamapps/compatdata/4242/pfx";
    EXPECT_EQ(first, "steam 4242: " + (pfx / "drive_c/Games/Skarnveil/").string() + " (prefix " +
                         pfx.string() + ")");
}

TEST(LocateCommand, NothingFoundIsStatusOne) {
    TFakeHome home;
    MakePrefix(home.Path() / ".wine", false);
    TRun run = RunProgram(home, home.Path(), "locate --tsv");
    // For locate, finding nothing is status 1 with an empty standard output, so a script reading
    // the TSV gets no lines. The message goes to standard error.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "skarnveil-maps: " + std::string(InstallTexts::kNotFoundAnywhere) + "\n");
}

TEST(InstallWithoutPrefix, SeveralGamesFoundAreNamedAndNothingIsInstalled) {
    TFakeHome home;
    const fs::path h = home.Path();
    // Two finds of different kinds, one under each registry key, are enough to make the choice
    // unclear.
    MakePrefix(h / ".local/share/Steam/steamapps/compatdata/4242/pfx", true);
    MakePrefix(h / ".local/share/bottles/bottles/Skarn", true, TKeyView::Wow6432Node);
    TempDir work;
    fs::copy_file(FixturePath("mappack/All_In_One.zip"), work.path() / "All_In_One.zip");
    // No archive is named, so install has to pick up All_In_One.zip from the current folder. The
    // second run below relies on the same.
    TRun run = RunProgram(home, work.path(), "install");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The finds are listed with kind, id and prefix in the order of the search, so the user can
    // copy a prefix straight into --wine-prefix.
    EXPECT_EQ(run.err, "skarnveil-maps: " + std::string(InstallTexts::kFoundSeveral) +
                           "; choose one with --wine-prefix DIR:\n"
                           "  steam 4242 " +
                           (h / ".local/share/Steam/steamapps/compatdata/4242/pfx").string() +
                           "\n  bottles Skarn " +
                           (h / ".local/share/bottles/bottles/Skarn").string() + "\n");
    // The refusal must come before any work: the archive is still the only file here, and neither
    // game folder has got a Data folder.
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
    MakeEveryKind(h);
    // Leave only the Lutris game.
    fs::remove_all(h / ".local/share/Steam");
    // Removing ~/.var takes away the Flatpak Steam's library file. ~/OldLibrary and ~/SteamLibrary
    // still hold the game on disk, but no file lists them any more, so they are not found. The
    // links in ~/.steam now dangle and must be passed over.
    fs::remove_all(h / ".var");
    fs::remove_all(h / ".local/share/bottles");
    TempDir work;
    // The archive is given by its full path, as the work folder is empty. The insert puts the
    // command in front of the quoted path.
    TRun run =
        RunProgram(home, work.path(),
                   ShellQuoted(FixturePath("mappack/All_In_One.zip").string()).insert(0, "install "));
    EXPECT_EQ(run.status, 0) << run.err;
    fs::path data = h / "Games/skarnveil/drive_c/Games/Skarnveil/Data";
    // One file from each of two target folders shows that the pack was sorted into Data and not
    // just unpacked there.
    EXPECT_TRUE(fs::exists(data / "data/forest.txt"));
    EXPECT_TRUE(fs::exists(data / "worlds/Big.DAT"));
}

TEST(InstallWithoutPrefix, NoGameFoundSaysHowToPointAtIt) {
    TFakeHome home;
    MakePrefix(home.Path() / ".wine", false);
    TempDir work;
    fs::copy_file(FixturePath("mappack/All_In_One.zip"), work.path() / "All_In_One.zip");
    TRun run = RunProgram(home, work.path(), "install");
    // Status 2 here, where locate gives 1 for the same finding: install could not start.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The text starts with the message locate uses and adds the two options that name the game by
    // hand.
    EXPECT_EQ(run.err, "skarnveil-maps: " + std::string(InstallTexts::kNotFoundAnywhere) +
                           "; give the game's folder with --game-dir DIR or its Wine prefix with "
                           "--wine-prefix DIR\n");
    EXPECT_EQ(NamesUnder(work.path()), std::set<std::string>{"All_In_One.zip"});
}
