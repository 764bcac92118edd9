// A block of memory taken straight from the system's page allocator, for
// large buffers that live as long as one task and are reused many times (the
// extraction workers' whole-entry buffers and chunks). Where the system can
// back it with large pages without a privilege (Linux's transparent huge
// pages), it asks for them: filling an 8 MiB buffer then costs a handful of
// page faults instead of two thousand.
#pragma once

#include "common/result.h"

#include <cstddef>
#include <span>

namespace os {

class MemoryBlock {
public:
    // `bytes` of zeroed, readable and writable memory. Fails when the system
    // has no room for it.
    static common::Result<MemoryBlock> allocate(std::size_t bytes);

    MemoryBlock() = default;
    ~MemoryBlock();
    MemoryBlock(MemoryBlock&& other) noexcept;
    MemoryBlock& operator=(MemoryBlock&& other) noexcept;
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    std::span<std::byte> bytes() const { return {start_, size_}; }

private:
    MemoryBlock(void* mapping, std::size_t mappedSize, std::byte* start, std::size_t size)
        : mapping_(mapping), mappedSize_(mappedSize), start_(start), size_(size) {}
    void release();

    void* mapping_ = nullptr;      // as the system gave it, to give back
    std::size_t mappedSize_ = 0;
    std::byte* start_ = nullptr;   // the usable part, within the mapping
    std::size_t size_ = 0;
};

}  // namespace os
