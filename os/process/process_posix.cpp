// The POSIX side of the launcher, for native tests and tools: posix_spawn
// with the argument vector as given (no shell), standard input and error on
// /dev/null, standard output on a pipe or /dev/null. Backslashes in the
// program path are read as "/", as in the file layer.
#include "os/process/process_platform.h"

#include "os/files/files.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

extern char** environ;

namespace os {

namespace {

// Owns one file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

private:
    int fd_ = -1;
};

// Owns posix_spawn_file_actions_t.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

std::string posixPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Spawns the program; on success sets `pid`.
common::Status spawn(const std::string& program, const std::vector<std::string>& arguments, FileActions& actions,
                     pid_t& pid) {
    const std::string path = posixPath(program);
    std::vector<std::string> strings;
    strings.push_back(path);
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    int error = posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (error != 0) return fileError("start", program, static_cast<std::uint32_t>(error));
    return {};
}

common::Result<std::uint32_t> waitFor(pid_t pid, const std::string& program) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fileError("wait", program, static_cast<std::uint32_t>(errno));
    }
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    return static_cast<std::uint32_t>(128 + WTERMSIG(status));  // the shells' convention
}

}  // namespace

namespace detail {

common::Result<ProcessOutcome> launchProcess(const ProcessRequest& request) {
    UniqueFd readEnd, writeEnd;
    if (request.captureOutput) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return fileError("start", request.program, static_cast<std::uint32_t>(errno));
        readEnd = UniqueFd(fds[0]);
        writeEnd = UniqueFd(fds[1]);
    }
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (request.captureOutput) {
        posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1);
    } else {
        posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);

    pid_t pid = 0;
    if (auto started = spawn(request.program, request.arguments, actions, pid); !started) return started.error();
    writeEnd.reset();

    ProcessOutcome outcome;
    if (request.captureOutput) {
        char buffer[4096];
        for (;;) {
            ssize_t got = ::read(readEnd.get(), buffer, sizeof(buffer));
            if (got > 0) {
                outcome.output.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
    }
    auto code = waitFor(pid, request.program);
    if (!code) return code.error();
    outcome.exitCode = code.value();
    return outcome;
}

common::Status launchDetached(const std::string& program, const std::string& workingFolder) {
    FileActions actions;
    posix_spawn_file_actions_addchdir_np(actions.get(), posixPath(workingFolder).c_str());
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", O_RDWR, 0);
    pid_t pid = 0;
    return spawn(program, {}, actions, pid);
}

std::string platformSystemFolder() {
    return "C:\\Windows\\System32";
}

}  // namespace detail

}  // namespace os
