// Opening, checking and holding the WebView2 Runtime's folders and DLL
// (webview2_runtime_files_win32.h), and telling whether a loaded module is
// the file that was checked.
#include "webview/webview2_runtime_files_win32.h"

#include "common/path.h"
#include "common/text.h"
#include "os/files/file_security_seam.h"
#include "os/files/files.h"
#include "webview/webview2_trust_win32.h"

#include <aclapi.h>
#include <sddl.h>

#include <optional>
#include <utility>

namespace webview {

namespace {

struct Element {
    const char* name;
    ObjectKind kind;
};

// What lies below the version folder, in the order it is opened.
constexpr Element elementsBelowVersionFolder[] = {
    {"EBWebView", ObjectKind::folder},
    {"x64", ObjectKind::folder},
    {"EmbeddedBrowserWebView.dll", ObjectKind::file},
};

// Reading the descriptor needs READ_CONTROL and the attributes
// FILE_READ_ATTRIBUTES. FILE_READ_DATA (FILE_LIST_DIRECTORY for a folder) is
// there for the share mode: the system applies the share mode of an open
// only when it asks for data or delete access, and one without would let
// others rename or rewrite the object all the same.
constexpr DWORD heldAccess = READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_READ_DATA;
// Others may read (the loader maps the DLL by reading it) but not write,
// delete or rename while the handle is open.
constexpr DWORD heldShare = FILE_SHARE_READ;
// Every share mode: looking up the loaded module's file must not be refused
// because of the handles held here.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD longestPath = 32768;

common::Error callFailed(const std::string& operation, const std::string& path, DWORD code) {
    return common::Error{operation + " " + path + ": " + os::systemMessage(code), code};
}

common::Error refused(const std::string& path, const std::string& reason) {
    return common::Error{path + ": " + reason};
}

common::Result<BY_HANDLE_FILE_INFORMATION> describe(HANDLE handle, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) return callFailed("read the attributes of", path, GetLastError());
    return information;
}

// The object at `path` opened for the hold, itself and never what a link
// leads to, and refused when it is a link or not of `kind`.
common::Result<os::UniqueHandle> openHeld(const std::string& path, ObjectKind kind) {
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (kind == ObjectKind::folder ? FILE_FLAG_BACKUP_SEMANTICS : 0);
    os::UniqueHandle handle(
        CreateFileW(common::toUtf16(path).c_str(), heldAccess, heldShare, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!handle.valid()) return callFailed("open", path, GetLastError());
    common::Result<BY_HANDLE_FILE_INFORMATION> information = describe(handle.get(), path);
    if (!information) return information.error();
    const DWORD attributes = information.value().dwFileAttributes;
    // Wine follows a Unix symbolic link whatever FILE_FLAG_OPEN_REPARSE_POINT
    // says; the entry itself, looked at without opening it, still shows as a
    // link there. Windows answers the same for both.
    const DWORD entryAttributes = GetFileAttributesW(common::toUtf16(path).c_str());
    const bool entryIsLink = entryAttributes != INVALID_FILE_ATTRIBUTES && (entryAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || entryIsLink) {
        return refused(path, "is a link (reparse point), which is not followed");
    }
    const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (kind == ObjectKind::folder && !isFolder) return refused(path, "is not a folder");
    if (kind == ObjectKind::file && isFolder) return refused(path, "is a folder, not a file");
    return handle;
}

// Why the object is not trusted, if it is not: judged on the descriptor the
// seam holds for `path`, else on the one the system reports for `handle`.
common::Result<std::optional<std::string>> trustProblem(HANDLE handle, const std::string& path, ObjectKind kind) {
    os::LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    const os::FileSecuritySeamForTesting& seam = os::fileSecuritySeam();
    std::optional<std::wstring> stored = seam.stored ? seam.stored(path) : std::nullopt;
    if (stored) {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(stored->c_str(), SDDL_REVISION_1, descriptor.put(),
                                                                  nullptr)) {
            return callFailed("read the stored security of", path, GetLastError());
        }
    } else {
        const DWORD status = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                             nullptr, nullptr, nullptr, nullptr, descriptor.put());
        if (status != ERROR_SUCCESS) return callFailed("read the security of", path, status);
    }
    return untrustedWriter(descriptor.get(), kind);
}

