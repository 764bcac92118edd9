// The extraction stage: names, guard, keep rule and link check per entry, then
// one writer call per file entry. Destinations come only from joining the
// target with the entry's name and cleaning the result; the guard alone
// decides what lies inside the target folder.
#include "install/extract.h"

#include "common/path.h"
#include "install/copy_progress.h"
#include "install/zip_entry_reader.h"
#include "os/files.h"
#include "wizard/install_status.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace install {

namespace {

constexpr std::string_view kRuntimePrefix = "runtime/";
constexpr std::string_view kDataPrefix = "app/data/";
constexpr std::string_view kPlaceholderSuffixes[] = {".gitkeep", ".htaccess", ".gitignore"};
constexpr std::string_view kLinkOnTheWay = "a folder on the way is a link";
constexpr std::string_view kFileIsLink = "the file is a link";

void publishFailure(std::string error) { wizard::setStatus(0, std::string(), std::move(error), true); }

// The name used by the keep rule and in messages: backslashes as slashes.
std::string archiveNameOf(std::string_view storedName) {
    std::string name(storedName);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::string diskPathOf(std::string_view archiveName) {
    std::string path(archiveName);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && equalsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Saturates instead of wrapping, so a hostile archive cannot sum to 0.
std::uint64_t totalFileBytes(const ZipArchive& archive) {
    std::uint64_t total = 0;
    for (const ZipEntry& entry : archive.entries()) {
        if (isDirectory(entry)) continue;
        total = entry.uncompressedSize > UINT64_MAX - total ? UINT64_MAX : total + entry.uncompressedSize;
    }
    return total;
}

// The installer runs elevated while any user may change app\data: a link
// planted on the way, or in place of the file, would carry the write
// elsewhere on the machine.
common::Status refuseLinks(std::string_view root, const std::string& destination) {
    if (os::linkBetween(root, destination)) {
        return common::Error{"open " + destination + ": " + std::string(kLinkOnTheWay), 0};
    }
    auto itself = os::linkAttributes(destination);
    if (itself.ok() && itself.value().kind == os::EntryKind::link) {
        return common::Error{"open " + destination + ": " + std::string(kFileIsLink), 0};
    }
    return {};
}

// The folder part of a cleaned path, up to its last separator.
std::string_view parentOf(std::string_view path) {
    const std::size_t separator = path.rfind('\\');
    return separator == std::string_view::npos ? std::string_view() : path.substr(0, separator);
}

// What the stage does with one entry, decided from its name alone.
struct PlannedEntry {
    const ZipEntry* entry;
    std::string archiveName;
    std::string destination;
    bool inside;  // passes the guard
    bool directory;
};

std::vector<PlannedEntry> planEntries(const ZipArchive& archive, std::string_view target, std::string_view root) {
    std::vector<PlannedEntry> plan;
    plan.reserve(archive.entries().size());
    for (const ZipEntry& entry : archive.entries()) {
        std::string archiveName = archiveNameOf(entry.name);
        std::string destination = common::joinPath({target, diskPathOf(archiveName)});
        const bool inside = insideTarget(destination, root);
        plan.push_back({&entry, std::move(archiveName), std::move(destination), inside, isDirectory(entry)});
    }
    return plan;
}

// The file entries that may be written, in order: what is worth decoding
// ahead. Whether one is kept is known only when its turn comes.
std::vector<const ZipEntry*> filesToDecode(const std::vector<PlannedEntry>& plan) {
    std::vector<const ZipEntry*> files;
    for (const PlannedEntry& planned : plan) {
        if (planned.inside && !planned.directory) files.push_back(planned.entry);
    }
    return files;
}

// Checks and writes the entry's chunks in order until its data ends or
// something fails: each chunk's bytes are written before a read failure that
// came with them is returned.
common::Status copyChunks(const ZipEntry& entry, DecodeAhead& source, os::OutputFile& file,
                          const ChunkWritten& progress) {
    EntryCheck check(entry);
    for (;;) {
        const DecodedChunk& chunk = source.next();
        const ReadResult read = check.check(chunk.buffer.first(chunk.decoded.count), chunk.decoded, chunk.crc);
        if (read.count > 0) {
            if (common::Status written = file.write(chunk.buffer.first(read.count)); !written) return written;
            if (progress) progress(read.count);
        }
        if (read.end == ReadEnd::endOfData) return {};
        if (read.end == ReadEnd::failed) return read.error;
    }
}

// Handles one entry; an error is the copy failure of this entry.
common::Status extractEntry(const PlannedEntry& planned, std::string_view target, std::string_view root,
                            CopyProgress& progress, DecodeAhead& source) {
    if (!planned.inside) return {};
    const std::string& name = planned.archiveName;
    if (shouldKeep(target, name)) {
        if (!planned.directory) progress.countCopiedBytes(name, planned.entry->uncompressedSize);
        return {};
    }
    if (planned.directory) {
        // Best effort: a folder that cannot be made (or would be made through
        // a link) makes a later file in it fail on its own parent folder.
        if (!os::linkBetween(root, planned.destination)) (void)os::createFolders(planned.destination);
        return {};
    }
    if (common::Status safe = refuseLinks(root, planned.destination); !safe) return safe;
    return writeZipFile(
        *planned.entry, planned.destination, [&](std::uint64_t count) { progress.countCopiedBytes(name, count); },
        source);
}

}  // namespace

bool extractPayload(std::string_view target, std::span<const std::byte> payload) {
    auto archive = ZipArchive::open(payload);
    if (!archive) {
        publishFailure(std::string(kDamagedPayload));
        return false;
    }
    const std::uint64_t total = totalFileBytes(archive.value());
    if (total == 0) {
        publishFailure(std::string(kEmptyPayload));
        return false;
    }
    CopyProgress progress(total);
    const std::string root = common::cleanPath(target);
    const std::vector<PlannedEntry> plan = planEntries(archive.value(), target, root);
    DecodeAhead source(archive.value(), filesToDecode(plan));
    for (const PlannedEntry& planned : plan) {
        if (common::Status done = extractEntry(planned, target, root, progress, source); !done) {
            publishFailure(std::string(kCopyFailedPrefix) + planned.archiveName + "\n" + done.error().text);
            return false;
        }
    }
    return true;
}

bool insideTarget(std::string_view destination, std::string_view root) {
    if (destination == root) return true;
    if (destination.size() <= root.size() || destination.substr(0, root.size()) != root) return false;
    return (!root.empty() && root.back() == '\\') || destination[root.size()] == '\\';
}

bool shouldKeep(std::string_view target, std::string_view archiveName) {
    const bool runtime = startsWithNoCase(archiveName, kRuntimePrefix);
    const bool userData = startsWithNoCase(archiveName, kDataPrefix) &&
                          std::none_of(std::begin(kPlaceholderSuffixes), std::end(kPlaceholderSuffixes),
                                       [&](std::string_view suffix) { return endsWithNoCase(archiveName, suffix); });
    if (!runtime && !userData) return false;
    return os::attributes(common::joinPath({target, diskPathOf(archiveName)})).ok();
}

common::Status writeZipFile(const ZipEntry& entry, std::string_view destination, const ChunkWritten& progress,
                            DecodeAhead& source) {
    if (const std::string_view parent = parentOf(destination); !parent.empty()) {
        if (common::Status made = os::createFolders(parent); !made) return made;
    }
    if (common::Status opened = source.begin(entry); !opened) return opened;
    auto file = os::createFile(destination);
    if (!file) return file.error();
    if (common::Status copied = copyChunks(entry, source, *file.value(), progress); !copied) {
        (void)file.value()->close();
        return copied;
    }
    return file.value()->close();
}

}  // namespace install
