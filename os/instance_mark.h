// A mark, one per user session, that a copy of the setup program is running.
// A second copy started while the first one runs (the program's icon
// double-clicked twice, or clicked again on a slow machine) finds it taken
// and leaves before it touches anything the first copy uses: its log, its
// page file, its installation.
#pragma once

#include <memory>
#include <string_view>

namespace os {

class InstanceMark {
public:
    virtual ~InstanceMark() = default;  // gives the mark up
};

// The mark named `name`, or null when another process holds it already (or
// holds the name and refuses this process access to it). When the system
// cannot make the mark at all, or has no such marks (POSIX), the copy gets
// an empty one and runs: one copy too many beats no copy at all.
std::unique_ptr<InstanceMark> takeInstanceMark(std::string_view name);

}  // namespace os
