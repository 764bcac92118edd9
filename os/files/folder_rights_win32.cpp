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

std::string sidText(PSID sid) {
    LocalMemory<wchar_t*> text;
    if (sid == nullptr || !ConvertSidToStringSidW(sid, text.put())) return {};
    return common::toUtf8(text.get());
}

// The folder's descriptor (owner and access list): the seam's when the test
// builds hold one for it, else the system's, read through the handle.
bool readDescriptor(const Folder& folder, LocalMemory<PSECURITY_DESCRIPTOR>& descriptor) {
    const auto handle = reinterpret_cast<HANDLE>(folder.native());
    if (const auto& stored = fileSecuritySeam().stored) {
        const auto text = stored(pathOf(handle, folder.path()));
        return text && fromText(*text, descriptor);
    }
    return GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                           nullptr, nullptr, nullptr, descriptor.put()) == ERROR_SUCCESS;
}

// What installedSecurityProblem reads of a descriptor, entry by entry as
// AccessCheck walks the list.
// https://learn.microsoft.com/windows/win32/secauthz/how-dacls-control-access-to-an-object
SecurityFacts factsOf(PSECURITY_DESCRIPTOR descriptor) {
    SecurityFacts facts;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
        !GetSecurityDescriptorControl(descriptor, &control, &revision)) {
        return facts;
    }
    facts.readable = true;
    facts.owner = sidText(owner);
    facts.protectedDacl = (control & SE_DACL_PROTECTED) != 0;
    PACL list = nullptr;
    BOOL present = FALSE;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present || list == nullptr) return facts;
    facts.hasDacl = true;
    for (WORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(list, i, &entry)) {
            facts.readable = false;
            return facts;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        switch (header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE: {
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
            facts.allowed.push_back({sidText(const_cast<DWORD*>(&allowed->SidStart)), allowed->Mask, true});
            break;
        }
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
            // The mask comes first in each of these layouts.
            facts.allowed.push_back({{}, static_cast<const ACCESS_ALLOWED_ACE*>(entry)->Mask, false});
            break;
        default: break;  // deny and audit entries give nobody anything
        }
    }
    return facts;
}

}  // namespace

common::Status checkInstalledSecurity(const Folder& folder) {
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    SecurityFacts facts;
    if (readDescriptor(folder, descriptor)) facts = factsOf(descriptor.get());
    const std::string problem = installedSecurityProblem(facts);
    if (problem.empty()) return {};
    return common::Error{"check " + folder.path() + ": " + problem, ERROR_ACCESS_DENIED};
}

bool carriesInstalledSecurity(const Folder& folder) {
    LocalMemory<PSECURITY_DESCRIPTOR> expected;
    if (!fromText(common::toUtf16(installedFolderSecurity()), expected)) return false;
    LocalMemory<PSECURITY_DESCRIPTOR> actual;
    if (!readDescriptor(folder, actual)) return false;
    return sameOwnerAndEntries(expected.get(), actual.get());
}

}  // namespace os
