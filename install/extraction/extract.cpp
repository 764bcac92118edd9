// The extraction stage: names, guard, keep rule per entry, then one writer
// call per file entry, the entries spread over worker threads and their
// progress published in archive order. Destinations come only from joining the target with
// the entry's name and cleaning the result; the guard alone decides what lies
// inside the target folder. On disk everything goes through the target's
// handle: each folder of an entry is opened (or made) relative to the one
// before it, never through a link, and the file is made relative to its
// folder, so no user who can change a folder inside the target (any user can
// change app\data) can carry a write elsewhere.
#include "install/extraction/extract.h"

#include "common/name_key.h"
#include "common/path.h"
#include "common/run_log.h"
#include "common/text.h"
#include "install/extraction/copy_progress.h"
#include "install/extraction/entry_workers.h"
#include "install/extraction/meeting_names.h"
#include "install/zip/zip_entry_reader.h"
#include "os/files/files.h"
#include "wizard/install_status.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace install {

namespace {

// Protected folders below the target; compared by their name keys.
constexpr std::string_view kProtectedFolders[] = {"runtime", "app\\data"};
constexpr std::string_view kPlaceholderSuffixes[] = {".gitkeep", ".htaccess", ".gitignore"};
// The user-data folder: a link inside it is the user's.
constexpr std::string_view kDataFolder = "app\\data";

constexpr std::size_t kMinWorkers = 2;
constexpr std::size_t kMaxWorkers = 4;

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

// True when the name holds a NUL byte or another control character, or a
// colon: no Windows file can be named so. A NUL would cut the name short; a
// colon names a stream of a file or folder ("user.db::$DATA" is user.db's
// own data, "data::$INDEX_ALLOCATION" the folder data) or a drive.
bool holdsInvalidCharacter(std::string_view name) {
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == ':'; });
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

}  // namespace

bool isProtectedName(std::span<const std::string> elements) {
    std::string relative;
    for (const std::string& element : elements) {
        if (!relative.empty()) relative.push_back('\\');
        relative += element;
    }
    const std::string form = common::nameKey(relative);
    const auto inOrOn = [&](std::string_view folderName) {
        const std::string folder = common::nameKey(folderName);
        return form == folder ||
               (form.size() > folder.size() && form.starts_with(folder) && form[folder.size()] == '\\');
    };
    const bool inProtected = std::any_of(std::begin(kProtectedFolders), std::end(kProtectedFolders), inOrOn);
    const auto isPlaceholder = [&](std::string_view suffix) { return form.ends_with(common::nameKey(suffix)); };
    return inProtected && std::none_of(std::begin(kPlaceholderSuffixes), std::end(kPlaceholderSuffixes), isPlaceholder);
}

namespace {

// True when the landed name lies inside the user-data folder app\\data.
bool inDataFolder(const std::vector<std::string>& elements) {
    return elements.size() > 2 && common::nameKey(elements[0] + "\\" + elements[1]) == common::nameKey(kDataFolder);
}

// The folders of the entries, held open from the target's handle down.
// Entries come in archive order, mostly folder by folder, so the folders of
// the last entry are kept and only the elements that differ are opened.
// Each held folder keeps its path for messages, so only the first
// kHeldLevels levels are held; below them a deep name's folders are opened
// one after the other, each closing the one before it, and memory stays
// linear in the name's length however deep it goes.
class FolderChain {
public:
    explicit FolderChain(const os::Folder& root) : root_(root) {}

    // The folder formed by `folders` below the root, each element opened (or
    // with `create`, made when missing) relative to the one before it; a link
    // anywhere is refused (os::isLinkError). The folder stays valid until the
    // next call.
    common::Result<const os::Folder*> reach(std::span<const std::string> folders, bool create) {
        const std::size_t heldCount = std::min(folders.size(), kHeldLevels);
        std::size_t kept = 0;
        while (kept < opened_.size() && kept < heldCount && opened_[kept].name == folders[kept]) ++kept;
        opened_.resize(kept);
        deep_.reset();
        for (std::size_t i = kept; i < heldCount; ++i) {
            auto folder = openOrCreate(opened_.empty() ? root_ : opened_.back().folder, folders[i], create);
            if (!folder) return folder.error();
            opened_.push_back({folders[i], std::move(folder.value())});
        }
        const os::Folder* current = opened_.empty() ? &root_ : &opened_.back().folder;
        for (std::size_t i = heldCount; i < folders.size(); ++i) {
            auto folder = openOrCreate(*current, folders[i], create);
            if (!folder) return folder.error();
            deep_ = std::move(folder.value());  // closes the folder above, opened on the way
            current = &*deep_;
        }
        return current;
    }

private:
    static constexpr std::size_t kHeldLevels = 64;

