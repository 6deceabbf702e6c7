#include "app/TextFile.h"

#include "app/InstallFlow.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"

#include <exception>

namespace {

// Configuration files are small; a larger one is not what was looked for.
constexpr int64_t kMaxTextFileSize = 16 * 1024 * 1024;

} // namespace

bool ReadTextFile(const std::string& hostPath, std::string& text) {
    const std::string path = TFileSystem::FromHostPath(hostPath);
    try {
        if (!FileSystem().FileExists(path)) return false;
        auto stream = FileSystem().OpenFile(path, fmOpenRead | fmShareDenyNone);
        int64_t size = stream->Size();
        if (size < 0 || size > kMaxTextFileSize) return false;
        text.assign(static_cast<size_t>(size), '\0');
        int32_t got = size ? stream->Read(text.data(), static_cast<int32_t>(size)) : 0;
        text.resize(static_cast<size_t>(got < 0 ? 0 : got));
        return true;
    } catch (const std::exception&) { return false; }
}

void WriteTextFile(const std::string& hostPath, const std::string& text) {
    const std::string path = TFileSystem::FromHostPath(hostPath);
    ForceDirectories(DirectoryPart(path));
    auto stream = FileSystem().OpenFile(path, fmCreate);
    stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    // Writes are gathered: a failure shows here, not in the stream's destructor.
    stream->Flush();
}
