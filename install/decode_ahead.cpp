// The decode-ahead ring. The helper thread takes empty chunks, decodes the
// entries in order into them and hands them over filled; the writing side
// takes them in the same order and gives them back. Decoding and writing
// meet only in the two queues, under one lock.
#include "install/decode_ahead.h"

#include <system_error>

namespace install {

namespace {

common::Error invalidOrder() { return common::Error{std::string(kZipNotValid), 0}; }

}  // namespace

DecodeAhead::DecodeAhead(const ZipArchive& archive, std::vector<const ZipEntry*> entries, DecodeThread thread)
    : archive_(archive), entries_(std::move(entries)), chunks_(kChunksAhead) {
    for (DecodedChunk& chunk : chunks_) {
        // Left uninitialised: the decoder writes every byte it reports.
        buffers_.emplace_back(new std::byte[kCopyChunkSize]);
        chunk.buffer = std::span<std::byte>(buffers_.back().get(), kCopyChunkSize);
        empty_.push_back(&chunk);
    }
    if (thread == DecodeThread::caller) return;
    try {
        helper_ = std::thread([this] { decodeAll(); });
    } catch (const std::system_error&) {
        // No helper: next() decodes on the caller's thread.
    }
}

DecodeAhead::~DecodeAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (helper_.joinable()) helper_.join();
}

void DecodeAhead::decodeAll() {
    std::unique_lock lock(mutex_);
    while (decodeOne(lock)) {
    }
}

// Decodes one chunk of the current entry, or records that its data cannot be
// opened, into an empty chunk, and queues it. Called with the lock held; the
// decoding itself runs without it. False when there is nothing left to do.
bool DecodeAhead::decodeOne(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return stopping_ || !empty_.empty(); });
    // Entries the writing side has moved past are dropped unfinished.
    if (decoding_ < wanted_) {
        decoding_ = wanted_;
        decoder_.reset();
    }
    if (stopping_ || decoding_ >= entries_.size()) {
        finished_ = true;
        changed_.notify_all();
        return false;
    }
    DecodedChunk* chunk = empty_.front();
    empty_.pop_front();
    const std::size_t entry = decoding_;
    lock.unlock();

    chunk->entry = entry;
    chunk->openFailed = false;
    if (!decoder_) {
        auto data = archive_.entryData(*entries_[entry]);
        auto decoder = data ? EntryDecoder::create(entries_[entry]->method, data.value())
                            : common::Result<std::unique_ptr<EntryDecoder>>(data.error());
        if (decoder) {
            decoder_ = std::move(decoder).value();
        } else {
            chunk->decoded = ReadResult{0, ReadEnd::failed, decoder.error()};
            chunk->openFailed = true;
        }
    }
    if (decoder_) chunk->decoded = decoder_->decode(chunk->buffer);
    const bool entryDone = chunk->decoded.end != ReadEnd::more;

    lock.lock();
    if (entryDone && decoding_ == entry) {
        decoder_.reset();
        ++decoding_;
    }
    filled_.push_back(chunk);
    changed_.notify_all();
    return true;
}

void DecodeAhead::releaseHeld() {
    if (held_ == nullptr) return;
    {
        std::lock_guard lock(mutex_);
        empty_.push_back(held_);
    }
    changed_.notify_all();
    held_ = nullptr;
}

// The next filled chunk, waiting for the helper (or decoding here when there
// is none). Chunks of entries before the current one are given back unread.
DecodedChunk* DecodeAhead::takeFilled(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        while (!filled_.empty() && filled_.front()->entry < current_) {
            empty_.push_back(filled_.front());
            filled_.pop_front();
            changed_.notify_all();
        }
        if (!filled_.empty()) {
            DecodedChunk* chunk = filled_.front();
            filled_.pop_front();
            return chunk;
        }
        if (helper_.joinable()) {
            changed_.wait(lock, [this] { return !filled_.empty() || finished_; });
            if (filled_.empty()) return nullptr;
        } else if (!decodeOne(lock)) {
            return nullptr;
        }
    }
}

common::Status DecodeAhead::begin(const ZipEntry& entry) {
    releaseHeld();
    std::size_t index = current_;
    while (index < entries_.size() && entries_[index] != &entry) ++index;
    if (index == entries_.size()) return invalidOrder();
    current_ = index;

    std::unique_lock lock(mutex_);
    wanted_ = index;
    changed_.notify_all();
    DecodedChunk* first = takeFilled(lock);
    if (first == nullptr) return invalidOrder();
    if (first->openFailed) {
        empty_.push_back(first);
        changed_.notify_all();
        return first->decoded.error;
    }
    // Not read yet: next() hands it out first.
    filled_.push_front(first);
    return {};
}

const DecodedChunk& DecodeAhead::next() {
    releaseHeld();
    std::unique_lock lock(mutex_);
    held_ = takeFilled(lock);
    if (held_ != nullptr && held_->entry != current_) {
        filled_.push_front(held_);
        held_ = nullptr;
    }
    if (held_ == nullptr) {
        // Only when asked for more after an entry's last chunk: report it as
        // damaged data rather than read past the entry.
        static thread_local DecodedChunk past;
        past.decoded = ReadResult{0, ReadEnd::failed, invalidOrder()};
        return past;
    }
    return *held_;
}

}  // namespace install
