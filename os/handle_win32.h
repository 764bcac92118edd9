// The owner types for kernel handles and registry keys on the Win32 side of
// the OS layer.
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

}  // namespace os
