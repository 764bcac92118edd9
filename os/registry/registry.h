// The Windows registry in its 64-bit view: open, read, create, write, delete
// and close keys. Callers reach it through registry(), which a test can
// replace (setRegistryForTesting) to make a hive refuse writes, as Wine never
// does. The POSIX build has an in-memory registry only, for native tests.
#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace os {

enum class RegistryHive { localMachine, currentUser };

// The access asked for when opening a key (KEY_WOW64_64KEY is always added).
enum class KeyAccess {
    queryValue,  // KEY_QUERY_VALUE (1): read values, nothing more
    write,       // KEY_WRITE (0x20006)
    allAccess,   // KEY_ALL_ACCESS (0xF003F)
};

// Registry value types, the numbers Windows stores.
inline constexpr std::uint32_t regSz = 1;
inline constexpr std::uint32_t regExpandSz = 2;
inline constexpr std::uint32_t regDword = 4;

// A value as stored: its type and its bytes.
struct RegistryValue {
    std::uint32_t type = 0;
    std::vector<std::byte> data;
};

// An open key. Destroying the object closes the key; it is never copied.
// Errors carry the OS code in Error::code and, as text, the system's message
// for it; callers put the operation in front.
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    virtual ~RegistryKey() = default;

    // The value's type and bytes. A missing value is an error (code 2,
    // ERROR_FILE_NOT_FOUND).
    virtual common::Result<RegistryValue> readValue(std::string_view name) = 0;
    // Stores the value, replacing any value of that name.
    virtual common::Status writeValue(std::string_view name, const RegistryValue& value) = 0;

    // A string value (REG_SZ or REG_EXPAND_SZ, taken as stored: variables
    // are not expanded), up to its first NUL. Any other type is an error
    // (code 13, ERROR_INVALID_DATA); a value without a terminating NUL is
    // read whole, and an odd last byte (half a character) is dropped.
    common::Result<std::string> readString(std::string_view name);
    // REG_SZ: the text as UTF-16 with its terminating NUL.
    common::Status writeString(std::string_view name, std::string_view text);
    // REG_DWORD: four bytes, least significant first.
    common::Status writeDword(std::string_view name, std::uint32_t number);
};

class Registry {
public:
    virtual ~Registry() = default;

    // Opens an existing key (RegOpenKeyExW). `path` is below the hive, with
    // backslashes, e.g. "Software\Microsoft\...".
    virtual common::Result<std::unique_ptr<RegistryKey>> openKey(RegistryHive hive, std::string_view path,
                                                                  KeyAccess access) = 0;
    // Creates the key and missing parents as non-volatile keys, or opens the
    // existing one, with KEY_ALL_ACCESS (RegCreateKeyExW).
    virtual common::Result<std::unique_ptr<RegistryKey>> createKey(RegistryHive hive, std::string_view path) = 0;
    // Deletes the key (RegDeleteKeyExW). A key that has subkeys is not
    // deleted (an error); a missing key is an error (code 2).
    virtual common::Status deleteKey(RegistryHive hive, std::string_view path) = 0;
};

// The registry in use: the system's, or the substitute set for testing.
Registry& registry();

// Makes registry() answer `substitute` until called with nullptr. The caller
// keeps ownership. Not thread-safe: set before the code under test runs.
void setRegistryForTesting(Registry* substitute);

// The system's own registry (64-bit view), whatever the substitute; on POSIX
// a process-wide in-memory registry. A substitute can forward to it.
Registry& systemRegistry();

// A fresh, empty in-memory registry with the same rules (a key with subkeys
// is not deleted, parents are created, values keep their type and bytes).
std::unique_ptr<Registry> makeMemoryRegistry();

// UTF-8 name of the hive for messages: "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
std::string_view hiveName(RegistryHive hive);

}  // namespace os
