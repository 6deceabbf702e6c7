// A window for the form's flow that records what the flow does to it.
#pragma once

#include "window/InstallForm.h"

#include <functional>
#include <string>
#include <vector>

// The events list keeps the order of log, gauge and cursor calls among each other, which the
// separate value lists can't show.
class TFakeView : public TInstallFormView {
  public:
    std::string PathText() const override { return pathText; }
    void SetPathText(const std::string& text) override { pathText = text; }
    void LogLine(const std::string& line) override {
        log.push_back(line);
        events.push_back("log");
        // The hook runs inside the flow's own call, after the line is recorded, so a test can
        // change the disk at an exact point of a run.
        if (onLog) onLog(line);
    }
    void SetProgress(int progress) override {
        gauge.push_back(progress);
        events.push_back("gauge");
    }
    void ShowBusyCursor() override {
        busy = true;
        events.push_back("busy");
    }
    void RestoreCursor() override {
        busy = false;
        events.push_back("restore");
    }
    void SetDialogInitialFolder(const std::string& folder) override { initialFolder = folder; }
    bool RunFileDialog(std::string& chosenName) override {
        ++dialogRuns;
        // A cancelled run still counts in dialogRuns and leaves the caller's name untouched.
        if (cancelDialog) return false;
        chosenName = chosen;
        return true;
    }

    // Gives -1 for a gauge never set, so a test can tell that from one set to 0.
    int LastGauge() const { return gauge.empty() ? -1 : gauge.back(); }

    std::string pathText;
    std::vector<std::string> log;
    std::vector<int> gauge;
    std::vector<std::string> events;
    bool busy = false;
    std::string initialFolder;
    std::string chosen;
    bool cancelDialog = false;
    int dialogRuns = 0;
    std::function<void(const std::string&)> onLog;
};
