/*
 * Walks the tree ParseVdf builds from libraryfolders.vdf and keeps the paths of its numbered
 * entries, behind the Steam root itself. A missing list gives no folders, and a file that cannot
 * be read leaves just the root. Repeats are kept, so a root that the file lists too comes back
 * twice.
 */
#include "discovery/SteamLibraries.h"

#include "base/TextFile.h"
#include "discovery/VdfReader.h"

#include <algorithm>
#include <cctype>

namespace {

// Libraries are numbered "0", "1", ...; other keys of the old format are settings.
bool IsLibraryNumber(const std::string& key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

} // namespace

std::vector<std::string> LibraryFoldersIn(const std::string& vdfText) {
    std::vector<std::string> folders;
    TVdfNode top = ParseVdf(vdfText);
    const TVdfNode* list = top.Child("libraryfolders");
    if (!list) return folders;
    for (const auto& [key, library] : list->children) {
        if (!IsLibraryNumber(key)) continue;
        const TVdfNode* path = library.Child("path");
        // A block such as "0" { "path" "/games" } gives its path child; the older "1" "/games"
        // gives its own value. A block without a path has an empty value and is dropped below.
        std::string folder = path ? path->value : library.value;
        // Steam writes absolute paths; anything else would be read against the
        // current folder.
        if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
    }
    return folders;
}

std::vector<std::string> SteamLibraries(const std::string& steamRoot) {
    std::vector<std::string> libraries = {steamRoot};
    std::string text;
    if (ReadTextFile(steamRoot + "/steamapps/libraryfolders.vdf", text))
        for (const auto& folder : LibraryFoldersIn(text)) libraries.push_back(folder);
    return libraries;
}
