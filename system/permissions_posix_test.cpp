// The grant against real folders on POSIX, where mode bits stand in for the
// access list: group and others gain read and write (the Users group's
// Modify) on the data folder and everything in it, never on anything a link
// leads to, however the links are timed.
#include "system/permissions.h"

#include "common/run_log.h"
#include "os/files/testing/folder_swapper_posix.h"
#include "os/process/process.h"
#include "system/stand_ins/resolved_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace sys {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms othersWrite = fs::perms::group_write | fs::perms::others_write;

// The run's log lines while the object lives.
class LogLines final : public common::LogSink {
public:
    static std::shared_ptr<LogLines> install() {
        auto lines = std::make_shared<LogLines>();
        common::setRunLog(lines);
        return lines;
    }
    ~LogLines() override = default;
    void write(std::string_view line) noexcept override { lines_.emplace_back(line); }
    std::size_t countWith(std::string_view part) const {
        return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [part](const std::string& line) {
            return line.find(part) != std::string::npos;
        }));
    }

private:
    std::vector<std::string> lines_;
};

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

bool writableByOthers(const fs::path& path) {
    return (fs::symlink_status(path).permissions() & othersWrite) != fs::perms::none;
}

// Every path below `folder` (and itself) that group or others may write.
std::vector<std::string> othersMayWrite(const fs::path& folder) {
    std::vector<std::string> found;
    if (writableByOthers(folder)) found.push_back(folder.string());
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (writableByOthers(item.path())) found.push_back(item.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

class GrantPosix : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        scratch = fs::temp_directory_path() / ("tirvalen-grant-" + std::to_string(random()));
        // A tool handed the path, as the grant once was, walks the tree by
        // path and follows every link in it (icacls /T): modelled here, so
        // that a grant that still ran one would show where it lands.
        os::setProcessRunnerForTesting([](const os::ProcessRequest& request) {
            if (request.arguments.size() == 4 && request.arguments[1] == "/grant") {
                std::string path = request.arguments[0];
                std::replace(path.begin(), path.end(), '\\', '/');
                std::error_code ignored;
                fs::permissions(path, othersWrite, fs::perm_options::add, ignored);
                for (auto item = fs::recursive_directory_iterator(
                         path, fs::directory_options::follow_directory_symlink, ignored);
                     item != fs::recursive_directory_iterator(); item.increment(ignored)) {
                    fs::permissions(item->path(), othersWrite, fs::perm_options::add, ignored);
                }
            }
            return common::Result<os::ProcessOutcome>(os::ProcessOutcome{0, ""});
        });
    }
    void TearDown() override {
        common::setRunLog(nullptr);
        os::setProcessRunnerForTesting({});
        fs::remove_all(scratch);
    }

    // The installed tree: programs, and data with a subfolder.
    fs::path plantTarget() {
        const fs::path target = scratch / "Lab";
        writeText(target / "TirvalenLab.exe", "exe");
        writeText(target / "app" / "data" / "orders.db", "orders");
        writeText(target / "app" / "data" / "uploads" / "photo.jpg", "jpeg");
        for (const auto& item : fs::recursive_directory_iterator(target)) {
            fs::permissions(item.path(), othersWrite, fs::perm_options::remove);
        }
        return target;
    }

    fs::path scratch;
};

// The data folder and everything in it become writable by group and others;
// the programs and the installed folder itself do not. A second grant
// changes nothing more.
TEST_F(GrantPosix, GrantsOnTheDataFolderOnly) {
    const fs::path target = plantTarget();
    for (int run = 0; run < 2; ++run) {
        grantUsersModify(test_support::resolvedTarget(target.string()));
        const fs::path data = target / "app" / "data";
        EXPECT_EQ(othersMayWrite(target),
                  (std::vector<std::string>{data.string(), (data / "orders.db").string(), (data / "uploads").string(),
                                            (data / "uploads" / "photo.jpg").string()}));
    }
}

