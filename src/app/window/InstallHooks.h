// What the window adds to one installation, for as long as it runs: a cancel that the
// engine's progress events turn into its abort, and the password request answered by
// the window. The unzipper's own handlers keep running and are put back
// afterwards.
#pragma once

#include "components/UnZipper.h"

#include <atomic>
#include <functional>
#include <string>

class TInstallHooks {
  public:
    // Asks for the password of an encrypted entry; false when the user gave up.
    using TPasswordAsker = std::function<bool(std::string& password)>;

    TInstallHooks(TAbUnZipper& unzip, const std::atomic<bool>& cancel, TPasswordAsker askPassword);
    ~TInstallHooks();
    TInstallHooks(const TInstallHooks&) = delete;
    TInstallHooks& operator=(const TInstallHooks&) = delete;

  private:
    TAbUnZipper& unzip_;
    const std::atomic<bool>& cancel_;
    TAbArchiveProgressEvent oldProgress_;
    TAbArchiveItemProgressEvent oldItemProgress_;
    TAbArchiveItemConfirmEvent oldConfirm_;
    TAbNeedPasswordEvent oldPassword_;
};
