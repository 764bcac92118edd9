// The in-place copy loop and its overlapped form. In the overlapped form the
// calling thread only decodes; checks, writes and progress stay on one helper
// thread in stream order, so every outcome matches the in-place loop.
#include "install/entry_copy.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace install {

namespace {

// Writes one checked chunk and reports it. A failed write is the outcome.
common::Status writeChunk(os::OutputFile& file, std::span<const std::byte> bytes, const ChunkWritten& progress) {
    if (bytes.empty()) return {};
    if (common::Status written = file.write(bytes); !written) return written;
    if (progress) progress(bytes.size());
    return {};
}

// The outcome of one checked chunk once its bytes are written: go on (true),
// or stop with `result` set.
bool afterChunk(const ReadResult& read, common::Status& result) {
    if (read.end == ReadEnd::more) return true;
    if (read.end == ReadEnd::failed) result = read.error;
    return false;
}

common::Status copyInPlace(ZipEntryReader& reader, os::OutputFile& file, const ChunkWritten& progress,
                           std::span<std::byte> buffer) {
    common::Status result;
    for (;;) {
        const ReadResult read = reader.read(buffer);
        if (common::Status written = writeChunk(file, buffer.first(read.count), progress); !written) {
            return written;
        }
        if (!afterChunk(read, result)) return result;
    }
}

struct Chunk {
    std::span<std::byte> bytes;
    ReadResult decoded;
};

// Hands chunks from the decoder to the writer in order and back again. Once
// the writer has stopped, the decoder gets no more empty chunks.
class ChunkChannel {
public:
    explicit ChunkChannel(std::array<Chunk, kChunksInFlight>& chunks) {
        for (Chunk& chunk : chunks) empty_.push_back(&chunk);
    }

    Chunk* takeEmpty() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return writerStopped_ || !empty_.empty(); });
        if (writerStopped_) return nullptr;
        Chunk* chunk = empty_.front();
        empty_.pop_front();
        return chunk;
    }

    void putFilled(Chunk* chunk) {
        {
            std::lock_guard lock(mutex_);
            filled_.push_back(chunk);
        }
        changed_.notify_all();
    }

    Chunk* takeFilled() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !filled_.empty(); });
        Chunk* chunk = filled_.front();
        filled_.pop_front();
        return chunk;
    }

    void putEmpty(Chunk* chunk) {
        {
            std::lock_guard lock(mutex_);
            empty_.push_back(chunk);
        }
        changed_.notify_all();
    }

    void stopWriter() {
        {
            std::lock_guard lock(mutex_);
            writerStopped_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk*> empty_;
    std::deque<Chunk*> filled_;
    bool writerStopped_ = false;
};

// The helper thread: checks and writes chunks in order until the data ends
// or fails. The decoder always sends a last chunk (ended or failed), so this
// loop ends without being told.
common::Status writeChunks(ChunkChannel& channel, EntryCheck& check, os::OutputFile& file,
                           const ChunkWritten& progress) {
    common::Status result;
    for (;;) {
        Chunk* chunk = channel.takeFilled();
        const ReadResult read = check.check(chunk->bytes.first(chunk->decoded.count), chunk->decoded);
        common::Status written = writeChunk(file, chunk->bytes.first(read.count), progress);
        channel.putEmpty(chunk);
        if (!written) return written;
        if (!afterChunk(read, result)) return result;
    }
}

common::Status copyOverlapped(ZipEntryReader& reader, os::OutputFile& file, const ChunkWritten& progress,
                              CopyBuffers& buffers) {
    std::array<Chunk, kChunksInFlight> chunks;
    for (std::size_t i = 0; i < kChunksInFlight; ++i) chunks[i].bytes = buffers.chunk(i);
    ChunkChannel channel(chunks);
    common::Status result;
    std::thread writer;
    try {
        writer = std::thread([&] {
            result = writeChunks(channel, reader.check(), file, progress);
            channel.stopWriter();
        });
    } catch (const std::system_error&) {
        return copyInPlace(reader, file, progress, buffers.chunk(0));
    }
    EntryDecoder& decoder = reader.decoder();
    while (Chunk* chunk = channel.takeEmpty()) {
        chunk->decoded = decoder.decode(chunk->bytes);
        const bool last = chunk->decoded.end != ReadEnd::more;
        channel.putFilled(chunk);
        if (last) break;
    }
    writer.join();
    return result;
}

}  // namespace

CopyBuffers::CopyBuffers() {
    // Left uninitialised: every byte is written by the decoder before use.
    for (auto& chunk : chunks_) chunk.reset(new std::byte[kCopyChunkSize]);
}

common::Status copyEntry(ZipEntryReader& reader, os::OutputFile& file, const ChunkWritten& progress,
                         CopyMode mode, CopyBuffers& buffers) {
    if (mode == CopyMode::overlapped) return copyOverlapped(reader, file, progress, buffers);
    return copyInPlace(reader, file, progress, buffers.chunk(0));
}

}  // namespace install
