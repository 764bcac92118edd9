// Closing written files off the writing thread. On Windows, on-access
// scanners inspect a new file when its handle is closed, so a close can take
// long; a few closer threads pay those waits side by side while the writing
// goes on. It owns the handed-over files until they are closed and keeps the
// failure of the earliest entry; it publishes nothing itself.
#pragma once

#include "common/result.h"
#include "os/files/files.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace install {

// Closer threads: a scanner's wait costs no processor time, so more threads
// than cores pay more waits at once.
inline constexpr std::size_t kCloserThreads = 8;

// Files that may wait for a closer thread: what stays open at once is bounded
// by kCloserThreads + kClosesQueued handles.
inline constexpr std::size_t kClosesQueued = 32;

// Files a closer thread is woken for: the writers wake one each time the
// queue holds another whole batch, so a thread that closes faster than files
// come (no scanner) is woken once per batch rather than once per file. The
// last files of a run, fewer than a batch, are taken when the caller waits
// for its closes, or by a thread that is still closing.
inline constexpr std::size_t kCloseBatch = 8;

// A close that failed: `entry` is the number the file was handed over with.
struct CloseFailure {
    std::size_t entry = 0;
    common::Error error;
};

// What a caller of the closer is about to wait for.
enum class CloseWait { room, pendingCloses };

class FileCloser {
public:
    // Closes on `threads` closer threads, started with the first file and
    // woken per `batch` files queued. With none, or when one cannot be
    // started, close() closes on the caller's thread; a failure to start is
    // then the close failure of that first file's entry.
    explicit FileCloser(std::size_t threads = kCloserThreads, std::size_t queued = kClosesQueued,
                        std::size_t batch = kCloseBatch);
    // Waits for every pending close, then for the threads.
    ~FileCloser();
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

    // Takes `file` over and closes it on a closer thread; `entry` identifies it
    // in a failure. Waits while `queued` files are waiting already (every
    // thread woken then). Callers on several threads may hand over files at
    // once.
    void close(std::unique_ptr<os::OutputFile> file, std::size_t entry);

    // The failure of the lowest-numbered entry among the closes done so far,
    // without waiting.
    std::optional<CloseFailure> firstFailure();

    // Waits until every file handed over has been closed, then gives the
    // failure of the lowest-numbered entry, if any close failed.
    std::optional<CloseFailure> finish();

private:
    struct Pending {
        std::unique_ptr<os::OutputFile> file;
        std::size_t entry = 0;
    };

    void startClosers(std::size_t entry);
    void closeQueued();
    void closeOne(Pending& pending);
    void record(std::size_t entry, common::Error error);

    const std::size_t threadCount_;
    const std::size_t queued_;
    const std::size_t batch_;
    const std::function<common::Status(os::OutputFile&, std::size_t)> closeFile_;
    const std::function<void(CloseWait)> waitObserver_;

    std::mutex mutex_;
    std::condition_variable work_;     // a file was queued, or the threads stop
    std::condition_variable changed_;  // room in the queue, or a close ended
    std::deque<Pending> queue_;
    std::size_t closing_ = 0;  // taken by a thread and not closed yet
    std::optional<CloseFailure> failure_;
    bool stopping_ = false;

    // Set once, by the first close(); read-only afterwards.
    std::once_flag started_;
    std::vector<std::thread> threads_;
};

// Test seam: closes every file handed to a FileCloser made afterwards in place
// of the file's own close(); it gets the file and its entry number and must
// close the file. An empty function puts the file's own close() back.
void setCloseFileForTesting(std::function<common::Status(os::OutputFile& file, std::size_t entry)> close);

// Test seam: told, on the caller's thread and outside the lock, each time a
// FileCloser made afterwards is about to wait for room in its queue or for
// its pending closes. An empty function removes it.
void setCloseWaitObserverForTesting(std::function<void(CloseWait)> observer);

}  // namespace install
