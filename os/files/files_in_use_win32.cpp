// The Win32 side: the trial open through CreateFileW, and the Restart
// Manager from rstrtmgr.dll, loaded from System32 only and looked up by name
// (the program imports nothing that Windows does not always take from
// System32).
#include "os/files/files_in_use.h"

#include "common/text.h"
#include "os/files/files.h"
#include "os/win/handle_win32.h"
#include "os/win/system_module_win32.h"

#include <windows.h>

#include <restartmanager.h>

namespace os {

namespace {

using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
using RegisterResources = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);
using EndSession = DWORD(WINAPI*)(DWORD);

// The list changes while it is read when processes start or end; a few tries
// are enough for a machine that is not starting programs in a loop.
constexpr int listTries = 5;

std::uint64_t fileTimeValue(const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// The text of a fixed-size, NUL-padded field.
template <std::size_t Size>
std::string fieldText(const WCHAR (&field)[Size]) {
    std::size_t length = 0;
    while (length < Size && field[length] != L'\0') ++length;
    return common::toUtf8(std::wstring_view(field, length));
}

class Session {
public:
    Session(EndSession end, DWORD handle) : end_(end), handle_(handle) {}
    ~Session() { end_(handle_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    DWORD handle() const { return handle_; }

private:
    EndSession end_;
    DWORD handle_;
};

}  // namespace

common::Status tryOpenForDelete(std::string_view path) {
    // DELETE is the access removing the file needs; sharing nothing makes
    // the open fail while anyone else holds the file open for reading,
    // writing or delete. The reparse point itself is opened, never followed.
    UniqueHandle handle(CreateFileW(common::toUtf16(path).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) return fileError("open", path, static_cast<std::uint32_t>(GetLastError()));
    return {};
}

std::optional<std::vector<FileUser>> restartManagerFileUsers(const std::vector<std::string>& files) {
    const SystemModule module(L"rstrtmgr.dll");
    const auto start = module.function<StartSession>("RmStartSession");
    const auto registerResources = module.function<RegisterResources>("RmRegisterResources");
    const auto getList = module.function<GetList>("RmGetList");
    const auto end = module.function<EndSession>("RmEndSession");
    if (start == nullptr || registerResources == nullptr || getList == nullptr || end == nullptr) return std::nullopt;

    DWORD handle = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (start(&handle, 0, key) != ERROR_SUCCESS) return std::nullopt;
    const Session session(end, handle);

    std::vector<std::wstring> wide;
    wide.reserve(files.size());
    for (const std::string& file : files) wide.push_back(common::toUtf16(file));
    std::vector<LPCWSTR> names;
    names.reserve(wide.size());
    for (const std::wstring& name : wide) names.push_back(name.c_str());
    if (registerResources(session.handle(), static_cast<UINT>(names.size()), names.data(), 0, nullptr, 0, nullptr) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }

    std::vector<RM_PROCESS_INFO> found;
    for (int attempt = 0; attempt < listTries; ++attempt) {
        UINT needed = 0;
        UINT count = static_cast<UINT>(found.size());
        DWORD reasons = 0;
        const DWORD listed = getList(session.handle(), &needed, &count, found.empty() ? nullptr : found.data(), &reasons);
        if (listed == ERROR_MORE_DATA) {
            found.resize(needed + 4);
            continue;
        }
        if (listed != ERROR_SUCCESS) return std::nullopt;
        std::vector<FileUser> users;
        for (UINT i = 0; i < count && i < found.size(); ++i) {
            const RM_PROCESS_INFO& info = found[i];
            users.push_back(FileUser{info.Process.dwProcessId, fileTimeValue(info.Process.ProcessStartTime),
                                     fieldText(info.strAppName), fieldText(info.strServiceShortName),
                                     static_cast<std::uint32_t>(info.ApplicationType)});
        }
        return users;
    }
    return std::nullopt;
}

}  // namespace os
