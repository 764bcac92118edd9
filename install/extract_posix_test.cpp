// The extraction stage raced by another user (POSIX only, where a test can
// make symbolic links at will): a folder of the target is swapped for a link
// to an outside folder and back while entries are written into it.
#include "install/extract.h"

#include "common/path.h"
#include "install/zip_test_builder.h"
#include "os/folder_swapper_posix.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace install {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        std::ifstream in(item.path(), std::ios::binary);
        files[item.path().lexically_relative(folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// app\data\uploads keeps turning into a link to an outside folder while the
// stage writes a placeholder, a protected file and a file two folders down
// into it. Whether an entry lands or the stage fails on the link, the outside
// folder never loses or gains a file and its files keep their bytes.
TEST(ExtractRacePosix, WritesNeverFollowASwappedInLink) {
    std::random_device random;
    const fs::path scratch = fs::temp_directory_path() / ("tirvalen-extract-race-" + std::to_string(random()));
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside / "deep");
    std::ofstream(outside / ".gitkeep") << "outside";
    std::ofstream(outside / "orders.db") << "outside orders";
    const auto before = filesIn(outside);
    const testing::BuiltZip payload = testing::buildZip({
        {.name = "app/data/uploads/", .data = ""},
        {.name = "app/data/uploads/.gitkeep", .data = "archive"},
        {.name = "app/data/uploads/orders.db", .data = "archive orders"},
        {.name = "app/data/uploads/deep/new.jpg", .data = "archive photo"},
        {.name = "app/data/uploads/later.txt", .data = "archive"},
    });
    const fs::path target = scratch / "target";
    std::uint64_t swaps = 0;
    for (int round = 0; round < 600; ++round) {
        fs::create_directories(target / "app" / "data" / "uploads");
        {
            os_test::FolderSwapper swapper((target / "app" / "data" / "uploads").string(), outside.string());
            (void)extractPayload(common::cleanPath(target.string()), payload.span());
            swaps += swapper.swaps();
        }
        ASSERT_EQ(filesIn(outside), before) << "round " << round;
        fs::remove_all(target);
    }
    RecordProperty("swaps", static_cast<int>(swaps));
    fs::remove_all(scratch);
}

}  // namespace
}  // namespace install
