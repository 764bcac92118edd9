// The window thread's work queue: one lock around the list, one wake-up on
// its way at most, tasks run outside the lock.
#include "wizard/bridge/dispatch_queue.h"

#include <utility>

namespace wizard {

DispatchQueue::DispatchQueue(Wake wake) : wake_(std::move(wake)) {}

bool DispatchQueue::dispatch(Task task) {
    std::vector<Task> dropped;  // destroyed after the lock is released
    std::lock_guard lock(mutex_);
    if (closed_) {
        return false;
    }
    tasks_.push_back(std::move(task));
    if (wakePosted_) {
        return true;  // the wake-up already on its way takes this task too
    }
    // Posting (PostMessageW) never waits for the window's thread, so it is
    // safe under the lock, and the lock keeps runPending from clearing the
    // flag between the post and its setting.
    if (!wake_()) {
        // No wake-up means nobody would ever take the task: drop it rather
        // than leave it queued. Without a wake-up on its way the list held
        // only this task.
        dropped.swap(tasks_);
        return false;
    }
    wakePosted_ = true;
    return true;
}

void DispatchQueue::runPending() {
    std::vector<Task> batch;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        batch.swap(tasks_);
        wakePosted_ = false;
    }
    for (Task& task : batch) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return;
            }
        }
        try {
            task();
        } catch (...) {
            // Tasks report their own failures; one that throws must neither
            // stop the tasks behind it nor escape into the window procedure.
        }
    }
}

void DispatchQueue::close() {
    std::vector<Task> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
}

}  // namespace wizard
