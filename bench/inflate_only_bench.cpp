// The benchmark's lower limit: decode every file entry of an archive through
// one 262,144-byte buffer, as the extraction does, but check nothing and write
// nothing. Prints the bytes decoded; exit 1 when the archive cannot be read.
#include "install/extraction/entry_copy.h"
#include "install/zip/zip_archive.h"
#include "install/zip/zip_entry_reader.h"
#include "os/files/files.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tirvalen-inflate-bench ARCHIVE\n");
        return 2;
    }
    auto mapped = os::mapFile(argv[1]);
    if (!mapped) return 1;
    auto archive = install::ZipArchive::open(mapped.value()->bytes());
    if (!archive) return 1;
    std::vector<std::byte> buffer(install::kCopyChunkSize);
    unsigned long long total = 0;
    for (const install::ZipEntry& entry : archive.value().entries()) {
        if (install::isDirectory(entry)) continue;
        auto data = archive.value().entryData(entry);
        if (!data) return 1;
        auto decoder = install::EntryDecoder::create(entry.method, data.value());
        if (!decoder) return 1;
        for (;;) {
            const install::ReadResult read = decoder.value()->decode(buffer);
            total += read.count;
            if (read.end == install::ReadEnd::failed) return 1;
            if (read.end == install::ReadEnd::endOfData) break;
        }
    }
    std::printf("%llu bytes decoded\n", total);
    return 0;
}
