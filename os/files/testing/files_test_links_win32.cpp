// Windows links for the file-layer tests: junctions, which any user can make,
// and symbolic links; under Wine, Unix links where it makes neither.
#include "os/files/testing/files_test_links.h"

#include "common/text.h"
#include "os/win/handle_win32.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace os_test {

// Wine's ntdll exports its version; Windows' does not.
bool underWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

namespace {

constexpr DWORD mountPointTag = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT

void appendWord(std::vector<BYTE>& out, std::size_t value) {
    out.push_back(static_cast<BYTE>(value & 0xFF));
    out.push_back(static_cast<BYTE>((value >> 8) & 0xFF));
}

void appendText(std::vector<BYTE>& out, const std::wstring& text) {
    for (wchar_t c : text) appendWord(out, static_cast<std::size_t>(c));
    appendWord(out, 0);
}

// A junction: an empty folder carrying a mount-point reparse point whose
// substitute name is the NT path of the target.
bool makeJunction(const std::string& target, const std::string& link) {
    const std::wstring wideLink = common::toUtf16(link);
    const std::wstring printName = std::filesystem::absolute(std::filesystem::path(common::toUtf16(target))).wstring();
    const std::wstring substituteName = L"\\??\\" + printName;
    if (!CreateDirectoryW(wideLink.c_str(), nullptr)) return false;
    os::UniqueHandle folder(CreateFileW(wideLink.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.valid()) return false;
    const std::size_t substituteBytes = substituteName.size() * 2;
    const std::size_t printBytes = printName.size() * 2;
    std::vector<BYTE> data;
    appendWord(data, 0);                        // substitute name offset
    appendWord(data, substituteBytes);          // substitute name length
    appendWord(data, substituteBytes + 2);      // print name offset
    appendWord(data, printBytes);               // print name length
    appendText(data, substituteName);
    appendText(data, printName);
    std::vector<BYTE> buffer;
    appendWord(buffer, mountPointTag & 0xFFFF);
    appendWord(buffer, mountPointTag >> 16);
    appendWord(buffer, data.size());
    appendWord(buffer, 0);
    buffer.insert(buffer.end(), data.begin(), data.end());
    DWORD returned = 0;
    return DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                           nullptr, 0, &returned, nullptr) != FALSE;
}

bool makeSymbolicLink(const std::string& target, const std::string& link, DWORD flags) {
    return CreateSymbolicLinkW(common::toUtf16(link).c_str(), common::toUtf16(target).c_str(),
                               flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != FALSE;
}

bool isReparsePoint(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(common::toUtf16(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}


// Wine 8 makes neither junctions (FSCTL_SET_REPARSE_POINT is not supported)
// nor symbolic links (CreateSymbolicLinkW reports success and makes nothing),
// but shows a Unix symbolic link to a folder as a folder reparse point. Such
// links are made and removed by the Unix ln and rm, which Wine starts like
// any program; its handle of a Unix process cannot be waited for, so the
// result is polled for instead.
std::vector<std::string> unixLinksMade;

std::string unixName(const std::string& path) {
    using UnixNameFunction = char*(CDECL*)(LPCWSTR);
    auto function = reinterpret_cast<UnixNameFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = function != nullptr ? function(common::toUtf16(path).c_str()) : nullptr;
    std::string text = name != nullptr ? name : "";
    if (name != nullptr) HeapFree(GetProcessHeap(), 0, name);
    return text;
}

bool runUnix(const wchar_t* program, const std::string& arguments, const std::function<bool()>& finished) {
    // Wine hands a Unix program its arguments split by the Windows rules.
    std::wstring command = common::toUtf16(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    os::UniqueHandle processHandle(process.hProcess);
    os::UniqueHandle threadHandle(process.hThread);
    // Wine hands back no process to wait for: wait for what the program
    // does. The bound is for a broken Wine only; a busy machine is slow to
    // start a Unix program.
    for (int tries = 0; tries < 6000 && !finished(); ++tries) Sleep(10);
    return finished();
}

bool makeUnixLink(const std::string& target, const std::string& link) {
    // The link does not exist yet: name its folder and append the last element.
    const std::size_t separator = link.rfind('\\');
    const std::string unixLink = unixName(link.substr(0, separator)) + "/" + link.substr(separator + 1);
    const std::string unixTarget = unixName(target);
    if (unixTarget.empty() || separator == std::string::npos) return false;
    unixLinksMade.push_back(unixLink);
    return runUnix(L"Z:\\bin\\ln", "/bin/ln -s \"" + unixTarget + "\" \"" + unixLink + "\"",
                   [&] { return isReparsePoint(link); });
}

// Whether this system makes links of one kind: made once in the temporary
// folder and looked at.
bool systemMakes(const std::function<bool(const std::string&, const std::string&)>& make) {
    const std::u8string base = std::filesystem::temp_directory_path().u8string();
    std::string folder(base.begin(), base.end());
    if (folder.back() != '\\') folder.push_back('\\');
    folder += "tirvalen-link-probe-" + std::to_string(GetCurrentProcessId());
    const std::string link = folder + "-link";
    CreateDirectoryW(common::toUtf16(folder).c_str(), nullptr);
    const bool made = make(folder, link) && isReparsePoint(link);
    RemoveDirectoryW(common::toUtf16(link).c_str());
    RemoveDirectoryW(common::toUtf16(folder).c_str());
    return made;
}

}  // namespace

std::vector<LinkMaker> folderLinkMakers() {
    static const std::vector<LinkMaker> makers = [] {
        const std::vector<LinkMaker> candidates{
            {"junction", makeJunction},
            {"folder symbolic link",
             [](const std::string& target, const std::string& link) {
                 return makeSymbolicLink(target, link, SYMBOLIC_LINK_FLAG_DIRECTORY);
             }},
        };
        std::vector<LinkMaker> usable;
        for (const LinkMaker& maker : candidates) {
            if (systemMakes(maker.make)) usable.push_back(maker);
        }
        if (usable.empty() && underWine()) usable.push_back({"Unix symbolic link under Wine", makeUnixLink, false});
        return usable;
    }();
    return makers;
}

void removeLinksMade() {
    if (unixLinksMade.empty()) return;
    std::string arguments = "/bin/rm -f";
    for (const std::string& link : unixLinksMade) arguments += " \"" + link + "\"";
    const std::string last = unixLinksMade.back();
    unixLinksMade.clear();
    runUnix(L"Z:\\bin\\rm", arguments, [&] {
        // The Unix path of the last link, read back through Wine's Z: drive.
        std::string windowsPath = "Z:" + last;
        std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
        return GetFileAttributesW(common::toUtf16(windowsPath).c_str()) == INVALID_FILE_ATTRIBUTES;
    });
}

bool makeFileLink(const std::string& target, const std::string& link) {
    // A Unix link to a file looks like a plain file under Wine; only a real
    // symbolic link counts.
    return makeSymbolicLink(target, link, 0) && isReparsePoint(link);
}

}  // namespace os_test
