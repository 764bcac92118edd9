// The known folders from the shell (SHGetKnownFolderPath), which reads them
// from the machine's and the user's profile settings, never from the
// process's environment.
#include "os/session/known_folders.h"

#include "common/text.h"

#include <windows.h>

#include <initguid.h>  // defines the FOLDERID_ values here, without a library of GUIDs
#include <knownfolders.h>
#include <shlobj.h>

namespace os::detail {

namespace {

const KNOWNFOLDERID* idOf(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::windows: return &FOLDERID_Windows;
        case KnownFolder::programFiles: return &FOLDERID_ProgramFiles;
        case KnownFolder::programFilesX86: return &FOLDERID_ProgramFilesX86;
        case KnownFolder::programData: return &FOLDERID_ProgramData;
        case KnownFolder::userProfiles: return &FOLDERID_UserProfiles;
        case KnownFolder::profile: return &FOLDERID_Profile;
        case KnownFolder::publicProfile: return &FOLDERID_Public;
        case KnownFolder::roamingAppData: return &FOLDERID_RoamingAppData;
        case KnownFolder::localAppData: return &FOLDERID_LocalAppData;
    }
    return nullptr;
}

// Owns the text SHGetKnownFolderPath hands out (CoTaskMemFree).
struct TaskMemoryText {
    PWSTR text = nullptr;
    ~TaskMemoryText() { CoTaskMemFree(text); }
};

}  // namespace

std::string systemKnownFolder(KnownFolder folder) {
    const KNOWNFOLDERID* id = idOf(folder);
    if (id == nullptr) return {};
    TaskMemoryText path;
    // KF_FLAG_DONT_VERIFY: a folder that does not exist is still named.
    if (FAILED(SHGetKnownFolderPath(*id, KF_FLAG_DONT_VERIFY, nullptr, &path.text)) || path.text == nullptr) {
        return {};
    }
    return common::toUtf8(path.text);
}

}  // namespace os::detail
