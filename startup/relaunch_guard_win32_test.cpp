// Start-up of the real system platform under Wine with User Account Control
// switched off in the registry. Wine runs every program as an administrator,
// so the privilege test and the token answer as for a standard user here;
// everything else (the registry, the environment) is the system's own. The
// relaunch itself is recorded rather than made.
#include "os/process/environment.h"
#include "os/registry/registry.h"
#include "startup/relaunch_guard.h"
#include "startup/system_platform.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace startup {
namespace {

constexpr const char* policiesKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
const std::string approvalNeeded = "Η εγκατάσταση στο Program Files χρειάζεται έγκριση διαχειριστή.";

ExitCode runNoWizard(std::span<const std::byte>) {
    ADD_FAILURE() << "the wizard must not run";
    return ExitCode::fatal;
}

class StandardUserPlatform final : public SystemStartupPlatform {
public:
    StandardUserPlatform() : SystemStartupPlatform({}, &runNoWizard, nullptr) {}
    bool isAdmin() override { return false; }
    bool tokenElevated() override { return false; }
    std::intptr_t launchElevated(const std::string& program) override {
        launched.push_back(program);
        return 42;
    }
    void fatal(std::string_view message) override { boxes.emplace_back(message); }

    std::vector<std::string> launched;
    std::vector<std::string> boxes;
};

class UserAccountControlSwitch : public testing::Test {
protected:
    void SetUp() override {
        auto key = os::systemRegistry().createKey(os::RegistryHive::localMachine, policiesKey);
        ASSERT_TRUE(key) << key.error().text;
        auto value = key.value()->readValue("EnableLUA");
        if (value) saved = value.value();
        os::setEnvironmentVariable(relaunchMarkVariable, std::nullopt);
    }
    void TearDown() override {
        auto key = os::systemRegistry().createKey(os::RegistryHive::localMachine, policiesKey);
        if (key && saved) (void)key.value()->writeValue("EnableLUA", *saved);
        if (key && !saved) (void)key.value()->writeDword("EnableLUA", 1);
        os::setEnvironmentVariable(relaunchMarkVariable, std::nullopt);
    }
    static void setEnableLua(std::uint32_t number) {
        auto key = os::systemRegistry().createKey(os::RegistryHive::localMachine, policiesKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key.value()->writeDword("EnableLUA", number));
    }

    std::optional<os::RegistryValue> saved;
};

// UAC off: "runas" could not raise the rights, so the approval box shows at
// once, with exit code 1, and nothing is launched.
TEST_F(UserAccountControlSwitch, OffReportsApprovalWithoutRelaunch) {
    setEnableLua(0);
    StandardUserPlatform platform;
    EXPECT_EQ(runStartup(platform), ExitCode::fatal);
    EXPECT_TRUE(platform.launched.empty());
    EXPECT_EQ(platform.boxes, std::vector<std::string>{approvalNeeded});
}

// UAC on: one relaunch, with the mark in the environment the copy inherits
// when the system starts it without the consent prompt; that copy, still
// without rights, reports instead of relaunching again.
TEST_F(UserAccountControlSwitch, OnRelaunchesOnceAndTheCopyStops) {
    setEnableLua(1);
    StandardUserPlatform first;
    EXPECT_EQ(runStartup(first), ExitCode::success);
    ASSERT_EQ(first.launched.size(), 1U);
    EXPECT_TRUE(first.boxes.empty());
    EXPECT_EQ(os::environmentVariable(relaunchMarkVariable), "1");

    StandardUserPlatform copy;
    EXPECT_EQ(runStartup(copy), ExitCode::fatal);
    EXPECT_TRUE(copy.launched.empty());
    EXPECT_EQ(copy.boxes, std::vector<std::string>{approvalNeeded});
    EXPECT_TRUE(os::environmentVariable(relaunchMarkVariable).empty());
}

}  // namespace
}  // namespace startup
