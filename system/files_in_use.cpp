#include "system/files_in_use.h"

#include "common/name_key.h"
#include "common/path.h"
#include "common/text.h"
#include "common/run_log.h"
#include "os/files/files.h"
#include "system/earlier_installs.h"
#include "system/product.h"
#include "system/protected_folders.h"

#include <algorithm>
#include <map>
#include <set>

namespace sys {

namespace {

constexpr std::size_t kFilesNamed = 5;

constexpr std::string_view heldIntro =
    "Η εγκατάσταση σταμάτησε πριν αφαιρεθεί οτιδήποτε: αρχεία της παλιάς εγκατάστασης είναι ανοιχτά σε άλλο "
    "πρόγραμμα.\n";
constexpr std::string_view heldBy = " (ανοιχτό από ";
constexpr std::string_view heldByUnknown = " (ανοιχτό από πρόγραμμα που τα Windows δεν κατονομάζουν)";
constexpr std::string_view heldMore = "Αρχεία ακόμη: ";
constexpr std::string_view heldMoreFiles = ".\n";
constexpr std::string_view heldAdvice = "Κλείσε το πρόγραμμα και ξεκίνα ξανά την εγκατάσταση.";

// A file a process may have loaded as its program or a library: the trial
// open passes while it is mapped, yet it cannot be deleted.
bool loadableImage(std::string_view file) {
    const std::string lower = common::toLower(file);
    return lower.ends_with(".exe") || lower.ends_with(".dll");
}

// As the wipe compares them (the coarse key): what it leaves is not looked at.
bool sameName(std::string_view a, std::string_view b) {
    return common::mayBeOneFileKey(a) == common::mayBeOneFileKey(b);
}

bool insideFolder(std::string_view path, std::string_view folder) {
    const std::string pathForm = common::comparisonForm(path);
    std::string folderForm = common::comparisonForm(folder);
    if (folderForm.empty()) return false;
    if (folderForm.back() != '\\') folderForm.push_back('\\');
    return pathForm.starts_with(folderForm);
}

void addFilesBelow(const std::string& root, std::vector<std::string>& files) {
    os::walkTree(root, [&](const std::string& path, const common::Result<os::EntryInfo>& info) {
        if (info && info.value().kind == os::EntryKind::file) files.push_back(path);
    });
}

// The files of `folder` that its emptying removes: everything but app\data.
void addFilesExceptData(const std::string& folder, std::vector<std::string>& files) {
    auto entries = os::listFolder(folder);
    if (!entries) return;
    for (const os::FolderEntry& entry : entries.value()) {
        const std::string path = common::joinPath({folder, entry.name});
        if (!sameName(entry.name, appFolderName) || entry.info.kind != os::EntryKind::folder) {
            addFilesBelow(path, files);
            continue;
        }
        auto inApp = os::listFolder(path);
        if (!inApp) continue;
        for (const os::FolderEntry& item : inApp.value()) {
            if (!sameName(item.name, dataFolderName)) addFilesBelow(common::joinPath({path, item.name}), files);
        }
    }
}

std::string nameOf(const os::FileUser& user, const std::vector<os::RunningProgram>& running) {
    for (const os::RunningProgram& program : running) {
        if (program.id != user.processId) continue;
        // An id is reused once its process has ended: the start time tells
        // the two apart where both are known.
        if (program.started != 0 && user.started != 0 && program.started != user.started) continue;
        if (!program.programPath.empty()) return program.programPath;
        if (!program.imageName.empty() && user.appName.empty()) return program.imageName;
    }
    if (!user.appName.empty()) return user.appName;
    if (!user.serviceName.empty()) return user.serviceName;
    return "process " + std::to_string(user.processId);
}

bool runsInside(const os::FileUser& user, const std::vector<os::RunningProgram>& running, std::string_view target) {
    return std::any_of(running.begin(), running.end(), [&](const os::RunningProgram& program) {
        return program.id == user.processId && !program.programPath.empty() &&
               (program.started == 0 || user.started == 0 || program.started == user.started) &&
               insideFolder(program.programPath, target);
    });
}

}  // namespace

std::vector<std::string> holdersOutside(const std::vector<os::FileUser>& users,
                                        const std::vector<os::RunningProgram>& running, std::string_view target) {
    std::vector<std::string> names;
    for (const os::FileUser& user : users) {
        if (runsInside(user, running, target)) continue;
        std::string name = nameOf(user, running);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> filesOfTheOldInstallation(const InstalledFolder& target) {
    std::vector<std::string> files;
    for (const std::string& folder : foldersToRemove(target.text(), installedDirs())) {
        addFilesExceptData(folder, files);
    }
    if (!common::isRootPath(target.text()) && !isProtectedFolder(target)) addFilesExceptData(target.text(), files);
    return files;
}

std::vector<HeldFile> heldFiles(const std::vector<std::string>& files, std::string_view target) {
    std::vector<HeldFile> held;
    if (files.empty()) return held;
    std::set<std::string> refused;
    for (const std::string& file : files) {
        if (common::Status opened = os::tryOpenForDelete(file); !opened && os::isInUseError(opened.error())) {
            refused.insert(file);
        }
    }
    const std::vector<os::RunningProgram> running = os::runningPrograms();
    const std::optional<std::vector<os::FileUser>> all = os::fileUsers(files);
    const bool someoneOutside = all && !holdersOutside(*all, running, target).empty();
    for (const std::string& file : files) {
        const bool wasRefused = refused.count(file) != 0;
        if (!wasRefused && !someoneOutside) continue;
        // Asked file by file only when the answer for all of them names a
        // program outside, or the trial open was refused: to name who holds it.
        const std::optional<std::vector<os::FileUser>> users =
            all ? os::fileUsers({file}) : std::optional<std::vector<os::FileUser>>();
        const std::vector<std::string> outside = users ? holdersOutside(*users, running, target)
                                                       : std::vector<std::string>();
        // A program that has the file open with delete shared (an indexer, a
        // scanner) does not stop the removal: only a refused trial open, or a
        // program that may have loaded the file as an image, counts.
        if (!outside.empty() && (wasRefused || loadableImage(file))) {
            std::string program;
            for (const std::string& name : outside) program += (program.empty() ? "" : ", ") + name;
            held.push_back({file, std::move(program)});
        } else if (wasRefused && (!users || users->empty())) {
            // Refused, and the Restart Manager names nobody (or cannot be asked).
            held.push_back({file, std::string()});
        }
        // Refused, with only programs inside the target using it: the
        // application itself, which was ended before; its files do not count.
    }
    return held;
}

std::string heldFilesMessage(const std::vector<HeldFile>& held) {
    std::string message(heldIntro);
    for (std::size_t i = 0; i < held.size() && i < kFilesNamed; ++i) {
        message += held[i].file;
        message += held[i].program.empty() ? std::string(heldByUnknown)
                                           : std::string(heldBy) + held[i].program + ")";
        message += "\n";
    }
    if (held.size() > kFilesNamed) {
        message += std::string(heldMore) + std::to_string(held.size() - kFilesNamed) + std::string(heldMoreFiles);
    }
    message += heldAdvice;
    return message;
}

std::vector<HeldFile> findHeldFiles(const InstalledFolder& target) {
    const std::vector<std::string> files = filesOfTheOldInstallation(target);
    std::vector<HeldFile> held = heldFiles(files, target.text());
    common::logLine("files of the old installation checked for other programs: " + std::to_string(files.size()) +
                    ", held open: " + std::to_string(held.size()));
    for (const HeldFile& file : held) {
        common::logLine("held open: " + file.file + " by " + (file.program.empty() ? "(not named)" : file.program));
    }
    return held;
}

}  // namespace sys
