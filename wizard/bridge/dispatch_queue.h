// The queue of work handed to the window's thread. Platform-free: the window
// supplies the wake-up (a message posted to its thread) and calls runPending
// when that message arrives. It knows nothing of windows or web views.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace wizard {

class DispatchQueue {
public:
    using Task = std::function<void()>;
    // Asks the loop to call runPending at its next turn, from any thread,
    // without waiting. Returns false when the request could not be posted.
    using Wake = std::function<bool()>;

    explicit DispatchQueue(Wake wake);
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // Hands `task` to the window's thread; callable from any thread, never
    // waits and never runs the task itself. True when the task is queued.
    // False, with the task dropped, when the queue is closed or the wake-up
    // could not be posted; a dropped task never runs.
    bool dispatch(Task task);

    // On the window's thread, when the wake-up arrives: takes every task
    // queued so far out at once and runs them in the order they were handed
    // over, with the lock released, so a task may dispatch again (that task
    // runs at the following wake-up). Does nothing once closed.
    void runPending();

    // The loop has ended: queued tasks are dropped unrun, later dispatches
    // are refused, and a task still running from runPending stops the batch
    // after it.
    void close();

private:
    std::mutex mutex_;
    std::vector<Task> tasks_;
    Wake wake_;
    bool wakePosted_ = false;  // a wake-up is on its way; it will take tasks_
    bool closed_ = false;
};

}  // namespace wizard
