// Handling the entries of one extraction run side by side. Worker threads
// take the entries one at a time, the largest first, and each handles its
// entry whole (decoding, writing, handing the file to the closer) while the
// caller's thread follows the entries in archive order: for the first one it
// has not finished with, it learns how many bytes are written so far and
// whether it has ended, and how many bytes all entries have written together
// (so that progress can follow the bytes written by every worker). Which
// entry fails, and in what order results are seen, depends only on each
// entry's own outcome, never on which worker ran faster.
//
// Entries whose names meet on disk (the same name, or one naming a folder on
// the other's way) must not run at once: each entry may name an earlier one
// that has to end before it starts, or wait for every earlier entry (a
// barrier, kEveryEarlierEntry).
//
// The workers run ahead of the caller only so far: the entries taken beyond
// the one the caller waits for hold at most kRunAheadBytes and number at most
// kRunAheadEntries; besides them, each worker may hold one entry larger than
// kRunAheadBytes, taken as early as it can be, since a large entry taken
// late finishes alone. After an entry has
// failed no later entry starts, and the later ones in hand are told to stop
// at their next chunk (WrittenBytes::add); so are all entries in hand once
// the caller stops. What a failed run leaves on disk beyond the failure is
// thus bounded, and the failure is known as soon as the entries before it
// have ended.
#pragma once

#include "common/result.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace install {

inline constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
// What a barrier waits for: it starts once every entry before it has ended.
inline constexpr std::size_t kEveryEarlierEntry = kNoEntry - 1;

// How far the workers may run ahead of the entry the caller waits for.
inline constexpr std::uint64_t kRunAheadBytes = std::uint64_t{64} << 20;
inline constexpr std::size_t kRunAheadEntries = 64;

// The caller, once its entry has ended, is woken when this many entries from
// it on have ended (or when no worker carries on).
inline constexpr std::size_t kCallerBatch = 16;

// How one entry ended.
struct EntryResult {
    enum class Kind {
        nothing,  // skipped, or a folder
        written,  // the file was written and handed to the closer
        kept,     // left as it was; its whole size counts as done
        failed,   // `error` is its copy failure
    };
    Kind kind = Kind::nothing;
    common::Error error;
    std::string logLine;  // kept: what the run's log says about it, if anything
};

class EntryWorkers;

// A worker's report of the bytes of its entry written so far.
class WrittenBytes {
public:
    // Counts `count` more bytes; false when the entry should stop now (an
    // earlier entry failed, or the caller stopped): what it does next will
    // never be shown.
    bool add(std::uint64_t count);

private:
    friend class EntryWorkers;
    WrittenBytes(EntryWorkers& workers, std::size_t entry) : workers_(workers), entry_(entry) {}
    EntryWorkers& workers_;
    std::size_t entry_;
};

class EntryWorkers {
public:
    // Handles entry `entry` on worker `worker` (0 .. threads-1; the caller's
    // thread counts as worker 0 when no thread runs). An exception it lets
    // out fails the entry with its text.
    using Handle = std::function<EntryResult(std::size_t entry, std::size_t worker, WrittenBytes& written)>;

    // `after[i]` is kNoEntry, an entry before i that must end before i
    // starts, or kEveryEarlierEntry: all entries before i must have ended; `sizes[i]` is entry i's size in bytes, which orders the taking
    // (largest first, ties in archive order) and counts against the run-ahead
    // (missing sizes count 0). `threads` workers start at once; with none,
    // each entry is handled on the caller's thread when it is waited for. If
    // any of them cannot be started, none runs: startFailure() says why, and
    // the entries are then handled on the caller's thread.
    EntryWorkers(std::vector<std::size_t> after, Handle handle, std::size_t threads,
                 std::vector<std::uint64_t> sizes = {});
    // Stops, then waits for the entries in hand.
    ~EntryWorkers();
    EntryWorkers(const EntryWorkers&) = delete;
    EntryWorkers& operator=(const EntryWorkers&) = delete;

    // What the caller has seen of an entry, and of all entries.
    struct Seen {
        std::uint64_t written = 0;
        const EntryResult* result = nullptr;  // set once the entry has ended
        std::uint64_t allWritten = 0;         // bytes written so far by all entries together
        std::size_t lastWriter = kNoEntry;    // the entry that wrote the latest of them
    };

