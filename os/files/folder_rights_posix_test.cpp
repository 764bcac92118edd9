// The POSIX stand-in for the installed folder's mark: owned by root and
// writable by nobody else.
#include "os/files/folder_rights.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>

namespace os {
namespace {

namespace fs = std::filesystem;

// A folder root made and nobody else may write carries the mark; once group
// or others may write into it, it does not.
TEST(InstalledMarkPosix, RootOwnedAndClosedToOthers) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root owns folders as the setup program does";
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() / ("tirvalen-mark-" + std::to_string(random()));
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    for (const auto& [extra, marked] : {std::pair{fs::perms::none, true}, std::pair{fs::perms::others_write, false},
                                        std::pair{fs::perms::group_write, false}}) {
        fs::permissions(folder, extra, fs::perm_options::add);
        auto opened = openFolder(folder.string(), LinksOnTheWay::followed, FolderAccess::read);
        ASSERT_TRUE(opened) << opened.error().text;
        EXPECT_EQ(carriesInstalledSecurity(opened.value()), marked);
        fs::permissions(folder, extra, fs::perm_options::remove);
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace os
