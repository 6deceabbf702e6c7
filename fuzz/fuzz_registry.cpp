// Reads what another program keeps about the game from any bytes: a Wine registry (the
// game's AppPath and the folder it maps to), a KeyValues file and a Lutris game file. No
// input may crash, hang, read out of bounds or grow memory without bound; a game folder
// taken from the registry is always an absolute host path.
//
// Byte 0 picks the reader (0 registry, 1 KeyValues, 2 Lutris); the rest is the file.
#include "discovery/GameKey.h"
#include "discovery/GameRegistry.h"
#include "discovery/LutrisConfig.h"
#include "discovery/Registry.h"
#include "discovery/VdfReader.h"
#include "platform/Exceptions.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

size_t Depth(const TVdfNode& node) {
    size_t deepest = 0;
    for (const auto& child : node.children) deepest = std::max(deepest, Depth(child.node));
    return deepest + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        TRegistryReader registry = TRegistryReader::FromText(text, GameKey::kKept);
        if (!registry.KeyExists(GameKey::kGame)) break;
        registry.SetCurSubKey(GameKey::kVersion);
        const std::string appPath = registry.ReadString(GameKey::kAppPath, "");
        if (appPath.empty()) break;
        try {
            // No prefix: drives other than Z: are unmapped, Z: is the root.
            const std::string folder = HostFolderOf("/nonexistent-prefix", appPath);
            if (folder.empty() || folder[0] != '/') std::abort();
        } catch (const EPathError&) {
        }
        break;
    }
    case 1: (void)Depth(ParseVdf(text)); break;
    default: (void)LutrisGamePrefix(text); break;
    }
    return 0;
}
