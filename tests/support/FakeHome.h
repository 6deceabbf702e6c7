// A home folder in a temporary folder, with Wine prefixes laid out as Wine, Proton,
// Lutris and Bottles leave them, and the environment pointed at it while it lives.
#pragma once

#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <optional>
#include <string>

namespace fake_home {

namespace fs = std::filesystem;

// Sets or clears environment variables; puts back the old values on destruction.
class TEnvironment {
  public:
    ~TEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void Set(const std::string& name, const std::string& value) {
        Save(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void Clear(const std::string& name) {
        Save(name);
        unsetenv(name.c_str());
    }

  private:
    void Save(const std::string& name) {
        if (saved_.count(name)) return;
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

enum class TKeyView { Native, Wow6432Node };

// Registry text with doubled backslashes, as system.reg stores it.
inline std::string RegEscaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// A system.reg as a 64-bit prefix writes it, with neighbouring keys around; the game's
// key holds appPath unless it is empty.
inline void WriteSystemReg(const fs::path& prefix, const std::string& appPath, TKeyView view) {
    fs::create_directories(prefix);
    std::ofstream reg(prefix / "system.reg", std::ios::binary);
    reg << "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
           "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1702633000\n"
           "#time=1da2e7c3a5b1f20\n\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n\n";
    if (!appPath.empty()) {
        reg << (view == TKeyView::Native
                    ? "[Software\\\\Quillmere\\\\Skarnveil\\\\1.0] 1702633001\n"
                    : "[Software\\\\Wow6432Node\\\\Quillmere\\\\Skarnveil\\\\1.0]"
                      " 1702633001\n")
            << "#time=1da2e7c3a5b1f21\n\"AppPath\"=\"" << RegEscaped(appPath) << "\"\n"
            << "\"Version\"=dword:00000001\n\n";
    }
    reg << "[Software\\\\Wow6432Node\\\\Valve\\\\Steam] 1702633002\n"
           "#time=1da2e7c3a5b1f22\n\"InstallPath\"=\"C:\\\\Program Files (x86)\\\\Steam\"\n";
}

// A prefix with drive C: as Wine makes it (dosdevices/c: -> ../drive_c); with game set,
// the game is installed in C:\Games\Skarnveil\ and its key written in view.
inline void MakePrefix(const fs::path& prefix, bool game, TKeyView view = TKeyView::Native) {
    fs::create_directories(prefix / "drive_c" / "windows");
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    fs::create_directory_symlink("/", prefix / "dosdevices" / "z:");
    WriteSystemReg(prefix, game ? "C:\\Games\\Skarnveil\\" : "", view);
    if (game) fs::create_directories(prefix / "drive_c" / "Games" / "Skarnveil");
}

inline void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The home itself; HOME points at it and XDG_*/WINEPREFIX are cleared while it lives.
class TFakeHome {
  public:
    TFakeHome() {
        env_.Set("HOME", dir_.str());
        env_.Clear("WINEPREFIX");
        env_.Clear("XDG_CONFIG_HOME");
        env_.Clear("XDG_DATA_HOME");
    }
    // The home's real path (the temporary folder may lie behind a link).
    fs::path Path() const { return fs::canonical(dir_.path()); }
    TEnvironment& Environment() { return env_; }
    // The shell prefix that runs a child program in this home.
    std::string ShellEnvironment() const {
        return "env -u WINEPREFIX -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME='" + dir_.str() + "' ";
    }

  private:
    testing_support::TempDir dir_;
    TEnvironment env_;
};

// A libraryfolders.vdf of Steam's current form listing paths.
inline std::string SteamLibraryVdf(const std::vector<std::string>& paths) {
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
inline void MakeEveryKind(const fs::path& home) {
    fs::path steam = home / ".local/share/Steam";
    MakePrefix(steam / "steamapps/compatdata/4242/pfx", true);
    MakePrefix(steam / "steamapps/compatdata/228980/pfx", false);
    MakePrefix(home / "SteamLibrary/steamapps/compatdata/1234567/pfx", true, TKeyView::Wow6432Node);
    WriteText(steam / "steamapps/libraryfolders.vdf",
              SteamLibraryVdf({steam.string(), (home / "SteamLibrary").string()}));
    fs::create_directories(home / ".steam");
    fs::create_directory_symlink(steam, home / ".steam/steam");
    fs::create_directory_symlink(steam, home / ".steam/root");

    fs::path flatpakSteam = home / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
    WriteText(flatpakSteam / "steamapps/libraryfolders.vdf",
              "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1702633000\"\n"
              "\t\"ContentStatsID\"\t\t\"-4567\"\n\t\"1\"\t\t\"" +
                  RegEscaped((home / "OldLibrary").string()) + "\"\n}\n");
    MakePrefix(home / "OldLibrary/steamapps/compatdata/99/pfx", true);

    MakePrefix(home / "Games/skarnveil", true, TKeyView::Wow6432Node);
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

} // namespace fake_home
