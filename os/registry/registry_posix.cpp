// The POSIX build has no registry of the system: one process-wide in-memory
// registry stands in, so native tests run the same code paths.
#include "os/registry/registry.h"

namespace os {

Registry& systemRegistry() {
    static const std::unique_ptr<Registry> memory = makeMemoryRegistry();
    return *memory;
}

}  // namespace os
