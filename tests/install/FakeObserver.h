// An installation's observer that records what the installation tells it.
#pragma once

#include "install/InstallObserver.h"

#include <functional>
#include <string>
#include <vector>

class TFakeObserver : public TInstallObserver {
  public:
    void LogLine(const std::string& line) override {
        // Stored before onLog runs, so a callback already finds its own line in log.
        log.push_back(line);
        events.push_back("log");
        if (onLog) onLog(line);
    }
    void SetProgress(int progress) override {
        gauge.push_back(progress);
        events.push_back("gauge");
    }

    // Gives -1 when no progress was reported.
    int LastGauge() const { return gauge.empty() ? -1 : gauge.back(); }

    std::vector<std::string> log;
    std::vector<int> gauge;
    // One entry per call, which keeps the order between log lines and gauge changes that the two
    // separate lists lose.
    std::vector<std::string> events;
    std::function<void(const std::string&)> onLog;
};
