// Wine keeps no access lists on files: a descriptor given at creation is
// reduced to Unix mode bits, and every file read back has the Wine user as
// its owner. The Windows-side tests therefore hand access lists over beside
// the files. The setup program's own code reports each descriptor it sets
// through `applied` and takes the one `stored` holds for an object it checks
// instead of the system's answer; both are empty in the shipped program, and
// only the test builds (os/files/stand_ins/sddl_beside_files.cpp) fill them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace os {

struct FileSecuritySeamForTesting {
    // Called after a file or folder has been created at `path` with the
    // descriptor whose text form (SDDL) is `sddl`.
    std::function<void(const std::string& path, const std::wstring& sddl)> applied;
    // The descriptor (SDDL) to take for the object at `path`, when there is
    // one, in place of what the system reports for its handle.
    std::function<std::optional<std::wstring>(const std::string& path)> stored;
    // Whether opening the object at `path` for `access` (a Win32 access
    // mask) would be granted to this thread, in place of the system's answer
    // (Wine checks no access list on files); nullopt leaves it to the system.
    // Asked where the setup program opens a folder to change its owner or
    // access list.
    std::function<std::optional<bool>(const std::string& path, std::uint32_t access)> grants;
};

// Installs the seam; called once, before main, by the test builds only.
void setFileSecuritySeamForTesting(FileSecuritySeamForTesting seam);

// The seam in force: both members empty unless a test build set them.
const FileSecuritySeamForTesting& fileSecuritySeam();

}  // namespace os
