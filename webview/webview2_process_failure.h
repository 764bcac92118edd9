// The log line for one of the WebView2 Runtime's ProcessFailed events: which
// of the browser's processes ended, why and with what exit code, as far as
// the runtime's event arguments tell. Pure text; the window hands it over.
#pragma once

#include <optional>
#include <string>

namespace webview {

// What one ProcessFailed event said. `kind` is COREWEBVIEW2_PROCESS_FAILED_KIND;
// the details come only from runtimes whose arguments have them
// (ICoreWebView2ProcessFailedEventArgs2, runtime 1.0.818.41 and later), and
// each of them only when the runtime answered for it.
struct ProcessFailure {
    int kind = 0;
    std::optional<int> reason;    // COREWEBVIEW2_PROCESS_FAILED_REASON
    std::optional<int> exitCode;
    std::string description;      // the runtime's name for the process, may be empty
    bool detailsOffered = false;  // the arguments had the second interface
};

// The kind's name ("render process exited"); "unknown" for a value this
// program does not know (a newer runtime's).
std::string processFailedKindName(int kind);

// The reason's name ("crashed"); "unknown" for a value this program does
// not know.
std::string processFailedReasonName(int reason);

// One line for the run log, e.g. "web view process failed: GPU process
// exited (kind 6), reason crashed (3), exit code -1073741819 (0xC0000005),
// process "GPU"".
std::string processFailureLogLine(const ProcessFailure& failure);

}  // namespace webview
