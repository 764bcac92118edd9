// Decoding the file entries of one extraction run ahead of their writing, on
// several decoder threads at once, each on an entry of its own (consecutive
// entries, taken in archive order), into one fixed pool of 262,144-byte
// chunks. The writing side asks for the entries in archive order and does
// every check, write and status itself, so what happens on disk and in the
// status record is the same as decoding in turn; only the decoding runs
// ahead, in memory. Memory stays at the pool's size whatever the entries'
// sizes and however many decoders run.
#pragma once

#include "common/result.h"
#include "install/zip_archive.h"
#include "install/zip_entry_reader.h"
#include "os/memory_block.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace install {

// Bytes per chunk decoded, checked and written.
inline constexpr std::size_t kCopyChunkSize = 262144;

// Chunks the decoding may be ahead of the writing, all decoders together: 8 MiB.
inline constexpr std::size_t kChunksAhead = 32;

// Chunks that decoders of later entries leave to the entry being written, so
// that its decoder always finds room: 1 MiB.
inline constexpr std::size_t kChunksForCurrent = 4;

// Decoders for this machine: one per core, at least 2, at most 4 (the
// writing and the closing need some of the processor too).
std::size_t defaultDecoderCount();

struct DecodedChunk {
    std::span<std::byte> buffer;  // kCopyChunkSize bytes, of which decoded.count hold data
    ReadResult decoded;           // as the entry's decoder gave it, unchecked
    std::uint32_t crc = 0;        // CRC-32 of those decoded.count bytes alone
    std::size_t entry = 0;        // index in the list given to DecodeAhead
    std::size_t sequence = 0;     // the chunk's place in its entry's data, from 0
    bool openFailed = false;      // decoded.error is the failure to open the entry's data
};

class DecodeAhead {
public:
    // `entries`: the file entries the run may write, in archive order; the
    // archive's bytes and entries must outlive this object. `decoders`
    // threads start decoding at once (fewer when the system refuses some);
    // with none, each chunk is decoded on the caller's thread as it is asked
    // for. `chunks` (at least 2) is the size of the pool.
    DecodeAhead(const ZipArchive& archive, std::vector<const ZipEntry*> entries,
                std::size_t decoders = defaultDecoderCount(), std::size_t chunks = kChunksAhead);
    // Stops the decoding and waits for the decoder threads.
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
    // One decoder's place: the entry it works on and that entry's stream.
    struct Decoder {
        static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
        std::size_t entry = kNone;
        std::size_t sequence = 0;
        std::unique_ptr<EntryDecoder> stream;
    };

    void decodeAll(Decoder& decoder);
    bool decodeOne(Decoder& decoder, std::unique_lock<std::mutex>& lock, bool wait);
    bool mayTakeChunk(const Decoder& decoder) const;
    void fill(Decoder& decoder, DecodedChunk& chunk);
    void releaseHeld();
    void dropBefore(std::size_t entry);
    DecodedChunk* findFilled(std::size_t entry, std::size_t sequence);
    DecodedChunk* waitForFilled(std::unique_lock<std::mutex>& lock, std::size_t sequence);

    const ZipArchive& archive_;
    const std::vector<const ZipEntry*> entries_;
    os::MemoryBlock pool_;  // every chunk's bytes, one after the other
    std::vector<DecodedChunk> chunks_;
    std::size_t reserved_;  // kChunksForCurrent, or less for a small pool

    // Shared, under mutex_.
    std::mutex mutex_;
    std::condition_variable forDecoders_;  // a chunk was freed, the writing moved on, or stopping
    std::condition_variable forWriter_;    // a chunk of the entry being written was filled
    std::vector<DecodedChunk*> free_;
    std::vector<DecodedChunk*> filled_;  // any order; found by entry and sequence
    std::size_t nextEntry_ = 0;          // the next entry no decoder has taken
    std::size_t wanted_ = 0;             // entries before this one are no longer wanted
    bool stopping_ = false;

    // Writing side.
    bool begun_ = false;
    DecodedChunk* held_ = nullptr;
    std::size_t current_ = 0;
    std::size_t nextSequence_ = 0;
    bool currentEnded_ = false;  // its last chunk has been handed out
    DecodedChunk past_;          // what next() gives after the current entry's end

    // Decoding on the caller's thread, when no decoder thread runs.
    Decoder callerDecoder_;

    std::vector<std::unique_ptr<Decoder>> decoders_;
    std::vector<std::thread> threads_;
};

}  // namespace install
