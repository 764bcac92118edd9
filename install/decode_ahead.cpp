// The decode-ahead pool. Each decoder thread takes the next entry no one has
// taken, decodes it chunk by chunk into free chunks of the pool and hands
// them over filled; the writing side takes the chunks of one entry after the
// other, in order, and gives them back. Decoders of later entries leave a few
// free chunks to the entry being written, so it always moves on: its chunks
// are the next to be written, and writing frees them. Decoders and writing
// meet only in the two chunk lists, under one lock.
#define ZLIB_CONST
#include "install/decode_ahead.h"

#include <zlib.h>

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <system_error>

namespace install {

namespace {

constexpr std::size_t kMinDecoders = 2;
constexpr std::size_t kMaxDecoders = 4;

common::Error invalidOrder() { return common::Error{std::string(kZipNotValid), 0}; }

std::uint32_t crcOf(std::span<const std::byte> bytes) {
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

}  // namespace

std::size_t defaultDecoderCount() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), kMinDecoders, kMaxDecoders);
}

DecodeAhead::DecodeAhead(const ZipArchive& archive, std::vector<const ZipEntry*> entries, std::size_t decoders,
                         std::size_t chunks)
    : archive_(archive),
      entries_(std::move(entries)),
      chunks_(std::max<std::size_t>(chunks, 2)),
      reserved_(std::min(kChunksForCurrent, chunks_.size() - 1)) {
    past_.decoded = ReadResult{0, ReadEnd::failed, invalidOrder()};
    // One block from the system for the whole pool: touched page by page, the
    // 8 MiB cost some two thousand page faults, a tenth of the whole run's
    // processor time; in large pages, a handful.
    auto pool = os::MemoryBlock::allocate(chunks_.size() * kCopyChunkSize);
    if (!pool) throw std::bad_alloc();  // as the heap would

    pool_ = std::move(pool).value();
    std::byte* next = pool_.bytes().data();
    for (DecodedChunk& chunk : chunks_) {
        chunk.buffer = std::span<std::byte>(next, kCopyChunkSize);
        next += kCopyChunkSize;
        free_.push_back(&chunk);
    }
    for (std::size_t i = 0; i < decoders; ++i) {
        decoders_.push_back(std::make_unique<Decoder>());
        try {
            threads_.emplace_back([this, decoder = decoders_.back().get()] { decodeAll(*decoder); });
        } catch (const std::system_error&) {
            // Fewer decoders; with none, next() decodes on the caller's thread.
            decoders_.pop_back();
            break;
        }
    }
}

DecodeAhead::~DecodeAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    forDecoders_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void DecodeAhead::decodeAll(Decoder& decoder) {
    std::unique_lock lock(mutex_);
    while (decodeOne(decoder, lock, true)) {
    }
}

// Room for the decoder's next chunk: any free chunk for the entry being
// written, else only beyond the ones left to it.
bool DecodeAhead::mayTakeChunk(const Decoder& decoder) const {
    return !free_.empty() && (decoder.entry == wanted_ || free_.size() > reserved_);
}

// Decodes one chunk of the decoder's entry (taking the next entry when it has
// none), or records that the entry's data cannot be opened, into a free
// chunk, and hands it over. Called with the lock held; the decoding itself
// runs without it. False when there is nothing left to decode, or when there
// is no room and `wait` is not set.
bool DecodeAhead::decodeOne(Decoder& decoder, std::unique_lock<std::mutex>& lock, bool wait) {
    for (;;) {
        if (stopping_) return false;
        // An entry the writing side has moved past is dropped unfinished.
        if (decoder.entry != Decoder::kNone && decoder.entry < wanted_) {
            decoder.stream.reset();
            decoder.entry = Decoder::kNone;
        }
        if (decoder.entry == Decoder::kNone) {
            nextEntry_ = std::max(nextEntry_, wanted_);
            if (nextEntry_ >= entries_.size()) return false;
            decoder.entry = nextEntry_++;
            decoder.sequence = 0;
        }
        if (mayTakeChunk(decoder)) break;
        if (!wait) return false;
        forDecoders_.wait(lock);
    }
    DecodedChunk* chunk = free_.back();
    free_.pop_back();
    chunk->entry = decoder.entry;
    chunk->sequence = decoder.sequence++;
    lock.unlock();

    fill(decoder, *chunk);
    if (chunk->decoded.end != ReadEnd::more) {
        decoder.stream.reset();
        decoder.entry = Decoder::kNone;
    }

    lock.lock();
    if (chunk->entry < wanted_) {
        free_.push_back(chunk);
        forDecoders_.notify_all();
    } else {
        filled_.push_back(chunk);
        // Only the entry being written is waited for: a chunk of a later one
        // would wake the writing side for nothing.
        if (chunk->entry == wanted_) forWriter_.notify_one();
    }
    return true;
}

