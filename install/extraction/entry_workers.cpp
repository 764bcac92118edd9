// The workers and the caller meet only in the entries' states, under one
// lock that is never held while an entry is handled.
#include "install/extraction/entry_workers.h"

#include "install/extraction/thread_start.h"

#include <algorithm>
#include <exception>
#include <string>

namespace install {

namespace {

// The result of an entry that ended with its kind alone.
const EntryResult& plainResult(EntryResult::Kind kind) {
    static const EntryResult results[] = {{EntryResult::Kind::nothing, {}, {}},
                                          {EntryResult::Kind::written, {}, {}},
                                          {EntryResult::Kind::kept, {}, {}},
                                          {EntryResult::Kind::failed, {}, {}}};
    return results[static_cast<int>(kind)];
}

}  // namespace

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
        if (after_[entry] != kNoEntry && after_[entry] != kEveryEarlierEntry) {
            priorities_[after_[entry]] = std::max(priorities_[after_[entry]], priorities_[entry]);
        }
    }
    for (std::size_t entry = after_.size(); entry-- > 0;) {
        if (after_[entry] == kNoEntry) {
            ready_.insert(ready(entry));
        } else if (after_[entry] != kEveryEarlierEntry) {
            nextFollower_[entry] = firstFollower_[after_[entry]];
            firstFollower_[after_[entry]] = entry;
        }
    }
    for (std::size_t entry = 0; entry < after_.size(); ++entry) {
        if (after_[entry] == kEveryEarlierEntry) barriers_.push_back(entry);
    }
    readyBarriers();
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
        if (found == ready_.end()) return nextInLine();
        const std::size_t entry = found->second;
        if (earliestFailed_ == kNoEntry || entry < earliestFailed_) return entry;
        ready_.erase(found);  // never started: it comes after the failure
    }
}

// The entry the caller will wait for next, when every entry from the watched
// one up to it has ended without failing: the caller would hand it out,
// whatever its size, as soon as it had moved on to it, so a worker takes it
// now rather than after a wake-up of the caller and one of its own. Without
// it, once the large entries taken first fill the run-ahead, every small
// entry would cost those two wake-ups. Called under the lock.
std::size_t EntryWorkers::nextInLine() const {
    if (aheadEntries_ >= kRunAheadEntries) return kNoEntry;
    std::size_t entry = watched_;
    while (entry < taken_.size() && taken_[entry]) {
        if (!states_[entry].ended || states_[entry].kind == EntryResult::Kind::failed) return kNoEntry;
        ++entry;
    }
    if (entry == taken_.size() || ready_.count(ready(entry)) == 0) return kNoEntry;
    if (earliestFailed_ != kNoEntry && entry > earliestFailed_) return kNoEntry;
    return entry;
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
            wakeCallerIfWatchedEnded();
            if (nothingLeftToTake()) return;
            // Something is ready but the run-ahead is full: room is what it waits for.
            if (!ready_.empty()) waitingForRoom_ = true;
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
    // Each wake-up is a system call on the woken side and, under Wine, a
    // round trip to its server: only those whose wait this end may finish
    // are woken.
    bool wakeWorkers = false;
    bool wakeCaller = false;
    {
        std::lock_guard lock(mutex_);
        State& state = states_[entry];
        state.kind = result.kind;
        state.ended = true;
        if (!result.error.text.empty() || !result.logLine.empty() || result.kind == EntryResult::Kind::failed) {
            texts_.emplace(entry, std::move(result));
        }
        if (state.kind == EntryResult::Kind::failed &&
            (earliestFailed_ == kNoEntry || entry < earliestFailed_)) {
            earliestFailed_ = entry;
            wakeWorkers = true;  // what is left to take may have changed
        }
        for (std::size_t follower = firstFollower_[entry]; follower != kNoEntry; follower = nextFollower_[follower]) {
            ready_.insert(ready(follower));
            wakeWorkers = true;
        }
        if (readyBarriers()) wakeWorkers = true;
        // The caller waits for the entry it watches. Once that has ended it
        // is woken when the kCallerBatch entries from it on have all ended,
        // so that it takes several per wake-up rather than one; a worker
        // that finds nothing more to take wakes it too (work()). A failure
        // wakes it at once.
        wakeCaller = state.kind == EntryResult::Kind::failed ||
                     (watched_ < states_.size() && states_[watched_].ended && batchEndedAtWatched());
    }
    if (wakeWorkers) forWorkers_.notify_all();
    if (wakeCaller) forCaller_.notify_one();
}

