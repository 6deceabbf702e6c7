#include "base/TextFile.h"

#include "base/DisplayText.h"
#include "base/Utilities.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <exception>
#include <fstream>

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

std::string ReadPasswordFile(const std::string& hostPath) {
    // A stream, not the file system's regular-file reader: a password may come through a
    // pipe ("--password-file <(pass show ...)").
    std::ifstream in(hostPath);
    std::string password;
    if (!in || !std::getline(in, password))
        throw EInOutError("cannot read the password file " + DisplayText(hostPath), EIO);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}
