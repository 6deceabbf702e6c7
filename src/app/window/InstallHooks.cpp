#include "app/window/InstallHooks.h"

#include "platform/FileSystem.h"

#include <algorithm>

namespace {

// Where an entry lands: the base folder and the entry's name without its stored folders.
std::string TargetPath(const std::string& baseDirectory, const std::string& storedName) {
    std::string name = storedName;
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    std::string folder = baseDirectory;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    try {
        return FileSystem().HostPath(folder + name);
    } catch (const std::exception&) {
        return folder + name;
    }
}

} // namespace

TInstallHooks::TInstallHooks(TAbUnZipper& unzip, const std::atomic<bool>& cancel,
                             TPasswordAsker askPassword)
    : unzip_(unzip), cancel_(cancel), oldProgress_(unzip.OnArchiveProgress),
      oldItemProgress_(unzip.OnArchiveItemProgress), oldConfirm_(unzip.OnConfirmProcessItem),
      oldFailure_(unzip.OnProcessItemFailure), oldPassword_(unzip.OnNeedPassword) {
    unzip.OnArchiveProgress = [this](void* sender, uint8_t progress, bool& abort) {
        if (oldProgress_) oldProgress_(sender, progress, abort);
        abort = abort || cancel_;
    };
    unzip.OnArchiveItemProgress = [this](void* sender, TAbArchiveItem* item, uint8_t progress,
                                         bool& abort) {
        if (oldItemProgress_) oldItemProgress_(sender, item, progress, abort);
        abort = abort || cancel_;
    };
    unzip.OnConfirmProcessItem = [this](void* sender, TAbArchiveItem* item, TAbProcessType type,
                                        bool& confirm) {
        if (oldConfirm_) oldConfirm_(sender, item, type, confirm);
        if (cancel_) confirm = false;
        if (confirm) Record(item);
    };
    unzip.OnProcessItemFailure = [this](void* sender, TAbArchiveItem* item, TAbProcessType type,
                                        TAbErrorClass errorClass, int32_t errorCode) {
        Forget(item);
        if (oldFailure_) oldFailure_(sender, item, type, errorClass, errorCode);
    };
    // A flow that asks through its view keeps its own request.
    if (!unzip.OnNeedPassword) {
        unzip.OnNeedPassword = [askPassword](void*, std::string& newPassword) {
            std::string password;
            newPassword = askPassword && askPassword(password) ? password : std::string();
        };
    }
}

TInstallHooks::~TInstallHooks() {
    unzip_.OnArchiveProgress = oldProgress_;
    unzip_.OnArchiveItemProgress = oldItemProgress_;
    unzip_.OnConfirmProcessItem = oldConfirm_;
    unzip_.OnProcessItemFailure = oldFailure_;
    unzip_.OnNeedPassword = oldPassword_;
}

std::vector<std::string> TInstallHooks::WrittenFiles() const {
    std::lock_guard lock(mutex_);
    return written_;
}

void TInstallHooks::Record(TAbArchiveItem* item) {
    if (!item) return;
    std::string path = TargetPath(unzip_.BaseDirectory(), item->StoredName());
    std::lock_guard lock(mutex_);
    written_.push_back(path);
}

void TInstallHooks::Forget(TAbArchiveItem* item) {
    if (!item) return;
    std::string path = TargetPath(unzip_.BaseDirectory(), item->StoredName());
    std::lock_guard lock(mutex_);
    auto it = std::find(written_.rbegin(), written_.rend(), path);
    if (it != written_.rend()) written_.erase(std::next(it).base());
}
