// The extraction stage where only POSIX lets a test set the scene: raced by
// another user (symbolic links made at will, a folder of the target swapped
// for a link to an outside folder and back while entries are written into
// it), and run under an address-space limit (RLIMIT_AS).
#include "install/extraction/extract.h"

#include "common/path.h"
#include "install/zip/zip_test_builder.h"
#include "os/files/testing/folder_swapper_posix.h"
#include "system/installed_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace install {
namespace {

namespace fs = std::filesystem;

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
    const auto before = os_test::filesIn(outside);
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
            (void)extractPayload(sys::InstalledFolder::resolve(common::cleanPath(target.string())), payload.span());
            swaps += swapper.swaps();
        }
        ASSERT_EQ(os_test::filesIn(outside), before) << "round " << round;
        fs::remove_all(target);
    }
    RecordProperty("swaps", static_cast<int>(swaps));
    fs::remove_all(scratch);
}

// Runs `program` with `arguments` in a child process whose address space is
// limited to `limit` bytes; its standard output and how it ended.
struct LimitedRun {
    std::string output;
    int status = 0;  // as waitpid gives it
};

LimitedRun runUnderLimit(const std::string& program, const std::vector<std::string>& arguments, rlim_t limit) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {"pipe failed", -1};
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const rlimit bound{limit, limit};
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (setrlimit(RLIMIT_AS, &bound) == 0) execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    LimitedRun run;
    char buffer[65536];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, got);
    close(pipeEnds[0]);
    waitpid(child, &run.status, 0);
    return run;
}

// Removes a tree of nested folders "a" too deep for any path to reach its
// bottom: each level's child is moved up beside the top, then the emptied
// level removed, so no path is ever longer than two elements.
void removeDeepTree(const fs::path& folder) {
    const int top = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (top < 0) return;
    std::string current = "a";
    for (std::size_t level = 0;; ++level) {
        const int fd = openat(top, current.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (fd < 0) break;
        const std::string next = "level" + std::to_string(level);
        const bool moved = renameat(fd, "a", top, next.c_str()) == 0;
        for (const char* file : {"xy", "x"}) (void)unlinkat(fd, file, 0);
        close(fd);
        (void)unlinkat(top, current.c_str(), AT_REMOVEDIR);
        if (!moved) break;
        current = next;
    }
    close(top);
}

// One entry named a/a/.../a/x, 65,535 bytes (the longest a zip holds), 32,767
// folders deep: the bookkeeping of names that meet and the folders held
// open grow with the name's length, so the stage runs in 512 MiB of address
// space and ends with a status of its own, never killed by the limit nor
// failing for memory. The stage runs in tirvalen-unpack, built without
// sanitizers where this test is built with them: their shadow memory cannot
// live under such a limit.
TEST(ExtractMemory, DeepNameEndsWithAStatusUnderAMemoryLimit) {
    // In memory where the system has it: a disk takes a minute to remove
    // 32,767 nested folders, tmpfs a second.
    std::error_code noShm;
    const fs::path base = fs::is_directory("/dev/shm", noShm) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::random_device random;
    const fs::path scratch = base / ("tirvalen-extract-deep-" + std::to_string(random()));
    fs::create_directories(scratch / "target");
    std::string name;
    while (name.size() + 2 < 65535) name += "a/";
    name += name.size() < 65534 ? "xy" : "x";
    ASSERT_EQ(name.size(), 65535u);
    const testing::BuiltZip payload = testing::buildZip({{.name = name, .data = "deep"}});
    const fs::path archive = scratch / "deep.zip";
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(payload.bytes.data()), static_cast<std::streamsize>(payload.bytes.size()));

    const rlim_t limit = rlim_t{512} << 20;
    const LimitedRun run =
        runUnderLimit(TIRVALEN_UNPACK_UNDER_LIMITS, {archive.string(), (scratch / "target").string()}, limit);
    removeDeepTree(scratch / "target");
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0);
    const int exitCode = WEXITSTATUS(run.status);
    ASSERT_TRUE(exitCode == 0 || exitCode == 1) << "exit code " << exitCode;
    // The last line is the stage's own last status: its failure (done set)
    // or, had every folder been made, the last progress status.
    const std::size_t lastLine = run.output.rfind('\n', run.output.size() - 2);
    const std::string last = run.output.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
    EXPECT_EQ(last.find("memory"), std::string::npos) << last.substr(last.size() > 200 ? last.size() - 200 : 0);
    if (exitCode == 1) {
        EXPECT_NE(last.find("\"done\":true"), std::string::npos) << last.substr(0, 200);
        EXPECT_NE(last.find("Αποτυχία αντιγραφής: a/a/a/"), std::string::npos) << last.substr(0, 200);
    } else {
        EXPECT_EQ(last.rfind("{\"percent\":93,", 0), 0u) << last.substr(0, 200);
    }
}

}  // namespace
}  // namespace install
