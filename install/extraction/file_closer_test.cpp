#include "install/extraction/file_closer.h"

#include "install/extraction/test_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace install {
namespace {

// Counts what happens to the files a test hands over.
struct Ledger {
    std::atomic<int> alive{0};
    std::atomic<int> mostAlive{0};
    std::atomic<int> closed{0};
    std::mutex mutex;
    std::multiset<std::size_t> closedEntries;
};

// A written file whose close succeeds, or fails with `failure` when set.
class FakeFile final : public os::OutputFile {
public:
    FakeFile(Ledger& ledger, std::size_t entry, std::optional<std::string> failure = std::nullopt)
        : ledger_(ledger), entry_(entry), failure_(std::move(failure)) {
        const int now = ++ledger_.alive;
        int most = ledger_.mostAlive.load();
        while (now > most && !ledger_.mostAlive.compare_exchange_weak(most, now)) {
        }
    }
    ~FakeFile() override { --ledger_.alive; }

    common::Status write(std::span<const std::byte>) override { return {}; }
    common::Status close() override {
        ++ledger_.closed;
        {
            std::lock_guard lock(ledger_.mutex);
            ledger_.closedEntries.insert(entry_);
        }
        if (failure_) return common::Error{*failure_, 5};
        return {};
    }

private:
    Ledger& ledger_;
    std::size_t entry_;
    std::optional<std::string> failure_;
};

class FileCloserTest : public ::testing::Test {
protected:
    void TearDown() override {
        setCloseFileForTesting(nullptr);
        setCloseWaitObserverForTesting(nullptr);
    }

    // Every close waits at the gate first, then closes the file.
    void closeAtTheGate() {
        setCloseFileForTesting([this](os::OutputFile& file, std::size_t) {
            gate.pass();
            return file.close();
        });
    }

    Ledger ledger;
    testing::Gate gate;
};

// Files handed over in any order are each closed once, on threads or on the
// caller's, and finish() reports the lowest-numbered failing entry with its
// own error even when a later entry failed first.
TEST_F(FileCloserTest, ClosesEveryFileAndKeepsTheLowestFailure) {
    for (const std::size_t threads : {std::size_t{0}, std::size_t{1}, kCloserThreads}) {
        SCOPED_TRACE(threads);
        Ledger counts;
        {
            FileCloser closer(threads, 4);
            for (std::size_t entry = 60; entry-- > 0;) {
                std::optional<std::string> failure;
                if (entry == 40) failure = "close C:\\t\\forty.dll: Access is denied.";
                if (entry == 12) failure = "close C:\\t\\twelve.dll: The device is not ready.";
                closer.close(std::make_unique<FakeFile>(counts, entry, failure), entry);
            }
            const std::optional<CloseFailure> failure = closer.finish();
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->entry, 12u);
            EXPECT_EQ(failure->error.text, "close C:\\t\\twelve.dll: The device is not ready.");
            EXPECT_EQ(failure->error.code, 5u);
            EXPECT_EQ(counts.closed, 60);
            EXPECT_EQ(counts.alive, 0);
        }
        std::set<std::size_t> distinct(counts.closedEntries.begin(), counts.closedEntries.end());
        EXPECT_EQ(distinct.size(), 60u);
    }
}

// With every closer thread held, the caller can hand over only as many files
// as the threads and the queue hold; it then waits for room, and goes on once
// closes end. No more files are open at once than that bound and the one
// being handed over.
TEST_F(FileCloserTest, QueueIsBounded) {
    constexpr std::size_t kThreads = 3;
    constexpr std::size_t kQueued = 5;
    constexpr int kFiles = 40;
    closeAtTheGate();
    std::mutex mutex;
    std::condition_variable changed;
    int handed = 0;
    bool producerDone = false;
    std::optional<int> handedWhenWaiting;
    std::optional<int> aliveWhenWaiting;
    setCloseWaitObserverForTesting([&](CloseWait wait) {
        if (wait != CloseWait::room) return;
        std::lock_guard lock(mutex);
        if (!handedWhenWaiting) {
            handedWhenWaiting = handed;
            aliveWhenWaiting = ledger.alive.load();
        }
        changed.notify_all();
    });

    // A thread woken per file, so that every thread holds one before the queue fills.
    FileCloser closer(kThreads, kQueued, 1);
    std::thread producer([&] {
        for (int entry = 0; entry < kFiles; ++entry) {
            // Every thread holds a file before the queue fills.
            if (entry == static_cast<int>(kThreads)) gate.waitForArrivals(kThreads);
            closer.close(std::make_unique<FakeFile>(ledger, entry), entry);
            std::lock_guard lock(mutex);
            ++handed;
        }
        std::lock_guard lock(mutex);
        producerDone = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return handedWhenWaiting.has_value() || producerDone; });
    }
    gate.open();
    producer.join();
    EXPECT_FALSE(closer.finish().has_value());

    ASSERT_TRUE(handedWhenWaiting.has_value()) << "all " << kFiles << " files were taken while no close could end";
    EXPECT_EQ(*handedWhenWaiting, static_cast<int>(kThreads + kQueued));
    EXPECT_EQ(*aliveWhenWaiting, static_cast<int>(kThreads + kQueued + 1));
    EXPECT_LE(ledger.mostAlive, static_cast<int>(kThreads + kQueued + 1));
    EXPECT_EQ(ledger.closed, kFiles);
    EXPECT_EQ(ledger.alive, 0);
}

// finish() returns only after every pending close has ended, the last one's
// failure included; firstFailure() looks without waiting.
TEST_F(FileCloserTest, FinishWaitsForEveryPendingClose) {
    closeAtTheGate();
    setCloseWaitObserverForTesting([this](CloseWait wait) {
        if (wait == CloseWait::pendingCloses) gate.open();
    });
    FileCloser closer(kCloserThreads, kClosesQueued);
    for (std::size_t entry = 0; entry < 10; ++entry) {
        std::optional<std::string> failure;
        if (entry == 9) failure = "close last.txt: Input/output error";
        closer.close(std::make_unique<FakeFile>(ledger, entry, failure), entry);
    }
    EXPECT_FALSE(closer.firstFailure().has_value());
    EXPECT_EQ(ledger.closed, 0);

    const std::optional<CloseFailure> failure = closer.finish();
    EXPECT_EQ(ledger.closed, 10);
    EXPECT_EQ(ledger.alive, 0);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->entry, 9u);
    EXPECT_EQ(failure->error.text, "close last.txt: Input/output error");
    EXPECT_EQ(closer.firstFailure()->entry, 9u);
}

}  // namespace
}  // namespace install