    static common::Result<os::Folder> openOrCreate(const os::Folder& parent, const std::string& name, bool create) {
        return create ? os::createFolderIn(parent, name) : os::openFolderIn(parent, name, os::FolderAccess::write);
    }

    struct Opened {
        std::string name;
        os::Folder folder;
    };
    const os::Folder& root_;
    std::vector<Opened> opened_;
    std::optional<os::Folder> deep_;  // the deepest folder below the held ones
};

// Whether the item exists, looked at through the same walk as the writing:
// a folder on the way that is a link, or any failure, counts as absent.
bool existsBelow(FolderChain& chain, const std::vector<std::string>& elements) {
    if (elements.empty()) return true;
    auto folder = chain.reach(std::span(elements).first(elements.size() - 1), false);
    return folder && os::linkAttributesIn(*folder.value(), elements.back()).ok();
}

// Why the entry must give way to an item of the shop's in the data folder,
// or nothing: an item there, or on the entry's way below app, that is of the
// other kind than the entry needs (a folder where the entry is a file, a
// file where the entry needs a folder, or a file where the entry is a
// folder). The shop's item wins whatever its kind, placeholders included:
// replacing it would lose what it holds, and leaving the entry out costs
// only a default the application can do without. Only for names inside
// app\data; a link on the way is left to the writing, which keeps it.
std::optional<std::string> shopItemInTheWay(FolderChain& chain, const std::vector<std::string>& elements,
                                            bool directory) {
    if (elements.size() < 2 || common::nameKey(elements[0] + "\\" + elements[1]) != common::nameKey(kDataFolder)) {
        return std::nullopt;
    }
    for (std::size_t at = 1; at < elements.size(); ++at) {
        auto folder = chain.reach(std::span(elements).first(at), false);
        if (!folder) return std::nullopt;
        auto info = os::linkAttributesIn(*folder.value(), elements[at]);
        if (!info || info.value().kind == os::EntryKind::link) return std::nullopt;
        const bool isFolder = info.value().kind == os::EntryKind::folder;
        const bool last = at + 1 == elements.size();
        const bool entryWantsFolder = !last || directory;
        if (isFolder == entryWantsFolder) continue;
        std::string shop;
        for (std::size_t i = 0; i <= at; ++i) shop += (i == 0 ? "" : "\\") + elements[i];
        return isFolder ? "the shop's folder " + shop + " stands where the package has a file"
                        : "the shop's file " + shop + " stands where the package has a folder";
    }
    return std::nullopt;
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

std::vector<PlannedEntry> planEntries(const ZipArchive& archive, std::string_view root) {
    std::vector<PlannedEntry> plan;
    plan.reserve(archive.entries().size());
    for (const ZipEntry& entry : archive.entries()) {
        std::string archiveName = archiveNameOf(entry.name);
        std::string destination = common::joinPath({root, diskPathOf(archiveName)});
        const bool inside = insideTarget(destination, root);
        plan.push_back({&entry, std::move(archiveName), std::move(destination), inside, isDirectory(entry)});
    }
    return plan;
}

// For each entry, the latest earlier entry it must wait for: one whose landed
// name meets its own on disk as Windows compares names (MeetingNames).
// Entries that meet thus run in archive order, as if one at a time; all
// others may run at once. Entries outside the target meet nothing.
std::vector<std::size_t> entriesToWaitFor(const std::vector<PlannedEntry>& plan, std::string_view root) {
    std::vector<std::size_t> after(plan.size(), kNoEntry);
    MeetingNames meeting;
    for (std::size_t number = 0; number < plan.size(); ++number) {
        if (!plan[number].inside) continue;
        after[number] = meeting.add(number, landedElements(plan[number].destination, root));
    }
    return after;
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

// What one worker holds from entry to entry: its own open folders (folder
// handles are not shared between threads) and its decoders.
struct Worker {
    Worker(const os::Folder& root, std::size_t wholeLimit) : chain(root), copier(wholeLimit) {}
    FolderChain chain;
    EntryCopier copier;
};

EntryResult failedWith(common::Error error) { return EntryResult{EntryResult::Kind::failed, std::move(error), {}}; }

// Handles one entry on a worker: the checks on its name, the keep rule, the
// folders, then the file written and handed to the closer as entry `number`.
EntryResult handleEntry(const ZipArchive& archive, const PlannedEntry& planned, std::size_t number,
                        std::string_view root, Worker& worker, FileCloser& closer, WrittenBytes& progress) {
    if (!planned.inside) return {};
    const std::string& name = planned.archiveName;
    if (holdsInvalidCharacter(name)) return failedWith(common::Error{std::string(kZipNotValid), 0});
    const std::vector<std::string> elements = landedElements(planned.destination, root);
    if (auto inTheWay = shopItemInTheWay(worker.chain, elements, planned.directory)) {
        return EntryResult{EntryResult::Kind::kept, {}, "passed over " + name + ": " + *inTheWay};
    }
    if (isProtectedName(elements) && existsBelow(worker.chain, elements)) {
        return planned.directory ? EntryResult{} : EntryResult{EntryResult::Kind::kept, {}, {}};
    }
    if (planned.directory) {
        // Best effort: a folder that cannot be made (or would be made through
        // a link) makes a later file in it fail on its own parent folder.
        (void)worker.chain.reach(elements, true);
        return {};
    }
    auto placed = placeFile(worker.chain, root, elements);
    common::Status written = placed ? writeZipFile(archive, *planned.entry, placed.value().where(),
                                                   placed.value().name, placed.value().shown, worker.copier,
                                                   [&](std::uint64_t count) { return progress.add(count); }, closer, number)
                                    : common::Status(placed.error());
    if (written) return EntryResult{EntryResult::Kind::written, {}, {}};
    if (!os::isLinkError(written.error()) || !inDataFolder(elements)) return failedWith(written.error());
    // A link the user made inside the data folder (photos moved to another
    // drive, say) is theirs: the entry is kept as existing data is, never
    // written through the link, and the log says so.
    return EntryResult{EntryResult::Kind::kept, {}, "kept " + name + ": " + written.error().text};
}

// The bytes each entry writes, for the workers' order and run-ahead.
std::vector<std::uint64_t> sizesOf(const std::vector<PlannedEntry>& plan) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(plan.size());
    for (const PlannedEntry& planned : plan) {
        sizes.push_back(planned.inside && !planned.directory ? planned.entry->uncompressedSize : 0);
    }
    return sizes;
}

// Whole-entry buffers share kWholeEntryMemory among the workers.
std::size_t wholeLimitFor(std::size_t workers) { return kWholeEntryMemory / std::max<std::size_t>(workers, 1); }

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

std::size_t defaultWorkerCount() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), kMinWorkers, kMaxWorkers);
}

