// The portable part of the registry layer: string and DWORD encoding with
// their checks, the substitute seam, and the in-memory registry used by the
// POSIX build and by tests that need a hive to refuse.
#include "os/registry/registry.h"

#include "common/text.h"

#include <map>
#include <mutex>
#include <set>

namespace os {

namespace {

constexpr std::uint32_t errorFileNotFound = 2;
constexpr std::uint32_t errorAccessDenied = 5;
constexpr std::uint32_t errorInvalidData = 13;
constexpr std::uint32_t errorKeyDeleted = 1018;

Registry*& substitute() {
    static Registry* current = nullptr;
    return current;
}

common::Error registryError(std::uint32_t code) {
    const char* text = code == errorFileNotFound ? "The system cannot find the file specified."
                       : code == errorAccessDenied ? "Access is denied."
                       : code == errorInvalidData ? "The data is invalid."
                                                  : "Illegal operation attempted on a registry key that has been marked for deletion.";
    return common::Error{text, code};
}

// Keys and value names compare without regard to letter case, as in Windows.
std::string fold(std::string_view text) {
    return common::toLower(text);
}

// The in-memory registry: a map from (hive, folded key path) to the key's
// values (folded name -> value). Parents exist as keys of their own.
class MemoryRegistry final : public Registry {
public:
    using Values = std::map<std::string, RegistryValue>;
    using KeyId = std::pair<RegistryHive, std::string>;

    common::Result<std::unique_ptr<RegistryKey>> openKey(RegistryHive hive, std::string_view path, KeyAccess) override {
        std::lock_guard lock(mutex_);
        KeyId id{hive, fold(path)};
        if (!keys_.count(id)) return registryError(errorFileNotFound);
        return std::unique_ptr<RegistryKey>(new MemoryKey(*this, id));
    }

    common::Result<std::unique_ptr<RegistryKey>> createKey(RegistryHive hive, std::string_view path) override {
        std::lock_guard lock(mutex_);
        const std::string folded = fold(path);
        for (std::size_t end = folded.find('\\'); end != std::string::npos; end = folded.find('\\', end + 1)) {
            keys_.try_emplace(KeyId{hive, folded.substr(0, end)});
        }
        keys_.try_emplace(KeyId{hive, folded});
        return std::unique_ptr<RegistryKey>(new MemoryKey(*this, KeyId{hive, folded}));
    }

    common::Status deleteKey(RegistryHive hive, std::string_view path) override {
        std::lock_guard lock(mutex_);
        KeyId id{hive, fold(path)};
        auto found = keys_.find(id);
        if (found == keys_.end()) return registryError(errorFileNotFound);
        const std::string prefix = id.second + "\\";
        auto next = keys_.lower_bound(KeyId{hive, prefix});
        if (next != keys_.end() && next->first.first == hive && next->first.second.compare(0, prefix.size(), prefix) == 0) {
            return registryError(errorAccessDenied);  // a key with subkeys stays, as RegDeleteKeyExW does
        }
        keys_.erase(found);
        return {};
    }

private:
    class MemoryKey final : public RegistryKey {
    public:
        MemoryKey(MemoryRegistry& owner, KeyId id) : owner_(owner), id_(std::move(id)) {}

        common::Result<RegistryValue> readValue(std::string_view name) override {
            std::lock_guard lock(owner_.mutex_);
            auto key = owner_.keys_.find(id_);
            if (key == owner_.keys_.end()) return registryError(errorKeyDeleted);
            auto value = key->second.find(fold(name));
            if (value == key->second.end()) return registryError(errorFileNotFound);
            return value->second;
        }

        common::Status writeValue(std::string_view name, const RegistryValue& value) override {
            std::lock_guard lock(owner_.mutex_);
            auto key = owner_.keys_.find(id_);
            if (key == owner_.keys_.end()) return registryError(errorKeyDeleted);
            key->second[fold(name)] = value;
            return {};
        }

    private:
        MemoryRegistry& owner_;
        KeyId id_;
    };

    std::mutex mutex_;
    std::map<KeyId, Values> keys_;
};

}  // namespace

common::Result<std::string> RegistryKey::readString(std::string_view name) {
    auto value = readValue(name);
    if (!value) return value.error();
    const RegistryValue& stored = value.value();
    if (stored.type != regSz && stored.type != regExpandSz) return registryError(errorInvalidData);
    // Any program may store a string of an odd length; the odd last byte is
    // half a character and is dropped (the loop reads whole pairs only).
    std::u16string text;
    text.reserve(stored.data.size() / 2);
    for (std::size_t i = 0; i + 1 < stored.data.size(); i += 2) {
        const auto unit = static_cast<char16_t>(std::to_integer<unsigned>(stored.data[i]) |
                                                (std::to_integer<unsigned>(stored.data[i + 1]) << 8));
        if (unit == u'\0') break;  // the text ends at its first NUL, terminator or not
        text.push_back(unit);
    }
    return common::toUtf8(text);
}

common::Status RegistryKey::writeString(std::string_view name, std::string_view text) {
    RegistryValue value{regSz, {}};
    const std::u16string units = common::toUtf16String(text);
    value.data.reserve((units.size() + 1) * 2);
    for (char16_t unit : units) {
        value.data.push_back(static_cast<std::byte>(unit & 0xFF));
        value.data.push_back(static_cast<std::byte>(unit >> 8));
    }
    value.data.push_back(std::byte{0});
    value.data.push_back(std::byte{0});
    return writeValue(name, value);
}

common::Status RegistryKey::writeDword(std::string_view name, std::uint32_t number) {
    RegistryValue value{regDword, {}};
    for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<std::byte>((number >> shift) & 0xFF));
    return writeValue(name, value);
}

Registry& registry() {
    return substitute() != nullptr ? *substitute() : systemRegistry();
}

void setRegistryForTesting(Registry* replacement) {
    substitute() = replacement;
}

std::unique_ptr<Registry> makeMemoryRegistry() {
    return std::make_unique<MemoryRegistry>();
}

std::string_view hiveName(RegistryHive hive) {
    return hive == RegistryHive::localMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

}  // namespace os
