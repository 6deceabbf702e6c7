/*
 * Makes the player's path absolute, then settles by looking at the disk which folder it means. The
 * first test that fits decides, so their order is the rule; no folder is made here.
 */
#include "install/DataFolder.h"

#include "base/DisplayText.h"
#include "base/Utilities.h"
#include "platform/CaseInsensitivePath.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/FolderFiles.h"

#include <cerrno>
#include <filesystem>

namespace {

// A backslash in a host name is part of it: the engine's dialect is not used here.
bool IsFolder(const std::string& hostPath) {
    return IsHostFolder(hostPath);
}

// The name is looked up first and the entry tested under its spelling on disk; a plain file of
// that name does not count.
bool HasFolder(const std::string& hostFolder, const std::string& name) {
    const std::string entry = ExistingEntryFor(hostFolder, name);
    return !entry.empty() && IsFolder(hostFolder + "/" + entry);
}

bool IsNamedData(const std::string& hostFolder) {
    return SameNameIgnoringCase(std::filesystem::path(hostFolder).filename().string(), "Data");
}

} // namespace

std::string DataFolderMeant(const std::string& hostFolder) {
    // Closing slashes are cut next, since filename() of "/games/Data/" is empty and the Data test
    // would miss it; a lone "/" stays.
    std::string folder = ResolveCaseInsensitive(FileSystem().AbsoluteHostPath(hostFolder));
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!IsFolder(folder)) {
        const std::string parent = std::filesystem::path(folder).parent_path().string();
        if (IsNamedData(folder) && IsFolder(parent)) return folder + "/";
        throw EInOutError("the game folder " + DisplayText(folder) + " does not exist", ENOENT);
    }
    if (IsNamedData(folder)) return folder + "/";
    // The child's spelling on disk goes into the result, so an existing "data" is used rather than
    // a second folder "Data".
    const std::string data = ExistingEntryFor(folder, "Data");
    if (!data.empty() && IsFolder(folder + "/" + data)) return folder + "/" + data + "/";
    if (HasFolder(folder, "worlds") || HasFolder(folder, ".skarnveil-maps")) return folder + "/";
    return folder + "/Data/";
}
