// The extraction stage: names, guard, keep rule per entry, then one writer
// call per file entry. Destinations come only from joining the target with
// the entry's name and cleaning the result; the guard alone decides what lies
// inside the target folder. On disk everything goes through the target's
// handle: each folder of an entry is opened (or made) relative to the one
// before it, never through a link, and the file is made relative to its
// folder, so no user who can change a folder inside the target (any user can
// change app\data) can carry a write elsewhere.
#include "install/extract.h"

#include "common/path.h"
#include "common/run_log.h"
#include "common/text.h"
#include "install/copy_progress.h"
#include "install/zip_entry_reader.h"
#include "os/files.h"
#include "wizard/install_status.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace install {

namespace {

// Protected folders below the target, in comparison form.
constexpr std::string_view kProtectedFolders[] = {"runtime", "app\\data"};
constexpr std::string_view kPlaceholderSuffixes[] = {".gitkeep", ".htaccess", ".gitignore"};
// The user-data folder, in comparison form: a link inside it is the user's.
constexpr std::string_view kDataFolder = "app\\data";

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

// True when the name holds a NUL byte or another control character: no
// Windows file can be named so, and a NUL would cut the name short.
bool holdsControlCharacter(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The elements of `destination` (cleaned, inside `root`) below the root, each
// as the file system names it on disk; empty for the target itself.
std::vector<std::string> landedElements(std::string_view destination, std::string_view root) {
    std::vector<std::string> elements;
    if (destination.size() <= root.size()) return elements;
    std::string_view rest = destination.substr(root.size());
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
        const std::size_t end = std::min(rest.find('\\'), rest.size());
        std::string element = os::diskElement(rest.substr(0, end));
        if (!element.empty()) elements.push_back(std::move(element));
        rest.remove_prefix(end);
    }
    return elements;
}

// The keep rule's question on the landed name: does it lie in a protected
// folder (or name one), and is it not a placeholder that is always written?
bool isProtectedName(const std::vector<std::string>& elements) {
    std::string relative;
    for (const std::string& element : elements) {
        if (!relative.empty()) relative.push_back('\\');
        relative += element;
    }
    const std::string form = common::toLower(relative);
    const auto inOrOn = [&](std::string_view folder) {
        return form == folder ||
               (form.size() > folder.size() && form.starts_with(folder) && form[folder.size()] == '\\');
    };
    const bool inProtected = std::any_of(std::begin(kProtectedFolders), std::end(kProtectedFolders), inOrOn);
    return inProtected && std::none_of(std::begin(kPlaceholderSuffixes), std::end(kPlaceholderSuffixes),
                                       [&](std::string_view suffix) { return form.ends_with(suffix); });
}

// True when the landed name lies inside the user-data folder app\\data.
bool inDataFolder(const std::vector<std::string>& elements) {
    return elements.size() > 2 && common::toLower(elements[0] + "\\" + elements[1]) == kDataFolder;
}

// The folders of the entries, held open from the target's handle down.
// Entries come in archive order, mostly folder by folder, so the folders of
// the last entry are kept and only the elements that differ are opened.
class FolderChain {
public:
    explicit FolderChain(const os::Folder& root) : root_(root) {}

