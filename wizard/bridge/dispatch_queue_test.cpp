#include "wizard/bridge/dispatch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace wizard {
namespace {

// A stand-in for the window's message queue: wake-ups are counted as posted
// messages; the test plays the loop by calling runPending once per message.
struct FakeLoop {
    std::mutex mutex;
    std::condition_variable posted;
    int messages = 0;
    bool refusePosts = false;

    bool post() {
        std::lock_guard lock(mutex);
        if (refusePosts) return false;
        ++messages;
        posted.notify_all();
        return true;
    }
    // Delivers the messages posted so far; true when there was one.
    bool turn(DispatchQueue& queue) {
        {
            std::lock_guard lock(mutex);
            if (messages == 0) return false;
            --messages;
        }
        queue.runPending();
        return true;
    }
};

// Tasks handed over one after another run in that order at the next wake-up,
// never inside dispatch, and one wake-up carries them all.
TEST(DispatchQueue, RunsQueuedTasksInOrderAtTheNextWakeUp) {
    FakeLoop loop;
    DispatchQueue queue([&] { return loop.post(); });
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(queue.dispatch([&ran, i] { ran.push_back(i); }));
    }
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(loop.messages, 1);
    EXPECT_TRUE(loop.turn(queue));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(loop.turn(queue));
}

// A task that dispatches another: the new one waits for the following
// wake-up (a new message is posted for it), after the rest of the batch.
TEST(DispatchQueue, TaskDispatchedFromATaskRunsAtTheFollowingWakeUp) {
    FakeLoop loop;
    DispatchQueue queue([&] { return loop.post(); });
    std::vector<std::string> ran;
    queue.dispatch([&] {
        ran.push_back("first");
        EXPECT_TRUE(queue.dispatch([&] { ran.push_back("inner"); }));
    });
    queue.dispatch([&] { ran.push_back("second"); });
    ASSERT_TRUE(loop.turn(queue));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    ASSERT_TRUE(loop.turn(queue));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "inner"}));
}

// Several threads dispatch while the loop runs on this thread: every task
// runs once, on the loop's thread, each thread's tasks in their order.
TEST(DispatchQueue, TasksFromManyThreadsRunOnceOnTheLoopThreadInOrder) {
    constexpr int threads = 4;
    constexpr int perThread = 500;
    FakeLoop loop;
    DispatchQueue queue([&] { return loop.post(); });
    const std::thread::id loopThread = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(threads);  // touched only on the loop thread
    std::atomic<int> offThread{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                queue.dispatch([&, t, i] {
                    if (std::this_thread::get_id() != loopThread) ++offThread;
                    seen[t].push_back(i);
                });
            }
        });
    }
    int total = 0;
    while (total < threads * perThread) {
        {
            std::unique_lock lock(loop.mutex);
            loop.posted.wait(lock, [&] { return loop.messages > 0; });
        }
        loop.turn(queue);
        total = 0;
        for (const auto& list : seen) total += static_cast<int>(list.size());
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(offThread, 0);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(perThread));
        for (int i = 0; i < perThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

// After the loop has ended nothing runs: tasks still queued are dropped (and
// released), later dispatches are refused, a late wake-up does nothing.
TEST(DispatchQueue, NothingRunsAfterTheLoopHasEnded) {
    FakeLoop loop;
    DispatchQueue queue([&] { return loop.post(); });
    bool ran = false;
    queue.dispatch([&ran] { ran = true; });
    std::weak_ptr<int> watch;
    {
        auto held = std::make_shared<int>(1);
        watch = held;
        queue.dispatch([held] {});
    }
    queue.close();
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(queue.dispatch([&] { ran = true; }));
    while (loop.turn(queue)) {
    }
    EXPECT_FALSE(ran);
}

// The loop ends in the middle of a batch (a task closes the queue): the
// tasks behind it in that batch do not run.
TEST(DispatchQueue, ClosingFromATaskStopsTheRestOfTheBatch) {
    FakeLoop loop;
    DispatchQueue queue([&] { return loop.post(); });
    std::vector<int> ran;
    queue.dispatch([&] { ran.push_back(1); queue.close(); });
    queue.dispatch([&] { ran.push_back(2); });
    loop.turn(queue);
    EXPECT_EQ(ran, (std::vector<int>{1}));
}

// A wake-up that cannot be posted: the task is dropped at once rather than
// left waiting for a wake-up that never comes; the next dispatch tries again.
TEST(DispatchQueue, FailedWakeUpDropsTheTaskAndTheNextDispatchPostsAgain) {
    FakeLoop loop;
    DispatchQueue queue([&] { return loop.post(); });
    std::vector<int> ran;
    loop.refusePosts = true;
    std::weak_ptr<int> watch;
    {
        auto held = std::make_shared<int>(1);
        watch = held;
        EXPECT_FALSE(queue.dispatch([&ran, held] { ran.push_back(1); }));
    }
    EXPECT_TRUE(watch.expired());
    loop.refusePosts = false;
    EXPECT_TRUE(queue.dispatch([&] { ran.push_back(2); }));
    EXPECT_TRUE(loop.turn(queue));
    EXPECT_EQ(ran, (std::vector<int>{2}));
}

// A task that throws neither escapes runPending nor stops the tasks behind it.
TEST(DispatchQueue, ThrowingTaskDoesNotStopTheBatch) {
    FakeLoop loop;
    DispatchQueue queue([&] { return loop.post(); });
    bool after = false;
    queue.dispatch([] { throw std::runtime_error("task failed"); });
    queue.dispatch([&] { after = true; });
    EXPECT_NO_THROW(loop.turn(queue));
    EXPECT_TRUE(after);
}

}  // namespace
}  // namespace wizard
