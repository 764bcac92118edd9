// The Win32 side of the memory block: committed pages from VirtualAlloc.
// Large pages need the "Lock pages in memory" privilege, which no installer
// should ask for, so the block uses ordinary pages.
#include "os/files/memory_block.h"

#include "os/files/files.h"

#include <windows.h>

#include <string>

namespace os {

common::Result<MemoryBlock> MemoryBlock::allocate(std::size_t bytes) {
    if (bytes == 0) return MemoryBlock();
    void* mapping = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mapping == nullptr) {
        const DWORD code = ::GetLastError();
        return common::Error{"memory: " + systemMessage(code), code};
    }
    return MemoryBlock(mapping, bytes, static_cast<std::byte*>(mapping), bytes);
}

void MemoryBlock::release() {
    if (mapping_ != nullptr) ::VirtualFree(mapping_, 0, MEM_RELEASE);
    mapping_ = nullptr;
    mappedSize_ = 0;
    start_ = nullptr;
    size_ = 0;
}

}  // namespace os
