// startThreads: reserve first, then start one thread after the other,
// catching everything a start can throw.
#include "install/extraction/thread_start.h"

#include <exception>
#include <mutex>
#include <string>

namespace install {

namespace {

std::mutex& seamMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(std::size_t)>& startHookForTesting() {
    static std::function<void(std::size_t)> hook;
    return hook;
}

}  // namespace

common::Status startThreads(std::vector<std::thread>& threads, std::size_t count,
                            const std::function<void(std::size_t index)>& body) {
    std::function<void(std::size_t)> hook;
    {
        std::lock_guard lock(seamMutex());
        hook = startHookForTesting();
    }
    std::size_t started = 0;
    try {
        threads.reserve(threads.size() + count);
        for (; started < count; ++started) {
            if (hook) hook(started);
            threads.emplace_back([body, started] { body(started); });
        }
    } catch (const std::exception& failure) {
        // std::system_error when the system refuses a thread, std::bad_alloc
        // when the thread's state or the vector cannot be allocated.
        return common::Error{std::string("start thread: ") + failure.what(), 0};
    }
    return {};
}

void setThreadStartForTesting(std::function<void(std::size_t started)> hook) {
    std::lock_guard lock(seamMutex());
    startHookForTesting() = std::move(hook);
}

}  // namespace install