// Opens one object, checks it and adds its handle to `held`.
common::Status holdOne(const std::string& path, ObjectKind kind, std::vector<os::UniqueHandle>& held) {
    common::Result<os::UniqueHandle> handle = openHeld(path, kind);
    if (!handle) return handle.error();
    common::Result<std::optional<std::string>> problem = trustProblem(handle.value().get(), path, kind);
    if (!problem) return problem.error();
    if (problem.value()) return refused(path, *problem.value());
    held.push_back(std::move(handle.value()));
    return {};
}

// The name the loader reports for `module`, loaded from `shownPath`.
common::Result<std::wstring> moduleFileName(HMODULE module, const std::string& shownPath) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return callFailed("look up the loaded module of", shownPath, GetLastError());
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        // A name that filled the buffer was cut short.
        if (name.size() >= longestPath) return callFailed("look up the loaded module of", shownPath, ERROR_INSUFFICIENT_BUFFER);
        name.resize(name.size() * 2);
    }
}

}  // namespace

common::Result<HeldRuntimeFiles> holdRuntimeFiles(const std::string& versionFolder) {
    // Each folder is held before anything inside it is opened by its path,
    // so it cannot itself be renamed or replaced meanwhile. Every element is
    // judged on its own, not by where its path led: the folders above the
    // Application folder are not checked, and the DLL that is loaded must be
    // the one held here (isLoadedFrom).
    std::vector<os::UniqueHandle> held;
    const std::size_t last = versionFolder.find_last_of('\\');
    if (last == std::string::npos || common::isRootPath(versionFolder)) {
        return refused(versionFolder, "is not a version folder inside an Application folder");
    }
    const std::string application = common::cleanPath(versionFolder.substr(0, last + 1));
    if (common::Status done = holdOne(application, ObjectKind::folder, held); !done) return done.error();
    std::string path = versionFolder;
    if (common::Status done = holdOne(path, ObjectKind::folder, held); !done) return done.error();
    for (const Element& element : elementsBelowVersionFolder) {
        path = common::joinPath({path, element.name});
        if (common::Status done = holdOne(path, element.kind, held); !done) return done.error();
    }
    return HeldRuntimeFiles(std::move(held), path);
}

common::Status isLoadedFrom(HMODULE module, HANDLE file, const std::string& shownPath) {
    common::Result<std::wstring> loadedName = moduleFileName(module, shownPath);
    if (!loadedName) return loadedName.error();
    const std::string loadedPath = common::toUtf8(loadedName.value());
    const os::UniqueHandle loaded(
        CreateFileW(loadedName.value().c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!loaded.valid()) return callFailed("open", loadedPath, GetLastError());
    common::Result<BY_HANDLE_FILE_INFORMATION> loadedFile = describe(loaded.get(), loadedPath);
    if (!loadedFile) return loadedFile.error();
    common::Result<BY_HANDLE_FILE_INFORMATION> heldFile = describe(file, shownPath);
    if (!heldFile) return heldFile.error();
    const BY_HANDLE_FILE_INFORMATION& a = loadedFile.value();
    const BY_HANDLE_FILE_INFORMATION& b = heldFile.value();
    if (a.dwVolumeSerialNumber != b.dwVolumeSerialNumber || a.nFileIndexHigh != b.nFileIndexHigh ||
        a.nFileIndexLow != b.nFileIndexLow) {
        return refused(shownPath, "the module loaded is another file, " + loadedPath);
    }
    return {};
}

}  // namespace webview
