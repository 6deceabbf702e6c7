// The one progress bar of the command line: "[#####.....] 50% label" on one line of a
// terminal, redrawn in place and wiped before any other line is written.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

class TProgressBar {
  public:
    // On standard error when it is a terminal, once the work has taken delay: short work
    // goes without a bar.
    explicit TProgressBar(std::chrono::milliseconds delay = std::chrono::milliseconds(700));
    // On out when enabled (tests, or a caller that knows its terminal).
    TProgressBar(std::ostream& out, bool enabled,
                 std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    ~TProgressBar();
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;

    void Show(int percent, const std::string& label = "");
    // Wipes the bar from its line; the next Show draws it again.
    void Clear();

  private:
    std::ostream& out_;
    bool enabled_;
    std::chrono::steady_clock::time_point showFrom_;
    bool shown_ = false;
    int lastPercent_ = -1;
    std::string lastLabel_;
};
