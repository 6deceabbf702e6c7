/*
 * Turns a prefix's registry entry into a usable host folder in two steps: the value is read first,
 * then mapped through the prefix's drives and checked on disk. RegistryGameDataFolder chains both,
 * so a missing key or value gives an empty string, while a registered but unusable folder raises
 * EPathError.
 */
#include "discovery/GameRegistry.h"

#include "discovery/GameKey.h"
#include "discovery/Registry.h"
#include "platform/FileSystem.h"

#include <cctype>
#include <filesystem>
#include <sys/stat.h>

TGameKeyState ReadGameAppPath(const std::string& prefix, std::string& appPath) {
    TRegistryReader registry(prefix, GameKey::kKept);
    if (!registry.KeyExists(GameKey::kGame)) return TGameKeyState::Absent;
    registry.SetCurSubKey(GameKey::kVersion);
    appPath = registry.ReadString(GameKey::kAppPath, "");
    return appPath.empty() ? TGameKeyState::NoValue : TGameKeyState::Found;
}

std::string HostFolderOf(const std::string& prefix, std::string appPath) {
    // Keeps the registry's own spelling for the messages, since appPath may gain a backslash
    // below.
    const std::string given = appPath;
    auto missing = [&](const std::string& folder) {
        return EPathError("Skarnveil is registered in " + prefix + " but its folder " + folder +
                          " does not exist");
    };
    const bool drivePath = appPath.size() >= 3 &&
                           std::isalpha(static_cast<unsigned char>(appPath[0])) &&
                           appPath[1] == ':' && (appPath[2] == '\\' || appPath[2] == '/');
    if (!drivePath) throw missing(given);
    // The value should end in a backslash; without one, what follows would be glued to
    // the game folder's name.
    if (appPath.back() != '\\' && appPath.back() != '/') appPath += '\\';
    TFileSystem drives;
    drives.SetWinePrefix(prefix);
    std::string host;
    try {
        // Folds "." and ".." by text alone, without following links.
        host = std::filesystem::path(drives.HostPath(appPath)).lexically_normal();
    } catch (const EPathError&) {
        throw missing(given);
    }
    if (host.empty() || host[0] != '/') throw missing(given);
    if (host.back() != '/') host += "/";
    struct stat st {};
    // stat follows links, so a link to an existing folder passes and a dangling one does not.
    if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw missing(host);
    return host;
}

std::string RegistryGameDataFolder(const std::string& prefix) {
    std::string appPath;
    if (ReadGameAppPath(prefix, appPath) != TGameKeyState::Found) return "";
    return HostFolderOf(prefix, appPath) + "Data/";
}
