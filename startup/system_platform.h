// The start-up platform of the real setup program: the system's privilege
// test, token and relaunch, the payload built into the program, the wizard
// window and the error box of fatal.
#pragma once

#include "os/session/instance_mark.h"
#include "startup/start_sequence.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace startup {

// The window phase: returns the exit code once the wizard has ended.
using WizardEntry = std::function<ExitCode(std::span<const std::byte> payload)>;

class SystemStartupPlatform : public StartupPlatform {
public:
    // `payload` is the archive in the program's image; `wizard` the window
    // phase it is handed to; `instanceMark` this copy's, held until it ends
    // or relaunches itself; `relaunchArguments` the command line's switches
    // (argumentLine), passed on to the elevated copy; `payloadSha256` the
    // payload's digest as the build recorded it (for the log; empty: not
    // known).
    SystemStartupPlatform(std::span<const std::byte> payload, WizardEntry wizard,
                          std::unique_ptr<os::InstanceMark> instanceMark, std::string relaunchArguments = {},
                          std::string_view payloadSha256 = {})
        : payload_(payload),
          payloadSha256_(payloadSha256),
          wizard_(std::move(wizard)),
          instanceMark_(std::move(instanceMark)),
          relaunchArguments_(std::move(relaunchArguments)) {}

    os::SessionFacts session() override { return os::sessionFacts(); }
    bool isAdmin() override;
    bool tokenElevated() override;
    bool userAccountControlOn() override;
    bool takeRelaunchMark() override;
    void setRelaunchMark() override;
    void giveUpInstanceMark() override { instanceMark_.reset(); }
    common::Result<std::string> ownExecutablePath() override;
    std::intptr_t launchElevated(const std::string& program) override;
    std::span<const std::byte> payload() override { return payload_; }
    ExitCode runWizard(std::span<const std::byte> payload) override;
    [[noreturn]] void fatal(std::string_view message) override;

private:
    std::span<const std::byte> payload_;
    std::string_view payloadSha256_;
    WizardEntry wizard_;
    std::unique_ptr<os::InstanceMark> instanceMark_;
    std::string relaunchArguments_;
};

}  // namespace startup