// A link inside the data folder is kept and never entered; a second name
// (hard link) of a file outside keeps the file's rights; a data folder that
// is itself a link, or reached through one, gets nothing.
TEST_F(GrantPosix, LinksAreNeverFollowed) {
    const fs::path outside = scratch / "outside";
    writeText(outside / "keep.txt", "outside");
    fs::permissions(outside, othersWrite, fs::perm_options::remove);
    fs::permissions(outside / "keep.txt", othersWrite, fs::perm_options::remove);
    const fs::path target = plantTarget();
    fs::create_directory_symlink(outside, target / "app" / "data" / "elsewhere");
    fs::create_hard_link(outside / "keep.txt", target / "app" / "data" / "keep.txt");
    const auto log = LogLines::install();
    grantUsersModify(test_support::resolvedTarget(target.string()));
    EXPECT_TRUE(writableByOthers(target / "app" / "data" / "orders.db"));
    EXPECT_EQ(log->countWith("keep.txt: the file has more than one name (hard links)"), 1u);

    const fs::path linkedData = scratch / "linked-data";
    fs::create_directories(linkedData / "app");
    fs::create_directory_symlink(outside, linkedData / "app" / "data");
    const fs::path linkedApp = scratch / "linked-app";
    fs::create_directories(linkedApp);
    fs::create_directory_symlink(outside, linkedApp / "app");
    grantUsersModify(test_support::resolvedTarget(linkedData.string()));
    grantUsersModify(test_support::resolvedTarget(linkedApp.string()));
    EXPECT_TRUE(othersMayWrite(outside).empty());
}

// Securing the installed folder of an earlier installation, as a run does
// before it writes anything: the programs and the installed folder close to
// others, while the data folder and everything in it stay writable, so a run
// that ends before its grant leaves the data usable. A hard link in the data
// folder to a file outside is left as it is by both.
TEST_F(GrantPosix, SecuringKeepsTheDataFolderWritable) {
    const fs::path outside = scratch / "outside";
    writeText(outside / "keep.txt", "outside");
    fs::permissions(outside / "keep.txt", othersWrite, fs::perm_options::remove);
    const fs::path target = plantTarget();
    const fs::path data = target / "app" / "data";
    fs::create_hard_link(outside / "keep.txt", data / "keep.txt");
    grantUsersModify(test_support::resolvedTarget(target.string()));
    fs::permissions(target / "TirvalenLab.exe", othersWrite, fs::perm_options::add);

    EXPECT_TRUE(secureInstalledFolder(InstalledFolder::resolve(target.string())));

    EXPECT_EQ(othersMayWrite(target),
              (std::vector<std::string>{data.string(), (data / "orders.db").string(), (data / "uploads").string(),
                                        (data / "uploads" / "photo.jpg").string()}));
    EXPECT_FALSE(writableByOthers(outside / "keep.txt"));
}

// While the grant runs, another thread keeps swapping a folder inside the
// data folder for a symbolic link to an outside folder and back (a user of
// the kiosk racing a reinstallation). Whatever the timing, nothing outside
// the data folder becomes writable by others, while the data folder's own
// files always get the grant.
TEST_F(GrantPosix, NeverLandsOutsideWhileAFolderIsSwapped) {
    const fs::path outside = scratch / "outside";
    writeText(outside / "keep.txt", "outside");
    writeText(outside / "inner" / "keep.db", "outside too");
    std::uint64_t swaps = 0;
    for (int round = 0; round < 400; ++round) {
        for (const auto& item : fs::recursive_directory_iterator(outside)) {
            fs::permissions(item.path(), othersWrite, fs::perm_options::remove);
        }
        fs::permissions(outside, othersWrite, fs::perm_options::remove);
        const fs::path target = plantTarget();
        {
            os_test::FolderSwapper swapper((target / "app" / "data" / "uploads").string(), outside.string());
            grantUsersModify(test_support::resolvedTarget(target.string()));
            swaps += swapper.swaps();
        }
        ASSERT_EQ(othersMayWrite(outside), std::vector<std::string>{}) << "round " << round;
        ASSERT_TRUE(writableByOthers(target / "app" / "data" / "orders.db")) << "round " << round;
        fs::remove_all(target);
    }
    RecordProperty("swaps", static_cast<int>(swaps));
}

}  // namespace
}  // namespace sys
