// The uninstall entry in the registry in use (the system's under Windows),
// read back value by value with its type; the machine hive's refusal is
// played by a substitute in front of the same registry.
#include "system/uninstall_registration.h"

#include "build_config.h"
#include "common/run_log.h"
#include "os/registry/registry.h"
#include "system/product.h"
#include "system/stand_ins/test_support.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace sys {
namespace {

using os::RegistryHive;
using test_support::ScratchFolder;

constexpr RegistryHive bothHives[] = {RegistryHive::localMachine, RegistryHive::currentUser};
const std::string extraKey = std::string(uninstallKeyPath) + "\\Extra";

// Forwards to the system's registry but refuses to create keys in some hives.
class RefusingRegistry final : public os::Registry {
public:
    explicit RefusingRegistry(std::set<RegistryHive> refused) : refused_(std::move(refused)) {}
    common::Result<std::unique_ptr<os::RegistryKey>> openKey(RegistryHive hive, std::string_view path,
                                                             os::KeyAccess access) override {
        return os::systemRegistry().openKey(hive, path, access);
    }
    common::Result<std::unique_ptr<os::RegistryKey>> createKey(RegistryHive hive, std::string_view path) override {
        if (refused_.count(hive)) return common::Error{"Access is denied.", 5};
        return os::systemRegistry().createKey(hive, path);
    }
    common::Status deleteKey(RegistryHive hive, std::string_view path) override {
        return os::systemRegistry().deleteKey(hive, path);
    }

private:
    std::set<RegistryHive> refused_;
};

// A key of the system's registry that refuses to write the values named.
class RefusingValuesKey final : public os::RegistryKey {
public:
    RefusingValuesKey(std::unique_ptr<os::RegistryKey> key, std::set<std::string> refused)
        : key_(std::move(key)), refused_(std::move(refused)) {}
    common::Result<os::RegistryValue> readValue(std::string_view name) override { return key_->readValue(name); }
    common::Status writeValue(std::string_view name, const os::RegistryValue& value) override {
        if (refused_.count(std::string(name))) return common::Error{"Access is denied.", 5};
        return key_->writeValue(name, value);
    }

private:
    std::unique_ptr<os::RegistryKey> key_;
    std::set<std::string> refused_;
};

// Forwards to the system's registry; the keys it creates refuse some values.
class RefusingValuesRegistry final : public os::Registry {
public:
    explicit RefusingValuesRegistry(std::set<std::string> refused) : refused_(std::move(refused)) {}
    common::Result<std::unique_ptr<os::RegistryKey>> openKey(RegistryHive hive, std::string_view path,
                                                             os::KeyAccess access) override {
        return os::systemRegistry().openKey(hive, path, access);
    }
    common::Result<std::unique_ptr<os::RegistryKey>> createKey(RegistryHive hive, std::string_view path) override {
        auto key = os::systemRegistry().createKey(hive, path);
        if (!key) return key.error();
        return std::unique_ptr<os::RegistryKey>(std::make_unique<RefusingValuesKey>(std::move(key.value()), refused_));
    }
    common::Status deleteKey(RegistryHive hive, std::string_view path) override {
        return os::systemRegistry().deleteKey(hive, path);
    }

private:
    std::set<std::string> refused_;
};

// The run's log lines, kept in memory.
class LogLines final : public common::LogSink {
public:
    void write(std::string_view line) noexcept override {
        std::lock_guard lock(mutex_);
        text_.append(line);
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    std::string text_;
};

std::vector<std::byte> utf16WithNul(const std::string& text) {
    std::vector<std::byte> out;
    for (char16_t unit : common::toUtf16String(text)) {
        out.insert(out.end(), {static_cast<std::byte>(unit & 0xFF), static_cast<std::byte>(unit >> 8)});
    }
    out.insert(out.end(), {std::byte{0}, std::byte{0}});
    return out;
}

std::vector<std::byte> dword(std::uint32_t value) {
    return {static_cast<std::byte>(value), static_cast<std::byte>(value >> 8), static_cast<std::byte>(value >> 16),
            static_cast<std::byte>(value >> 24)};
}

class UninstallRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override { removeKeys(); }
    void TearDown() override {
        os::setRegistryForTesting(nullptr);
        removeKeys();
    }
    static void removeKeys() {
        for (auto hive : bothHives) {
            (void)os::systemRegistry().deleteKey(hive, extraKey);
            (void)os::systemRegistry().deleteKey(hive, uninstallKeyPath);
        }
    }
    static bool keyExists(RegistryHive hive) {
        return os::systemRegistry().openKey(hive, uninstallKeyPath, os::KeyAccess::queryValue).ok();
    }