bool extractPayload(const sys::InstalledFolder& target, std::span<const std::byte> payload, std::size_t workerCount) {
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
    const std::string& root = target.text();
    // The target as the system resolves it, once: the user chose it. Below
    // it nothing is resolved by path again.
    auto rootFolder = os::openFolder(root, os::LinksOnTheWay::followed, os::FolderAccess::write);
    const std::vector<PlannedEntry> plan = planEntries(archive.value(), root);
    // No worker threads: each entry is handled on this thread, one at a
    // time in archive order (the plain writer the threaded one must match).
    const std::size_t workerStates = std::max<std::size_t>(workerCount, 1);
    std::vector<std::unique_ptr<Worker>> workers;
    if (rootFolder) {
        for (std::size_t i = 0; i < workerStates; ++i) {
            workers.push_back(std::make_unique<Worker>(rootFolder.value(), wholeLimitFor(workerStates)));
        }
    }
    FileCloser closer;
    EntryWorkers running(
        entriesToWaitFor(plan, root),
        [&](std::size_t number, std::size_t worker, WrittenBytes& written) -> EntryResult {
            // Without the target's folder, or without the workers, the first
            // entry inside the target fails with the reason.
            if (!rootFolder) return plan[number].inside ? failedWith(rootFolder.error()) : EntryResult{};
            // (startFailure() is settled before any worker takes an entry.)
            if (const auto& failed = running.startFailure()) {
                return plan[number].inside ? failedWith(*failed) : EntryResult{};
            }
            return handleEntry(archive.value(), plan[number], number, root, *workers[worker], closer, written);
        },
        workerCount, sizesOf(plan));
    const auto fail = [&](std::optional<EntryFailure> failure) {
        running.stop();
        return endWithFailure(plan, closer, std::move(failure));
    };
    // The bytes written by all workers count as they are written, in steps
    // of kCopyChunkSize (the rest once an entry has ended), under the name
    // of the entry that wrote last: the workers take the largest entries
    // first, so counting in archive order would hold the bar while most
    // bytes are written and then jump. Results are still taken in archive
    // order, so the failure published is that of the earliest entry.
    std::uint64_t counted = 0;
    const auto countWritten = [&](const EntryWorkers::Seen& seen, bool all) {
        while (seen.allWritten - counted >= kCopyChunkSize) {
            progress.countCopiedBytes(plan[seen.lastWriter].archiveName, kCopyChunkSize);
            counted += kCopyChunkSize;
        }
        if (all && seen.allWritten > counted) {
            progress.countCopiedBytes(plan[seen.lastWriter].archiveName, seen.allWritten - counted);
            counted = seen.allWritten;
        }
    };
    for (std::size_t number = 0; number < plan.size(); ++number) {
        const std::string& name = plan[number].archiveName;
        EntryWorkers::Seen seen;
        do {
            seen = running.waitFor(number, UINT64_MAX, counted + kCopyChunkSize - 1);
            countWritten(seen, seen.result != nullptr);
        } while (seen.result == nullptr);
        const EntryResult& result = *seen.result;
        if (result.kind == EntryResult::Kind::failed) return fail(EntryFailure{number, result.error});
        if (result.kind == EntryResult::Kind::kept) {
            if (!result.logLine.empty()) common::logLine(result.logLine);
            if (!plan[number].directory) progress.countCopiedBytes(name, plan[number].entry->uncompressedSize);
        }
        // A close that failed ends the stage as a copy failure would have,
        // once its entry's turn has come: a worker may have written and
        // closed a later entry before the earlier ones are published.
        if (const std::optional<CloseFailure> closeFailure = closer.firstFailure();
            closeFailure && closeFailure->entry <= number) {
            return fail(std::nullopt);
        }
    }
    running.stop();
    if (closer.finish()) return endWithFailure(plan, closer, std::nullopt);
    return true;
}

