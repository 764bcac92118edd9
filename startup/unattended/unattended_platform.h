// The unattended installation's platform in the real setup program: the
// machine-wide instance mark, the run's log, the privilege test, the payload
// built into the program, the wizard's default folder and the install
// sequence, all run on the main thread.
#pragma once

#include "os/session/instance_mark.h"
#include "startup/unattended/unattended.h"

#include <memory>
#include <span>

namespace startup {

// The instance mark's name, the same for the wizard and the unattended road.
inline constexpr std::string_view instanceMarkName = "TirvalenLabSetup";

class SystemUnattendedPlatform final : public UnattendedPlatform {
public:
    // `payload` is the archive in the program's image; `payloadSha256` its
    // digest as the build recorded it, for the log (empty: not known).
    explicit SystemUnattendedPlatform(std::span<const std::byte> payload, std::string_view payloadSha256 = {})
        : payload_(payload), payloadSha256_(payloadSha256) {}

    os::SessionFacts session() override;
    bool takeInstanceMark() override;
    void openLog(const std::optional<std::string>& path) override;
    bool openLogBesideAnotherCopy(const std::string& path) override;
    bool isAdmin() override;
    std::span<const std::byte> payload() override { return payload_; }
    std::string defaultFolder() override;
    std::string installedFolder() override;
    bool install(std::string_view folder, std::span<const std::byte> payload) override;
    void showUsage(std::string_view text) override;

private:
    std::span<const std::byte> payload_;
    std::string_view payloadSha256_;
    std::unique_ptr<os::InstanceMark> mark_;  // held until the process ends
};

// The whole unattended road for the process's `arguments` (the command line
// after the program's name, not empty): parses them, runs runUnattended on
// the system and answers the exit code. An exception that escapes ends in
// installFailed with a log line, never in a box.
int runUnattendedProgram(const std::vector<std::string>& arguments, std::span<const std::byte> payload,
                         std::string_view payloadSha256);

}  // namespace startup
