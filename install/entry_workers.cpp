// The workers and the caller meet only in the entries' states, under one
// lock that is never held while an entry is handled.
#include "install/entry_workers.h"

#include <exception>
#include <string>
#include <system_error>

namespace install {

void WrittenBytes::add(std::uint64_t count) { workers_.added(entry_, count); }

EntryWorkers::EntryWorkers(std::vector<std::size_t> after, Handle handle, std::size_t threads)
    : after_(std::move(after)), handle_(std::move(handle)), states_(after_.size()) {
    for (std::size_t worker = 0; worker < threads; ++worker) {
        try {
            threads_.emplace_back([this, worker] { work(worker); });
        } catch (const std::system_error&) {
            // Fewer workers; with none, waitFor() handles each entry itself.
            break;
        }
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

// Takes the next entry in archive order, once the entry it must follow has
// ended, until none is left, the run stops or an earlier entry failed.
void EntryWorkers::work(std::size_t worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_ || next_ >= states_.size() || (earliestFailed_ != kNoEntry && next_ > earliestFailed_)) return;
        const std::size_t entry = next_;
        if (after_[entry] != kNoEntry && !states_[after_[entry]].ended) {
            forWorkers_.wait(lock);
            continue;
        }
        ++next_;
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
    }
    forWorkers_.notify_all();
    forCaller_.notify_one();
}

void EntryWorkers::added(std::size_t entry, std::uint64_t count) {
    bool watched = false;
    {
        std::lock_guard lock(mutex_);
        states_[entry].written += count;
        watched = entry == watched_;
    }
    // Only the entry the caller waits for wakes it.
    if (watched) forCaller_.notify_one();
}

EntryWorkers::Seen EntryWorkers::waitFor(std::size_t entry, std::uint64_t known) {
    std::unique_lock lock(mutex_);
    if (threads_.empty() && next_ == entry) {
        // No worker runs: the caller handles the entry itself, in order.
        ++next_;
        lock.unlock();
        run(entry, 0);
        lock.lock();
    }
    watched_ = entry;
    forCaller_.wait(lock, [&] { return states_[entry].ended || states_[entry].written > known; });
    const State& state = states_[entry];
    return Seen{state.written, state.ended ? &state.result : nullptr};
}

}  // namespace install
