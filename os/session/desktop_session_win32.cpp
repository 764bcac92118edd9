// The Win32 side: token users, the shell window's process, the session's
// signed-in user (Terminal Services), the profile list and the window station.
#include "os/session/desktop_session.h"

#include "common/path.h"
#include "common/text.h"
#include "os/files/file_security_seam.h"
#include "os/files/files.h"
#include "os/win/handle_win32.h"
#include "os/win/system_module_win32.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <optional>
#include <string>
#include <vector>

namespace os {

namespace {

constexpr const char* localSystemSid = "S-1-5-18";
constexpr const wchar_t* profileListKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
// The temporary folder below a profile, element by element.
constexpr const char* temporaryFolderElements[] = {"AppData", "Local", "Temp"};
// WTS_INFO_CLASS values of wtsapi32 (WTSUserName, WTSDomainName).
constexpr int wtsUserName = 5;
constexpr int wtsDomainName = 7;

std::string sidText(PSID sid) {
    LocalMemory<LPWSTR> text;
    if (!ConvertSidToStringSidW(sid, text.put())) return {};
    return common::toUtf8(std::wstring_view(text.get()));
}

std::string tokenUserSid(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    return sidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

std::string processUserSid(DWORD processId) {
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process.valid()) return {};
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process.get(), TOKEN_QUERY, &raw)) return {};
    const UniqueHandle token(raw);
    return tokenUserSid(token.get());
}

using QuerySessionFunction = BOOL(WINAPI*)(HANDLE, DWORD, int, LPWSTR*, DWORD*);
using FreeMemoryFunction = void(WINAPI*)(PVOID);

std::wstring sessionText(QuerySessionFunction query, FreeMemoryFunction release, DWORD session, int what) {
    LPWSTR text = nullptr;
    DWORD bytes = 0;
    if (!query(nullptr, session, what, &text, &bytes) || text == nullptr) return {};
    std::wstring result(text);
    release(text);
    return result;
}

// The user signed in to this process's session, for when the shell's token
// cannot be read: the browser's processes are started in that user's name.
std::string sessionUserSid() {
    const SystemModule wtsapi(L"wtsapi32.dll");
    const auto query = wtsapi.function<QuerySessionFunction>("WTSQuerySessionInformationW");
    const auto release = wtsapi.function<FreeMemoryFunction>("WTSFreeMemory");
    DWORD session = 0;
    if (query == nullptr || release == nullptr || !ProcessIdToSessionId(GetCurrentProcessId(), &session)) return {};
    const std::wstring user = sessionText(query, release, session, wtsUserName);
    if (user.empty()) return {};
    const std::wstring domain = sessionText(query, release, session, wtsDomainName);
    const std::wstring account = domain.empty() ? user : domain + L"\\" + user;
    DWORD sidSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use{};
    LookupAccountNameW(nullptr, account.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0) return {};
    std::vector<unsigned char> sid(sidSize);
    std::wstring domainName(domainSize + 1, L'\0');
    if (!LookupAccountNameW(nullptr, account.c_str(), sid.data(), &sidSize, domainName.data(), &domainSize, &use)) {
        return {};
    }
    return sidText(sid.data());
}

