// The closer threads and their bounded queue. The caller queues files and
// reads back failures; the threads take files from the queue and close them.
// Everything shared sits under one lock, never held while a file is closed.
#include "install/extraction/file_closer.h"

#include "install/extraction/thread_start.h"

#include <algorithm>
#include <exception>
#include <string>

namespace install {

namespace {

using CloseFile = std::function<common::Status(os::OutputFile&, std::size_t)>;
using WaitObserver = std::function<void(CloseWait)>;

std::mutex& seamMutex() {
    static std::mutex mutex;
    return mutex;
}

CloseFile& closeFileForTesting() {
    static CloseFile close;
    return close;
}

WaitObserver& waitObserverForTesting() {
    static WaitObserver observer;
    return observer;
}

template <class T>
T copyUnderSeamLock(const T& value) {
    std::lock_guard lock(seamMutex());
    return value;
}

}  // namespace

FileCloser::FileCloser(std::size_t threads, std::size_t queued, std::size_t batch)
    : threadCount_(threads),
      queued_(queued == 0 ? 1 : queued),
      batch_(std::clamp<std::size_t>(batch, 1, queued == 0 ? 1 : queued)),
      closeFile_(copyUnderSeamLock(closeFileForTesting())),
      waitObserver_(copyUnderSeamLock(waitObserverForTesting())) {}

// Started with the first file, so that a run that writes nothing (a damaged
// archive) starts no thread. When one cannot be started none runs: the
// files are closed on the callers' threads, and the failure to start is that
// of the first file's entry, which ends the stage.
void FileCloser::startClosers(std::size_t entry) {
    common::Status started = startThreads(threads_, threadCount_, [this](std::size_t) { closeQueued(); });
    if (started) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    record(entry, started.error());
}

FileCloser::~FileCloser() {
    (void)finish();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void FileCloser::close(std::unique_ptr<os::OutputFile> file, std::size_t entry) {
    Pending pending{std::move(file), entry};
    std::call_once(started_, [&] { startClosers(pending.entry); });
    if (threads_.empty()) {
        closeOne(pending);
        return;
    }
    std::unique_lock lock(mutex_);
    if (queue_.size() >= queued_) {
        // Full: every thread is to close what waits, not only the woken ones.
        work_.notify_all();
        if (waitObserver_) {
            lock.unlock();
            waitObserver_(CloseWait::room);
            lock.lock();
        }
    }
    changed_.wait(lock, [this] { return queue_.size() < queued_; });
    queue_.push_back(std::move(pending));
    const bool batchQueued = queue_.size() % batch_ == 0;
    lock.unlock();
    if (batchQueued) work_.notify_one();
}

std::optional<CloseFailure> FileCloser::firstFailure() {
    std::lock_guard lock(mutex_);
    return failure_;
}

std::optional<CloseFailure> FileCloser::finish() {
    std::unique_lock lock(mutex_);
    const auto allClosed = [this] { return queue_.empty() && closing_ == 0; };
    // The last files, fewer than a batch, wait for no more to come.
    if (!queue_.empty()) work_.notify_all();
    if (!allClosed() && waitObserver_) {
        lock.unlock();
        waitObserver_(CloseWait::pendingCloses);
        lock.lock();
    }
    changed_.wait(lock, allClosed);
    return failure_;
}

// The body of each closer thread.
void FileCloser::closeQueued() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Pending pending = std::move(queue_.front());
        queue_.pop_front();
        ++closing_;
        lock.unlock();
        // Room in the queue: a caller waiting for it goes on while this closes.
        changed_.notify_all();
        closeOne(pending);
        lock.lock();
        --closing_;
        changed_.notify_all();
    }
}

// Closes one file and records a failure. Runs on a closer thread (or the
// caller's, without threads), so nothing may escape it.
void FileCloser::closeOne(Pending& pending) {
    common::Status closed;
    try {
        closed = closeFile_ ? closeFile_(*pending.file, pending.entry) : pending.file->close();
    } catch (const std::exception& failure) {
        closed = common::Error{std::string("close: ") + failure.what(), 0};
    }
    // The file object goes now, on this thread: with the seam in use it may
    // still hold the handle, and dropping it closes that too.
    pending.file.reset();
    if (!closed) record(pending.entry, closed.error());
}

void FileCloser::record(std::size_t entry, common::Error error) {
    std::lock_guard lock(mutex_);
    if (!failure_ || entry < failure_->entry) failure_ = CloseFailure{entry, std::move(error)};
}

void setCloseFileForTesting(std::function<common::Status(os::OutputFile& file, std::size_t entry)> close) {
    std::lock_guard lock(seamMutex());
    closeFileForTesting() = std::move(close);
}

void setCloseWaitObserverForTesting(std::function<void(CloseWait)> observer) {
    std::lock_guard lock(seamMutex());
    waitObserverForTesting() = std::move(observer);
}

}  // namespace install
