#include "wizard/wizard_host.h"

#include "os/session/desktop_session.h"

#include "wizard/embedded_assets.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <thread>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace wizard {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A scratch stand-in for the temporary folder, and a folder outside it
// that a planted link points into.
class PageFiles : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("wizard-host-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "temp");
        fs::create_directories(root / "elsewhere");
        std::ofstream(root / "elsewhere" / "victim.txt") << "not to be touched";
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
};

// The page lands byte for byte in a new file; an earlier run's file is
// replaced, and a link planted at the page's path is removed instead of
// written through.
TEST_F(PageFiles, PageFileIsWrittenAnewNeverThroughALink) {
    const fs::path page = root / "temp" / "tirvalen-lab-setup.html";
    std::ofstream(page) << "an earlier run's page, longer than nothing";
    ASSERT_TRUE(writePageFile(page.string(), os::currentUserSid()).ok());
    EXPECT_EQ(readFile(page), std::string(pageText()));

    fs::remove(page);
    fs::create_symlink(root / "elsewhere" / "victim.txt", page);
    ASSERT_TRUE(writePageFile(page.string(), os::currentUserSid()).ok());
    EXPECT_FALSE(fs::is_symlink(page));
    EXPECT_EQ(readFile(page), std::string(pageText()));
    EXPECT_EQ(readFile(root / "elsewhere" / "victim.txt"), "not to be touched");
}

// A page file that cannot be made reports the operation and the path.
TEST_F(PageFiles, PageFileFailureNamesThePath) {
    const fs::path page = root / "missing" / "tirvalen-lab-setup.html";
    auto written = writePageFile(page.string(), os::currentUserSid());
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().text.find("tirvalen-lab-setup.html"), std::string::npos) << written.error().text;
}

// The data folder is one this run made: a link planted at its path is
// removed, not followed, and an earlier run's folder gives way to an empty one.
TEST_F(PageFiles, DataFolderIsMadeAnew) {
    const fs::path folder = root / "temp" / "tirvalen-lab-setup-wv";
    fs::create_directory_symlink(root / "elsewhere", folder);
    {
        auto held = prepareDataFolder(folder.string(), os::currentUserSid());
        ASSERT_TRUE(held.ok()) << held.error().text;
        EXPECT_FALSE(fs::is_symlink(folder));
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(fs::is_empty(folder));
        EXPECT_EQ(readFile(root / "elsewhere" / "victim.txt"), "not to be touched");
        std::ofstream(folder / "profile") << "an earlier run's profile";
    }
    auto again = prepareDataFolder(folder.string(), os::currentUserSid());
    ASSERT_TRUE(again.ok()) << again.error().text;
    EXPECT_TRUE(fs::is_empty(folder));
}

// Another process plants a link at the data folder's path again and again,
// also right after each removal: whatever comes back is either a failure or a
// folder this process made, never the link, and nothing outside is touched.
TEST_F(PageFiles, DataFolderIsNeverALinkPlantedInBetween) {
    const fs::path folder = root / "temp" / "tirvalen-lab-setup-wv";
    std::atomic<bool> stop{false};
    std::thread planter([&] {
        while (!stop) {
            std::error_code ignored;
            fs::create_directory_symlink(root / "elsewhere", folder, ignored);
        }
    });
    int made = 0;
    for (int round = 0; round < 300; ++round) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);  // each round finds the path free for the planter
        auto held = prepareDataFolder(folder.string(), os::currentUserSid());
        if (!held) continue;
        ++made;
        struct stat entry {};
        ASSERT_EQ(::lstat(folder.c_str(), &entry), 0);
        EXPECT_TRUE(S_ISDIR(entry.st_mode)) << "round " << round << ": the folder held is not the one made";
    }
    stop = true;
    planter.join();
    EXPECT_EQ(readFile(root / "elsewhere" / "victim.txt"), "not to be touched");
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "elsewhere"), fs::directory_iterator()), 1);
    RecordProperty("made", made);
}

}  // namespace
}  // namespace wizard
