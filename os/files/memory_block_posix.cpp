// The POSIX side of the memory block: an anonymous private mapping. Its usable
// part starts on a 2 MiB boundary and is marked for transparent huge pages,
// so the kernel can back it with a few large pages; where it cannot (the
// feature off, another system), the advice is ignored and small pages serve.
#include "os/files/memory_block.h"

#include "os/files/files.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/mman.h>

namespace os {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

common::Result<MemoryBlock> MemoryBlock::allocate(std::size_t bytes) {
    if (bytes == 0) return MemoryBlock();
    // Room to move the start up to the next large-page boundary.
    const std::size_t mappedSize = bytes + kLargePage;
    if (mappedSize < bytes) return common::Error{"memory: " + systemMessage(ENOMEM), ENOMEM};
    void* mapping = ::mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        const int code = errno;
        return common::Error{"memory: " + systemMessage(static_cast<std::uint32_t>(code)),
                             static_cast<std::uint32_t>(code)};
    }
    const auto address = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (address + kLargePage - 1) & ~static_cast<std::uintptr_t>(kLargePage - 1);
    auto* start = reinterpret_cast<std::byte*>(aligned);
#ifdef MADV_HUGEPAGE
    // Advice only: a refusal leaves small pages, which work the same.
    (void)::madvise(start, bytes, MADV_HUGEPAGE);
#endif
    return MemoryBlock(mapping, mappedSize, start, bytes);
}

void MemoryBlock::release() {
    if (mapping_ != nullptr) ::munmap(mapping_, mappedSize_);
    mapping_ = nullptr;
    mappedSize_ = 0;
    start_ = nullptr;
    size_ = 0;
}

}  // namespace os
