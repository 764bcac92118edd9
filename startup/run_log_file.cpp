// Opens the run's log file and hands it to the log as its sink.
#include "startup/run_log_file.h"

#include "build_config.h"
#include "common/path.h"
#include "common/run_log.h"
#include "os/elevation.h"
#include "os/files.h"
#include "os/private_items.h"
#include "os/system_info.h"
#include "os/temp_folder.h"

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

void openRunLog() {
    const std::string path = runLogPath();
    (void)os::removeEntry(path);  // an earlier run's log; missing is the usual case
    auto file = os::createPrivateLog(path);
    if (!file) return;
    common::setRunLog(std::make_shared<FileSink>(std::move(file.value())));
    auto program = os::ownExecutablePath();
    common::logLine(std::string("Tirvalen Lab setup ") + build_config::version + ", " +
                    (program ? program.value() : "(own path unknown: " + program.error().text + ")"));
    common::logLine("system: " + os::systemVersion());
}

}  // namespace startup
