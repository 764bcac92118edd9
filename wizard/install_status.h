// The progress record of an installation run, shared by the install task
// (which replaces it) and the window's thread (which reads it as JSON for the
// page). One process-wide record behind one lock; only these functions reach it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace wizard {

struct installStatus {
    std::int64_t Percent = 0;  // 0..100 as the install sequence uses it; not bounded here
    std::string Message;       // the stage being worked on, UTF-8
    bool Done = false;         // the run has ended
    std::string Error;         // why the run failed; empty unless it failed
};

// Replaces all four fields of the record at once, under the lock; nothing is
// validated, trimmed or clamped. Then, outside the lock, hands the new record
// to the test observer if one is set; an exception the observer throws leaves
// setStatus after the record has been replaced.
void setStatus(std::int64_t percent, std::string message, std::string error, bool done);

// The record as one compact JSON object with the members percent, message,
// done and error, in that order, e.g.
// {"percent":0,"message":"","done":false,"error":""}. The copy and the
// encoding happen under the lock, so the text is always one whole record as
// one setStatus left it.
std::string getInstallStatus();

// A copy of the record as it stands, taken under the lock: how the last run
// ended, read once the window has closed.
installStatus statusSnapshot();

// Puts the zero record back (percent 0, empty texts, not done), for the start
// of a new run, so the page never reads an earlier run's final state as the
// new run's. Not reported to the observer.
void resetStatus();

// Test seam: `observer` is called after every setStatus, outside the lock,
// with the record that call published, so a test can collect every status in
// order (the statuses come from one install task at a time). An empty
// function (or nullptr) removes it. Never set outside tests.
void setStatusObserverForTesting(std::function<void(const installStatus&)> observer);

}  // namespace wizard
