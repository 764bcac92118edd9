// The descriptors of the installed folder and the walk that applies them,
// written once over the per-side primitives of files_platform.h.
#include "os/files/folder_rights.h"

#include "common/run_log.h"
#include "os/files/files_platform.h"

#include <algorithm>
#include <vector>

namespace os {

namespace {

// SYSTEM and Administrators full control, Users read and execute
// (0x1200a9: FILE_GENERIC_READ | FILE_GENERIC_EXECUTE).
constexpr std::string_view installedEntries[] = {"FA;;;SY)", "FA;;;BA)", "0x1200a9;;;BU)"};
constexpr std::string_view usersModifyRight = "0x1301bf;;;BU)";
constexpr int kMaxDepth = 256;  // as the tree operations of files.cpp

// The rights that change what a folder holds or who may: write data or add
// a file (0x2), append or add a folder (0x4), write extended attributes
// (0x10), delete a child (0x40), write attributes (0x100), DELETE, WRITE_DAC,
// WRITE_OWNER, and GENERIC_ALL and GENERIC_WRITE, which map onto them.
constexpr std::uint32_t changingRights = 0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000 |
                                         0x10000000 | 0x40000000;
constexpr std::string_view administratorsSid = "S-1-5-32-544";
constexpr std::string_view systemSid = "S-1-5-18";

bool isTrustedSid(std::string_view sid) { return sid == administratorsSid || sid == systemSid; }

std::string hexText(std::uint32_t value) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return "0x" + text;
}

// The entries of a DACL text, each "(...)", and its flags after "D:".
struct DaclText {
    std::string flags;
    std::vector<std::string> entries;
};

DaclText parseDacl(std::string_view text) {
    DaclText dacl;
    const std::size_t start = text.find("D:");
    if (start == std::string_view::npos) return dacl;
    std::size_t pos = start + 2;
    while (pos < text.size() && text[pos] != '(') dacl.flags.push_back(text[pos++]);
    while (pos < text.size() && text[pos] == '(') {
        const std::size_t end = text.find(')', pos);
        if (end == std::string_view::npos) break;
        dacl.entries.emplace_back(text.substr(pos, end - pos + 1));
        pos = end + 1;
    }
    return dacl;
}

// True when the entry's flags field (the second) holds "ID".
bool isInherited(const std::string& entry) {
    const std::size_t first = entry.find(';');
    const std::size_t second = entry.find(';', first + 1);
    if (first == std::string::npos || second == std::string::npos) return false;
    const std::string flags = entry.substr(first + 1, second - first - 1);
    for (std::size_t i = 0; i + 1 < flags.size(); i += 2) {
        if (flags.compare(i, 2, "ID") == 0) return true;
    }
    return false;
}

std::string entryText(std::string_view flags, std::string_view rightAndTrustee) {
    return "(A;" + std::string(flags) + ";" + std::string(rightAndTrustee);
}

std::string daclText(const DaclText& dacl) {
    std::string text = "D:" + dacl.flags;
    for (const std::string& entry : dacl.entries) text += entry;
    return text;
}

std::string securedBelow(DaclText dacl, bool onFolder) {
    std::erase_if(dacl.entries, isInherited);
    for (std::string_view entry : installedEntries) dacl.entries.push_back(entryText(onFolder ? "OICIID" : "ID", entry));
    if (dacl.flags.find("AI") == std::string::npos) dacl.flags += "AI";
    return daclText(dacl);
}

std::string granted(DaclText dacl, RightsItem item) {
    const bool top = item == RightsItem::top;
    const std::string entry = usersModifyEntry(item != RightsItem::fileBelow, !top);
    for (const std::string& present : dacl.entries) {
        if (present == entry) return daclText(dacl);
    }
    // Explicit entries come before inherited ones in a well-ordered list.
    if (top) dacl.entries.insert(dacl.entries.begin(), entry);
    else dacl.entries.push_back(entry);
    return daclText(dacl);
}

void keepFirst(common::Status& first, common::Status next) {
    if (first.ok() && !next.ok()) first = std::move(next);
}

// True when the open folder is one of `passOver`. A folder whose identity
// cannot be read is not: the walk changes it as any other.
bool passedOver(const Folder& folder, std::span<const FileIdentity> passOver) {
    if (passOver.empty()) return false;
    const auto identity = identityOf(folder);
    return identity && std::find(passOver.begin(), passOver.end(), identity.value()) != passOver.end();
}

void changeFileIn(const Folder& folder, const std::string& name, RightsChange change, common::Status& first) {
    auto changed = detail::changeFileRightsIn(folder, name, change);
    if (!changed) {
        if (!isLinkError(changed.error())) keepFirst(first, changed.error());
        return;
    }
    if (changed.value() == detail::FileRights::leftHardLinked) {
        common::logLine("rights left as they are on " + detail::childPath(folder.path(), name) +
                        ": the file has more than one name (hard links)");
    }
}

common::Status changeBelow(const Folder& folder, RightsChange change, std::span<const FileIdentity> passOver,
                           int depth) {
    if (depth > kMaxDepth) return fileError("open", folder.path(), detail::tooDeepCode());
    auto entries = listFolder(folder);
    if (!entries) return entries.error();
    common::Status first;
    for (const FolderEntry& entry : entries.value()) {
        if (entry.info.kind == EntryKind::file) {
            changeFileIn(folder, entry.name, change, first);
            continue;
        }
        if (entry.info.kind != EntryKind::folder) continue;  // a link is never changed nor entered
        auto opened = openFolderIn(folder, entry.name, FolderAccess::rights);
        if (!opened) {
            // Swapped for a link since the listing: passed over.
            if (!isLinkError(opened.error())) keepFirst(first, opened.error());
            continue;
        }
        if (passedOver(opened.value(), passOver)) continue;
        keepFirst(first, detail::changeFolderRights(opened.value(), change, RightsItem::folderBelow));
        keepFirst(first, changeBelow(opened.value(), change, passOver, depth + 1));
    }
    return first;
}

}  // namespace

