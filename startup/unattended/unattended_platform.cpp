// The real unattended platform: each question goes to the OS layer, the
// installation to the install sequence.
#include "startup/unattended/unattended_platform.h"

#include "common/run_log.h"
#include "install/install_sequence.h"
#include "os/security/elevation.h"
#include "os/session/error_box.h"
#include "os/session/system_info.h"
#include "startup/messages.h"
#include "system/earlier_installs.h"
#include "startup/payload_log_line.h"
#include "startup/unattended/run_log_file.h"
#include "wizard/folder_picker.h"

#include <exception>

namespace startup {

// Forwards what runUnattended asks to the OS, log, wizard and install layers, and holds the
// instance mark and the payload's digest between calls. runUnattendedProgram makes one platform
// for the whole run, parses the arguments and turns the answer, or an escaping exception, into the
// exit code. The mark is taken before openLog, which writes down how it was taken.
os::SessionFacts SystemUnattendedPlatform::session() { return os::sessionFacts(); }

bool SystemUnattendedPlatform::takeInstanceMark() {
    mark_ = os::takeInstanceMark(instanceMarkName);
    return mark_ != nullptr;
}

void SystemUnattendedPlatform::openLog(const std::optional<std::string>& path) {
    // An empty path counts as none given and falls back to the default log.
    if (path && !path->empty()) {
        openRunLogAt(*path);
    } else {
        openRunLog();
    }
    // Written only once the log is open; mark_ is null when no mark was taken.
    if (mark_) common::logLine("instance mark: " + mark_->how());
}

bool SystemUnattendedPlatform::openLogBesideAnotherCopy(const std::string& path) { return openNewRunLogAt(path); }

bool SystemUnattendedPlatform::isAdmin() { return os::machineSoftwareKeyWritable(); }

std::string SystemUnattendedPlatform::defaultFolder() { return wizard::defaultDir(); }

std::string SystemUnattendedPlatform::installedFolder() { return sys::findInstalledDir(); }

bool SystemUnattendedPlatform::install(std::string_view folder, std::span<const std::byte> payload) {
    // Logged ahead of the install sequence, so a failed installation's log has the payload line
    // too.
    common::logLine(payloadLogLine(payload, payloadSha256_));
    return install::runInstall(folder, payload);
}

void SystemUnattendedPlatform::showUsage(std::string_view text) {
    os::showInformationBox(messages::errorBoxCaption, text);
}

int runUnattendedProgram(const std::vector<std::string>& arguments, std::span<const std::byte> payload,
                         std::string_view payloadSha256) {
    // Parsing runs inside the try as well, so an exception there also answers installFailed.
    try {
        SystemUnattendedPlatform platform(payload, payloadSha256);
        return static_cast<int>(runUnattended(platform, parseSwitches(arguments)));
    } catch (const std::exception& failure) {
        common::logLine(std::string("unexpected failure: ") + failure.what() + "; exit code 1603");
    } catch (...) {
        common::logLine("unexpected failure: unknown exception; exit code 1603");
    }
    // Both handlers end here; their log texts spell out 1603 by hand and must follow this value.
    return static_cast<int>(ExitCode::installFailed);
}

}  // namespace startup
