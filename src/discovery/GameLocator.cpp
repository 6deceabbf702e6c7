#include "discovery/GameLocator.h"

#include "discovery/GameRegistry.h"
#include "discovery/LutrisConfig.h"
#include "discovery/SteamLibraries.h"
#include "base/DisplayText.h"
#include "base/TextFile.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Program.h"

#include <algorithm>
#include <set>

namespace {

struct TCandidate {
    std::string kind;
    std::string id;
    std::string prefix; // host path as found
};

std::string Home() {
    return EnvironmentValue("HOME");
}

// $name when set to an absolute path (as the XDG rules ask), else fallback under home.
std::string XdgFolder(const char* name, const std::string& fallback) {
    std::string value = EnvironmentValue(name);
    if (!value.empty() && value[0] == '/') return value;
    return Home() + "/" + fallback;
}

// The names in a host folder, sorted so the search order does not depend on the disk.
std::vector<std::string> NamesIn(const std::string& hostFolder) {
    std::vector<std::string> names =
        FileSystem().ListFolder(TFileSystem::FromHostPath(hostFolder + "/"));
    std::sort(names.begin(), names.end());
    return names;
}

std::string ExpandHome(const std::string& path) {
    if (path == "~") return Home();
    if (path.compare(0, 2, "~/") == 0) return Home() + path.substr(1);
    return path;
}

void AddSteam(std::vector<TCandidate>& out) {
    const std::string home = Home();
    const std::vector<std::string> roots = {
        home + "/.steam/steam",
        home + "/.steam/root",
        home + "/.steam/debian-installation",
        XdgFolder("XDG_DATA_HOME", ".local/share") + "/Steam",
        home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam",
    };
    // The same library is listed by every name of the same Steam folder.
    std::set<std::string> seenLibraries;
    for (const auto& root : roots) {
        if (FileSystem().RealPath(root).empty()) continue;
        for (const auto& library : SteamLibraries(root)) {
            std::string real = FileSystem().RealPath(library);
            if (real.empty() || !seenLibraries.insert(real).second) continue;
            const std::string compatdata = library + "/steamapps/compatdata";
            for (const auto& appId : NamesIn(compatdata))
                out.push_back({"steam", appId, compatdata + "/" + appId + "/pfx"});
        }
    }
}

void AddLutris(std::vector<TCandidate>& out) {
    const std::string home = Home();
    const std::vector<std::string> gameFolders = {
        XdgFolder("XDG_CONFIG_HOME", ".config") + "/lutris/games",
        XdgFolder("XDG_DATA_HOME", ".local/share") + "/lutris/games",
        home + "/.var/app/net.lutris.Lutris/config/lutris/games",
        home + "/.var/app/net.lutris.Lutris/data/lutris/games",
    };
    for (const auto& folder : gameFolders) {
        for (const auto& name : NamesIn(folder)) {
            if (name.size() < 5 || name.compare(name.size() - 4, 4, ".yml") != 0) continue;
            std::string text;
            if (!ReadTextFile(folder + "/" + name, text)) continue;
            std::string prefix = LutrisGamePrefix(text);
            if (!prefix.empty())
                out.push_back({"lutris", LutrisSlugOfFile(name), ExpandHome(prefix)});
        }
    }
    // Lutris's default place for a game's prefix.
    for (const auto& name : NamesIn(home + "/Games"))
        out.push_back({"lutris", name, home + "/Games/" + name});
}

void AddBottles(std::vector<TCandidate>& out) {
    const std::vector<std::string> bottleFolders = {
        XdgFolder("XDG_DATA_HOME", ".local/share") + "/bottles/bottles",
        Home() + "/.var/app/com.usebottles.bottles/data/bottles/bottles",
    };
    for (const auto& folder : bottleFolders)
        for (const auto& name : NamesIn(folder))
            out.push_back({"bottles", name, folder + "/" + name});
}

std::vector<TCandidate> Candidates() {
    std::vector<TCandidate> candidates;
    const std::string winePrefix = EnvironmentValue("WINEPREFIX");
    if (!winePrefix.empty()) candidates.push_back({"wine", "-", winePrefix});
    AddSteam(candidates);
    AddLutris(candidates);
    AddBottles(candidates);
    candidates.push_back({"wine", "-", Home() + "/.wine"});
    return candidates;
}

// Only a regular file is read as a registry: a FIFO planted under the name would hang
// the search, a device would feed it without end.
bool IsRegularFile(const std::string& hostPath) {
    try {
        return FileSystem().OpenFile(TFileSystem::FromHostPath(hostPath),
                                     fmOpenRead | fmShareDenyNone) != nullptr;
    } catch (const std::exception&) { return false; }
}

} // namespace

bool FindGameInPrefix(const std::string& prefix, TGameInstall& found) {
    if (!IsRegularFile(prefix + "/system.reg")) return false;
    std::string appPath;
    try {
        if (ReadGameAppPath(prefix, appPath) != TGameKeyState::Found) return false;
    } catch (const std::exception&) {
        return false; // a registry that cannot be read (a line without end) holds no game
    }
    found.prefix = prefix;
    found.appPath = appPath;
    try {
        found.gameFolder = HostFolderOf(prefix, appPath);
    } catch (const EPathError&) {
        found.gameFolder.clear(); // kept, with its drive unmapped
    }
    return true;
}

std::vector<TGameInstall> LocateGames() {
    std::vector<TGameInstall> games;
    std::set<std::string> seenPrefixes;
    for (const auto& candidate : Candidates()) {
        // A relative path in another program's settings means nothing here; resolved
        // against the current folder it would name some unrelated folder.
        if (candidate.prefix.empty() || candidate.prefix[0] != '/') continue;
        std::string real = FileSystem().RealPath(candidate.prefix);
        if (real.empty() || !seenPrefixes.insert(real).second) continue;
        TGameInstall game;
        if (!FindGameInPrefix(real, game)) continue;
        game.kind = candidate.kind;
        game.id = candidate.id.empty() ? "-" : candidate.id;
        games.push_back(game);
    }
    return games;
}

std::string GameSummary(const TGameInstall& game) {
    return game.kind + " " + DisplayText(game.id) + " " + DisplayText(game.prefix);
}