    // The thirteen values as they must read back, for `target` of 5 KiB.
    static void expectEntry(RegistryHive hive, const std::string& target) {
        auto key = os::systemRegistry().openKey(hive, uninstallKeyPath, os::KeyAccess::queryValue);
        ASSERT_TRUE(key.ok()) << key.error().text;
        const std::string uninstall = "\"" + target + "\\Uninstall.exe\"";
        const std::vector<std::pair<const char*, os::RegistryValue>> expected = {
            {"DisplayName", {os::regSz, utf16WithNul("Tirvalen Lab")}},
            {"DisplayVersion", {os::regSz, utf16WithNul(build_config::version)}},
            {"Publisher", {os::regSz, utf16WithNul("Tirvalen")}},
            {"HelpLink", {os::regSz, utf16WithNul(build_config::helpLink)}},
            {"HelpTelephone", {os::regSz, utf16WithNul(build_config::helpTelephone)}},
            {"InstallLocation", {os::regSz, utf16WithNul(target)}},
            {"DisplayIcon", {os::regSz, utf16WithNul(target + "\\TirvalenLab.exe")}},
            {"UninstallString", {os::regSz, utf16WithNul(uninstall)}},
            {"QuietUninstallString", {os::regSz, utf16WithNul(uninstall + " /S")}},
            {"URLInfoAbout", {os::regSz, utf16WithNul(std::string(build_config::helpLink) + "/lab/")}},
            {"NoModify", {os::regDword, dword(1)}},
            {"NoRepair", {os::regDword, dword(1)}},
            {"EstimatedSize", {os::regDword, dword(5)}},
        };
        for (const auto& [name, value] : expected) {
            SCOPED_TRACE(name);
            auto read = key.value()->readValue(name);
            ASSERT_TRUE(read.ok()) << read.error().text;
            EXPECT_EQ(read.value().type, value.type);
            EXPECT_EQ(read.value().data, value.data);
        }
    }

    // A target folder whose files total 5200 bytes (5 KiB, rounded down).
    std::string plantTarget() {
        const std::string target = root / "Εφαρμογές\\Tirvalen Lab";
        EXPECT_TRUE(os::createFolders(target + "\\app\\data").ok());
        EXPECT_TRUE(test_support::writeFile(target + "\\TirvalenLab.exe", std::string(3000, 'x')));
        EXPECT_TRUE(test_support::writeFile(target + "\\app\\data\\orders.db", std::string(2200, 'x')));
        return target;
    }

    ScratchFolder root{"uninstall"};
};

// The values in the order they are written.
TEST(UninstallValues, NamesInWritingOrder) {
    std::vector<std::string> names;
    for (const auto& value : uninstallValues("C:\\Apps\\Lab")) names.push_back(value.name);
    EXPECT_EQ(names, (std::vector<std::string>{"DisplayName", "DisplayVersion", "Publisher", "HelpLink",
                                               "HelpTelephone", "InstallLocation", "DisplayIcon", "UninstallString",
                                               "QuietUninstallString", "URLInfoAbout", "NoModify", "NoRepair"}));
}

// The entry goes under HKEY_LOCAL_MACHINE with all thirteen values; an old
// entry under HKEY_CURRENT_USER is deleted.
TEST_F(UninstallRegistrationTest, WritesTheEntryUnderTheMachine) {
    const std::string target = plantTarget();
    ASSERT_TRUE(os::systemRegistry().createKey(RegistryHive::currentUser, uninstallKeyPath).ok());
    ASSERT_TRUE(writeUninstallKey(InstalledFolder::resolve(target)).ok());
    expectEntry(RegistryHive::localMachine, target);
    EXPECT_FALSE(keyExists(RegistryHive::currentUser));
}

// The machine hive refuses: the same entry goes under the user's hive.
TEST_F(UninstallRegistrationTest, FallsBackToTheUser) {
    const std::string target = plantTarget();
    RefusingRegistry refusing({RegistryHive::localMachine});
    os::setRegistryForTesting(&refusing);
    ASSERT_TRUE(writeUninstallKey(InstalledFolder::resolve(target)).ok());
    expectEntry(RegistryHive::currentUser, target);
    EXPECT_FALSE(keyExists(RegistryHive::localMachine));
}

// Both refuse: the user hive's failure comes back and nothing is written.
TEST_F(UninstallRegistrationTest, BothHivesRefuse) {
    RefusingRegistry refusing({RegistryHive::localMachine, RegistryHive::currentUser});
    os::setRegistryForTesting(&refusing);
    auto status = writeUninstallKey(InstalledFolder::resolve(plantTarget()));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text, "Access is denied.");
    EXPECT_EQ(status.error().code, 5u);
    EXPECT_FALSE(keyExists(RegistryHive::localMachine));
    EXPECT_FALSE(keyExists(RegistryHive::currentUser));
}