// A string value of `key` below `root`, or why it cannot be had.
common::Result<std::wstring> readText(HKEY root, const std::wstring& key, const wchar_t* name, DWORD flags) {
    const char* hive = root == HKEY_USERS ? "HKEY_USERS\\" : "HKEY_LOCAL_MACHINE\\";
    const std::string where = hive + common::toUtf8(std::wstring_view(key)) + "\\" + common::toUtf8(std::wstring_view(name));
    DWORD bytes = 0;
    LSTATUS status = RegGetValueW(root, key.c_str(), name, flags, nullptr, nullptr, &bytes);
    std::wstring text;
    if (status == ERROR_SUCCESS) {
        text.assign(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        status = RegGetValueW(root, key.c_str(), name, flags, nullptr, text.data(), &bytes);
    }
    if (status != ERROR_SUCCESS) {
        return common::Error{"read " + where + ": " + systemMessage(static_cast<std::uint32_t>(status)),
                             static_cast<std::uint32_t>(status)};
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

// Why the open `folder` (at `path`) is not owned by the user `sid`, SYSTEM
// or Administrators, or nothing when it is. The descriptor is the one the
// test builds hand over for `path` (os/files/file_security_seam.h), else the one
// the system reports for the handle.
std::optional<std::string> ownerProblem(const Folder& folder, const std::string& path, std::string_view sid) {
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    const FileSecuritySeamForTesting& seam = fileSecuritySeam();
    const std::optional<std::wstring> stored = seam.stored ? seam.stored(path) : std::nullopt;
    if (stored) {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(stored->c_str(), SDDL_REVISION_1,
                                                                  descriptor.put(), nullptr)) {
            return "its stored security cannot be read: " + systemMessage(GetLastError());
        }
    } else {
        const DWORD status = GetSecurityInfo(reinterpret_cast<HANDLE>(folder.native()), SE_FILE_OBJECT,
                                             OWNER_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                                             descriptor.put());
        if (status != ERROR_SUCCESS) return "its owner cannot be read: " + systemMessage(status);
    }
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted) || owner == nullptr) {
        return "it has no owner";
    }
    if (IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) return std::nullopt;
    const std::string ownerText = sidText(owner);
    if (ownerText == sid) return std::nullopt;
    return "owned by " + ownerText + ", neither that user nor SYSTEM nor Administrators";
}

}  // namespace

std::string currentUserSid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    const UniqueHandle token(raw);
    return tokenUserSid(token.get());
}

std::optional<std::string> shellUserSid() {
    const HWND shell = GetShellWindow();
    if (shell == nullptr) return std::nullopt;
    DWORD processId = 0;
    GetWindowThreadProcessId(shell, &processId);
    std::string sid = processId != 0 ? processUserSid(processId) : std::string();
    if (sid.empty()) sid = sessionUserSid();
    if (sid.empty()) return std::nullopt;
    return sid;
}

common::Result<std::string> userTemporaryFolder(std::string_view sid) {
    const std::wstring user = common::toUtf16(sid);
    // RRF_RT_REG_SZ takes a REG_EXPAND_SZ too and expands it
    // ("%SystemDrive%\Users\…"); other types are refused. ProfileList is
    // written by the system and only administrators may change it; the
    // user's own TEMP (their hive) is theirs to point anywhere, so it is
    // never read.
    common::Result<std::wstring> profile =
        readText(HKEY_LOCAL_MACHINE, profileListKey + user, L"ProfileImagePath", RRF_RT_REG_SZ);
    if (!profile) return profile.error();
    const std::string profilePath = common::cleanPath(common::toUtf8(profile.value()));
    // The profile's own path is the machine's, links on its way included.
    common::Result<Folder> folder = openFolder(profilePath, LinksOnTheWay::followed, FolderAccess::read);
    if (!folder) return folder.error();
    // Below it the user owns every folder and may make any one a junction
    // to elsewhere: none is followed, so the folder found lies in the profile.
    for (const char* element : temporaryFolderElements) {
        common::Result<Folder> next = openFolderIn(folder.value(), element, FolderAccess::read);
        if (!next) return next.error();
        folder = std::move(next.value());
    }
    const std::string path = common::joinPath({profilePath, "AppData\\Local\\Temp"});
    if (std::optional<std::string> problem = ownerProblem(folder.value(), path, sid)) {
        return common::Error{"use " + path + ": " + *problem};
    }
    return path;
}

SessionFacts sessionFacts() {
    SessionFacts facts;
    facts.localSystem = currentUserSid() == localSystemSid;
    DWORD session = 0;
    if (ProcessIdToSessionId(GetCurrentProcessId(), &session)) facts.sessionId = session;
    USEROBJECTFLAGS flags{};
    const HWINSTA station = GetProcessWindowStation();
    if (station != nullptr && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
        facts.visibleWindowStation = (flags.dwFlags & WSF_VISIBLE) != 0;
    }
    return facts;
}

}  // namespace os
