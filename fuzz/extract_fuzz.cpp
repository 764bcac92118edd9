// libFuzzer target: the archive reader, the entry copier and the extraction
// stage on arbitrary bytes. Whatever the archive says, the program must not
// read outside the bytes, loop forever or write outside the target folder,
// and a failed stage must end with a final failure status. The fast ways of
// copying an entry (whole and streamed with igzip) must end
// exactly as zlib does: the same failure, bytes and count. Built and run by
// fuzz/run.sh.
#include "common/path.h"
#include "install/extraction/entry_copy.h"
#include "install/extraction/extract.h"
#include "install/zip/zip_archive.h"
#include "install/zip/zip_entry_reader.h"
#include "system/installed_folder.h"
#include "wizard/install_status.h"

#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every entry read to its end or first failure, through a small buffer so
// that chunk boundaries fall everywhere.
void readEveryEntry(std::span<const std::byte> bytes) {
    auto archive = install::ZipArchive::open(bytes);
    if (!archive) return;
    std::vector<std::byte> buffer(4093);
    for (const install::ZipEntry& entry : archive.value().entries()) {
        auto reader = install::ZipEntryReader::open(archive.value(), entry);
        if (!reader) continue;
        while (reader.value().read(buffer).end == install::ReadEnd::more) {
        }
    }
}

// A file that keeps only the size and CRC-32 of what is written to it.
class SummaryFile final : public os::OutputFile {
public:
    common::Status write(std::span<const std::byte> bytes) override {
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
        size += bytes.size();
        return {};
    }
    common::Status close() override { return {}; }
    uLong crc = 0;
    std::uint64_t size = 0;
};

struct Outcome {
    std::string error;
    uLong crc = 0;
    std::uint64_t size = 0;
    std::uint64_t reported = 0;
    bool operator==(const Outcome&) const = default;
};

Outcome copyWith(install::EntryCopier& copier, const install::ZipEntry& entry, std::span<const std::byte> data) {
    SummaryFile file;
    Outcome outcome;
    const common::Status status = copier.copy(entry, data, file, [&](std::uint64_t count) {
        outcome.reported += count;
        return true;
    });
    if (!status) outcome.error = status.error().text;
    outcome.crc = file.crc;
    outcome.size = file.size;
    return outcome;
}

// Each stored or deflate entry copied the three ways.
void compareCopyWays(std::span<const std::byte> bytes) {
    auto archive = install::ZipArchive::open(bytes);
    if (!archive) return;
    static install::EntryCopier zlib(0, install::Decoding::zlibOnly);
    static install::EntryCopier whole(std::size_t{1} << 20);
    static install::EntryCopier streamed(0);
    for (const install::ZipEntry& entry : archive.value().entries()) {
        if (entry.method != install::kMethodStored && entry.method != install::kMethodDeflate) continue;
        auto data = archive.value().entryData(entry);
        if (!data) continue;
        const Outcome expected = copyWith(zlib, entry, data.value());
        if (copyWith(whole, entry, data.value()) != expected) __builtin_trap();
        if (copyWith(streamed, entry, data.value()) != expected) __builtin_trap();
    }
}

const fs::path& scratch() {
    static const fs::path folder = fs::temp_directory_path() / ("tirvalen-fuzz-" + std::to_string(getpid()));
    return folder;
}

// The target sits four folders deep in the scratch folder, and each of those
// must hold nothing but the next: a write that climbs out of the target
// lands where this check sees it.
constexpr const char* kLevels[] = {"a", "b", "c", "target"};

void checkNothingOutside() {
    fs::path folder = scratch();
    for (const char* level : kLevels) {
        for (const auto& item : fs::directory_iterator(folder)) {
            if (item.path().filename() != level) __builtin_trap();
        }
        folder /= level;
    }
}

void extractIntoScratch(std::span<const std::byte> bytes) {
    fs::remove_all(scratch());
    const fs::path target = scratch() / "a" / "b" / "c" / "target";
    fs::create_directories(target);
    wizard::installStatus last;
    bool published = false;
    wizard::setStatusObserverForTesting([&](const wizard::installStatus& status) {
        last = status;
        published = true;
    });
    const bool extracted =
        install::extractPayload(sys::InstalledFolder::resolve(common::cleanPath(target.string())), bytes);
    wizard::setStatusObserverForTesting(nullptr);

    if (!extracted && (!published || !last.Done || last.Error.empty())) __builtin_trap();
    if (extracted && published && (last.Done || !last.Error.empty())) __builtin_trap();
    checkNothingOutside();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    readEveryEntry(bytes);
    compareCopyWays(bytes);
    extractIntoScratch(bytes);
    return 0;
}