std::string installedSecurityProblem(const SecurityFacts& facts) {
    if (!facts.readable) return "its owner and access list cannot be read";
    if (!isTrustedSid(facts.owner)) {
        return "its owner " + (facts.owner.empty() ? std::string("(none)") : facts.owner) +
               " is neither Administrators nor SYSTEM";
    }
    if (!facts.hasDacl) return "it has no access list, so everyone may change it";
    if (!facts.protectedDacl) return "its access list takes entries from the folder it lies in";
    for (const AllowEntry& entry : facts.allowed) {
        if ((entry.mask & changingRights) == 0) continue;
        if (!entry.plain) return "an object or conditional entry lets others change it";
        if (!isTrustedSid(entry.sid)) return entry.sid + " may change it (" + hexText(entry.mask) + ")";
    }
    return {};
}

std::string installedFolderSecurity() {
    std::string text = "O:BAG:SYD:PAI";
    for (std::string_view entry : installedEntries) text += entryText("OICI", entry);
    return text;
}

std::string usersModifyEntry(bool onFolder, bool inherited) {
    std::string flags = onFolder ? "OICI" : "";
    if (inherited) flags += "ID";
    return entryText(flags, usersModifyRight);
}

std::string rightsAfter(std::string_view currentDacl, RightsChange change, RightsItem item) {
    switch (change) {
    case RightsChange::secureInstalled:
        if (item == RightsItem::top) return installedFolderSecurity();
        return securedBelow(parseDacl(currentDacl), item != RightsItem::fileBelow);
    case RightsChange::grantUsers:
        return granted(parseDacl(currentDacl), item);
    case RightsChange::secureForUsers:
        return granted(parseDacl(securedBelow(parseDacl(currentDacl), item != RightsItem::fileBelow)), item);
    }
    return std::string(currentDacl);
}

common::Status changeRights(const Folder& folder, RightsChange change, std::span<const FileIdentity> passOver) {
    common::Status first = detail::changeFolderRights(folder, change, RightsItem::top);
    if (!first && change == RightsChange::secureInstalled) return first;
    keepFirst(first, changeBelow(folder, change, passOver, 0));
    return first;
}

}  // namespace os
