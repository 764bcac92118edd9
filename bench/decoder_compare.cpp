// The decoders the extraction could use, on one core and the same archive:
// zlib's streaming inflate (through 262,144-byte chunks, CRC-32 by zlib),
// libdeflate on whole entries (the output size is in the central directory;
// CRC-32 by libdeflate) and ISA-L's igzip, streaming through the same chunks
// and on whole entries (CRC-32 computed by igzip as it decodes). Each is run
// `rounds` times, interleaved; the fastest round of each is printed, for all
// file entries and for the entries above 4 MiB alone. Every decoder's CRC-32
// is compared with the recorded one, so a decoder that skips work shows.
//   tirvalen-decoder-compare ARCHIVE [ROUNDS]
#define ZLIB_CONST
#include "install/zip/zip_archive.h"
#include "os/files/files.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kChunk = 262144;
constexpr std::uint64_t kLarge = 4u << 20;

struct Entry {
    std::span<const std::byte> data;
    std::uint64_t size;
    std::uint32_t crc;
};

// Each decoder returns the CRC-32 of what it produced, or fails the run.
using Decode = std::uint32_t (*)(const Entry&, std::vector<std::byte>& buffer);

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
}

std::uint32_t zlibStreaming(const Entry& entry, std::vector<std::byte>& buffer) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) fail("inflateInit2");
    stream.next_in = reinterpret_cast<const Bytef*>(entry.data.data());
    stream.avail_in = static_cast<uInt>(entry.data.size());
    uLong crc = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = kChunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) fail("inflate");
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.data()), kChunk - stream.avail_out);
    }
    inflateEnd(&stream);
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t libdeflateWhole(const Entry& entry, std::vector<std::byte>& buffer) {
    static thread_local libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (buffer.size() < entry.size) buffer.resize(entry.size);
    std::size_t produced = 0;
    if (libdeflate_deflate_decompress(decompressor, entry.data.data(), entry.data.size(), buffer.data(),
                                      entry.size, &produced) != LIBDEFLATE_SUCCESS) {
        fail("libdeflate_deflate_decompress");
    }
    return libdeflate_crc32(0, buffer.data(), produced);
}

std::uint32_t isal(const Entry& entry, std::vector<std::byte>& buffer, std::size_t chunk) {
    static thread_local auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_GZIP_NO_HDR;
    state->next_in = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(entry.data.data()));
    state->avail_in = static_cast<std::uint32_t>(entry.data.size());
    if (buffer.size() < chunk) buffer.resize(chunk);
    while (state->block_state != ISAL_BLOCK_FINISH) {
        state->next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
        state->avail_out = static_cast<std::uint32_t>(chunk);
        if (isal_inflate(state.get()) != ISAL_DECOMP_OK) fail("isal_inflate");
        if (state->avail_out == chunk && state->block_state != ISAL_BLOCK_FINISH) fail("isal_inflate stalled");
    }
    return state->crc;
}

std::uint32_t isalStreaming(const Entry& entry, std::vector<std::byte>& buffer) { return isal(entry, buffer, kChunk); }

std::uint32_t isalWhole(const Entry& entry, std::vector<std::byte>& buffer) {
    return isal(entry, buffer, std::max<std::size_t>(entry.size, 1));
}

double secondsFor(Decode decode, const std::vector<Entry>& entries, std::vector<std::byte>& buffer) {
    const auto start = std::chrono::steady_clock::now();
    for (const Entry& entry : entries) {
        if (decode(entry, buffer) != entry.crc) fail("CRC-32 check");
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tirvalen-decoder-compare ARCHIVE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    auto mapped = os::mapFile(argv[1]);
    if (!mapped) return 1;
    auto archive = install::ZipArchive::open(mapped.value()->bytes());
    if (!archive) return 1;
    std::vector<Entry> all;
    std::vector<Entry> large;
    std::uint64_t allBytes = 0;
    std::uint64_t largeBytes = 0;
    for (const install::ZipEntry& entry : archive.value().entries()) {
        if (install::isDirectory(entry) || entry.method != install::kMethodDeflate) continue;
        auto data = archive.value().entryData(entry);
        if (!data) return 1;
        all.push_back({data.value(), entry.uncompressedSize, entry.crc32});
        allBytes += entry.uncompressedSize;
        if (entry.uncompressedSize > kLarge) {
            large.push_back(all.back());
            largeBytes += entry.uncompressedSize;
        }
    }
    struct Candidate {
        const char* name;
        Decode decode;
        double all = 1e9;
        double large = 1e9;
    };
    Candidate candidates[] = {{"zlib 1.2.13, streaming", zlibStreaming},
                              {"libdeflate 1.14, whole entries", libdeflateWhole},
                              {"ISA-L igzip 2.30, streaming", isalStreaming},
                              {"ISA-L igzip 2.30, whole entries", isalWhole}};
    std::vector<std::byte> buffer(kChunk);
    for (int round = 0; round < rounds; ++round) {
        for (Candidate& candidate : candidates) {
            candidate.all = std::min(candidate.all, secondsFor(candidate.decode, all, buffer));
            candidate.large = std::min(candidate.large, secondsFor(candidate.decode, large, buffer));
        }
    }
    std::printf("%s: %zu deflate entries, %.1f MiB unpacked (%zu above 4 MiB: %.1f MiB); best of %d rounds\n",
                argv[1], all.size(), static_cast<double>(allBytes) / 1048576.0, large.size(),
                static_cast<double>(largeBytes) / 1048576.0, rounds);
    std::printf("%-34s%10s%10s%12s%12s%10s\n", "decoder with its CRC-32", "all s", "MB/s", "> 4 MiB s", "MB/s",
                "/ zlib");
    for (const Candidate& candidate : candidates) {
        std::printf("%-34s%10.3f%10.0f%12.3f%12.0f%10.2f\n", candidate.name, candidate.all,
                    static_cast<double>(allBytes) / candidate.all / 1e6, candidate.large,
                    static_cast<double>(largeBytes) / candidate.large / 1e6,
                    candidate.all / candidates[0].all);
    }
    return 0;
}
