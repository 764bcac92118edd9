// The install sequence: the order of the stages and the statuses between them.
// The stages themselves live in their own modules; this file only calls them
// and turns their failures into the messages the page shows.
#include "install/install_sequence.h"

#include "common/path.h"
#include "common/run_log.h"

#include "install/extraction/extract.h"
#include "install/folder_check.h"
#include "os/files/files.h"
#include "system/earlier_installs.h"
#include "system/files_in_use.h"
#include "system/permissions.h"
#include "system/product.h"
#include "system/running_application.h"
#include "system/shortcuts.h"
#include "system/uninstall_registration.h"
#include "wizard/install_status.h"

#include <mutex>

namespace install {

namespace {

constexpr std::string_view preparingMessage = "Προετοιμασία…";
constexpr std::string_view removingMessage = "Αφαίρεση παλιάς έκδοσης…";
constexpr std::string_view shortcutsMessage = "Συντομεύσεις…";
constexpr std::string_view registeringMessage = "Καταχώριση στα Windows…";
constexpr std::string_view completedMessage = "Ολοκληρώθηκε.";

constexpr std::string_view folderNotCreatedError =
    "Δεν δημιουργήθηκε ο φάκελος.\nΔιάλεξε διαδρομή που έχεις δικαίωμα εγγραφής.\n";
// The folder's path goes between the two parts.
constexpr std::string_view folderNotSecuredPrefix = "Ο φάκελος ";
constexpr std::string_view folderNotSecuredSuffix =
    " δεν προστατεύτηκε: άλλοι χρήστες θα μπορούσαν να αλλάξουν τα προγράμματά του.\nΔιάλεξε άλλο φάκελο.\n";
constexpr std::string_view shortcutsFailedError = "Τα αρχεία μπήκαν, αλλά οι συντομεύσεις απέτυχαν:\n";
constexpr std::string_view registrationFailedError = "Δεν γράφτηκε η απεγκατάσταση στα Windows:\n";

// The folder of the last registered run. Never destroyed: an install task
// may still run while the process ends and static objects go away.
struct LastRegisteredFolder {
    std::mutex mutex;
    std::string folder;
};

LastRegisteredFolder& lastRegisteredFolder() {
    static LastRegisteredFolder* const shared = new LastRegisteredFolder;
    return *shared;
}

void setInstalledDir(const std::string& folder) {
    LastRegisteredFolder& shared = lastRegisteredFolder();
    std::lock_guard lock(shared.mutex);
    shared.folder = folder;
}

void publishProgress(std::int64_t percent, std::string_view message) {
    wizard::setStatus(percent, std::string(message), std::string(), false);
}

void publishFailure(std::string error) { wizard::setStatus(0, std::string(), std::move(error), true); }

std::string withCause(std::string_view fixedText, const common::Error& cause) {
    return std::string(fixedText) + cause.text;
}

// Makes the target folder (or finds it) and secures it: the owner and
// access list of Program Files before anything is removed or written. A
// folder someone else made (any user may make one at a drive's root, and
// what is made there lets every user write) must not let them replace the
// programs that finish starts elevated; where the program cannot make it so,
// the run ends here with nothing removed. What is written afterwards
// inherits the list. The kept data folder gets its final list in the same
// pass, so a run that fails from here on leaves it writable for the kiosk's
// users. False once a final failure is published.
bool prepareTarget(sys::InstalledFolder& installed) {
    const std::string& target = installed.text();
    if (auto created = os::createFolders(target); !created) {
        publishFailure(withCause(folderNotCreatedError, created.error()));
        return false;
    }
    if (installed.folder() == nullptr) {  // made just now
        if (common::Status opened = installed.reopen(); !opened) {
            publishFailure(withCause(folderNotCreatedError, opened.error()));
            return false;
        }
    }
    if (common::Status secured = sys::secureInstalledFolder(installed); !secured) {
        common::logLine("refused " + target + ": " + secured.error().text);
        publishFailure(std::string(folderNotSecuredPrefix) + target + std::string(folderNotSecuredSuffix) +
                       secured.error().text);
        return false;
    }
    return true;
}

// Stops the application and clears the way: earlier installations removed,
// the target emptied except its data. Only what the stages before have
// checked is removed here, and nothing while a program outside the target
// holds a file that would go. False once a final failure is published.
bool replaceEarlierInstallations(sys::InstalledFolder& installed) {
    const std::string& target = installed.text();
    sys::stopRunningApplication(installed);
    publishProgress(2, removingMessage);
    if (const std::vector<sys::HeldFile> held = sys::findHeldFiles(installed); !held.empty()) {
        publishFailure(sys::heldFilesMessage(held));
        return false;
    }
    // What was done with each earlier folder, and why, goes to the run's log.
    for (const sys::EarlierFolderResult& earlier : sys::removePreviousInstalls(installed)) {
        common::logLine("earlier installation " + earlier.folder + ": " + sys::to_string(earlier.outcome) +
                        (earlier.error.empty() ? std::string() : " (" + earlier.error + ")") +
                        (earlier.outcome != sys::EarlierFolderOutcome::emptiedDataKept
                             ? std::string()
                             : "; its user data stays where it was, in " +
                                   common::joinPath({earlier.folder, sys::appFolderName, sys::dataFolderName})));
    }
    common::logLine("emptying " + target + " except app\\data, which is kept");
    sys::wipeInstallExceptData(installed);
    return true;
}

bool integrateWithWindows(const sys::InstalledFolder& installed, std::span<const std::byte> payload) {
    publishProgress(94, shortcutsMessage);
    if (auto made = sys::createShortcuts(installed); !made) {
        publishFailure(withCause(shortcutsFailedError, made.error()));
        return false;
    }
    publishProgress(97, registeringMessage);
    // The size from the payload's own sizes: only the user data is walked.
    const std::int64_t sizeKB =
        sys::installedSizeKB(installed, payloadBytesOutsideData(payload, installed.text()));
    if (auto registered = sys::writeUninstallKey(installed, sizeKB); !registered) {
        publishFailure(withCause(registrationFailedError, registered.error()));
        return false;
    }
    return true;
}

}  // namespace

bool runInstall(std::string_view folderText, std::span<const std::byte> payload) {
    FolderCheck check = checkFolder(folderText);
    if (check.problem != FolderProblem::none) {
        publishFailure(std::string(problemText(check.problem)));
        return false;
    }
    sys::InstalledFolder& installed = check.installed;
    const std::string& target = installed.text();
    publishProgress(1, preparingMessage);
    // Everything that can be known before anything is removed is checked first.
    if (!prepareTarget(installed)) return false;
    if (!replaceEarlierInstallations(installed)) return false;
    // The extraction stage publishes its own progress and its own failures.
    if (!extractPayload(installed, payload)) return false;
    if (!integrateWithWindows(installed, payload)) return false;
    setInstalledDir(target);
    sys::grantUsersModify(installed);
    wizard::setStatus(100, std::string(completedMessage), std::string(), true);
    return true;
}

std::string installedDir() {
    LastRegisteredFolder& shared = lastRegisteredFolder();
    std::lock_guard lock(shared.mutex);
    return shared.folder;
}

}  // namespace install
