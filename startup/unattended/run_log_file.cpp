// Opens the run's log file and hands it to the log as its sink.
#include "startup/unattended/run_log_file.h"

#include "build_config.h"
#include "common/path.h"
#include "common/run_log.h"
#include "os/files/files.h"
#include "os/security/elevation.h"
#include "os/security/private_items.h"
#include "os/session/system_info.h"
#include "os/session/temp_folder.h"

#include <memory>
#include <utility>

namespace startup {

namespace {

class FileSink final : public common::LogSink {
public:
    explicit FileSink(std::unique_ptr<os::AppendOnlyFile> file) : file_(std::move(file)) {}
    // A line that cannot be written is dropped: the log never changes the run.
    void write(std::string_view line) noexcept override { (void)file_->append(line); }

private:
    std::unique_ptr<os::AppendOnlyFile> file_;
};

}  // namespace

std::string runLogPath() { return common::joinPath({os::temporaryFolder(), runLogFileName}); }

namespace {

// Replaces whatever file or link is at `path` with a new, empty log and makes
// it the run's log; the error of the creation otherwise.
common::Status replaceLog(const std::string& path) {
    (void)os::removeEntry(path);  // an earlier run's log; missing is the usual case
    auto file = os::createPrivateLog(path);
    if (!file) return file.error();
    common::setRunLog(std::make_shared<FileSink>(std::move(file.value())));
    return {};
}

void writeFirstLines() {
    auto program = os::ownExecutablePath();
    common::logLine(std::string("Tirvalen Lab setup ") + build_config::version + ", " +
                    (program ? program.value() : "(own path unknown: " + program.error().text + ")"));
    common::logLine("system: " + os::systemVersion());
}

std::optional<os::EntryKind> systemKindOf(const std::string& path) {
    auto info = os::linkAttributes(path);
    if (!info) return std::nullopt;
    return info.value().kind;
}

}  // namespace

void openRunLog() {
    if (!replaceLog(runLogPath())) return;
    writeFirstLines();
}

std::string logPathProblem(const std::string& path,
                           const std::function<std::optional<os::EntryKind>(const std::string&)>& kindOf) {
    // Each prefix that ends before a separator, after the drive's root ("C:\").
    for (std::size_t at = path.find_first_of("\\/", 3); at != std::string::npos;
         at = path.find_first_of("\\/", at + 1)) {
        const std::string folder = path.substr(0, at);
        const std::optional<os::EntryKind> kind = kindOf(folder);
        if (!kind) return {};
        if (*kind == os::EntryKind::link) return "a folder on the way is a link: " + folder;
    }
    if (kindOf(path) == os::EntryKind::folder) return "a folder is there: " + path;
    return {};
}

bool openNewRunLogAt(const std::string& path) {
    if (!logPathProblem(path, systemKindOf).empty() || systemKindOf(path)) return false;
    auto file = os::createPrivateLog(path);
    if (!file) return false;
    common::setRunLog(std::make_shared<FileSink>(std::move(file.value())));
    writeFirstLines();
    return true;
}

void openRunLogAt(const std::string& path) {
    std::string problem = logPathProblem(path, systemKindOf);
    if (problem.empty()) {
        const common::Status made = replaceLog(path);
        if (made) {
            writeFirstLines();
            return;
        }
        problem = made.error().text;
    }
    openRunLog();
    common::logLine("log " + path + " not made (" + problem + "); this default log is used instead");
}

}  // namespace startup
