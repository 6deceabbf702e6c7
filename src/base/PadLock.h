// The lock that serialises archive operations; it is taken only once the process has
// started a second thread, and it is re-entrant for the thread that holds it.
#pragma once

#include <cstdint>
#include <mutex>

class TAbPadLock {
  public:
    void SetEngaged(bool value);
    int32_t EngageCount() const { return engageCount_; }

  private:
    int32_t engageCount_ = 0;
    std::recursive_mutex section_;
};

// True once the program has started a second thread (the run-time's multi-thread flag).
bool IsMultiThread();
// Threads started by the program announce themselves here.
void NoteSecondThreadStarted();
