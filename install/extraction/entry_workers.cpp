// The workers and the caller meet only in the entries' states, under one
// lock that is never held while an entry is handled.
#include "install/extraction/entry_workers.h"

#include "install/extraction/thread_start.h"

#include <algorithm>
#include <exception>
#include <string>

namespace install {

bool WrittenBytes::add(std::uint64_t count) { return workers_.added(entry_, count); }

EntryWorkers::EntryWorkers(std::vector<std::size_t> after, Handle handle, std::size_t threads,
                           std::vector<std::uint64_t> sizes)
    : after_(std::move(after)),
      sizes_(sizes.size() == after_.size() ? std::move(sizes) : std::vector<std::uint64_t>(after_.size(), 0)),
      handle_(std::move(handle)),
      states_(after_.size()),
      taken_(after_.size(), false),
      firstFollower_(after_.size(), kNoEntry),
      nextFollower_(after_.size(), kNoEntry) {
    priorities_ = sizes_;
    for (std::size_t entry = after_.size(); entry-- > 0;) {
        if (after_[entry] != kNoEntry) {
            priorities_[after_[entry]] = std::max(priorities_[after_[entry]], priorities_[entry]);
        }
    }
    for (std::size_t entry = after_.size(); entry-- > 0;) {
        if (after_[entry] == kNoEntry) {
            ready_.insert(ready(entry));
        } else {
            nextFollower_[entry] = firstFollower_[after_[entry]];
            firstFollower_[after_[entry]] = entry;
        }
    }
    common::Status started = startThreads(threads_, threads, [this](std::size_t worker) { work(worker); });
    {
        std::lock_guard lock(mutex_);
        if (started) {
            allStarted_ = true;
            largeAheadLimit_ = std::max<std::size_t>(1, threads_.size());
        } else {
            // None runs: the stage reports the failure before any entry is
            // handled, and the caller's thread is left to do what remains.
            stopping_ = true;
            startFailure_ = started.error();
        }
    }
    forWorkers_.notify_all();
    if (!started) {
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
}

EntryWorkers::~EntryWorkers() { stop(); }

void EntryWorkers::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    forWorkers_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

// True when entry `entry`, in hand, should stop: the caller has stopped, or
// an earlier entry failed. Called under the lock.
bool EntryWorkers::toStop(std::size_t entry) const {
    return stopping_ || (earliestFailed_ != kNoEntry && entry > earliestFailed_);
}

// The entry to take next, or kNoEntry when none may be taken now: the one
// the caller waits for, whatever its size, else the largest ready one that
// keeps the run-ahead within its bounds. Called under the lock.
std::size_t EntryWorkers::pick() {
    if (watched_ < taken_.size() && !taken_[watched_] && ready_.count(ready(watched_)) != 0) return watched_;
    for (;;) {
        if (ready_.empty()) return kNoEntry;
        auto found = ready_.end();
        if (ready_.begin()->first > kRunAheadBytes && aheadLarge_ < largeAheadLimit_) {
            // A large entry (or the folder a large one waits for) goes as
            // soon as a worker may hold one.
            found = ready_.begin();
        } else if (aheadEntries_ < kRunAheadEntries) {
            // With nothing ahead any one entry may go; else the largest that fits.
            found = aheadEntries_ == 0 && aheadLarge_ == 0
                        ? ready_.begin()
                        : ready_.lower_bound(Ready{kRunAheadBytes - std::min(aheadBytes_, kRunAheadBytes), 0});
        }
        if (found == ready_.end()) return kNoEntry;
        const std::size_t entry = found->second;
        if (earliestFailed_ == kNoEntry || entry < earliestFailed_) return entry;
        ready_.erase(found);  // never started: it comes after the failure
    }
}

// True when no entry is left that a worker must still take: all are taken,
// or all up to an earlier failure. Called under the lock.
bool EntryWorkers::nothingLeftToTake() {
    while (lowestUntaken_ < taken_.size() && taken_[lowestUntaken_]) ++lowestUntaken_;
    return lowestUntaken_ == taken_.size() || (earliestFailed_ != kNoEntry && lowestUntaken_ > earliestFailed_);
}

// Marks the entry taken and counts it against the run-ahead. Under the lock.
void EntryWorkers::take(std::size_t entry) {
    ready_.erase(ready(entry));
    taken_[entry] = true;
    if (entry > watched_) {
        if (sizes_[entry] > kRunAheadBytes) {
            ++aheadLarge_;
        } else {
            aheadBytes_ += sizes_[entry];
            ++aheadEntries_;
        }
    }
}

// Takes entries, the largest that may run first, until none is left, the run
// stops or every entry up to an earlier failure has been taken.
void EntryWorkers::work(std::size_t worker) {
    std::unique_lock lock(mutex_);
    forWorkers_.wait(lock, [this] { return allStarted_ || stopping_; });
    for (;;) {
        if (stopping_) return;
        const std::size_t entry = pick();
        if (entry == kNoEntry) {
            if (nothingLeftToTake()) return;
            forWorkers_.wait(lock);
            continue;
        }
        take(entry);
        lock.unlock();
        run(entry, worker);
        lock.lock();
    }
}

// Handles one entry and records how it ended. Called without the lock.
void EntryWorkers::run(std::size_t entry, std::size_t worker) {
    WrittenBytes written(*this, entry);
    EntryResult result;
    try {
        result = handle_(entry, worker, written);
    } catch (const std::exception& failure) {
        // Nothing may escape a worker thread; only allocation can throw here.
        result = EntryResult{EntryResult::Kind::failed, common::Error{std::string("memory: ") + failure.what(), 0}, {}};
    }
    {
        std::lock_guard lock(mutex_);
        State& state = states_[entry];
        state.result = std::move(result);
        state.ended = true;
        if (state.result.kind == EntryResult::Kind::failed &&
            (earliestFailed_ == kNoEntry || entry < earliestFailed_)) {
            earliestFailed_ = entry;
        }
        for (std::size_t follower = firstFollower_[entry]; follower != kNoEntry; follower = nextFollower_[follower]) {
            ready_.insert(ready(follower));
        }
    }
    forWorkers_.notify_all();
    forCaller_.notify_one();
}

bool EntryWorkers::added(std::size_t entry, std::uint64_t count) {
    bool wake = false;
    bool stop = false;
    {
        std::lock_guard lock(mutex_);
        states_[entry].written += count;
        allWritten_ += count;
        lastWriter_ = entry;
        wake = entry == watched_ || allWritten_ > knownAll_;
        stop = toStop(entry);
    }
    // Only the entry the caller waits for, or enough bytes of all, wake it.
    if (wake) forCaller_.notify_one();
    return !stop;
}

// The caller now waits for `entry`: the entries up to it no longer count as
// run ahead. Under the lock.
void EntryWorkers::moveCallerTo(std::size_t entry) {
    for (std::size_t passed = watched_ + 1; passed <= entry && passed < taken_.size(); ++passed) {
        if (!taken_[passed]) continue;
        if (sizes_[passed] > kRunAheadBytes) {
            --aheadLarge_;
        } else {
            aheadBytes_ -= sizes_[passed];
            --aheadEntries_;
        }
    }
    watched_ = entry;
}

EntryWorkers::Seen EntryWorkers::waitFor(std::size_t entry, std::uint64_t known, std::uint64_t knownAll) {
    std::unique_lock lock(mutex_);
    knownAll_ = knownAll;
    if (entry > watched_) {
        moveCallerTo(entry);
        lock.unlock();
        forWorkers_.notify_all();  // room to run ahead again
        lock.lock();
    }
    if (threads_.empty() && !taken_[entry]) {
        // No worker runs: the caller handles the entry itself, in order.
        take(entry);
        lock.unlock();
        run(entry, 0);
        lock.lock();
    }
    forCaller_.wait(lock, [&] {
        return states_[entry].ended || states_[entry].written > known || allWritten_ > knownAll;
    });
    const State& state = states_[entry];
    return Seen{state.written, state.ended ? &state.result : nullptr, allWritten_, lastWriter_};
}

}  // namespace install
