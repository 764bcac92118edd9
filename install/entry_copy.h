// Streams one entry's data into one open file in fixed-size chunks, with a
// progress call after each chunk written. Memory stays a few chunks whatever
// the entry's size. It neither opens nor closes the file.
#pragma once

#include "common/result.h"
#include "install/zip_entry_reader.h"
#include "os/files.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace install {

// Bytes per chunk read from the entry and written to the file.
inline constexpr std::size_t kCopyChunkSize = 262144;

// Chunks the decoder may be ahead of the writer in overlapped mode: enough
// that it seldom waits, few enough that memory stays at 1 MiB.
inline constexpr std::size_t kChunksInFlight = 4;

using ChunkWritten = std::function<void(std::uint64_t count)>;

// The chunk buffers of one extraction run, allocated once and reused for
// every entry, so that no entry pays for fresh memory.
class CopyBuffers {
public:
    CopyBuffers();
    CopyBuffers(const CopyBuffers&) = delete;
    CopyBuffers& operator=(const CopyBuffers&) = delete;

    std::span<std::byte> chunk(std::size_t index) { return {chunks_[index].get(), kCopyChunkSize}; }

private:
    std::array<std::unique_ptr<std::byte[]>, kChunksInFlight> chunks_;
};

enum class CopyMode {
    // Read and write alternate on the calling thread.
    inPlace,
    // The entry is decoded on the calling thread while a helper thread checks
    // and writes the chunks before it, a few chunks apart. The file, the
    // progress calls and the outcome are the same as in place; only the
    // decoding runs ahead of the writing. Falls back to in place when no
    // thread can be started.
    overlapped,
};

// Copies the entry's bytes into `file` until the data ends or something
// fails. Chunk by chunk, in order: the chunk's bytes are written (all or
// failure), then `progress` (if set) gets their count; a read failure is
// returned after the bytes that came with it have been written. Returns the
// first failure, a write error or the reader's error, or none at the end of
// the data. `progress` runs on the helper thread in overlapped mode.
// In place only the first of `buffers` is used.
common::Status copyEntry(ZipEntryReader& reader, os::OutputFile& file, const ChunkWritten& progress,
                         CopyMode mode, CopyBuffers& buffers);

}  // namespace install
