// The POSIX side of the instance mark: the setup program runs on Windows
// only, so every copy here gets an empty mark.
#include "os/session/instance_mark.h"

namespace os {

std::unique_ptr<InstanceMark> takeInstanceMark(std::string_view) { return std::make_unique<InstanceMark>(); }

void setMachineWideMarkForTesting(MachineWideMarkForTesting) {}

}  // namespace os
