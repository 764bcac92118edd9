// The uninstall entry: its values are computed first (uninstallValues), then
// written to whichever hive accepts the key.
#include "system/uninstall_registration.h"

#include "build_config.h"
#include "common/path.h"
#include "common/run_log.h"
#include "os/files/files.h"
#include "os/registry/registry.h"
#include "system/product.h"

#include <algorithm>
#include <cstdint>
#include <limits>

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
    auto hive = os::RegistryHive::localMachine;
    auto key = registry.createKey(hive, uninstallKeyPath);
    if (!key) {
        hive = os::RegistryHive::currentUser;
        key = registry.createKey(hive, uninstallKeyPath);
    }
    if (!key) return key.error();

    // A failed write leaves that value out; the entry is still usable, and
    // the log says which value is missing and why.
    const std::string where = std::string(os::hiveName(hive)) + "\\" + uninstallKeyPath;
    const auto logFailure = [&where](const std::string& name, const common::Status& written) {
        if (!written) {
            common::logLine("uninstall entry " + where + ": value " + name + " not written: " + written.error().text +
                            " (error " + std::to_string(written.error().code) + ")");
        }
    };
    for (const auto& value : uninstallValues(target.text())) {
        logFailure(value.name, value.isNumber ? key.value()->writeDword(value.name, value.number)
                                              : key.value()->writeString(value.name, value.text));
    }
    logFailure(estimatedSizeValue, key.value()->writeDword(estimatedSizeValue, estimatedSizeDword(sizeKB)));
    return {};
}

std::uint32_t estimatedSizeDword(std::int64_t kib) {
    // The low 32 bits of 4 TiB and more would show a tiny program; the
    // largest number says "at least this much".
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(kib, 0, std::numeric_limits<std::uint32_t>::max()));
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
