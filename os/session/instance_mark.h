// A mark, one per machine, that a copy of the setup program is running.
// A second copy started while the first one runs (the program's icon
// double-clicked twice, a deployment tool's run while a user's wizard is
// open, or the other way round) finds it taken and leaves before it touches
// anything the first copy uses: its log, its page file, its installation.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace os {

class InstanceMark {
public:
    virtual ~InstanceMark() = default;  // gives the mark up
    // How the mark is held, for the log.
    virtual std::string how() const { return "none: the system made no mark"; }
};

// The mark named `name`, or null when another process holds it already (or
// holds the name and refuses this process access to it).
//
// Windows: a process with the Administrators group (an elevated copy, or
// SYSTEM in session 0) holds it machine-wide, as a mutex in a private object
// namespace whose boundary is the Administrators group at the High mandatory
// level and which only SYSTEM and Administrators may open, so that neither a
// standard user's process nor a filtered administrator's (medium level) can
// take the name first or see into it. A namespace of that boundary that
// exists but this process may not open holds no mark that counts: the
// session's mark decides, and how() says what is known of the namespace.
// Every copy also holds the mark of its
// own session ("Local\" namespace), which is all a copy without that group
// (the wizard's first, unelevated copy) can hold. When the system cannot
// make the private namespace, the session's mark alone is held, as before
// there was a machine-wide one, and how() says why. Where the machine-wide
// mark is held it decides: any user may make a name in the session's
// namespace (in session 0, the global one), so a session name whose object
// is not owned by SYSTEM or Administrators is ignored, and how() names its
// owner.
// When the system cannot make any mark, or has no such marks (POSIX), the
// copy gets an empty one and runs: one copy too many beats no copy at all.
std::unique_ptr<InstanceMark> takeInstanceMark(std::string_view name);

// What the machine-wide attempt answers: the system's (the default), or,
// for tests under Wine, which has no private namespaces, a held mark or one
// taken by another copy, as a system that has them would answer.
enum class MachineWideMarkForTesting { system, held, takenByOther };
void setMachineWideMarkForTesting(MachineWideMarkForTesting answer);

}  // namespace os
