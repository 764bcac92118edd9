// The file layer's POSIX-only cases.
#include "os/files/files.h"
#include "os/files/testing/files_test_links.h"
#include "os/files/testing/folder_swapper_posix.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace {

// The error text carries the strerror text after the operation and the path.
TEST(SystemMessagePosix, IsTheStrerrorText) {
    EXPECT_EQ(os::systemMessage(2), "No such file or directory");
    EXPECT_EQ(os::fileError("open", "C:\\x", 13).text, "open C:\\x: Permission denied");
}

}  // namespace

namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// While removeTree takes a tree apart, another thread keeps swapping a folder
// inside it for a symbolic link to an outside folder and back (the race of
// CVE-2022-21658). Whatever the timing, the outside folder never loses or
// gains a file: each folder is opened relative to the one holding it and a
// link is only ever removed as itself.
TEST(FilesRacePosix, RemoveTreeNeverFollowsASwappedInLink) {
    std::random_device random;
    const fs::path scratch = fs::temp_directory_path() / ("tirvalen-race-" + std::to_string(random()));
    const fs::path outside = scratch / "outside";
    writeText(outside / "keep.txt", "outside");
    writeText(outside / "inner" / "keep.db", "outside too");
    const auto before = os_test::filesIn(outside);
    std::uint64_t swaps = 0;
    for (int round = 0; round < 1500; ++round) {
        const fs::path tree = scratch / "tree";
        writeText(tree / "a" / "b" / "one.txt", "1");
        writeText(tree / "a" / "b" / "c" / "two.txt", "2");
        writeText(tree / "a" / "three.txt", "3");
        {
            os_test::FolderSwapper swapper((tree / "a" / "b").string(), outside.string());
            (void)os::removeTree(tree.string());
            swaps += swapper.swaps();
        }
        ASSERT_EQ(os_test::filesIn(outside), before) << "round " << round;
        fs::remove_all(tree);
    }
    RecordProperty("swaps", static_cast<int>(swaps));
    fs::remove_all(scratch);
}

}  // namespace
