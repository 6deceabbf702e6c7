// The one progress bar of the command line: "[#####.....] 50% label" on one line of a
// terminal, redrawn in place and wiped before any other line is written.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

// An entry decoded ahead on another thread reports its progress only once it is done, so
// while a bar is drawn, entries of this size or more are decoded in their turn and the
// bar moves with them.
constexpr uint64_t kLiveProgressBytes = uint64_t(16) << 20;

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
    // Whether it is drawn at all (its stream is a terminal).
    bool Enabled() const { return enabled_; }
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
