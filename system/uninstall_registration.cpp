// The uninstall entry: its values are computed first (uninstallValues), then
// written to whichever hive accepts the key.
#include "system/uninstall_registration.h"

#include "build_config.h"
#include "common/path.h"
#include "os/files/files.h"
#include "os/registry/registry.h"
#include "system/product.h"

#include <algorithm>
#include <cstdint>

namespace sys {

namespace {

constexpr const char* estimatedSizeValue = "EstimatedSize";

UninstallValue text(const char* name, std::string value) {
    return UninstallValue{name, false, std::move(value), 0};
}

UninstallValue number(const char* name, std::uint32_t value) {
    return UninstallValue{name, true, {}, value};
}

}  // namespace

std::vector<UninstallValue> uninstallValues(std::string_view target) {
    std::string quotedUninstaller = "\"";
    quotedUninstaller.append(common::joinPath({target, uninstaller})).append("\"");
    return {
        text("DisplayName", displayName),
        text("DisplayVersion", build_config::version),
        text("Publisher", publisher),
        text("HelpLink", build_config::helpLink),
        text("HelpTelephone", build_config::helpTelephone),
        text("InstallLocation", std::string(target)),
        text("DisplayIcon", common::joinPath({target, mainExecutable})),
        text("UninstallString", quotedUninstaller),
        text("QuietUninstallString", quotedUninstaller + " /S"),
        text("URLInfoAbout", std::string(build_config::helpLink) + "/lab/"),
        number("NoModify", 1),
        number("NoRepair", 1),
    };
}

common::Status writeUninstallKey(const InstalledFolder& target) {
    return writeUninstallKey(target, dirSizeKB(target.text()));
}

common::Status writeUninstallKey(const InstalledFolder& target, std::int64_t sizeKB) {
    os::Registry& registry = os::registry();
    for (auto hive : {os::RegistryHive::localMachine, os::RegistryHive::currentUser}) {
        (void)registry.deleteKey(hive, uninstallKeyPath);  // mostly: no such key; a key with subkeys stays
    }
    auto key = registry.createKey(os::RegistryHive::localMachine, uninstallKeyPath);
    if (!key) key = registry.createKey(os::RegistryHive::currentUser, uninstallKeyPath);
    if (!key) return key.error();

    // A failed write leaves that value out; the entry is still usable.
    for (const auto& value : uninstallValues(target.text())) {
        if (value.isNumber) {
            (void)key.value()->writeDword(value.name, value.number);
        } else {
            (void)key.value()->writeString(value.name, value.text);
        }
    }
    (void)key.value()->writeDword(estimatedSizeValue,
                                  static_cast<std::uint32_t>(static_cast<std::uint64_t>(sizeKB) & 0xFFFFFFFFu));
    return {};
}

namespace {

// The length of every file in the tree, as dirSizeKB counts it.
std::uint64_t treeBytes(std::string_view folder) {
    std::uint64_t bytes = 0;
    os::walkTree(folder, [&bytes](const std::string&, const common::Result<os::EntryInfo>& info) {
        // Unreadable entries count as nothing; folders and links have no length of their own here.
        if (info && info.value().kind != os::EntryKind::folder) bytes += info.value().size;
    });
    return bytes;
}

}  // namespace

std::int64_t dirSizeKB(std::string_view folder) { return static_cast<std::int64_t>(treeBytes(folder) / 1024); }

std::int64_t installedSizeKB(const InstalledFolder& target, std::uint64_t payloadBytes) {
    const std::uint64_t data = treeBytes(common::joinPath({target.text(), appFolderName, dataFolderName}));
    const std::uint64_t total = payloadBytes > UINT64_MAX - data ? UINT64_MAX : payloadBytes + data;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(total / 1024, INT64_MAX));
}

}  // namespace sys
