// The decoding part of the benchmark's floor: libdeflate decodes every file
// entry of an archive whole, with its CRC-32 (stored entries: the CRC-32
// alone), on one core, writing nothing. Prints one JSON line: the seconds for
// all entries ("all", D) and for the longest single entry ("longest", Dmax),
// each the median over ROUNDS rounds (default 5) after one round that warms
// the buffer. Exit 1 when the archive cannot be read or an entry fails.
//   tirvalen-floor-bench ARCHIVE [ROUNDS]
#include "install/zip/zip_archive.h"
#include "os/files/files.h"

#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Round {
    double all = 0;
    double longest = 0;
};

// False when an entry does not decode to its size and CRC-32.
bool decodeOne(libdeflate_decompressor* decompressor, const install::ZipEntry& entry,
               std::span<const std::byte> data, std::vector<std::byte>& buffer) {
    const auto size = static_cast<std::size_t>(entry.uncompressedSize);
    std::span<const std::byte> out = data;
    if (entry.method == install::kMethodDeflate) {
        std::size_t produced = 0;
        if (libdeflate_deflate_decompress(decompressor, data.data(), data.size(), buffer.data(), size, &produced) !=
                LIBDEFLATE_SUCCESS ||
            produced != size) {
            return false;
        }
        out = std::span<const std::byte>(buffer.data(), size);
    }
    return libdeflate_crc32(0, out.data(), out.size()) == entry.crc32;
}

bool runRound(const install::ZipArchive& archive, libdeflate_decompressor* decompressor,
              std::vector<std::byte>& buffer, Round& round) {
    for (const install::ZipEntry& entry : archive.entries()) {
        if (install::isDirectory(entry)) continue;
        auto data = archive.entryData(entry);
        if (!data) return false;
        const auto start = std::chrono::steady_clock::now();
        if (!decodeOne(decompressor, entry, data.value(), buffer)) return false;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        round.all += seconds;
        round.longest = std::max(round.longest, seconds);
    }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: tirvalen-floor-bench ARCHIVE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
    auto mapped = os::mapFile(argv[1]);
    if (!mapped) return 1;
    auto archive = install::ZipArchive::open(mapped.value()->bytes());
    if (!archive) return 1;
    std::uint64_t largest = 0;
    for (const install::ZipEntry& entry : archive.value().entries()) largest = std::max(largest, entry.uncompressedSize);
    std::vector<std::byte> buffer(static_cast<std::size_t>(largest) + 1);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr) return 1;
    std::vector<double> all;
    std::vector<double> longest;
    for (int i = 0; i <= rounds; ++i) {
        Round round;
        if (!runRound(archive.value(), decompressor, buffer, round)) {
            std::fprintf(stderr, "an entry did not decode to its size and CRC-32\n");
            return 1;
        }
        if (i == 0) continue;  // the warm-up
        all.push_back(round.all);
        longest.push_back(round.longest);
    }
    libdeflate_free_decompressor(decompressor);
    std::printf("{\"all\": %.6f, \"longest\": %.6f}\n", median(all), median(longest));
    return 0;
}
