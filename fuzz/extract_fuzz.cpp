// libFuzzer target: the archive reader and the extraction stage on arbitrary
// bytes. Whatever the archive says, the program must not read outside the
// bytes, loop forever or write outside the target folder, and a failed stage
// must end with a final failure status. Built and run by fuzz/run.sh.
#include "common/path.h"
#include "install/extract.h"
#include "install/zip_archive.h"
#include "install/zip_entry_reader.h"
#include "wizard/install_status.h"

#include <unistd.h>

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
    const bool extracted = install::extractPayload(common::cleanPath(target.string()), bytes);
    wizard::setStatusObserverForTesting(nullptr);

    if (!extracted && (!published || !last.Done || last.Error.empty())) __builtin_trap();
    if (extracted && published && (last.Done || !last.Error.empty())) __builtin_trap();
    checkNothingOutside();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    readEveryEntry(bytes);
    extractIntoScratch(bytes);
    return 0;
}
