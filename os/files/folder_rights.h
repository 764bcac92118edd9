// Access rights the setup program sets on the installed folder, always
// through handles: the installed folder's own owner and access list (those
// of Program Files: only SYSTEM and Administrators may change anything), and
// Modify for the local Users group on the folders where the application
// writes. Items below a folder are reached by the same no-link walk as the
// removal: each opened relative to the folder holding it, a link never
// entered nor changed, so no other user can steer a change elsewhere by
// swapping a folder for a junction.
#pragma once

#include "common/result.h"
#include "os/files/files.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// The descriptor of the installed folder as SDDL text: owner Administrators,
// group SYSTEM, nothing inherited from the folder it lies in (protected),
// full control for SYSTEM and Administrators and read and execute for the
// Users group, all three inherited by every file and folder below it.
std::string installedFolderSecurity();

// The access entry that gives the Users group (S-1-5-32-545) Modify: read,
// write, execute and delete (0x1301bf), the right icacls calls "M". On a
// folder it is inherited by files and subfolders ("OI" and "CI"), also by
// those made later; `inherited` marks it as received from above ("ID").
std::string usersModifyEntry(bool onFolder, bool inherited);

// What one walk changes on each item it reaches.
enum class RightsChange {
    secureInstalled,  // the folder gets installedFolderSecurity; items below, its inherited entries
    grantUsers,       // the folder and the items below get usersModifyEntry
    // A folder where users write, below the installed folder, while that is
    // secured: each item gets both of the above in one write (the entries
    // inherited from the installed folder, and the Users entry), so that no
    // item in it is ever left without the Users entry.
    secureForUsers,
};

// Where an item lies in the walk.
enum class RightsItem { top, folderBelow, fileBelow };

// The descriptor (SDDL) an item gets, from the access list it has now
// (`currentDacl`, "D:" and its entries, as the system reports it). Pure.
//  - secureInstalled: the top gets installedFolderSecurity whole; an item
//    below keeps its own (explicit) entries and gets the inherited entries of
//    installedFolderSecurity in place of those it inherited before;
//  - grantUsers: the entry is added (explicit on the top, first; inherited
//    below, last) unless the item holds it already;
//  - secureForUsers: the secureInstalled list of an item below the installed
//    folder (the top as a folder), then the grantUsers entry.
std::string rightsAfter(std::string_view currentDacl, RightsChange change, RightsItem item);

// Applies `change` to the open folder and to every file and folder below it,
// each through its own handle (descriptor), opened by the no-link walk.
// Links, and folders swapped for one meanwhile, are passed over unchanged;
// so are the folders with an identity in `passOver` (neither changed nor
// entered), and files with more than one name (hard links), which are
// logged: such a file shares its descriptor with its other names, anywhere
// on the volume, so a change made through the name below the folder would
// land on a file of someone else's too.
// Goes on after a failure and returns the first one, except that a folder
// that cannot get secureInstalled ends the walk there, nothing below it
// changed: the installation stops. Windows: where the folder's handle may
// not write its descriptor, its owner is first made Administrators with
// SeTakeOwnershipPrivilege enabled on this thread for that change alone, and
// the list is written as its owner. Windows: the new access
// list is written with the kernel's per-object call, which changes that
// object only; the test builds are told each descriptor applied, with the
// path of the object the handle holds (os/files/file_security_seam.h). POSIX: the
// mode bits stand in (grantUsers adds group and others read and write, and
// search on folders; secureInstalled makes the top 0755 and takes the write
// bits of group and others from the items below; secureForUsers as
// grantUsers).
common::Status changeRights(const Folder& folder, RightsChange change, std::span<const FileIdentity> passOver = {});

// What the security check of the installed folder reads of its descriptor:
// the owner, whether the access list is protected from the folder it lies in,
// and each entry that allows something (deny entries only take rights away).
// SIDs as text ("S-1-5-32-544").
struct AllowEntry {
    std::string sid;
    std::uint32_t mask = 0;
    bool plain = true;  // an allow entry by SID alone; object and callback entries are not
};
struct SecurityFacts {
    bool readable = false;  // false: the descriptor could not be read
    std::string owner;      // empty when the descriptor has none
    bool hasDacl = false;   // false: no list, or a NULL list that lets everyone do everything
    bool protectedDacl = false;
    std::vector<AllowEntry> allowed;
};

// Why a folder with these facts is not safe to hold programs that start
// elevated, or the empty text when it is: the owner must be Administrators
// or SYSTEM (an owner may always rewrite the access list), the list must be
// present and protected (nothing inherited from the folder it lies in), and
// no entry may let anyone but Administrators or SYSTEM write, add, delete,
// rename or re-permission anything in it, inherited entries included (they
// reach every program below). Deny entries are not counted: the answer errs
// toward refusing. Pure.
std::string installedSecurityProblem(const SecurityFacts& facts);

// Reads the open folder's owner and access list back (through its handle;
// the test builds through the seam's `stored`) and answers
// installedSecurityProblem for them: none when it is safe, else an error
// "check PATH: REASON". POSIX: owned by root or this process's user, and
// writable by nobody else.
common::Status checkInstalledSecurity(const Folder& folder);

// True when the open folder carries the descriptor installedFolderSecurity
// gives: owner Administrators and exactly its access entries. Only an
// elevated program leaves this mark: a standard user can neither make
// Administrators the owner of a folder nor change the list of one owned by
// Administrators. The test builds may answer for an object through the
// seam's `stored` (os/files/file_security_seam.h). POSIX: owned by root and
// writable by nobody else.
bool carriesInstalledSecurity(const Folder& folder);

}  // namespace os
