// The Win32 side of the installed folder's mark: the owner and access list
// read through the folder's handle, compared entry by entry with the
// descriptor the setup program sets.
#include "os/files/folder_rights.h"

#include "common/text.h"
#include "os/files/file_security_seam.h"
#include "os/win/handle_win32.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <string>

namespace os {

namespace {

bool fromText(const std::wstring& sddl, LocalMemory<PSECURITY_DESCRIPTOR>& out) {
    return ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, out.put(), nullptr) !=
           FALSE;
}

// True when both descriptors have the same owner and the same access
// entries in the same order (type, flags, rights and trustee, byte for byte).
bool sameOwnerAndEntries(PSECURITY_DESCRIPTOR left, PSECURITY_DESCRIPTOR right) {
    PSID leftOwner = nullptr;
    PSID rightOwner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(left, &leftOwner, &defaulted) ||
        !GetSecurityDescriptorOwner(right, &rightOwner, &defaulted) || leftOwner == nullptr ||
        rightOwner == nullptr || !EqualSid(leftOwner, rightOwner)) {
        return false;
    }
    PACL leftList = nullptr;
    PACL rightList = nullptr;
    BOOL present = FALSE;
    if (!GetSecurityDescriptorDacl(left, &present, &leftList, &defaulted) || !present || leftList == nullptr ||
        !GetSecurityDescriptorDacl(right, &present, &rightList, &defaulted) || !present || rightList == nullptr ||
        leftList->AceCount != rightList->AceCount) {
        return false;
    }
    for (WORD i = 0; i < leftList->AceCount; ++i) {
        void* leftEntry = nullptr;
        void* rightEntry = nullptr;
        if (!GetAce(leftList, i, &leftEntry) || !GetAce(rightList, i, &rightEntry)) return false;
        const auto* leftHeader = static_cast<const ACE_HEADER*>(leftEntry);
        const auto* rightHeader = static_cast<const ACE_HEADER*>(rightEntry);
        // Inheritance bits set by the system on its own (none for this list) aside, the entries are the same bytes.
        if (leftHeader->AceSize != rightHeader->AceSize || std::memcmp(leftEntry, rightEntry, leftHeader->AceSize) != 0) {
            return false;
        }
    }
    return true;
}

// The folder's path as the system names it, for the seam.
std::string pathOf(HANDLE handle, const std::string& fallback) {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    if (length == 0 || length >= path.size()) return fallback;
    path.resize(length);
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) path = L"\\" + path.substr(7);
    else if (path.rfind(L"\\\\?\\", 0) == 0) path = path.substr(4);
    return common::toUtf8(path);
}

}  // namespace

bool carriesInstalledSecurity(const Folder& folder) {
    const auto handle = reinterpret_cast<HANDLE>(folder.native());
    LocalMemory<PSECURITY_DESCRIPTOR> expected;
    if (!fromText(common::toUtf16(installedFolderSecurity()), expected)) return false;
    LocalMemory<PSECURITY_DESCRIPTOR> actual;
    if (const auto& stored = fileSecuritySeam().stored) {
        const auto text = stored(pathOf(handle, folder.path()));
        if (!text) return false;
        if (!fromText(*text, actual)) return false;
    } else if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                               nullptr, nullptr, nullptr, actual.put()) != ERROR_SUCCESS) {
        return false;
    }
    return sameOwnerAndEntries(expected.get(), actual.get());
}

}  // namespace os
