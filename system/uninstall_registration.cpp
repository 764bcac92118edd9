// The uninstall entry: its values are computed first (uninstallValues), then
// written to whichever hive accepts the key.
#include "system/uninstall_registration.h"

#include "build_config.h"
#include "common/path.h"
#include "os/files/files.h"
#include "os/registry/registry.h"
#include "system/product.h"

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
    const auto sizeKB = static_cast<std::uint64_t>(dirSizeKB(target.text()));
    (void)key.value()->writeDword(estimatedSizeValue, static_cast<std::uint32_t>(sizeKB & 0xFFFFFFFFu));
    return {};
}

std::int64_t dirSizeKB(std::string_view folder) {
    std::int64_t bytes = 0;
    os::walkTree(folder, [&bytes](const std::string&, const common::Result<os::EntryInfo>& info) {
        // Unreadable entries count as nothing; folders and links have no length of their own here.
        if (info && info.value().kind != os::EntryKind::folder) bytes += static_cast<std::int64_t>(info.value().size);
    });
    return bytes / 1024;
}

}  // namespace sys
