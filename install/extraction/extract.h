// The extraction stage of an installation: every entry of the payload archive
// into the target folder, keeping protected user data, publishing the copy
// progress and its failures through the status record. It never writes
// outside the target folder, nor through a link inside it.
#pragma once

#include "common/result.h"
#include "install/extraction/entry_copy.h"
#include "install/extraction/file_closer.h"
#include "install/zip/zip_archive.h"
#include "os/files/files.h"
#include "system/installed_folder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace install {

inline constexpr std::string_view kDamagedPayload = "Κατεστραμμένο πακέτο εγκατάστασης.";
inline constexpr std::string_view kEmptyPayload = "Άδειο πακέτο εγκατάστασης.";
inline constexpr std::string_view kCopyFailedPrefix = "Αποτυχία αντιγραφής: ";

// Workers for this machine: one per core, at least 2, at most 4 (the
// closing needs some of the processor too).
std::size_t defaultWorkerCount();

// Unpacks `payload` (a zip archive, read in place and never copied) into
// `target`, the installed folder as the folder check resolved it (its text
// cleaned there, once), which exists. True: every entry has
// been handled and every written file closed. False: the stage has published
// its final failure status (done set): the archive could not be opened, held
// no file bytes, or an entry could not be written or its file not closed.
// `workers` threads handle the entries side by side, the largest first
// (entries whose names meet on disk one after the other, in archive order),
// each writing its own files; the copy progress is published in archive
// order from what each entry has written, the same sequence as writing one
// entry after the other. The workers run ahead of that order by at most
// kRunAheadEntries entries or kRunAheadBytes bytes, plus one larger entry
// per worker.
// Written files are closed on closer threads, so a failed close is known
// only some entries later. After a failure no later entry is started and
// those being handled stop at their next chunk: entries after a failed one
// may be on disk, in part or whole, but only those that ran ahead. Either way
// the stage reports the failure of the earliest entry that failed, only
// after every close has ended, and publishes nothing after it. A worker or
// closer thread that cannot be started fails the stage as well, as the copy
// failure of the entry it would have served ("start thread: " and why).
// Entries whose destination lies outside the target folder are skipped
// silently; an entry whose name holds a NUL byte, a control character or a
// colon (a stream or a drive, never an ordinary file on Windows) is refused,
// its failure "zip: not a valid zip file". An entry inside the
// user-data folder app\data whose way crosses a link (or that is one) is the
// user's: kept as existing data is, counted as done, never written through,
// and named in the run's log. Anywhere else such a link can only have been
// planted while the target was being emptied: a copy failure with the
// system's text.
// `workers` threads handle the entries, the largest first, and the copy
// progress follows the bytes they write together; with 0 each entry is
// handled on the caller's thread, one at a time in archive order.
bool extractPayload(const sys::InstalledFolder& target, std::span<const std::byte> payload,
                    std::size_t workers = defaultWorkerCount());

// The bytes the payload's file entries put into the installed folder at
// `root` (cleaned) outside its user-data folder app\data: what the folder
// holds beside its user data once the stage has succeeded, known from the
// archive without reading the tree back. Names are taken as they land on disk
// and compared by name key, so a name written twice counts once, with its
// last entry's size; entries outside the target count nothing. 0 for an
// archive that cannot be opened.
std::uint64_t payloadBytesOutsideData(std::span<const std::byte> payload, std::string_view root);

// The guard: true when `destination` (cleaned) is the root (the cleaned
// target folder) or lies below it, compared byte for byte, with case. A root
// that ends in a separator (the root of a share or device) has everything
// that begins with it below it.
bool insideTarget(std::string_view destination, std::string_view root);

// True when the item named `archiveName` (forward slashes) already exists
// under the installed folder `target` and must be left as it is. Decided on the name as it lands
// on disk, not as the archive spells it: the join with the target cleaned
// ("." and empty elements, "..", a leading slash), each element as the system
// names it (Windows drops trailing dots and blanks), then compared as NTFS
// compares names, erring towards keeping: what may land in or on "runtime"
// or "app\data" on some volume is protected (common::mayBeOneFileKey), except
// names in app\data that end in ".gitkeep", ".htaccess" or ".gitignore" on
// every volume (common::surelyOneFileKey). A protected item is kept when it exists, looked for through
// the target's handle one element at a time with no link followed; a link on
// the way, or any failed look, counts as absent.
bool shouldKeep(const sys::InstalledFolder& target, std::string_view archiveName);

// The keep rule's question on a landed name (its elements below the target,
// as the system names them): does it lie in or on a protected folder,
// "runtime" or "app\data", and is it not a placeholder of app\data that is
// always written? Compared as shouldKeep says.
bool isProtectedName(std::span<const std::string> elements);

// Writes the file entry into the file `name` of the open `folder` (`shown`
// names it in messages): opens the entry's data (its local header and
// method), creates or empties the file relative to the folder (a link there
// is refused with the system's text, os::isLinkError) and copies the data
// into it through `copier`, which checks size and CRC-32 and calls
// `progress` after each write. The written file goes to `closer` as entry
// `number`, whose close failure the closer keeps. Returns the first failure
// (entry data, file open or write), the file then closed here; a partly
// written file stays.
common::Status writeZipFile(const ZipArchive& archive, const ZipEntry& entry, const os::Folder& folder,
                            std::string_view name, std::string_view shown, EntryCopier& copier,
                            const BytesWritten& progress, FileCloser& closer, std::size_t number);

}  // namespace install
