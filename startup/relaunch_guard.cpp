// The User Account Control switch from the registry and the relaunch mark in
// the environment.
#include "startup/relaunch_guard.h"

#include "os/process/environment.h"
#include "os/registry/registry.h"

#include <cstddef>
#include <cstdint>

namespace startup {

namespace {

constexpr std::string_view policiesKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr std::string_view enableLuaValue = "EnableLUA";

}  // namespace

bool userAccountControlOn() {
    auto key = os::registry().openKey(os::RegistryHive::localMachine, policiesKey, os::KeyAccess::queryValue);
    if (!key) return true;
    auto value = key.value()->readValue(enableLuaValue);
    if (!value || value.value().type != os::regDword || value.value().data.size() != 4) return true;
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        number |= static_cast<std::uint32_t>(value.value().data[i]) << (8 * i);
    }
    return number != 0;
}

void setRelaunchMark() { os::setEnvironmentVariable(relaunchMarkVariable, "1"); }

bool takeRelaunchMark() {
    const bool marked = !os::environmentVariable(relaunchMarkVariable).empty();
    if (marked) os::setEnvironmentVariable(relaunchMarkVariable, std::nullopt);
    return marked;
}

}  // namespace startup
