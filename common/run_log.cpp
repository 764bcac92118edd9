// The run's log: formatting of a line and the one sink, behind one lock so
// that lines from the window's thread and the install task never interleave.
#include "common/run_log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace common {

namespace {

struct LogState {
    std::mutex mutex;
    std::shared_ptr<LogSink> sink;
};

// Made on first use and never destroyed (see setRunLog).
LogState& state() {
    static LogState* const instance = new LogState();
    return *instance;
}

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;  // UTF-8 passes as it is
        }
    }
}

}  // namespace

void setRunLog(std::shared_ptr<LogSink> sink) {
    LogState& log = state();
    std::lock_guard lock(log.mutex);
    log.sink = std::move(sink);
}

std::string logLineText(std::chrono::system_clock::time_point when, std::string_view text) {
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &whole);
#else
    gmtime_r(&whole, &utc);
#endif
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    std::string line = stamp;
    appendEscaped(line, text);
    return line;
}

void logLine(std::string_view text) {
    LogState& log = state();
    std::shared_ptr<LogSink> sink;
    {
        std::lock_guard lock(log.mutex);
        sink = log.sink;
        if (!sink) return;
        // Formatted and written under the lock: the lines keep the order of
        // their time stamps.
        sink->write(logLineText(std::chrono::system_clock::now(), text) + "\n");
    }
}

}  // namespace common
