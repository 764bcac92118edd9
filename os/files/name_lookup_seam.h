// The POSIX side of the file layer finds a name in a folder byte for byte, as
// Linux does; Windows finds it as the volume compares names (its upper-case
// table, and the short 8.3 name each long name may have). Tests that must see
// what Windows would leave on disk install a lookup that models the volume
// over the real folder: each name the layer is handed, relative to an open
// folder, is first resolved to the entry on disk that the volume would take
// it for. Native builds only; without a lookup nothing changes.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace os {

class NameLookupForTesting {
public:
    virtual ~NameLookupForTesting() = default;

    // The name on disk that `name` finds in the folder open as `folderFd`,
    // or `name` itself when it finds none; `creating` when the caller makes
    // the entry if it is missing (a volume gives a new long name its short
    // name then).
    virtual std::string landedName(int folderFd, std::string_view name, bool creating) = 0;

    // Held from the lookup until the entry has been opened or made, so that
    // a lookup and its making happen as one, as on the volume.
    virtual std::mutex& mutex() = 0;
};

// Installs the lookup (none: names as they are); set it while no file
// operation runs.
void setNameLookupForTesting(NameLookupForTesting* lookup);

}  // namespace os
