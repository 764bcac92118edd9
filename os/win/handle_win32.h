// The owner types for kernel handles, registry keys, modules and the memory
// the system hands out with LocalAlloc, on the Win32 side of the OS layer.
// Only Win32 sources include this header; logic folders never see a HANDLE.
#pragma once

#include <windows.h>

#include <utility>

namespace os {

// Owns one kernel handle; null and INVALID_HANDLE_VALUE both mean empty.
// Copies are forbidden; a move leaves the source empty. get() lends the
// handle without giving up ownership.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { close(); }

    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

    // Gives up ownership: the caller now owns the handle (or null).
    HANDLE release() { return std::exchange(handle_, nullptr); }

    // Closes the handle now. Returns false, with GetLastError() set, when
    // CloseHandle fails; the owner is empty afterwards either way.
    bool close() {
        HANDLE handle = std::exchange(handle_, nullptr);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return true;
        return CloseHandle(handle) != FALSE;
    }

private:
    HANDLE handle_ = nullptr;
};

// Owns one open registry key of the raw API; put() receives a new one.
class UniqueRegistryKey {
public:
    UniqueRegistryKey() = default;
    ~UniqueRegistryKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    UniqueRegistryKey(const UniqueRegistryKey&) = delete;
    UniqueRegistryKey& operator=(const UniqueRegistryKey&) = delete;

    HKEY get() const { return key_; }
    HKEY* put() { return &key_; }

private:
    HKEY key_ = nullptr;
};

// Owns one module reference taken with LoadLibraryExW; the destructor gives
// it back with FreeLibrary. Copies are forbidden.
class UniqueModule {
public:
    UniqueModule() = default;
    explicit UniqueModule(HMODULE module) : module_(module) {}
    ~UniqueModule() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    UniqueModule(const UniqueModule&) = delete;
    UniqueModule& operator=(const UniqueModule&) = delete;

    HMODULE get() const { return module_; }

    // Keeps the module loaded for good: nobody frees it any more.
    HMODULE release() { return std::exchange(module_, nullptr); }

private:
    HMODULE module_ = nullptr;
};

// Owns memory that a system call allocated for the caller with LocalAlloc
// (a security descriptor, a SID, the text form of either); put() receives it.
template <class Pointer>
class LocalMemory {
public:
    LocalMemory() = default;
    ~LocalMemory() {
        if (memory_ != nullptr) LocalFree(memory_);
    }
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;

    Pointer get() const { return memory_; }
    Pointer* put() { return &memory_; }

private:
    Pointer memory_ = nullptr;
};

}  // namespace os
