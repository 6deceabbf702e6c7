/*
 * Wraps three event handlers of an unzipper for as long as the object lives. The constructor saves
 * the old handlers and sets new ones that call them first and then apply the shared cancel flag;
 * the destructor puts the saved ones back. The unzipper and the flag must outlive the object.
 */
#include "app/window/InstallHooks.h"

TInstallHooks::TInstallHooks(TAbUnZipper& unzip, const std::atomic<bool>& cancel)
    : unzip_(unzip), cancel_(cancel), oldProgress_(unzip.OnArchiveProgress),
      oldItemProgress_(unzip.OnArchiveItemProgress), oldConfirm_(unzip.OnConfirmProcessItem) {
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
        // Can only withdraw consent: an entry the old handler refused stays refused.
        if (cancel_) confirm = false;
    };
}

TInstallHooks::~TInstallHooks() {
    unzip_.OnArchiveProgress = oldProgress_;
    unzip_.OnArchiveItemProgress = oldItemProgress_;
    unzip_.OnConfirmProcessItem = oldConfirm_;
}
