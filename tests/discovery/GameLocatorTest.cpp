// Finding the game in every Wine prefix of a fake home: Proton libraries (both forms of
// libraryfolders.vdf, a Steam folder reached through links), Lutris, Bottles, ~/.wine.
#include "FakeHome.h"

#include "discovery/GameChoice.h"
#include "discovery/GameLocator.h"
#include "discovery/LutrisConfig.h"
#include "discovery/SteamLibraries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace fake_home;
using testing_support::FixturePath;
using testing_support::NamesUnder;
using testing_support::TempDir;

// The new form nests a path key inside a numbered block, while the old one puts the path straight
// after the number. Other keys, such as TimeNextStatsReport, are passed over, and key names match
// in either case. Text cut off in the second block still yields the first library.
TEST(SteamLibraryFile, BothFormsListTheirLibraries) {
    struct Case {
        const char* what;
        // The literals carry C++ escapes on top of the file's own: the file has a backslash before
        // the quote and a doubled backslash before d, which are read as one quote and one
        // backslash.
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

// The key counts only directly under game, whatever the indent width: a prefix nested deeper under
// args is ignored and the later one is taken. Without such a key the result is empty.
TEST(LutrisGameFile, PrefixOfTheGameSection) {
    struct Case {
        const char* what;
        std::string text;
        // Inside single quotes a doubled quote stands for one, so it''s becomes it's. An unquoted
        // value ends before the spaces that lead to a comment.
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
    // Only a numeric tail is cut from the slug: 1702633000 goes, but veil in the next name stays,
    // as it is part of the slug.
    EXPECT_EQ(LutrisSlugOfFile("skarnveil-1702633000.yml"), "skarnveil");
    EXPECT_EQ(LutrisSlugOfFile("skarn-veil.yml"), "skarn-veil");
}

TEST(GameLocator, FindsEveryPrefixOnceWithTheGame) {
    TFakeHome home;
    MakeEveryKind(home.Path());
    const fs::path h = home.Path();
    std::vector<std::string> found;
    for (const auto& game : LocateGames())
        found.push_back(game.kind + " " + game.id + " " + game.prefix + " " + game.appPath + " " +
                        game.gameFolder);
    // Spells an expected game the way the loop above does. The C: path corresponds to drive_c in
    // the prefix, and the trailing separator survives in both forms.
    auto line = [&](const std::string& kind, const std::string& id, const fs::path& prefix) {
        return kind + " " + id + " " + prefix.string() + " C:\\Games\\Skarnveil\\ " +
               (prefix / "drive_c/Games/Skarnveil/").string();
    };
    // Comparing whole vectors checks order and duplicates too: Steam comes first, then Lutris,
    // then Bottles, and a prefix reached by two routes may appear only once.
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
    home.Environment().Set("XDG_DATA_HOME", (h / "data").string());
    home.Environment().Set("XDG_CONFIG_HOME", (h / "config").string());
    MakePrefix(h / "data/Steam/steamapps/compatdata/7/pfx", true);
    MakePrefix(h / "prefixes/one", true);
    // The tilde has to be expanded to the fake home, or this prefix would not be found.
    WriteText(h / "config/lutris/games/one-1.yml", "game:\n  prefix: ~/prefixes/one\n");
    // The game's key is written in the Wow6432Node view here, while the drive D: test uses the
    // native one; the search has to find it in either.
    MakePrefix(h / "prefixes/two", true, TKeyView::Wow6432Node);
    // A Flatpak keeps its own data folder under .var/app, which is searched even though
    // XDG_DATA_HOME points elsewhere.
    WriteText(h / ".var/app/net.lutris.Lutris/data/lutris/games/two-2.yml",
              "game:\n  prefix: " + (h / "prefixes/two").string() + "\n");
    MakePrefix(h / ".var/app/com.usebottles.bottles/data/bottles/bottles/B", true);
    // Folders the XDG variables moved away from are not searched.
    MakePrefix(h / ".local/share/bottles/bottles/Old", true);
    std::vector<std::string> found;
    for (const auto& game : LocateGames()) found.push_back(game.kind + " " + game.id);
    EXPECT_EQ(found,
              (std::vector<std::string>{"steam 7", "lutris one", "lutris two", "bottles B"}));
}

TEST(GameLocator, WinePrefixWithTheGameIsFoundAndUnmappedDriveKept) {
    TFakeHome home;
    const fs::path h = home.Path();
    // The game on drive D:, which this prefix does not map.
    MakePrefix(h / ".wine", false);
    WriteSystemReg(h / ".wine", "D:\\Skarnveil", TKeyView::Native);
    std::vector<TGameInstall> games = LocateGames();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].kind, "wine");
    EXPECT_EQ(games[0].id, "-");
    EXPECT_EQ(games[0].appPath, "D:\\Skarnveil");
    // Drive D: has no host folder, so gameFolder stays empty while appPath keeps the registry's
    // text unchanged. Code that uses a found game must allow for the empty folder.
    EXPECT_EQ(games[0].gameFolder, "");
}

TEST(GameLocator, OddFilesInPlaceOfPrefixesAreSkipped) {
    TFakeHome home;
    const fs::path h = home.Path();
    // A FIFO as a registry must not hang the search; a file where a prefix would be, a
    // relative Lutris prefix and a dangling Steam link are no prefixes.
    fs::create_directories(h / "Games/fifo");
    // Opening a FIFO for reading blocks until a writer appears, and none ever does here.
    ASSERT_EQ(mkfifo((h / "Games/fifo/system.reg").c_str(), 0600), 0);
    WriteText(h / "Games/notes.txt", "not a prefix\n");
    // A real prefix waits at the place the relative path would reach from work, the current folder
    // during the search. If relative paths were accepted, two games would be found.
    MakePrefix(h / "work/Games/skarnveil", true);
    WriteText(h / ".config/lutris/games/rel-1.yml", "game:\n  prefix: Games/skarnveil\n");
    fs::create_directories(h / ".steam");
    fs::create_directory_symlink(h / "gone", h / ".steam/steam");
    // No launcher file names this prefix. It is found as a folder in Games, which means its odd
    // neighbours there are met as well.
    MakePrefix(h / "Games/real", true);
    fs::path oldCwd = fs::current_path();
    fs::current_path(h / "work");
    std::vector<TGameInstall> games = LocateGames();
    // The current folder belongs to the whole process, so it is put back before the ASSERT, which
    // leaves the function on failure.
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
    home.Environment().Set("XDG_CONFIG_HOME", (home.Path() / "cfg").string());
    // The choice is looked up in the config folder in force at the time of the call, with no
    // fallback to the file written under .config earlier.
    EXPECT_EQ(RememberedPrefix(), "");
    RememberPrefix("/other");
    EXPECT_EQ(RememberedPrefix(), "/other");
    EXPECT_TRUE(fs::exists(home.Path() / "cfg/skarnveil-maps/wine-prefix"));
}
