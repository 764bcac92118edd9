// The User Account Control switch as read from a test registry, and the
// relaunch mark in the process environment.
#include "startup/relaunch_guard.h"

#include "os/process/environment.h"
#include "os/registry/registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace startup {
namespace {

constexpr const char* policiesKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

class UserAccountControl : public testing::Test {
protected:
    void SetUp() override { os::setRegistryForTesting(memory.get()); }
    void TearDown() override { os::setRegistryForTesting(nullptr); }

    void store(const os::RegistryValue& value) {
        auto key = memory->createKey(os::RegistryHive::localMachine, policiesKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key.value()->writeValue("EnableLUA", value));
    }

    std::unique_ptr<os::Registry> memory = os::makeMemoryRegistry();
};

// Only a DWORD 0 switches it off; anything else leaves the system's default, on.
TEST_F(UserAccountControl, OnlyDwordZeroMeansOff) {
    EXPECT_TRUE(userAccountControlOn()) << "no key";
    struct Case {
        const char* name;
        os::RegistryValue value;
        bool on;
    };
    const Case cases[] = {
        {"DWORD 0", {os::regDword, {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}}}, false},
        {"DWORD 1", {os::regDword, {std::byte{1}, std::byte{0}, std::byte{0}, std::byte{0}}}, true},
        {"DWORD 0x100", {os::regDword, {std::byte{0}, std::byte{1}, std::byte{0}, std::byte{0}}}, true},
        {"string 0", {os::regSz, {std::byte{'0'}, std::byte{0}, std::byte{0}, std::byte{0}}}, true},
        {"short DWORD", {os::regDword, {std::byte{0}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.value);
        EXPECT_EQ(userAccountControlOn(), c.on);
    }
}

// The mark reaches the environment children inherit, and taking it removes it.
TEST(RelaunchMark, IsInheritedUntilTaken) {
    os::setEnvironmentVariable(relaunchMarkVariable, std::nullopt);
    EXPECT_FALSE(takeRelaunchMark());
    setRelaunchMark();
    EXPECT_FALSE(os::environmentVariable(relaunchMarkVariable).empty());
    EXPECT_TRUE(takeRelaunchMark());
    EXPECT_TRUE(os::environmentVariable(relaunchMarkVariable).empty());
    EXPECT_FALSE(takeRelaunchMark());
}

}  // namespace
}  // namespace startup