bool insideTarget(std::string_view destination, std::string_view root) {
    if (destination == root) return true;
    if (destination.size() <= root.size() || destination.substr(0, root.size()) != root) return false;
    return (!root.empty() && root.back() == '\\') || destination[root.size()] == '\\';
}

bool shouldKeep(const sys::InstalledFolder& target, std::string_view archiveName) {
    const std::string& root = target.text();
    const std::string destination = common::joinPath({root, diskPathOf(archiveName)});
    if (!insideTarget(destination, root)) return false;
    const std::vector<std::string> elements = landedElements(destination, root);
    if (!isProtectedName(elements)) return false;
    auto folder = os::openFolder(root, os::LinksOnTheWay::followed, os::FolderAccess::read);
    if (!folder) return false;
    FolderChain chain(folder.value());
    return existsBelow(chain, elements);
}

common::Status writeZipFile(const ZipArchive& archive, const ZipEntry& entry, const os::Folder& folder,
                            std::string_view name, std::string_view shown, EntryCopier& copier,
                            const BytesWritten& progress, FileCloser& closer, std::size_t number) {
    auto data = archive.entryData(entry);
    if (!data) return data.error();
    if (common::Status supported = checkMethod(entry.method); !supported) return supported;
    auto file = os::createFileIn(folder, name, std::string(shown));
    if (!file) return file.error();
    if (common::Status copied = copier.copy(entry, data.value(), *file.value(), progress); !copied) {
        (void)file.value()->close();
        return copied;
    }
    closer.close(std::move(file).value(), number);
    return {};
}

}  // namespace install
