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
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace install {

namespace {

// Protected folders below the target; compared by their name keys. Only
// the user-data folder has placeholders, which are written over its items.
constexpr std::string_view kRuntimeFolder = "runtime";
// The user-data folder: a link inside it is the user's.
constexpr std::string_view kDataFolder = "app\\data";
constexpr std::string_view kPlaceholderSuffixes[] = {".gitkeep", ".htaccess", ".gitignore"};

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
    // In or on a protected folder as any volume may take the name (the
    // coarse key): a name that may be the folder is kept.
    const std::string form = common::mayBeOneFileKey(relative);
    const auto inOrOn = [&](std::string_view folderName) {
        const std::string folder = common::mayBeOneFileKey(folderName);
        return form == folder ||
               (form.size() > folder.size() && form.starts_with(folder) && form[folder.size()] == '\\');
    };
    if (inOrOn(kRuntimeFolder)) return true;
    if (!inOrOn(kDataFolder)) return false;
    // A placeholder only where every volume takes the name for one (the
    // fine key): "notes.htacceſſ" is the user's own file, never ours.
    const std::string name = common::surelyOneFileKey(elements.empty() ? std::string() : elements.back());
    const auto isPlaceholder = [&](std::string_view suffix) {
        return name.ends_with(common::surelyOneFileKey(suffix));
    };
    return std::none_of(std::begin(kPlaceholderSuffixes), std::end(kPlaceholderSuffixes), isPlaceholder);
}

namespace {

// True when the landed name lies inside the user-data folder app\\data.
bool inDataFolder(const std::vector<std::string>& elements) {
    return elements.size() > 2 &&
           common::mayBeOneFileKey(elements[0] + "\\" + elements[1]) == common::mayBeOneFileKey(kDataFolder);
}

// The folders of the entries, each opened (or made) relative to the one
// holding it, from the target's handle down, and shared by the workers: a
// folder's handle serves every thread, and files are made relative to it.
// The workers take the entries largest first, not folder by folder, so the
// folders are kept by name and each is opened once, not once per entry that
// lands in it. At most os::foldersToHoldOpen() stay open: the least recently
// used are let go (one in use stays open until its user drops it). The names
// are kept as a tree of elements, so memory grows with the length of the
// archive's names. Only the first kCachedLevels levels are kept: below them
// a deep name's folders are opened one after the other, each letting go of
// the one above, so that neither the tree's depth (its nodes are destroyed
// recursively) nor the held folders' paths grow with a hostile name's depth.
class FolderCache {
public:
    explicit FolderCache(const os::Folder& root)
        : root_{nullptr, {}, std::shared_ptr<const os::Folder>(&root, [](const os::Folder*) {}), {}, {}},
          limit_(std::max<std::size_t>(os::foldersToHoldOpen(), 1)) {}

    // The folder formed by `folders` below the root, each element opened (or
    // with `create`, made when missing) relative to the one before it; a link
    // anywhere is refused (os::isLinkError).
    common::Result<std::shared_ptr<const os::Folder>> reach(std::span<const std::string> folders, bool create) {
        auto current = reachCached(folders.first(std::min(folders.size(), kCachedLevels)), create);
        if (!current) return current;
        for (std::size_t i = kCachedLevels; i < folders.size(); ++i) {
            auto opened = openOrCreate(*current.value(), folders[i], create);
            if (!opened) return opened.error();
            current = std::make_shared<const os::Folder>(std::move(opened.value()));
        }
        return current;
    }

private:
    static constexpr std::size_t kCachedLevels = 64;

    common::Result<std::shared_ptr<const os::Folder>> reachCached(std::span<const std::string> folders, bool create) {
        std::unique_lock lock(mutex_);
        std::vector<Node*> way{&root_};
        for (const std::string& name : folders) {
            auto& child = way.back()->children[name];
            if (!child) child = std::make_unique<Node>(Node{way.back(), name, {}, {}, {}});
            way.push_back(child.get());
        }
        std::size_t held = way.size() - 1;
        while (!way[held]->folder) --held;
        std::shared_ptr<const os::Folder> current = way[held]->folder;
        touch(way[held]);
        for (std::size_t i = held + 1; i < way.size(); ++i) {
            lock.unlock();
            auto opened = openOrCreate(*current, way[i]->name, create);
            lock.lock();
            if (!opened) return opened.error();
            // Another worker may have opened it meanwhile: one handle is kept.
            if (!way[i]->folder) {
                way[i]->folder = std::make_shared<const os::Folder>(std::move(opened.value()));
                recent_.push_front(way[i]);
                way[i]->recent = recent_.begin();
                letGoBeyondLimit();
            } else {
                touch(way[i]);
            }
            current = way[i]->folder;
        }
        return current;
    }

    struct Node {
        Node* parent;
        std::string name;
        std::shared_ptr<const os::Folder> folder;  // null when not open
        std::list<Node*>::iterator recent;         // its place in recent_ while open
        std::map<std::string, std::unique_ptr<Node>, std::less<>> children;
    };

    static common::Result<os::Folder> openOrCreate(const os::Folder& parent, const std::string& name, bool create) {
        return create ? os::createFolderIn(parent, name) : os::openFolderIn(parent, name, os::FolderAccess::write);
    }

    // Marks an open folder as the most recently used. Under the lock.
    void touch(Node* node) {
        if (node == &root_) return;
        recent_.splice(recent_.begin(), recent_, node->recent);
    }

    void letGoBeyondLimit() {
        while (recent_.size() > limit_) {
            recent_.back()->folder.reset();
            recent_.pop_back();
        }
    }

    Node root_;
    const std::size_t limit_;
    std::mutex mutex_;
    std::list<Node*> recent_;  // the open folders below the root, most recently used first
};

// Whether the item exists, looked at through the same walk as the writing:
// a folder on the way that is a link, or any failure, counts as absent.
bool existsBelow(FolderCache& folders, const std::vector<std::string>& elements) {
    if (elements.empty()) return true;
    auto folder = folders.reach(std::span(elements).first(elements.size() - 1), false);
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
std::optional<std::string> shopItemInTheWay(FolderCache& folders, const std::vector<std::string>& elements,
                                            bool directory) {
    if (elements.size() < 2 ||
        common::mayBeOneFileKey(elements[0] + "\\" + elements[1]) != common::mayBeOneFileKey(kDataFolder)) {
        return std::nullopt;
    }
    for (std::size_t at = 1; at < elements.size(); ++at) {
        auto folder = folders.reach(std::span(elements).first(at), false);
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

// The entry's destination: the target joined with its name, cleaned.
std::string destinationOf(const ZipEntry& entry, std::string_view root) {
    return common::joinPath({root, diskPathOf(archiveNameOf(entry.name))});
}

// What the stage does with one entry, decided from its name alone. The
// names themselves are formed again where they are needed: a payload of
// hundreds of thousands of entries would otherwise hold every one of them
// twice more for the whole run.
struct PlannedEntry {
    const ZipEntry* entry;
    bool inside;  // passes the guard
    bool directory;

    std::string archiveName() const { return archiveNameOf(entry->name); }
};

std::vector<PlannedEntry> planEntries(const ZipArchive& archive, std::string_view root) {
    std::vector<PlannedEntry> plan;
    plan.reserve(archive.entries().size());
    for (const ZipEntry& entry : archive.entries()) {
        plan.push_back({&entry, insideTarget(destinationOf(entry, root), root), isDirectory(entry)});
    }
    return plan;
}

// For each entry, what it must wait for: the earlier entries whose landed
// names may meet its own on disk (MeetingNames). Entries that meet thus run
// in archive order, as if one at a time; all others may run at once.
// Entries outside the target meet nothing. A volume gives a long name its
// short name (LONGFI~1.TXT) by the order the names were made in, so when an
// entry may name a file by its short name, every entry up to it runs in
// archive order.
std::vector<std::size_t> entriesToWaitFor(const std::vector<PlannedEntry>& plan, std::string_view root) {
    std::vector<std::size_t> after(plan.size(), kNoEntry);
    MeetingNames meeting;
    std::size_t lastShortName = kNoEntry;
    for (std::size_t number = 0; number < plan.size(); ++number) {
        if (!plan[number].inside) continue;
        const std::vector<std::string> elements = landedElements(destinationOf(*plan[number].entry, root), root);
        if (std::any_of(elements.begin(), elements.end(), [](const std::string& e) { return maybeShortName(e); })) {
            lastShortName = number;
        }
        after[number] = meeting.add(number, elements, plan[number].directory);
    }
    for (std::size_t number = 0; lastShortName != kNoEntry && number <= lastShortName; ++number) {
        after[number] = kEveryEarlierEntry;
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
    std::shared_ptr<const os::Folder> folder;  // one of the cache's, or null for `holder`
    os::Folder holder;                         // the target's own folder, when that is where it goes
    std::string name;
    std::string shown;

    const os::Folder& where() const { return folder != nullptr ? *folder : holder; }
};

common::Result<PlacedFile> placeFile(FolderCache& folders, std::string_view root,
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
    auto folder = folders.reach(std::span(elements).first(elements.size() - 1), true);
    if (!folder) return folder.error();
    placed.folder = std::move(folder.value());
    placed.name = elements.back();
    return placed;
}

// What one worker holds from entry to entry: its decoders. The folders are
// the workers' together (FolderCache).
struct Worker {
    explicit Worker(std::size_t wholeLimit) : copier(wholeLimit) {}
    EntryCopier copier;
};

EntryResult failedWith(common::Error error) { return EntryResult{EntryResult::Kind::failed, std::move(error), {}}; }

// Handles one entry on a worker: the checks on its name, the keep rule, the
// folders, then the file written and handed to the closer as entry `number`.
EntryResult handleEntry(const ZipArchive& archive, const PlannedEntry& planned, std::size_t number,
                        std::string_view root, FolderCache& folders, Worker& worker, FileCloser& closer,
                        WrittenBytes& progress) {
    if (!planned.inside) return {};
    const std::string name = planned.archiveName();
    if (holdsInvalidCharacter(name)) return failedWith(common::Error{std::string(kZipNotValid), 0});
    const std::vector<std::string> elements = landedElements(destinationOf(*planned.entry, root), root);
    if (auto inTheWay = shopItemInTheWay(folders, elements, planned.directory)) {
        return EntryResult{EntryResult::Kind::kept, {}, "passed over " + name + ": " + *inTheWay};
    }
    if (isProtectedName(elements) && existsBelow(folders, elements)) {
        return planned.directory ? EntryResult{} : EntryResult{EntryResult::Kind::kept, {}, {}};
    }
    if (planned.directory) {
        // Best effort: a folder that cannot be made (or would be made through
        // a link) makes a later file in it fail on its own parent folder.
        (void)folders.reach(elements, true);
        return {};
    }
    auto placed = placeFile(folders, root, elements);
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
    publishFailure(std::string(kCopyFailedPrefix) + plan[failure->number].archiveName() + "\n" + failure->error.text);
    return false;
}

}  // namespace

std::size_t defaultWorkerCount() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), kMinWorkers, kMaxWorkers);
}

bool extractPayload(const sys::InstalledFolder& target, std::span<const std::byte> payload, std::size_t workerCount) {
    auto archive = ZipArchive::open(payload);
    if (!archive) {
        // The user learns only that the package is damaged; support reads why.
        common::logLine("payload archive not opened: " + archive.error().text);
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
    std::optional<FolderCache> folders;
    if (rootFolder) {
        folders.emplace(rootFolder.value());
        for (std::size_t i = 0; i < workerStates; ++i) {
            workers.push_back(std::make_unique<Worker>(wholeLimitFor(workerStates)));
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
            return handleEntry(archive.value(), plan[number], number, root, *folders, *workers[worker], closer,
                               written);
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
            progress.countCopiedBytes(plan[seen.lastWriter].archiveName(), kCopyChunkSize);
            counted += kCopyChunkSize;
        }
        if (all && seen.allWritten > counted) {
            progress.countCopiedBytes(plan[seen.lastWriter].archiveName(), seen.allWritten - counted);
            counted = seen.allWritten;
        }
    };
    for (std::size_t number = 0; number < plan.size(); ++number) {
        const std::string name = plan[number].archiveName();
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

std::uint64_t payloadBytesOutsideData(std::span<const std::byte> payload, std::string_view root) {
    auto archive = ZipArchive::open(payload);
    if (!archive) return 0;
    std::map<std::string, std::uint64_t> sizes;  // by the landed name's key
    for (const PlannedEntry& planned : planEntries(archive.value(), root)) {
        if (!planned.inside || planned.directory) continue;
        const std::vector<std::string> elements = landedElements(destinationOf(*planned.entry, root), root);
        if (elements.empty() || inDataFolder(elements)) continue;
        std::string relative;
        for (const std::string& element : elements) relative.append(relative.empty() ? "" : "\\").append(element);
        sizes[common::mayBeOneFileKey(relative)] = planned.entry->uncompressedSize;
    }
    std::uint64_t total = 0;
    for (const auto& [name, size] : sizes) total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
    return total;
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
    FolderCache folders(folder.value());
    return existsBelow(folders, elements);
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