    // Waits until entry `entry` has more than `known` bytes written, or all
    // entries together more than `knownAll`, or the entry has ended. Entries
    // are waited for in archive order.
    Seen waitFor(std::size_t entry, std::uint64_t known, std::uint64_t knownAll = UINT64_MAX);

    // No entry is taken any more; the entries in hand are told to stop at
    // their next chunk, and waited for.
    void stop();

    // Threads actually running.
    std::size_t threadCount() const { return threads_.size(); }

    // Why the worker threads could not be started, if they could not.
    const std::optional<common::Error>& startFailure() const { return startFailure_; }

private:
    friend class WrittenBytes;
    // Sixteen bytes an entry: a payload may hold hundreds of thousands. The
    // few results that carry a text (an error, a log line) are kept in
    // `texts_`; the others are their kind alone.
    struct State {
        std::uint64_t written = 0;
        bool ended = false;
        EntryResult::Kind kind = EntryResult::Kind::nothing;
    };

    // Ready entries as (priority, entry): largest first, then in archive
    // order. An entry's priority is the largest size among it and the
    // entries that wait for it, so that a folder entry does not hold a large
    // file behind the small ones.
    using Ready = std::pair<std::uint64_t, std::size_t>;
    struct LargerFirst {
        bool operator()(const Ready& a, const Ready& b) const {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        }
    };

    void work(std::size_t worker);
    std::size_t pick();
    std::size_t nextInLine() const;
    bool nothingLeftToTake();
    Ready ready(std::size_t entry) const { return {priorities_[entry], entry}; }
    void take(std::size_t entry);
    void run(std::size_t entry, std::size_t worker);
    bool added(std::size_t entry, std::uint64_t count);
    bool toStop(std::size_t entry) const;
    bool batchEndedAtWatched() const;
    void wakeCallerIfWatchedEnded();
    void moveCallerTo(std::size_t entry);
    bool readyBarriers();

    const std::vector<std::size_t> after_;
    const std::vector<std::uint64_t> sizes_;
    std::vector<std::uint64_t> priorities_;
    const Handle handle_;

    std::mutex mutex_;
    std::condition_variable forWorkers_;  // an entry ended, the caller moved on, or stopping
    std::condition_variable forCaller_;   // the waited-for entry moved on
    std::vector<State> states_;
    std::unordered_map<std::size_t, EntryResult> texts_;  // ended entries whose result carries a text
    std::vector<bool> taken_;
    std::size_t lowestUntaken_ = 0;
    std::set<Ready, LargerFirst> ready_;  // not taken; what they follow has ended
    std::vector<std::size_t> firstFollower_;    // entries waiting for an entry, as a list
    std::vector<std::size_t> nextFollower_;
    std::vector<std::size_t> barriers_;      // entries that wait for every earlier one, in order
    std::size_t nextBarrier_ = 0;            // the first of barriers_ not yet ready
    std::size_t endedBefore_ = 0;            // every entry before it has ended
    std::size_t earliestFailed_ = kNoEntry;  // no entry after it is taken
    std::size_t watched_ = 0;                // the entry the caller waits for
    std::uint64_t allWritten_ = 0;           // bytes written by all entries
    std::size_t lastWriter_ = kNoEntry;      // the entry that wrote last
    std::uint64_t knownAll_ = UINT64_MAX;    // the caller wakes once allWritten_ is above it
    std::uint64_t aheadBytes_ = 0;           // taken entries after watched_
    std::size_t aheadEntries_ = 0;
    std::size_t aheadLarge_ = 0;             // taken entries after watched_ larger than kRunAheadBytes
    std::size_t largeAheadLimit_ = 1;        // one per worker
    std::uint64_t callerKnows_ = 0;          // the bytes of watched_ the caller has seen
    bool waitingForRoom_ = false;            // a worker sleeps for want of run-ahead room
    bool stopping_ = false;
    bool allStarted_ = false;  // workers take nothing before every one has started

    std::optional<common::Error> startFailure_;
    std::vector<std::thread> threads_;
};

}  // namespace install