// Decodes the next chunk of the decoder's entry, opening its data first.
// Runs on a decoder thread, so nothing may escape it.
void DecodeAhead::fill(Decoder& decoder, DecodedChunk& chunk) {
    chunk.openFailed = false;
    chunk.crc = 0;
    try {
        if (!decoder.stream) {
            const ZipEntry& entry = *entries_[decoder.entry];
            auto data = archive_.entryData(entry);
            auto stream = data ? EntryDecoder::create(entry.method, data.value())
                               : common::Result<std::unique_ptr<EntryDecoder>>(data.error());
            if (!stream) {
                chunk.decoded = ReadResult{0, ReadEnd::failed, stream.error()};
                chunk.openFailed = true;
                return;
            }
            decoder.stream = std::move(stream).value();
        }
        chunk.decoded = decoder.stream->decode(chunk.buffer);
    } catch (const std::exception&) {
        // Only allocation can throw here.
        chunk.decoded = ReadResult{0, ReadEnd::failed, common::Error{"flate: out of memory", 0}};
        chunk.openFailed = !decoder.stream;
        return;
    }
    chunk.crc = crcOf(chunk.buffer.first(chunk.decoded.count));
}

void DecodeAhead::releaseHeld() {
    if (held_ == nullptr) return;
    {
        std::lock_guard lock(mutex_);
        free_.push_back(held_);
    }
    forDecoders_.notify_all();
    held_ = nullptr;
}

// Gives back the chunks of entries before `entry`. Called with the lock held.
void DecodeAhead::dropBefore(std::size_t entry) {
    const auto stale = std::partition(filled_.begin(), filled_.end(),
                                      [entry](const DecodedChunk* chunk) { return chunk->entry >= entry; });
    free_.insert(free_.end(), stale, filled_.end());
    filled_.erase(stale, filled_.end());
}

// Takes the chunk out of the filled list, if it is there. The list holds at
// most the pool's few dozen chunks. Called with the lock held.
DecodedChunk* DecodeAhead::findFilled(std::size_t entry, std::size_t sequence) {
    const auto found = std::find_if(filled_.begin(), filled_.end(), [&](const DecodedChunk* chunk) {
        return chunk->entry == entry && chunk->sequence == sequence;
    });
    if (found == filled_.end()) return nullptr;
    DecodedChunk* chunk = *found;
    *found = filled_.back();
    filled_.pop_back();
    return chunk;
}

// The current entry's chunk `sequence`, waiting for its decoder (or decoding
// here when there is none). The entry is taken by a decoder before any later
// one, and a decoder gives it up only after its last chunk, so the chunk
// comes.
DecodedChunk* DecodeAhead::waitForFilled(std::unique_lock<std::mutex>& lock, std::size_t sequence) {
    for (;;) {
        if (DecodedChunk* chunk = findFilled(current_, sequence)) return chunk;
        if (!threads_.empty()) {
            forWriter_.wait(lock);
        } else if (!decodeOne(callerDecoder_, lock, false)) {
            return nullptr;
        }
    }
}

common::Status DecodeAhead::begin(const ZipEntry& entry) {
    releaseHeld();
    std::size_t index = begun_ ? current_ + 1 : 0;
    while (index < entries_.size() && entries_[index] != &entry) ++index;
    if (index == entries_.size()) return invalidOrder();
    begun_ = true;
    current_ = index;
    nextSequence_ = 0;
    currentEnded_ = false;

    std::unique_lock lock(mutex_);
    wanted_ = index;
    dropBefore(index);
    forDecoders_.notify_all();
    DecodedChunk* first = waitForFilled(lock, 0);
    if (first == nullptr) {
        currentEnded_ = true;
        return invalidOrder();
    }
    if (first->openFailed) {
        common::Error error = first->decoded.error;
        free_.push_back(first);
        forDecoders_.notify_all();
        currentEnded_ = true;
        return error;
    }
    // Not read yet: next() takes it first.
    filled_.push_back(first);
    return {};
}

const DecodedChunk& DecodeAhead::next() {
    releaseHeld();
    // Asked for more after the entry's last chunk: report it as damaged data
    // rather than read past the entry.
    if (!begun_ || currentEnded_) return past_;
    std::unique_lock lock(mutex_);
    held_ = waitForFilled(lock, nextSequence_);
    if (held_ == nullptr) {
        currentEnded_ = true;
        return past_;
    }
    ++nextSequence_;
    if (held_->decoded.end != ReadEnd::more) currentEnded_ = true;
    return *held_;
}

}  // namespace install
