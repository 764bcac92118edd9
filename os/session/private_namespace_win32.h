// The system calls that make the machine-wide instance mark: a boundary
// descriptor, the private namespace bounded by it, the mutex inside. They
// sit in one table so that the tests under Wine, which has no private
// namespaces, can stand in for a system that has them and see what this
// program asks of it. Win32 side of the OS layer only.
#pragma once

#include <windows.h>

namespace os {

struct PrivateNamespaceCalls {
    HANDLE(WINAPI* createBoundary)(LPCWSTR name, ULONG flags) = nullptr;
    BOOL(WINAPI* addSid)(HANDLE* boundary, PSID sid) = nullptr;
    // Null where the system lacks it (before Windows 7).
    BOOL(WINAPI* addIntegrityLabel)(HANDLE* boundary, PSID label) = nullptr;
    VOID(WINAPI* deleteBoundary)(HANDLE boundary) = nullptr;
    HANDLE(WINAPI* createNamespace)(LPSECURITY_ATTRIBUTES attributes, LPVOID boundary, LPCWSTR alias) = nullptr;
    HANDLE(WINAPI* openNamespace)(LPVOID boundary, LPCWSTR alias) = nullptr;
    BOOLEAN(WINAPI* closeNamespace)(HANDLE area, ULONG flags) = nullptr;
    // Makes (or finds) the mutex "<alias>\<name>" in the namespace.
    HANDLE(WINAPI* createMutex)(LPSECURITY_ATTRIBUTES attributes, BOOL owned, LPCWSTR name) = nullptr;
};

// Makes the machine-wide mark use `calls` (kept by the caller) until called
// with null, which gives the system's back. Set before the mark is taken.
void setPrivateNamespaceCallsForTesting(const PrivateNamespaceCalls* calls);

}  // namespace os
