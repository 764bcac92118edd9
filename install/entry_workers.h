// Handling the entries of one extraction run side by side. Worker threads
// take the entries in archive order, one at a time, and each handles its
// entry whole (decoding, writing, handing the file to the closer) while the
// caller's thread follows the entries in archive order: for the first one it
// has not finished with, it learns how many bytes are written so far and
// whether it has ended, and publishes from that alone. What the caller
// publishes therefore depends only on each entry's own outcome, never on
// which worker ran faster.
//
// Entries whose names meet on disk (the same name, or one naming a folder on
// the other's way) must not run at once: each entry may name an earlier one
// that has to end before it starts.
#pragma once

#include "common/result.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace install {

inline constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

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
    void add(std::uint64_t count);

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

    // `after[i]` is kNoEntry or an entry before i that must end before i
    // starts. `threads` workers start at once (fewer when the system refuses
    // some; with none, each entry is handled on the caller's thread when it
    // is waited for).
    EntryWorkers(std::vector<std::size_t> after, Handle handle, std::size_t threads);
    // Stops, then waits for the entries in hand.
    ~EntryWorkers();
    EntryWorkers(const EntryWorkers&) = delete;
    EntryWorkers& operator=(const EntryWorkers&) = delete;

    // What the caller has seen of an entry.
    struct Seen {
        std::uint64_t written = 0;
        const EntryResult* result = nullptr;  // set once the entry has ended
    };

    // Waits until entry `entry` has more than `known` bytes written, or has
    // ended. Entries are waited for in archive order.
    Seen waitFor(std::size_t entry, std::uint64_t known);

    // No entry is taken any more; waits for the entries in hand to end.
    void stop();

    // Threads actually running.
    std::size_t threadCount() const { return threads_.size(); }

private:
    friend class WrittenBytes;
    struct State {
        std::uint64_t written = 0;
        bool ended = false;
        EntryResult result;
    };

    void work(std::size_t worker);
    void run(std::size_t entry, std::size_t worker);
    void added(std::size_t entry, std::uint64_t count);

    const std::vector<std::size_t> after_;
    const Handle handle_;

    std::mutex mutex_;
    std::condition_variable forWorkers_;  // an entry ended, or stopping
    std::condition_variable forCaller_;   // the waited-for entry moved on
    std::vector<State> states_;
    std::size_t next_ = 0;                   // the next entry no one has taken
    std::size_t earliestFailed_ = kNoEntry;  // no entry after it is taken
    std::size_t watched_ = kNoEntry;         // the entry the caller waits for
    bool stopping_ = false;

    std::vector<std::thread> threads_;
};

}  // namespace install