// True when the kCallerBatch entries from the watched one on have all
// ended. Under the lock.
bool EntryWorkers::batchEndedAtWatched() const {
    const std::size_t end = std::min(states_.size(), watched_ + kCallerBatch);
    for (std::size_t entry = watched_; entry < end; ++entry) {
        if (!states_[entry].ended) return false;
    }
    return true;
}

// Before a worker sleeps or leaves: the caller, if the entry it watches has
// ended, is not left waiting for a batch this worker will not carry on.
// Under the lock.
void EntryWorkers::wakeCallerIfWatchedEnded() {
    if (watched_ < states_.size() && states_[watched_].ended) forCaller_.notify_one();
}

// Makes the next barrier ready once every entry before it has ended; true
// when it did. Under the lock (or before the workers start).
bool EntryWorkers::readyBarriers() {
    while (endedBefore_ < states_.size() && states_[endedBefore_].ended) ++endedBefore_;
    if (nextBarrier_ < barriers_.size() && barriers_[nextBarrier_] <= endedBefore_) {
        ready_.insert(ready(barriers_[nextBarrier_++]));
        return true;
    }
    return false;
}

bool EntryWorkers::added(std::size_t entry, std::uint64_t count) {
    bool wake = false;
    bool stop = false;
    {
        std::lock_guard lock(mutex_);
        states_[entry].written += count;
        allWritten_ += count;
        lastWriter_ = entry;
        // Only bytes beyond what the caller waits to see are worth a wake-up.
        wake = (entry == watched_ && states_[entry].written > callerKnows_) || allWritten_ > knownAll_;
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
        const std::size_t largeBefore = aheadLarge_;
        moveCallerTo(entry);
        // A worker that waits for room is woken once half of it is free
        // again, not each time one entry leaves the run-ahead (a wake-up
        // per entry, a system call each); at once when the caller now waits
        // for an entry nobody has taken, or a large entry's place is free.
        const bool room = waitingForRoom_ && (aheadLarge_ < largeBefore || (aheadEntries_ * 2 <= kRunAheadEntries &&
                                                                             aheadBytes_ * 2 <= kRunAheadBytes));
        const bool untaken = !taken_[entry] && !threads_.empty();
        if (room) {
            waitingForRoom_ = false;
            lock.unlock();
            forWorkers_.notify_all();
            lock.lock();
        } else if (untaken) {
            // One worker is enough to take it.
            lock.unlock();
            forWorkers_.notify_one();
            lock.lock();
        }
    }
    if (threads_.empty() && !taken_[entry]) {
        // No worker runs: the caller handles the entry itself, in order.
        take(entry);
        lock.unlock();
        run(entry, 0);
        lock.lock();
    }
    callerKnows_ = known;
    forCaller_.wait(lock, [&] {
        return states_[entry].ended || states_[entry].written > known || allWritten_ > knownAll;
    });
    const State& state = states_[entry];
    if (!state.ended) return Seen{state.written, nullptr, allWritten_, lastWriter_};
    // The map's elements stay where they are as it grows.
    const auto text = texts_.find(entry);
    return Seen{state.written, text != texts_.end() ? &text->second : &plainResult(state.kind), allWritten_,
                lastWriter_};
}

}  // namespace install
