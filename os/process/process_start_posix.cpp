// The POSIX side of the process set-up: no DLL search and no COM to set up.
#include "os/process/process_start.h"

namespace os {

bool restrictDllSearchToSystem32() { return true; }

std::string ownCommandLine() { return {}; }

ComApartment::ComApartment() = default;

ComApartment::~ComApartment() = default;

}  // namespace os
