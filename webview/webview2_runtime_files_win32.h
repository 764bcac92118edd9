// The WebView2 Runtime's files that the elevated setup program loads code
// from, opened, checked through their handles and held, so that nobody can
// swap, rename or rewrite them between the check and the load. The trust
// decision itself is webview2_trust_win32.h. Win32 side of the OS layer only.
#pragma once

#include "common/result.h"
#include "os/win/handle_win32.h"

#include <string>
#include <utility>
#include <vector>

namespace webview {

// The Application folder above the version folder, the version folder, its
// EBWebView and x64 folders and the web-view DLL,
// each open without FILE_SHARE_WRITE and FILE_SHARE_DELETE for as long as
// this object lives. Move-only.
class HeldRuntimeFiles {
public:
    HeldRuntimeFiles(std::vector<os::UniqueHandle> handles, std::string dllPath)
        : handles_(std::move(handles)), dllPath_(std::move(dllPath)) {}

    // The DLL's full path, as it was opened.
    const std::string& dllPath() const { return dllPath_; }
    // The held DLL's handle (owned by this object).
    HANDLE dll() const { return handles_.back().get(); }

private:
    std::vector<os::UniqueHandle> handles_;  // from the Application folder down; the DLL last
    std::string dllPath_;
};

// Opens the folder holding `versionFolder` (a full, cleaned path: the
// runtime's Application folder), then the version folder, EBWebView, x64 and
// EmbeddedBrowserWebView.dll below it, and refuses the first of them that is
// a link (reparse point), is not what it should be (folder or file), or whose
// security descriptor lets anyone but SYSTEM, Administrators or
// TrustedInstaller change it (untrustedWriter). The descriptor is the one the
// file-security seam holds for the path when it holds one (test builds), else
// the system's for the handle. The error names the path and the reason, or the
// failed operation with the Windows error code.
common::Result<HeldRuntimeFiles> holdRuntimeFiles(const std::string& versionFolder);

// Whether `module` was loaded from the file open as `file`: the module's
// file, looked up by the name the loader reports, has the same volume serial
// number and file index. An error names `shownPath` and what differed or
// which call failed.
common::Status isLoadedFrom(HMODULE module, HANDLE file, const std::string& shownPath);

}  // namespace webview