// A value the key refuses is left out and logged with its name and the
// error; the values after it are still written.
TEST_F(UninstallRegistrationTest, LogsEachValueNotWritten) {
    const std::string target = plantTarget();
    RefusingValuesRegistry refusing({"DisplayIcon", "EstimatedSize"});
    os::setRegistryForTesting(&refusing);
    auto log = std::make_shared<LogLines>();
    common::setRunLog(log);
    const common::Status written = writeUninstallKey(InstalledFolder::resolve(target));
    common::setRunLog(nullptr);
    ASSERT_TRUE(written.ok());
    const std::string where = "uninstall entry HKEY_LOCAL_MACHINE\\" + std::string(uninstallKeyPath) + ": value ";
    for (const char* name : {"DisplayIcon", "EstimatedSize"}) {
        EXPECT_NE(log->text().find(where + name + " not written: Access is denied. (error 5)\n"), std::string::npos)
            << log->text();
    }
    auto key = os::systemRegistry().openKey(RegistryHive::localMachine, uninstallKeyPath, os::KeyAccess::queryValue);
    ASSERT_TRUE(key.ok());
    EXPECT_FALSE(key.value()->readValue("DisplayIcon").ok());
    EXPECT_EQ(key.value()->readString("UninstallString").value(), "\"" + target + "\\Uninstall.exe\"");
    EXPECT_EQ(key.value()->readValue("NoRepair").value().data, dword(1));
}

// KiB counts from 4 TiB on are held at the largest DWORD, not wrapped.
TEST(EstimatedSize, ClampsToTheLargestDword) {
    const struct {
        std::int64_t kib;
        std::uint32_t stored;
    } cases[] = {
        {0, 0},
        {5, 5},
        {0xFFFFFFFFll, 0xFFFFFFFFu},
        {0x100000000ll, 0xFFFFFFFFu},      // 4 TiB: the low 32 bits are 0
        {0x100000005ll, 0xFFFFFFFFu},
        {INT64_MAX, 0xFFFFFFFFu},
        {-1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(estimatedSizeDword(c.kib), c.stored) << c.kib;
}

// An earlier key with a subkey stays and is overwritten; its other values
// and the subkey remain.
TEST_F(UninstallRegistrationTest, OverwritesAKeyThatHasSubkeys) {
    const std::string target = plantTarget();
    {
        auto old = os::systemRegistry().createKey(RegistryHive::localMachine, uninstallKeyPath);
        ASSERT_TRUE(old.ok());
        ASSERT_TRUE(old.value()->writeString("DisplayVersion", "0.9").ok());
        ASSERT_TRUE(old.value()->writeString("Custom", "kept").ok());
        ASSERT_TRUE(os::systemRegistry().createKey(RegistryHive::localMachine, extraKey).ok());
    }
    ASSERT_TRUE(writeUninstallKey(InstalledFolder::resolve(target)).ok());
    expectEntry(RegistryHive::localMachine, target);
    auto key = os::systemRegistry().openKey(RegistryHive::localMachine, uninstallKeyPath, os::KeyAccess::queryValue);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key.value()->readString("Custom").value(), "kept");
    EXPECT_TRUE(os::systemRegistry().openKey(RegistryHive::localMachine, extraKey, os::KeyAccess::queryValue).ok());
}

// File lengths summed and divided by 1024, remainder dropped; a missing
// folder counts 0; a link to another folder is not followed.
TEST(DirSizeKB, SumsFileLengthsBelowTheFolder) {
    ScratchFolder root("size");
    ASSERT_TRUE(os::createFolders(root / "small").ok());
    ASSERT_TRUE(test_support::writeFile(root / "small\\a", std::string(1000, 'x')));
    ASSERT_TRUE(test_support::writeFile(root / "small\\b", std::string(23, 'x')));
    EXPECT_EQ(dirSizeKB(root / "small"), 0);
    ASSERT_TRUE(os::createFolders(root / "small\\inner\\deeper").ok());
    ASSERT_TRUE(test_support::writeFile(root / "small\\inner\\deeper\\c", std::string(2049, 'x')));
    EXPECT_EQ(dirSizeKB(root / "small"), 3);  // 3072 bytes
    EXPECT_EQ(dirSizeKB(root / "missing"), 0);

    ASSERT_TRUE(os::createFolders(root / "big").ok());
    ASSERT_TRUE(test_support::writeFile(root / "big\\x", std::string(10240, 'x')));
    if (!test_support::makeFolderLink(root / "big", root / "small\\link")) GTEST_SKIP() << "no folder links here";
    EXPECT_EQ(dirSizeKB(root / "small"), 3);
}

// The size registered after an installation: what the payload put outside
// app\data, as given, and whatever app\data holds, read from disk; the rest
// of the tree is not read back.
TEST(InstalledSizeKB, PayloadBytesAndTheDataFolder) {
    ScratchFolder root("installed");
    ASSERT_TRUE(os::createFolders(root / "app\\data\\orders").ok());
    ASSERT_TRUE(test_support::writeFile(root / "app\\data\\orders\\1.db", std::string(3000, 'x')));
    ASSERT_TRUE(test_support::writeFile(root / "app\\data\\.htaccess", std::string(100, 'x')));
    ASSERT_TRUE(test_support::writeFile(root / "not-counted.bin", std::string(50000, 'x')));
    const InstalledFolder installed = InstalledFolder::resolve(root.path());
    EXPECT_EQ(installedSizeKB(installed, 10 * 1024), (10 * 1024 + 3100) / 1024);
    ASSERT_TRUE(os::removeTree(root / "app").ok());
    EXPECT_EQ(installedSizeKB(installed, 2047), 1);
}

}  // namespace
}  // namespace sys