    // The folder formed by `folders` below the root, each element opened (or
    // with `create`, made when missing) relative to the one before it; a link
    // anywhere is refused (os::isLinkError).
    common::Result<const os::Folder*> reach(std::span<const std::string> folders, bool create) {
        std::size_t kept = 0;
        while (kept < opened_.size() && kept < folders.size() && opened_[kept].name == folders[kept]) ++kept;
        opened_.resize(kept);
        for (std::size_t i = kept; i < folders.size(); ++i) {
            const os::Folder& parent = i == 0 ? root_ : opened_.back().folder;
            auto folder = create ? os::createFolderIn(parent, folders[i])
                                 : os::openFolderIn(parent, folders[i], os::FolderAccess::write);
            if (!folder) return folder.error();
            opened_.push_back({folders[i], std::move(folder.value())});
        }
        return opened_.empty() ? &root_ : &opened_.back().folder;
    }

private:
    struct Opened {
        std::string name;
        os::Folder folder;
    };
    const os::Folder& root_;
    std::vector<Opened> opened_;
};

// Whether the item exists, looked at through the same walk as the writing:
// a folder on the way that is a link, or any failure, counts as absent.
bool existsBelow(FolderChain& chain, const std::vector<std::string>& elements) {
    if (elements.empty()) return true;
    auto folder = chain.reach(std::span(elements).first(elements.size() - 1), false);
    return folder && os::linkAttributesIn(*folder.value(), elements.back()).ok();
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

// The path of the landed elements below the root, for messages.
std::string shownPath(std::string_view root, const std::vector<std::string>& elements) {
    std::string path(root);
    for (const std::string& element : elements) {
        if (!path.empty() && path.back() != '\\') path.push_back('\\');
        path += element;
    }
    return path;
}

// The open folder and name a file entry is written to. A name that is the
// target itself is looked for in the target's own folder, where it is a
// folder and so cannot be written.
struct PlacedFile {
    const os::Folder* folder = nullptr;  // one of the chain's, or null for `holder`
    os::Folder holder;                   // the target's own folder, when that is where it goes
    std::string name;
    std::string shown;

    const os::Folder& where() const { return folder != nullptr ? *folder : holder; }
};

common::Result<PlacedFile> placeFile(FolderChain& chain, std::string_view root,
                                     const std::vector<std::string>& elements) {
    PlacedFile placed;
    placed.shown = shownPath(root, elements);
    if (elements.empty()) {
        const std::size_t separator = root.rfind('\\');
        const std::size_t volume = common::volumeName(root).size();
        const std::string parent = separator == std::string_view::npos
                                       ? std::string(".")
                                       : std::string(root.substr(0, separator == volume ? separator + 1 : separator));
        auto folder = os::openFolder(parent, os::LinksOnTheWay::followed, os::FolderAccess::write);
        if (!folder) return folder.error();
        placed.holder = std::move(folder.value());
        placed.name = separator == std::string_view::npos ? std::string(root) : std::string(root.substr(separator + 1));
        return placed;
    }
    // A link on the way here, or at the file's own name when it is made,
    // is refused by the file layer with the system's text (os::isLinkError).
    auto folder = chain.reach(std::span(elements).first(elements.size() - 1), true);
    if (!folder) return folder.error();
    placed.folder = folder.value();
    placed.name = elements.back();
    return placed;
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

// Handles entry `number`; an error is the copy failure of this entry.
common::Status extractEntry(const PlannedEntry& planned, std::size_t number, std::string_view root,
                            FolderChain& chain, CopyProgress& progress, DecodeAhead& source, FileCloser& closer) {
    if (!planned.inside) return {};
    const std::string& name = planned.archiveName;
    if (holdsControlCharacter(name)) return common::Error{std::string(kZipNotValid), 0};
    const std::vector<std::string> elements = landedElements(planned.destination, root);
    if (isProtectedName(elements) && existsBelow(chain, elements)) {
        if (!planned.directory) progress.countCopiedBytes(name, planned.entry->uncompressedSize);
        return {};
    }
    if (planned.directory) {
        // Best effort: a folder that cannot be made (or would be made through
        // a link) makes a later file in it fail on its own parent folder.
        (void)chain.reach(elements, true);
        return {};
    }
    auto placed = placeFile(chain, root, elements);
    common::Status written = placed ? writeZipFile(
                                          *planned.entry, placed.value().where(), placed.value().name,
                                          placed.value().shown,
                                          [&](std::uint64_t count) { progress.countCopiedBytes(name, count); },
                                          source, closer, number)
                                    : common::Status(placed.error());
    if (written || !os::isLinkError(written.error()) || !inDataFolder(elements)) return written;
    // A link the user made inside the data folder (photos moved to another
    // drive, say) is theirs: the entry is kept as existing data is, never
    // written through the link, and the log says so.
    common::logLine("kept " + name + ": " + written.error().text);
    progress.countCopiedBytes(name, planned.entry->uncompressedSize);
    return {};
}

// A failure of one entry: a copy failure, or a close that failed.
struct EntryFailure {
    std::size_t number;
    common::Error error;
};

// Ends the stage on a failure: waits for every pending close, then publishes
// the failure of the earliest entry among `failure` and the failed closes.
bool endWithFailure(const std::vector<PlannedEntry>& plan, FileCloser& closer,
                    std::optional<EntryFailure> failure) {
    if (std::optional<CloseFailure> closeFailure = closer.finish();
        closeFailure && (!failure || closeFailure->entry < failure->number)) {
        failure = EntryFailure{closeFailure->entry, std::move(closeFailure->error)};
    }
    publishFailure(std::string(kCopyFailedPrefix) + plan[failure->number].archiveName + "\n" + failure->error.text);
    return false;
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
    // The target as the system resolves it, once: the user chose it. Below
    // it nothing is resolved by path again.
    auto rootFolder = os::openFolder(root, os::LinksOnTheWay::followed, os::FolderAccess::write);
    const std::vector<PlannedEntry> plan = planEntries(archive.value(), target, root);
    DecodeAhead source(archive.value(), filesToDecode(plan));
    std::optional<FolderChain> chain;
    if (rootFolder) chain.emplace(rootFolder.value());
    FileCloser closer;
    for (std::size_t number = 0; number < plan.size(); ++number) {
        const PlannedEntry& planned = plan[number];
        // Without the target's folder, the first entry inside it fails with the reason.
        common::Status done = chain            ? extractEntry(planned, number, root, *chain, progress, source, closer)
                              : planned.inside ? common::Status(rootFolder.error())
                                               : common::Status();
        if (!done) return endWithFailure(plan, closer, EntryFailure{number, done.error()});
        // A close that failed ends the stage as a copy failure would have.
        if (closer.firstFailure()) return endWithFailure(plan, closer, std::nullopt);
    }
    if (closer.finish()) return endWithFailure(plan, closer, std::nullopt);
    return true;
}

bool insideTarget(std::string_view destination, std::string_view root) {
    if (destination == root) return true;
    if (destination.size() <= root.size() || destination.substr(0, root.size()) != root) return false;
    return (!root.empty() && root.back() == '\\') || destination[root.size()] == '\\';
}

bool shouldKeep(std::string_view target, std::string_view archiveName) {
    const std::string root = common::cleanPath(target);
    const std::string destination = common::joinPath({target, diskPathOf(archiveName)});
    if (!insideTarget(destination, root)) return false;
    const std::vector<std::string> elements = landedElements(destination, root);
    if (!isProtectedName(elements)) return false;
    auto folder = os::openFolder(root, os::LinksOnTheWay::followed, os::FolderAccess::read);
    if (!folder) return false;
    FolderChain chain(folder.value());
    return existsBelow(chain, elements);
}

common::Status writeZipFile(const ZipEntry& entry, const os::Folder& folder, std::string_view name,
                            std::string_view shown, const ChunkWritten& progress, DecodeAhead& source,
                            FileCloser& closer, std::size_t number) {
    if (common::Status opened = source.begin(entry); !opened) return opened;
    auto file = os::createFileIn(folder, name, std::string(shown));
    if (!file) return file.error();
    if (common::Status copied = copyChunks(entry, source, *file.value(), progress); !copied) {
        (void)file.value()->close();
        return copied;
    }
    closer.close(std::move(file).value(), number);
    return {};
}

}  // namespace install
