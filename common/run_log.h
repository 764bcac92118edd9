// The log of a run of the setup program: one line per event, time-stamped,
// handed at once to a sink (the log file the entry opens), so that a crash
// still leaves every line before it. Logging never fails for the caller and
// never changes what the caller does: without a sink, or when the sink cannot
// write, a line is dropped. Safe from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace common {

// Where the lines go. write() gets one whole line, line end included, and
// must neither throw nor block for long.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(std::string_view line) noexcept = 0;
};

// Makes `sink` the run's log from now on (null: none). The sink is kept for
// the life of the process: a task still running while the process ends may
// log after static objects have begun to go.
void setRunLog(std::shared_ptr<LogSink> sink);

// Appends "<UTC time stamp> <text>": the time as 2026-12-17T08:40:00.123Z,
// then `text` with its control characters escaped (\n, \r, \t, \xNN), so that
// every event is exactly one line.
void logLine(std::string_view text);

// The line logLine writes for `text` at `when`, without the line end.
std::string logLineText(std::chrono::system_clock::time_point when, std::string_view text);

}  // namespace common
