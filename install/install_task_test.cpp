#include "install/install_task.h"

#include "install/zip/zip_test_builder.h"
#include "os/files/file_security_seam.h"
#include "os/process/process.h"
#include "system/stand_ins/test_support.h"
#include "wizard/install_status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace install {
namespace {

using ::testing::AnyOf;
using ::testing::Eq;

constexpr const char* zeroRecord = R"({"percent":0,"message":"","done":false,"error":""})";
constexpr const char* preparingRecord = R"({"percent":1,"message":"Προετοιμασία…","done":false,"error":""})";
constexpr const char* damagedRecord = R"({"percent":0,"message":"","done":true,"error":"Κατεστραμμένο πακέτο εγκατάστασης."})";
constexpr const char* invalidFolderRecord = R"({"percent":0,"message":"","done":true,"error":"Διάλεξε έγκυρο φάκελο."})";

// Not a zip archive: a run that gets that far ends at the extraction stage.
// Static, since a task may read it until it ends.
const std::vector<std::byte>& damagedPayload() {
    static const std::vector<std::byte> bytes = install::testing::bytesOf("not a zip archive");
    return bytes;
}

// Waits until the current run has ended. The deadline only keeps a broken
// task from hanging the test program.
void waitForTaskEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (installTaskRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(installTaskRunning()) << "the install task did not end";
}

// Takes the launcher's place: the first child process a run asks for (the
// stop command) is held until release(), so the run stays under way.
class HeldLauncher {
public:
    HeldLauncher() : released_(release_.get_future().share()) {
        os::setProcessRunnerForTesting([this](const os::ProcessRequest&) -> common::Result<os::ProcessOutcome> {
            if (!held_.exchange(true)) {
                reached_.set_value();
                released_.wait();
            }
            return os::ProcessOutcome{};
        });
    }
    ~HeldLauncher() {
        release();
        waitForTaskEnd();
        os::setProcessRunnerForTesting({});
    }

    void waitUntilHeld() { reached_.get_future().wait(); }
    void release() {
        if (!releasedOnce_.exchange(true)) release_.set_value();
    }

private:
    std::promise<void> reached_, release_;
    std::shared_future<void> released_;
    std::atomic<bool> held_{false}, releasedOnce_{false};
};

#ifdef _WIN32
// Wine keeps no access lists on files, so the descriptor a run applies to
// its folder is kept here and read back from here, as a Windows volume keeps
// it. Never destroyed: a task may still read it while the program ends.
void keepAppliedDescriptors() {
    struct Kept {
        std::mutex mutex;
        std::map<std::string, std::wstring> byPath;
    };
    static Kept* const kept = new Kept;
    os::setFileSecuritySeamForTesting({[](const std::string& path, const std::wstring& sddl) {
                                           std::lock_guard lock(kept->mutex);
                                           kept->byPath[path] = sddl;
                                       },
                                       [](const std::string& path) -> std::optional<std::wstring> {
                                           std::lock_guard lock(kept->mutex);
                                           const auto found = kept->byPath.find(path);
                                           if (found == kept->byPath.end()) return std::nullopt;
                                           return found->second;
                                       },
                                       {}});
}
#else
void keepAppliedDescriptors() {}  // the mode bits stand in for access lists
#endif

class InstallTask : public ::testing::Test {
protected:
    void SetUp() override {
        keepAppliedDescriptors();
        wizard::setStatus(0, "", "Αποτυχία προηγούμενης εγκατάστασης", true);
    }
    void TearDown() override {
        wizard::setStatusObserverForTesting(nullptr);
        wizard::resetStatus();
    }

    test_support::ScratchFolder scratch{"install-task"};
};

// A start while a run is under way is refused: no second task, and the
// record keeps showing the first run. After the run ends a new one starts.
TEST_F(InstallTask, RefusedWhileARunIsUnderWay) {
    {
        HeldLauncher launcher;
        ASSERT_TRUE(startInstallTask(scratch / "Lab", damagedPayload()));
        launcher.waitUntilHeld();
        EXPECT_TRUE(installTaskRunning());
        EXPECT_EQ(wizard::getInstallStatus(), preparingRecord);

        EXPECT_FALSE(startInstallTask(scratch / "Other", damagedPayload()));
        EXPECT_EQ(wizard::getInstallStatus(), preparingRecord);

        launcher.release();
        waitForTaskEnd();
    }
    EXPECT_EQ(wizard::getInstallStatus(), damagedRecord);
    EXPECT_TRUE(test_support::exists(scratch / "Lab"));
    EXPECT_FALSE(test_support::exists(scratch / "Other"));

    ASSERT_TRUE(startInstallTask("", damagedPayload()));
    waitForTaskEnd();
    EXPECT_EQ(wizard::getInstallStatus(), invalidFolderRecord);
}

// The page polls right after starting: it must never read the earlier run's
// failure, only the zero record or the new run's own first status.
TEST_F(InstallTask, StartResetsTheRecordBeforeReturning) {
    HeldLauncher launcher;
    ASSERT_TRUE(startInstallTask(scratch / "Lab", damagedPayload()));
    EXPECT_THAT(wizard::getInstallStatus(), AnyOf(Eq(zeroRecord), Eq(preparingRecord)));
    launcher.waitUntilHeld();
}

// An exception inside a run ends it with a final failure status instead of
// ending the process; the next run can start.
TEST_F(InstallTask, ExceptionInARunEndsItWithAFailure) {
    std::atomic<bool> thrown{false};
    wizard::setStatusObserverForTesting([&thrown](const wizard::installStatus&) {
        if (!thrown.exchange(true)) throw std::runtime_error("observer failed");
    });
    ASSERT_TRUE(startInstallTask("", damagedPayload()));
    waitForTaskEnd();
    EXPECT_EQ(wizard::getInstallStatus(),
              R"({"percent":0,"message":"","done":true,"error":"Η εγκατάσταση σταμάτησε απρόσμενα.\nobserver failed"})");
    wizard::setStatusObserverForTesting(nullptr);

    ASSERT_TRUE(startInstallTask("", damagedPayload()));
    waitForTaskEnd();
    EXPECT_EQ(wizard::getInstallStatus(), invalidFolderRecord);
}

}  // namespace
}  // namespace install
