#include "wizard/wizard_host.h"

#include "wizard/embedded_assets.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
    ASSERT_TRUE(writePageFile(page.string()).ok());
    EXPECT_EQ(readFile(page), std::string(pageText()));

    fs::remove(page);
    fs::create_symlink(root / "elsewhere" / "victim.txt", page);
    ASSERT_TRUE(writePageFile(page.string()).ok());
    EXPECT_FALSE(fs::is_symlink(page));
    EXPECT_EQ(readFile(page), std::string(pageText()));
    EXPECT_EQ(readFile(root / "elsewhere" / "victim.txt"), "not to be touched");
}

// A page file that cannot be made reports the operation and the path.
TEST_F(PageFiles, PageFileFailureNamesThePath) {
    const fs::path page = root / "missing" / "tirvalen-lab-setup.html";
    common::Status written = writePageFile(page.string());
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().text.find("tirvalen-lab-setup.html"), std::string::npos) << written.error().text;
}

// The data folder is made with its parents; a link planted at its path is
// removed, not followed, so the web view never fills the folder it names.
TEST_F(PageFiles, DataFolderReplacesALinkWithAFolder) {
    const fs::path nested = root / "temp" / "new" / "tirvalen-lab-setup-wv";
    prepareDataFolder(nested.string());
    EXPECT_TRUE(fs::is_directory(nested));

    const fs::path folder = root / "temp" / "tirvalen-lab-setup-wv";
    fs::create_directory_symlink(root / "elsewhere", folder);
    prepareDataFolder(folder.string());
    EXPECT_FALSE(fs::is_symlink(folder));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(readFile(root / "elsewhere" / "victim.txt"), "not to be touched");

    // An existing folder is kept with what the web view put in it.
    std::ofstream(folder / "profile") << "kept";
    prepareDataFolder(folder.string());
    EXPECT_EQ(readFile(folder / "profile"), "kept");
}

}  // namespace
}  // namespace wizard
