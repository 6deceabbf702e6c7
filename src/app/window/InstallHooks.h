// What the window adds to one installation, for as long as it runs: a cancel that the
// engine's progress events turn into its abort. The unzipper's own handlers keep running
// and are put back afterwards. (The password is asked by the flow, through the view.)
#pragma once

#include "components/UnZipper.h"

#include <atomic>

class TInstallHooks {
  public:
    TInstallHooks(TAbUnZipper& unzip, const std::atomic<bool>& cancel);
    ~TInstallHooks();
    TInstallHooks(const TInstallHooks&) = delete;
    TInstallHooks& operator=(const TInstallHooks&) = delete;

  private:
    TAbUnZipper& unzip_;
    const std::atomic<bool>& cancel_;
    TAbArchiveProgressEvent oldProgress_;
    TAbArchiveItemProgressEvent oldItemProgress_;
    TAbArchiveItemConfirmEvent oldConfirm_;
};
