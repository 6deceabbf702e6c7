// The installation's observer on the command line: log lines on standard output, the
// gauge as a progress bar on standard error when that is a terminal.
#pragma once

#include "install/InstallObserver.h"
#include "cli/ProgressBar.h"

#include <iosfwd>

class TConsoleView : public TInstallObserver {
  public:
    TConsoleView(std::ostream& out, std::ostream& err, bool showBar);
    ~TConsoleView() override;

    void LogLine(const std::string& line) override;
    void SetProgress(int progress) override;
    // Linux wording: the real folder named, "created" only when it was.
    void FolderReady(TMapFolder folder, const std::string& hostPath, bool created) override;
    // "Nothing installed: REASON", once, on standard error.
    void ShowFailure(const std::string& reason) override;
    // The password file's first line, once; else a no-echo question on the terminal.
    bool CanAskPassword() const override;
    bool CanRetryPassword() const override { return !hasFilePassword_ && CanAskPassword(); }
    bool AskPassword(const std::string& pack, const std::string& hint,
                     std::string& password) override;
    void UsePassword(const std::string& password) {
        filePassword_ = password;
        hasFilePassword_ = true;
    }

    // SIGINT, SIGTERM or SIGHUP came (see CatchCancelSignals).
    bool CancelRequested() const override;
    // Said on standard error.
    void WaitingForStore(const std::string& dataFolder) override;

    // Removes the progress bar from the terminal line.
    void ClearBar();

  private:
    std::ostream& out_;
    std::ostream& err_;
    TProgressBar bar_;
    std::string filePassword_;
    bool hasFilePassword_ = false;
    bool filePasswordGiven_ = false;
};
