// The log line of a ProcessFailed event (webview2_process_failure.h). The
// names follow the published COREWEBVIEW2_PROCESS_FAILED_KIND and
// COREWEBVIEW2_PROCESS_FAILED_REASON values; the numbers never change.
#include "webview/webview2_process_failure.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace webview {

namespace {

constexpr std::array<std::string_view, 10> kindNames = {
    "browser process exited",       // 0: the web view is gone for good
    "render process exited",        // 1
    "render process unresponsive",  // 2
    "frame render process exited",  // 3
    "utility process exited",       // 4
    "sandbox helper process exited",  // 5
    "GPU process exited",           // 6
    "PPAPI plugin process exited",  // 7
    "PPAPI broker process exited",  // 8
    "unknown process exited",       // 9
};

constexpr std::array<std::string_view, 7> reasonNames = {
    "unexpected", "unresponsive", "terminated", "crashed", "launch failed", "out of memory", "profile deleted",
};

// A newer runtime's value is shown as unknown; the line keeps its number.
template <std::size_t N>
std::string nameOf(const std::array<std::string_view, N>& names, int value) {
    if (value >= 0 && static_cast<std::size_t>(value) < names.size()) return std::string(names[value]);
    return "unknown";
}

}  // namespace

std::string processFailedKindName(int kind) { return nameOf(kindNames, kind); }

std::string processFailedReasonName(int reason) { return nameOf(reasonNames, reason); }

std::string processFailureLogLine(const ProcessFailure& failure) {
    std::string line = "web view process failed: " + processFailedKindName(failure.kind) + " (kind " +
                       std::to_string(failure.kind) + ")";
    if (!failure.detailsOffered) return line + "; this runtime tells no reason or exit code";
    line += ", reason " + (failure.reason ? processFailedReasonName(*failure.reason) + " (" +
                                                std::to_string(*failure.reason) + ")"
                                          : std::string("not given"));
    if (failure.exitCode) {
        // Exit codes of crashed processes are NTSTATUS values, read in hex.
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<std::uint32_t>(*failure.exitCode));
        line += ", exit code " + std::to_string(*failure.exitCode) + " (" + hex + ")";
    } else {
        line += ", exit code not given";
    }
    if (!failure.description.empty()) line += ", process \"" + failure.description + "\"";
    return line;
}

}  // namespace webview
