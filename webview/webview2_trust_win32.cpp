// The trust decision over one security descriptor (webview2_trust_win32.h):
// its owner and the allow entries of its access list, nothing else.
#include "webview/webview2_trust_win32.h"

#include "common/text.h"
#include "os/win/handle_win32.h"

#include <sddl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace webview {

namespace {

// The accounts that own and service what Windows installs for the machine.
constexpr std::string_view systemSid = "S-1-5-18";
constexpr std::string_view administratorsSid = "S-1-5-32-544";
constexpr std::string_view trustedInstallerSid = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// Placeholders for the owner in an access list: CREATOR OWNER takes effect
// only on what is made inside (and is then replaced by the new owner), OWNER
// RIGHTS limits what the owner gets. The owner itself is checked first.
constexpr std::string_view creatorOwnerSid = "S-1-3-0";
constexpr std::string_view ownerRightsSid = "S-1-3-4";

// ACE types of the access-allowed family, from the Win32 documentation of
// ACE_HEADER. The callback form has the plain form's layout; the compound
// and object forms put more before the SID.
constexpr BYTE allowedType = 0x0;           // ACCESS_ALLOWED_ACE_TYPE
constexpr BYTE allowedCompoundType = 0x4;   // ACCESS_ALLOWED_COMPOUND_ACE_TYPE
constexpr BYTE allowedObjectType = 0x5;     // ACCESS_ALLOWED_OBJECT_ACE_TYPE
constexpr BYTE allowedCallbackType = 0x9;   // ACCESS_ALLOWED_CALLBACK_ACE_TYPE
constexpr BYTE allowedCallbackObjectType = 0xB;  // ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE

struct NamedRight {
    ACCESS_MASK bit;
    const char* folderName;
    const char* fileName;
};

// The rights that change an object, its contents or its security, as an
// entry may state them; the generic two are mapped before the check.
constexpr std::array<NamedRight, 10> writeRights{{
    {GENERIC_ALL, "GENERIC_ALL", "GENERIC_ALL"},
    {GENERIC_WRITE, "GENERIC_WRITE", "GENERIC_WRITE"},
    {FILE_WRITE_DATA, "FILE_ADD_FILE", "FILE_WRITE_DATA"},
    {FILE_APPEND_DATA, "FILE_ADD_SUBDIRECTORY", "FILE_APPEND_DATA"},
    {FILE_WRITE_EA, "FILE_WRITE_EA", "FILE_WRITE_EA"},
    {FILE_DELETE_CHILD, "FILE_DELETE_CHILD", "FILE_DELETE_CHILD"},
    {FILE_WRITE_ATTRIBUTES, "FILE_WRITE_ATTRIBUTES", "FILE_WRITE_ATTRIBUTES"},
    {DELETE, "DELETE", "DELETE"},
    {WRITE_DAC, "WRITE_DAC", "WRITE_DAC"},
    {WRITE_OWNER, "WRITE_OWNER", "WRITE_OWNER"},
}};

constexpr ACCESS_MASK specificWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                            FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER;

std::string sidText(PSID sid) {
    os::LocalMemory<wchar_t*> text;
    if (!ConvertSidToStringSidW(sid, text.put())) return "(unreadable SID)";
    return common::toUtf8(std::wstring_view(text.get()));
}

bool isTrustedOwner(std::string_view sid) {
    return sid == systemSid || sid == administratorsSid || sid == trustedInstallerSid;
}

bool isTrustedInAccessList(std::string_view sid) {
    return isTrustedOwner(sid) || sid == creatorOwnerSid || sid == ownerRightsSid;
}

// The write rights that `mask` gives, once its generic rights are mapped as
// for files, by the names the entry states them in.
std::string writeRightNames(ACCESS_MASK mask, ObjectKind kind) {
    ACCESS_MASK mapped = mask;
    GENERIC_MAPPING fileMapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    MapGenericMask(&mapped, &fileMapping);
    if ((mapped & specificWriteRights) == 0) return {};
    std::string names;
    for (const NamedRight& right : writeRights) {
        if ((mask & right.bit) == 0) continue;
        names += (names.empty() ? "" : ", ") + std::string(kind == ObjectKind::folder ? right.folderName : right.fileName);
    }
    return names;
}

std::optional<std::string> ownerProblem(PSECURITY_DESCRIPTOR descriptor) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr) return "has no owner";
    const std::string sid = sidText(owner);
    if (isTrustedOwner(sid)) return std::nullopt;
    return "owner " + sid + " is not SYSTEM, Administrators or TrustedInstaller";
}

// The problem with one entry of the access list, if it has one.
std::optional<std::string> entryProblem(const ACE_HEADER& header, ObjectKind kind) {
    if (header.AceFlags & INHERIT_ONLY_ACE) return std::nullopt;
    switch (header.AceType) {
    case allowedType:
    case allowedCallbackType: break;
    case allowedCompoundType:
    case allowedObjectType:
    case allowedCallbackObjectType:
        return "has an access entry of type " + std::to_string(header.AceType) + ", which is not read here";
    default: return std::nullopt;  // deny, audit and label entries give nobody a right
    }
    const auto& entry = reinterpret_cast<const ACCESS_ALLOWED_ACE&>(header);
    PSID sid = const_cast<DWORD*>(&entry.SidStart);
    const std::size_t sidRoom = header.AceSize - std::min<std::size_t>(header.AceSize, offsetof(ACCESS_ALLOWED_ACE, SidStart));
    if (sidRoom < GetSidLengthRequired(0) || !IsValidSid(sid) || GetLengthSid(sid) > sidRoom) {
        return "has an access entry with an unreadable SID";
    }
    const std::string text = sidText(sid);
    if (isTrustedInAccessList(text)) return std::nullopt;
    const std::string rights = writeRightNames(entry.Mask, kind);
    if (rights.empty()) return std::nullopt;
    return "grants write (" + rights + ") to " + text;
}

std::optional<std::string> accessListProblem(PSECURITY_DESCRIPTOR descriptor, ObjectKind kind) {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted)) return "has no readable access list";
    if (!present || list == nullptr) return "has no access list: everyone has full access";
    ACL_SIZE_INFORMATION size{};
    if (!GetAclInformation(list, &size, sizeof size, AclSizeInformation)) return "has no readable access list";
    for (DWORD index = 0; index < size.AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(list, index, &entry)) return "has an unreadable access entry";
        if (auto problem = entryProblem(*static_cast<const ACE_HEADER*>(entry), kind)) return problem;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> untrustedWriter(PSECURITY_DESCRIPTOR descriptor, ObjectKind kind) {
    if (descriptor == nullptr || !IsValidSecurityDescriptor(descriptor)) return "has no valid security descriptor";
    if (auto problem = ownerProblem(descriptor)) return problem;
    return accessListProblem(descriptor, kind);
}

}  // namespace webview
