// Tokens made from this process's own, and AccessCheck over SDDL text.
#include "webview/browser_token_win32.h"

#include <sddl.h>


namespace webview {

namespace {

// Works in three steps: filter a copy of the process token, lower its integrity label, then
// duplicate it as an impersonation token. A failing step returns an empty handle, and the holders
// release what was opened before it.
os::UniqueHandle restrictedToken() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &raw)) return {};
    const os::UniqueHandle own(raw);
    os::LocalMemory<PSID> administrators;
    if (!ConvertStringSidToSidW(L"S-1-5-32-544", administrators.put())) return {};
    SID_AND_ATTRIBUTES denyOnly{administrators.get(), 0};
    HANDLE filtered = nullptr;
    // A deny-only group stays in the token, so entries that deny it still count, but entries that
    // allow it no longer grant anything.
    if (!CreateRestrictedToken(own.get(), 0, 1, &denyOnly, 0, nullptr, 0, nullptr, &filtered)) {
        return {};
    }
    const os::UniqueHandle primary(filtered);
    os::LocalMemory<PSID> medium;
    if (!ConvertStringSidToSidW(L"S-1-16-8192", medium.put())) return {};
    TOKEN_MANDATORY_LABEL label{{medium.get(), SE_GROUP_INTEGRITY}};
    if (!SetTokenInformation(primary.get(), TokenIntegrityLevel, &label,
                             sizeof label + GetLengthSid(medium.get()))) {
        return {};
    }
    HANDLE impersonation = nullptr;
    // AccessCheck takes only impersonation tokens, while the filtered one is primary like its
    // source.
    if (!DuplicateTokenEx(primary.get(), TOKEN_QUERY | TOKEN_IMPERSONATE, nullptr, SecurityImpersonation,
                          TokenImpersonation, &impersonation)) {
        return {};
    }
    return os::UniqueHandle(impersonation);
}

}  // namespace

os::UniqueHandle makeDeElevatedToken() { return restrictedToken(); }

bool accessAllowed(HANDLE token, const std::wstring& sddl, ACCESS_MASK access) {
    // For example, "O:BAD:P(...)" becomes "O:BAG:SYD:P(...)". Text that has a group or does not
    // start with an owner passes unchanged.
    const std::wstring withGroup = sddl.find(L"G:") == std::wstring::npos && sddl.rfind(L"O:", 0) == 0
                                       ? sddl.substr(0, sddl.find(L"D:")) + L"G:SY" + sddl.substr(sddl.find(L"D:"))
                                       : sddl;
    os::LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(withGroup.c_str(), SDDL_REVISION_1, descriptor.put(),
                                                              nullptr)) {
        return false;
    }
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    // AccessCheck refuses generic bits, so GENERIC_READ becomes FILE_GENERIC_READ here. The final
    // comparison uses the mapped mask too.
    MapGenericMask(&access, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    // The return value tells only whether the check ran; the verdict is in `status`.
    if (!AccessCheck(descriptor.get(), token, access, &mapping, &privileges, &privilegesSize, &granted, &status)) {
        return false;
    }
    return status != FALSE && (granted & access) == access;
}

}  // namespace webview
