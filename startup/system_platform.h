// The start-up platform of the real setup program: the system's privilege
// test, token and relaunch, the payload built into the program, the wizard
// window and the error box of fatal.
#pragma once

#include "startup/start_sequence.h"

namespace startup {

using WizardEntry = void (*)(std::span<const std::byte> payload);

class SystemStartupPlatform : public StartupPlatform {
public:
    // `payload` is the archive in the program's image; `wizard` the window
    // phase it is handed to.
    SystemStartupPlatform(std::span<const std::byte> payload, WizardEntry wizard)
        : payload_(payload), wizard_(wizard) {}

    bool isAdmin() override;
    bool tokenElevated() override;
    bool userAccountControlOn() override;
    bool takeRelaunchMark() override;
    void setRelaunchMark() override;
    common::Result<std::string> ownExecutablePath() override;
    std::intptr_t launchElevated(const std::string& program) override;
    std::span<const std::byte> payload() override { return payload_; }
    void runWizard(std::span<const std::byte> payload) override;
    [[noreturn]] void fatal(std::string_view message) override;

private:
    std::span<const std::byte> payload_;
    WizardEntry wizard_;
};

}  // namespace startup
