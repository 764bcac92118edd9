// The run log's lines: time stamp, escaping, and lines from several threads.
#include "common/run_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace common {
namespace {

class Collect final : public LogSink {
public:
    void write(std::string_view line) noexcept override {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// One event, one line: the UTC time to the millisecond, then the text with
// line breaks and other control characters escaped; UTF-8 is kept.
TEST(RunLog, OneEscapedLinePerEvent) {
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1765960800123));
    EXPECT_EQ(logLineText(when, "Δεν άνοιξε το παράθυρο.\nΕγκατέστησε:\r\t\x01!"),
              "2025-12-17T08:40:00.123Z Δεν άνοιξε το παράθυρο.\\nΕγκατέστησε:\\r\\t\\x01!");
}

// Without a sink nothing happens; with one, lines from two threads arrive
// whole, each ending in one line end.
TEST(RunLog, LinesFromThreadsArriveWhole) {
    logLine("dropped: no sink");
    auto sink = std::make_shared<Collect>();
    setRunLog(sink);
    std::thread other([] {
        for (int i = 0; i < 200; ++i) logLine("install task " + std::to_string(i));
    });
    for (int i = 0; i < 200; ++i) logLine("window " + std::to_string(i));
    other.join();
    setRunLog(nullptr);
    logLine("dropped again");
    ASSERT_EQ(sink->lines.size(), 400U);
    for (const std::string& line : sink->lines) {
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        EXPECT_EQ(line[24], ' ') << line;
    }
}

}  // namespace
}  // namespace common
