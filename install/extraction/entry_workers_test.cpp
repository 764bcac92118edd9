#include "install/extraction/entry_workers.h"

#include "install/extraction/test_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace install {
namespace {

using Kind = EntryResult::Kind;

// What the caller sees of every entry, entry by entry: the written counts it
// was told, in order, and how the entry ended.
struct Followed {
    std::vector<std::vector<std::uint64_t>> written;
    std::vector<Kind> ended;
};

Followed follow(EntryWorkers& workers, std::size_t count) {
    Followed followed;
    for (std::size_t entry = 0; entry < count; ++entry) {
        std::vector<std::uint64_t> counts;
        EntryWorkers::Seen seen;
        for (;;) {
            seen = workers.waitFor(entry, counts.empty() ? 0 : counts.back());
            counts.push_back(seen.written);
            if (seen.result != nullptr) break;
        }
        followed.written.push_back(counts);
        followed.ended.push_back(seen.result->kind);
        if (seen.result->kind == Kind::failed) break;
    }
    return followed;
}

// Later entries end first (each entry's work shrinks with its number), yet
// the caller follows them in archive order, each to its own end; with no
// thread at all the caller handles them itself, in order.
TEST(EntryWorkers, CallerFollowsTheEntriesInArchiveOrder) {
    for (std::size_t threads : {0u, 1u, 4u}) {
        SCOPED_TRACE(threads);
        constexpr std::size_t kEntries = 12;
        std::mutex mutex;
        std::vector<std::size_t> startOrder;
        std::set<std::thread::id> handledOn;
        EntryWorkers workers(
            std::vector<std::size_t>(kEntries, kNoEntry),
            [&](std::size_t entry, std::size_t worker, WrittenBytes& written) {
                {
                    std::lock_guard lock(mutex);
                    startOrder.push_back(entry);
                    handledOn.insert(std::this_thread::get_id());
                }
                EXPECT_LT(worker, std::max<std::size_t>(threads, 1));
                for (std::size_t step = 0; step < 3; ++step) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200 * (kEntries - entry)));
                    written.add(entry + 1);
                }
                return EntryResult{entry % 3 == 0 ? Kind::written : Kind::kept, {}, {}};
            },
            threads);
        EXPECT_EQ(workers.threadCount(), threads);
        const Followed followed = follow(workers, kEntries);
        ASSERT_EQ(followed.ended.size(), kEntries);
        for (std::size_t entry = 0; entry < kEntries; ++entry) {
            EXPECT_EQ(followed.written[entry].back(), 3 * (entry + 1)) << entry;
            EXPECT_EQ(followed.ended[entry], entry % 3 == 0 ? Kind::written : Kind::kept);
        }
        // Each entry handled once, whichever worker took it.
        std::lock_guard lock(mutex);
        std::sort(startOrder.begin(), startOrder.end());
        ASSERT_EQ(startOrder.size(), kEntries);
        for (std::size_t i = 0; i < startOrder.size(); ++i) EXPECT_EQ(startOrder[i], i);
        if (threads == 0) {
            EXPECT_EQ(handledOn, std::set<std::thread::id>{std::this_thread::get_id()});
        } else {
            EXPECT_EQ(handledOn.count(std::this_thread::get_id()), 0u);
        }
    }
}

// An entry that must follow another starts only once that one has ended,
// even when it is free to start and the other is held.
TEST(EntryWorkers, AnEntryWaitsForTheOneItMustFollow) {
    testing::Gate gate;
    std::atomic<bool> firstEnded = false;
    std::atomic<bool> thirdStartedTooEarly = false;
    EntryWorkers workers(
        {kNoEntry, kNoEntry, 0, kNoEntry},
        [&](std::size_t entry, std::size_t, WrittenBytes&) {
            if (entry == 0) {
                gate.pass();
                firstEnded = true;
            }
            if (entry == 2 && !firstEnded) thirdStartedTooEarly = true;
            return EntryResult{Kind::written, {}, {}};
        },
        4);
    gate.waitForArrivals(1);
    // Give entry 1 and, were it not held back, entry 2 time to run.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.open();
    const Followed followed = follow(workers, 4);
    EXPECT_EQ(followed.ended.size(), 4u);
    EXPECT_FALSE(thirdStartedTooEarly);
}

