// The installation flow's window on the command line: log lines on standard output, the
// gauge as a progress bar on standard error when that is a terminal, the chosen archive
// given in advance.
#pragma once

#include "app/InstallView.h"
#include "app/ProgressBar.h"

#include <iosfwd>

class TConsoleView : public TInstallView {
  public:
    TConsoleView(std::string archive, std::ostream& out, std::ostream& err, bool showBar);
    ~TConsoleView() override;

    std::string PathText() const override { return pathText_; }
    void SetPathText(const std::string& text) override { pathText_ = text; }
    void LogLine(const std::string& line) override;
    void SetProgress(int progress) override;
    void ShowBusyCursor() override {}
    void RestoreCursor() override {}
    void SetDialogInitialFolder(const std::string&) override {}
    bool RunFileDialog(std::string& chosenName) override;
    // Linux wording: the real folder named, "created" only when it was.
    void FolderReady(TMapFolder folder, const std::string& hostPath, bool created) override;
    // The command names the failure on standard error.
    void ShowFailure(const std::string&) override {}
    // The password file's first line, once; else a no-echo question on the terminal.
    bool CanAskPassword() const override;
    bool AskPassword(const std::string& pack, std::string& password) override;
    void UsePassword(const std::string& password) {
        filePassword_ = password;
        hasFilePassword_ = true;
    }

    // Removes the progress bar from the terminal line.
    void ClearBar();

  private:
    std::string archive_;
    std::ostream& out_;
    std::ostream& err_;
    TProgressBar bar_;
    std::string pathText_;
    std::string filePassword_;
    bool hasFilePassword_ = false;
    bool filePasswordGiven_ = false;
};
