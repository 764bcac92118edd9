// Copying one entry's data into its file: decoding, checking (declared size,
// CRC-32) and writing. Stored data is written from the archive in place.
// Deflate data is decoded by ISA-L's igzip: up to a bound whole, into a
// buffer of the worker's, and written only once it has ended cleanly and
// passed its checks; above the bound as a stream, one 262,144-byte chunk
// after the other, so memory never grows with an entry. igzip is about twice
// as fast as zlib (bench/decoder_compare.cpp), but zlib is the reference:
// igzip is built to refuse every stream zlib refuses (cmake/isal.cmake), and
// an entry it cannot take to a clean end is decoded again by zlib, whose
// failure texts and whose count of good bytes before a failure the stage
// reports.
#pragma once

#include "common/result.h"
#include "install/zip/zip_archive.h"
#include "os/files/files.h"
#include "os/files/memory_block.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

struct inflate_state;

namespace install {

// Bytes per chunk decoded, checked and written when streaming; also the
// steps in which the copy progress counts an entry's bytes.
inline constexpr std::size_t kCopyChunkSize = 262144;

// The memory all whole-entry buffers of a run may take together: 16 MiB.
inline constexpr std::size_t kWholeEntryMemory = std::size_t{16} << 20;

// Called with the number of bytes after each write; false asks the copy to
// stop there (the run has failed and nothing of this entry will be shown).
using BytesWritten = std::function<bool(std::uint64_t count)>;

// The failure of a copy stopped through its BytesWritten.
inline constexpr std::string_view kCopyStopped = "copy stopped";

// Which decoders copy deflate data: the fast ones with zlib behind them, or
// zlib alone (the reference the fast way is compared with in the tests and
// the fuzzer).
enum class Decoding { fast, zlibOnly };

// One worker's decoders and buffers, reused from entry to entry. Not
// thread-safe: one per thread, made before the threads start (the first one
// made settles the decoders' choice of processor code).
class EntryCopier {
public:
    // Deflate entries up to `wholeLimit` uncompressed bytes are decoded whole.
    explicit EntryCopier(std::size_t wholeLimit, Decoding decoding = Decoding::fast);
    ~EntryCopier();
    EntryCopier(const EntryCopier&) = delete;
    EntryCopier& operator=(const EntryCopier&) = delete;

    // Copies the entry's stored `data` (as ZipArchive::entryData gives it;
    // the method already known to be stored or deflate) into `file`, calling
    // `written` after each write of at most kCopyChunkSize bytes, so a write
    // that fails part-way leaves counted what was written before it, on
    // every way alike. Failures: those of the file's writes, and
    // of the data as zlib reports them: kZipNotValid for bytes beyond the
    // declared size (the bytes up to it are written), kZipUnexpectedEof,
    // kZipChecksum (every byte written), kFlateCorruptPrefix + offset (the
    // bytes decoded before the damage written), "flate: out of memory",
    // kCopyStopped when `written` said to stop.
    common::Status copy(const ZipEntry& entry, std::span<const std::byte> data, os::OutputFile& file,
                        const BytesWritten& written);

private:
    struct Streamed {
        std::uint64_t written = 0;  // bytes written, and reported, before it stopped
        bool clean = false;         // the data ended and passed its checks
        common::Status failed;      // a write that failed ends the copy as it is
    };

    common::Status copyStored(const ZipEntry& entry, std::span<const std::byte> data, os::OutputFile& file,
                              const BytesWritten& written);
    bool copyWhole(const ZipEntry& entry, std::span<const std::byte> data, os::OutputFile& file,
                   const BytesWritten& written, common::Status& result);
    Streamed copyStreaming(const ZipEntry& entry, std::span<const std::byte> data, os::OutputFile& file,
                           const BytesWritten& written);
    common::Status copyWithZlib(const ZipEntry& entry, std::span<const std::byte> data, os::OutputFile& file,
                                const BytesWritten& written, std::uint64_t alreadyWritten);
    std::span<std::byte> chunk();

    struct FreeInflateState {
        void operator()(inflate_state* state) const;
    };

    const std::size_t wholeLimit_;
    const Decoding decoding_;
    os::MemoryBlock whole_;  // wholeLimit_ bytes, taken at the first whole entry
    os::MemoryBlock chunk_;  // kCopyChunkSize bytes, taken at the first streamed entry
    std::unique_ptr<inflate_state, FreeInflateState> decoder_;  // igzip's, for whole and streamed entries
};

}  // namespace install
