#include "discovery/GameRegistry.h"

#include "discovery/GameKey.h"
#include "discovery/Registry.h"
#include "platform/FileSystem.h"

#include <filesystem>

TGameKeyState ReadGameAppPath(const std::string& prefix, std::string& appPath) {
    TRegistryReader registry(prefix, GameKey::kKept);
    if (!registry.KeyExists(GameKey::kGame)) return TGameKeyState::Absent;
    registry.SetCurSubKey(GameKey::kVersion);
    appPath = registry.ReadString(GameKey::kAppPath, "");
    return appPath.empty() ? TGameKeyState::NoValue : TGameKeyState::Found;
}

std::string HostFolderOf(const std::string& prefix, std::string appPath) {
    // The value should end in a backslash; without one, what follows would be glued to
    // the game folder's name.
    if (appPath.back() != '\\' && appPath.back() != '/') appPath += '\\';
    TFileSystem drives;
    drives.SetWinePrefix(prefix);
    std::string host = std::filesystem::path(drives.HostPath(appPath)).lexically_normal();
    return host.back() == '/' ? host : host + "/";
}

std::string RegistryGameDataFolder(const std::string& prefix) {
    std::string appPath;
    if (ReadGameAppPath(prefix, appPath) != TGameKeyState::Found) return "";
    return HostFolderOf(prefix, appPath) + "Data/";
}
