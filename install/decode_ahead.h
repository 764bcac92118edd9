// Decoding the file entries of one extraction run ahead of their writing, on
// one helper thread, into a fixed ring of 262,144-byte chunks. The writing
// side asks for the entries in archive order and does every check, write and
// status itself, so what happens on disk and in the status record is the
// same as decoding in turn; only the decoding runs ahead, in memory. Memory
// stays at the ring's size whatever the entries' sizes.
#pragma once

#include "common/result.h"
#include "install/zip_archive.h"
#include "install/zip_entry_reader.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace install {

// Bytes per chunk decoded, checked and written.
inline constexpr std::size_t kCopyChunkSize = 262144;

// Chunks the decoding may be ahead of the writing: 2 MiB.
inline constexpr std::size_t kChunksAhead = 8;

struct DecodedChunk {
    std::span<std::byte> buffer;  // kCopyChunkSize bytes, of which decoded.count hold data
    ReadResult decoded;           // as the entry's decoder gave it, unchecked
    std::size_t entry = 0;        // index in the list given to DecodeAhead
    bool openFailed = false;      // decoded.error is the failure to open the entry's data
};

// Where the decoding runs: on a helper thread, or on the caller's thread as
// each chunk is asked for (also the fallback when no thread can be started).
enum class DecodeThread { helper, caller };

class DecodeAhead {
public:
    // `entries`: the file entries the run may write, in archive order; the
    // archive's bytes and entries must outlive this object. With a helper
    // thread, decoding starts at once.
    DecodeAhead(const ZipArchive& archive, std::vector<const ZipEntry*> entries,
                DecodeThread thread = DecodeThread::helper);
    // Stops the decoding and waits for the helper thread.
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Moves to `entry`, dropping what was decoded of the entries before it
    // (kept or skipped ones). Entries are asked for in the order given.
    // Returns the failure to open the entry's data (its local header or its
    // method, with the reader's error text), or none.
    common::Status begin(const ZipEntry& entry);

    // The next chunk of the current entry, valid until the next call of
    // next() or begin(). The last chunk of an entry has decoded.end set to
    // endOfData or failed.
    const DecodedChunk& next();

private:
    void decodeAll();
    bool decodeOne(std::unique_lock<std::mutex>& lock);
    void releaseHeld();
    DecodedChunk* takeFilled(std::unique_lock<std::mutex>& lock);

    const ZipArchive& archive_;
    std::vector<const ZipEntry*> entries_;
    std::vector<std::unique_ptr<std::byte[]>> buffers_;
    std::vector<DecodedChunk> chunks_;

    // Decoding side; touched only by whichever thread decodes.
    std::size_t decoding_ = 0;  // index of the entry being decoded
    std::unique_ptr<EntryDecoder> decoder_;

    // Shared, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<DecodedChunk*> empty_;
    std::deque<DecodedChunk*> filled_;
    std::size_t wanted_ = 0;  // entries before this one are no longer wanted
    bool stopping_ = false;
    bool finished_ = false;  // every entry decoded

    // Writing side.
    DecodedChunk* held_ = nullptr;
    std::size_t current_ = 0;

    std::thread helper_;
};

}  // namespace install
