// Whether an elevated process may load code from a file or folder of the
// WebView2 Runtime: the decision over one security descriptor. Reads nothing
// from the system; opening and holding the files is webview2_runtime_files.
// Win32 side of the OS layer only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace webview {

// What the descriptor protects: the same right has a folder's name (FILE_ADD_FILE)
// and a file's (FILE_WRITE_DATA), and the reason uses the one that fits.
enum class ObjectKind { folder, file };

// Why someone other than SYSTEM, Administrators or TrustedInstaller could
// change the object that `descriptor` protects; nothing when nobody else can.
// The reasons, in the order they are looked for:
//   "has no owner", "owner <SID> is not SYSTEM, Administrators or TrustedInstaller"
//     (an owner may always rewrite the access list);
//   "has no access list: everyone has full access" (a NULL DACL);
//   "grants write (<rights>) to <SID>": an allow entry that applies to the
//     object itself gives another SID a right that changes, deletes or
//     re-secures it or adds to a folder (generic rights mapped as for files);
//   "has an access entry of type <N>, which is not read here": an allow
//     entry of an unusual kind, refused rather than guessed at.
// Inherit-only entries do not apply to the object; CREATOR OWNER and OWNER
// RIGHTS stand for the owner, which is checked already. Deny entries are
// never weighed: they can only take rights away.
std::optional<std::string> untrustedWriter(PSECURITY_DESCRIPTOR descriptor, ObjectKind kind);

}  // namespace webview
