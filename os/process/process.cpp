// The portable part of the launcher: command-line quoting, exit-status texts,
// the paths of the system tools and the test seams. The two sides
// (process_win32.cpp, process_posix.cpp) start and wait for the child.
#include "os/process/process.h"

#include "common/path.h"
#include "common/run_log.h"
#include "os/process/process_platform.h"

#include <chrono>
#include <utility>

namespace os {

namespace {

// Never destroyed: an install task may still start children while the
// process ends, after static destructors have begun to run.
std::string& systemFolderOverride() {
    static auto* const folder = new std::string;
    return *folder;
}

ProcessRunner& runnerOverride() {
    static auto* const runner = new ProcessRunner;
    return *runner;
}

DetachedStarter& starterOverride() {
    static auto* const starter = new DetachedStarter;
    return *starter;
}

constexpr std::string_view powershellSubpath = "WindowsPowerShell\\v1.0\\powershell.exe";

}  // namespace

common::Result<ProcessOutcome> runProcess(const ProcessRequest& request) {
    // The command line as the child gets it: program and arguments quoted.
    const std::string command = commandLine(request.program, request.arguments);
    common::logLine("run " + command);
    const auto started = std::chrono::steady_clock::now();
    auto outcome = runnerOverride() ? runnerOverride()(request) : detail::launchProcess(request);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const std::string after = " after " + std::to_string(took.count()) + " ms: ";
    if (!outcome) {
        common::logLine("failed" + after + outcome.error().text);
    } else {
        const common::Status status = exitStatus(outcome.value().exitCode);
        common::logLine("ended" + after + (status ? std::string("exit status 0") : status.error().text));
    }
    return outcome;
}

common::Status runProcessChecked(const ProcessRequest& request) {
    auto outcome = runProcess(request);
    if (!outcome) return outcome.error();
    return exitStatus(outcome.value().exitCode);
}

common::Status exitStatus(std::uint32_t code) {
    if (code == 0) return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string number;
    if (code >= 65536) {
        for (std::uint32_t rest = code; rest != 0; rest /= 16) number.insert(number.begin(), digits[rest % 16]);
        number.insert(0, "0x");
    } else {
        number = std::to_string(code);
    }
    return common::Error{"exit status " + number, code};
}

// The rules of CommandLineToArgvW and the Microsoft C runtime: inside double
// quotes, 2n backslashes before a quote stand for n backslashes and end or
// start the quoted part, 2n+1 backslashes before a quote stand for n
// backslashes and a literal quote; backslashes elsewhere are literal.
std::string quoteArgument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    // Backslashes right before the closing quote are doubled so that it stays a quote.
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string commandLine(std::string_view program, const std::vector<std::string>& arguments) {
    std::string line = "\"";
    line.append(program).append("\"");
    for (const auto& argument : arguments) line.append(" ").append(quoteArgument(argument));
    return line;
}

std::string systemFolder() {
    if (!systemFolderOverride().empty()) return systemFolderOverride();
    return detail::platformSystemFolder();
}

std::string systemToolPath(std::string_view exeName) {
    return common::joinPath({systemFolder(), exeName});
}

std::string powershellPath() {
    return common::joinPath({systemFolder(), powershellSubpath});
}

void setSystemFolderForTesting(std::string folder) {
    systemFolderOverride() = std::move(folder);
}

common::Status startDetached(const std::string& program, const std::string& workingFolder) {
    common::logLine("start " + commandLine(program, {}) + " in " + workingFolder + ", not waited for");
    common::Status started =
        starterOverride() ? starterOverride()(program, workingFolder) : detail::launchDetached(program, workingFolder);
    if (!started) common::logLine("failed: " + started.error().text);
    return started;
}

void setProcessRunnerForTesting(ProcessRunner runner) {
    runnerOverride() = std::move(runner);
}

void setDetachedStarterForTesting(DetachedStarter starter) {
    starterOverride() = std::move(starter);
}

}  // namespace os