// A barrier starts only once every entry before it has ended, however
// small it is and however long the first one is held; the entries that
// wait for it start after it.
TEST(EntryWorkers, ABarrierWaitsForEveryEarlierEntry) {
    for (std::size_t threads : {0u, 4u}) {
        SCOPED_TRACE(threads);
        testing::Gate gate;
        std::mutex mutex;
        std::vector<std::size_t> ended;
        std::vector<std::string> tooEarly;
        EntryWorkers workers(
            {kNoEntry, kNoEntry, kEveryEarlierEntry, 2, kNoEntry, kEveryEarlierEntry},
            [&](std::size_t entry, std::size_t, WrittenBytes&) {
                if (entry == 0 && threads != 0) gate.pass();
                {
                    std::lock_guard lock(mutex);
                    const auto endedBefore = [&](std::size_t n) {
                        return std::count_if(ended.begin(), ended.end(), [&](std::size_t e) { return e < n; });
                    };
                    if ((entry == 2 || entry == 5) && endedBefore(entry) != static_cast<long>(entry)) {
                        tooEarly.push_back("barrier " + std::to_string(entry));
                    }
                    if (entry == 3 && std::find(ended.begin(), ended.end(), 2) == ended.end()) {
                        tooEarly.push_back("follower 3");
                    }
                }
                std::lock_guard lock(mutex);
                ended.push_back(entry);
                return EntryResult{Kind::written, {}, {}};
            },
            threads, {100, 1, 1, 1, 1, 1});
        if (threads != 0) {
            gate.waitForArrivals(1);
            // Give the small entries, were they not held back, time to run.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate.open();
        }
        const Followed followed = follow(workers, 6);
        EXPECT_EQ(followed.ended.size(), 6u);
        EXPECT_EQ(tooEarly, std::vector<std::string>{});
    }
}

// After a failure no later entry is started; the entries in hand end, and
// the caller learns the failure of the earliest failing entry it follows.
// Entries after the failing one are held until the caller has seen the
// failure, so only one of them can be in hand by then.
TEST(EntryWorkers, NoEntryStartsAfterAFailure) {
    std::atomic<std::size_t> highestStarted = 0;
    testing::Gate failureSeen;
    EntryWorkers workers(
        std::vector<std::size_t>(50, kNoEntry),
        [&](std::size_t entry, std::size_t, WrittenBytes& written) {
            std::size_t seen = highestStarted.load();
            while (entry > seen && !highestStarted.compare_exchange_weak(seen, entry)) {
            }
            written.add(7);
            if (entry == 5) return EntryResult{Kind::failed, common::Error{"damaged", 0}, {}};
            if (entry > 5) failureSeen.pass();
            return EntryResult{Kind::written, {}, {}};
        },
        2);
    const Followed followed = follow(workers, 50);
    failureSeen.open();
    workers.stop();
    ASSERT_EQ(followed.ended.size(), 6u);
    EXPECT_EQ(followed.ended.back(), Kind::failed);
    EXPECT_EQ(followed.written.back().back(), 7u);
    EXPECT_LE(highestStarted.load(), 6u);
}

// While the caller waits for an entry that takes long, it still learns of
// the bytes the other workers write: all of them together, and which entry
// wrote the latest, without waiting for its own entry to end.
TEST(EntryWorkers, CallerSeesTheBytesOfAllWorkersWhileItWaits) {
    testing::Gate firstMayEnd;
    testing::Gate secondWrote;
    EntryWorkers workers(
        {kNoEntry, kNoEntry},
        [&](std::size_t entry, std::size_t, WrittenBytes& written) {
            if (entry == 0) {
                firstMayEnd.pass();
                written.add(1);
            } else {
                for (int chunk = 0; chunk < 5; ++chunk) written.add(100);
                secondWrote.pass();
            }
            return EntryResult{Kind::written, {}, {}};
        },
        2);
    EntryWorkers::Seen seen = workers.waitFor(0, UINT64_MAX, 499);
    EXPECT_EQ(seen.result, nullptr) << "the first entry ended before the caller was told of the second's bytes";
    EXPECT_EQ(seen.allWritten, 500u);
    EXPECT_EQ(seen.lastWriter, 1u);
    EXPECT_EQ(seen.written, 0u);
    secondWrote.open();
    firstMayEnd.open();
    do {
        seen = workers.waitFor(0, UINT64_MAX, seen.allWritten);
    } while (seen.result == nullptr);
    EXPECT_EQ(seen.allWritten, 501u);
    EXPECT_EQ(seen.lastWriter, 0u);
}

}  // namespace
}  // namespace install
