// The Win32 side of the machine facts: ntdll's RtlGetVersion and the CNG
// SHA-256 of bcrypt.dll, both looked up by name in System32 modules.
#include "os/session/system_info.h"

#include "os/win/system_module_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace os {

namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

// The CNG calls used, as bcrypt.dll exports them.
using OpenProviderFunction = LONG(WINAPI*)(void** algorithm, LPCWSTR id, LPCWSTR implementation, ULONG flags);
using CloseProviderFunction = LONG(WINAPI*)(void* algorithm, ULONG flags);
using CreateHashFunction = LONG(WINAPI*)(void* algorithm, void** hash, UCHAR* object, ULONG objectSize, UCHAR* secret,
                                         ULONG secretSize, ULONG flags);
using HashDataFunction = LONG(WINAPI*)(void* hash, UCHAR* input, ULONG size, ULONG flags);
using FinishHashFunction = LONG(WINAPI*)(void* hash, UCHAR* output, ULONG size, ULONG flags);
using DestroyHashFunction = LONG(WINAPI*)(void* hash);

}  // namespace

std::string systemVersion() {
    const SystemModule ntdll(L"ntdll.dll");
    const auto getVersion = ntdll.function<RtlGetVersionFunction>("RtlGetVersion");
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (getVersion == nullptr || getVersion(&version) != 0) return {};
    char text[64];
    std::snprintf(text, sizeof text, "Windows %lu.%lu.%lu", version.dwMajorVersion, version.dwMinorVersion,
                  version.dwBuildNumber);
    return text;
}

std::string sha256Hex(std::span<const std::byte> bytes) {
    const SystemModule bcrypt(L"bcrypt.dll");
    const auto open = bcrypt.function<OpenProviderFunction>("BCryptOpenAlgorithmProvider");
    const auto close = bcrypt.function<CloseProviderFunction>("BCryptCloseAlgorithmProvider");
    const auto create = bcrypt.function<CreateHashFunction>("BCryptCreateHash");
    const auto hashData = bcrypt.function<HashDataFunction>("BCryptHashData");
    const auto finish = bcrypt.function<FinishHashFunction>("BCryptFinishHash");
    const auto destroy = bcrypt.function<DestroyHashFunction>("BCryptDestroyHash");
    if (!open || !close || !create || !hashData || !finish || !destroy) return {};
    void* algorithm = nullptr;
    if (open(&algorithm, L"SHA256", nullptr, 0) != 0) return {};
    unsigned char digest[32] = {};
    void* hash = nullptr;
    bool ok = create(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    // In pieces: one call takes at most 4 GiB.
    while (ok && !bytes.empty()) {
        const auto piece = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
        ok = hashData(hash, reinterpret_cast<UCHAR*>(const_cast<std::byte*>(bytes.data())), piece, 0) == 0;
        bytes = bytes.subspan(piece);
    }
    ok = ok && finish(hash, digest, sizeof digest, 0) == 0;
    if (hash != nullptr) destroy(hash);
    close(algorithm, 0);
    if (!ok) return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

}  // namespace os
