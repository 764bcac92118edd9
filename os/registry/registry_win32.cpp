// The system's registry, always in the 64-bit view (KEY_WOW64_64KEY), through
// the UTF-16 Reg*W calls. Each open key is owned by one object that closes it.
#include "os/registry/registry.h"

#include "common/text.h"
#include "os/files/files.h"

#include <windows.h>

#include <utility>

namespace os {

namespace {

// The Reg* functions return their error code directly rather than through GetLastError, so the
// status of the failed call is all this needs. A missing value, status 2, becomes an Error with
// code 2 and the system's message for it; the name of the operation is left for the caller to add.
common::Error registryError(LSTATUS status) {
    const auto code = static_cast<std::uint32_t>(status);
    return common::Error{systemMessage(code), code};
}

HKEY rootOf(RegistryHive hive) {
    return hive == RegistryHive::localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

REGSAM samOf(KeyAccess access) {
    switch (access) {
    case KeyAccess::queryValue: return KEY_QUERY_VALUE;
    case KeyAccess::write: return KEY_WRITE;
    case KeyAccess::allAccess: return KEY_ALL_ACCESS;
    }
    // Reached only by a value outside the enumeration, which then gets the narrowest access,
    // reading values.
    return KEY_QUERY_VALUE;
}

// Owns one open HKEY; closing happens in the destructor only.
class Win32Key final : public RegistryKey {
public:
    explicit Win32Key(HKEY key) : key_(key) {}
    ~Win32Key() override {
        if (key_ != nullptr) RegCloseKey(std::exchange(key_, nullptr));
    }

    common::Result<RegistryValue> readValue(std::string_view name) override {
        const std::wstring wideName = common::toUtf16(name);
        RegistryValue value;
        DWORD size = 0;
        DWORD type = 0;
        // With no buffer the call only reports the size in bytes. A missing value fails here, so
        // the loop is skipped and the error returned below.
        LSTATUS status = RegQueryValueExW(key_, wideName.c_str(), nullptr, &type, nullptr, &size);
        // The value can grow between the size query and the read: ask again.
        while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
            value.data.resize(size);
            // On ERROR_MORE_DATA the call has put the size now needed into `size`, and the next
            // round allocates that. If the first query said 6 bytes and the value has since grown
            // to 10, this read fails, the buffer becomes 10 bytes and the read is repeated.
            status = RegQueryValueExW(key_, wideName.c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(value.data.data()), &size);
            if (status == ERROR_SUCCESS) {
                // The value may also have shrunk since its size was asked, so the buffer is cut to
                // the bytes really read. The type comes from this same call and therefore belongs
                // to these bytes.
                value.data.resize(size);
                value.type = type;
                return value;
            }
        }
        return registryError(status);
    }

    common::Status writeValue(std::string_view name, const RegistryValue& value) override {
        const std::wstring wideName = common::toUtf16(name);
        // The bytes are stored exactly as given, with no terminator added; a string's NUL must
        // already be in `value.data`, as writeString arranges.
        LSTATUS status = RegSetValueExW(key_, wideName.c_str(), 0, value.type,
                                        reinterpret_cast<const BYTE*>(value.data.data()),
                                        static_cast<DWORD>(value.data.size()));
        if (status != ERROR_SUCCESS) return registryError(status);
        return {};
    }

private:
    HKEY key_;
};

class Win32Registry final : public Registry {
public:
    common::Result<std::unique_ptr<RegistryKey>> openKey(RegistryHive hive, std::string_view path,
                                                         KeyAccess access) override {
        HKEY key = nullptr;
        // The converted path is a temporary that lives until the end of this statement, long
        // enough for the call to use its pointer.
        LSTATUS status =
            RegOpenKeyExW(rootOf(hive), common::toUtf16(path).c_str(), 0, samOf(access) | KEY_WOW64_64KEY, &key);
        if (status != ERROR_SUCCESS) return registryError(status);
        return std::unique_ptr<RegistryKey>(new Win32Key(key));
    }

    common::Result<std::unique_ptr<RegistryKey>> createKey(RegistryHive hive, std::string_view path) override {
        HKEY key = nullptr;
        // The last argument, which would tell a new key from an existing one, is null, so callers
        // get the same answer for both.
        LSTATUS status = RegCreateKeyExW(rootOf(hive), common::toUtf16(path).c_str(), 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                                         nullptr);
        if (status != ERROR_SUCCESS) return registryError(status);
        return std::unique_ptr<RegistryKey>(new Win32Key(key));
    }

    common::Status deleteKey(RegistryHive hive, std::string_view path) override {
        // This call takes the registry view as its own argument; without the flag a 32-bit build
        // would address the 32-bit view, not the keys openKey and createKey reach.
        LSTATUS status = RegDeleteKeyExW(rootOf(hive), common::toUtf16(path).c_str(), KEY_WOW64_64KEY, 0);
        if (status != ERROR_SUCCESS) return registryError(status);
        return {};
    }
};

}  // namespace

Registry& systemRegistry() {
    // Never destroyed: an unfinished install task may still use it while the
    // process ends.
    static auto* const system = new Win32Registry;
    return *system;
}

}  // namespace os
