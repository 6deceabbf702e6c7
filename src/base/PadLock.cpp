/*
 * Takes a recursive lock only once a second thread has been noted; a release acts only while the
 * engage count is above zero.
 */
#include "base/PadLock.h"

#include <atomic>

namespace {
std::atomic<bool> multiThread{false};
}

bool IsMultiThread() {
    return multiThread.load(std::memory_order_acquire);
}
void NoteSecondThreadStarted() {
    multiThread.store(true, std::memory_order_release);
}

void TAbPadLock::SetEngaged(bool value) {
    if (value) {
        if (!IsMultiThread()) return;
        section_.lock();
        ++engageCount_;
    } else if (engageCount_ > 0) {
        --engageCount_;
        section_.unlock();
    }
}
