// The status record: its exact JSON text, whole-record replacement, the
// observer seam, and whole records only when written and read concurrently.
#include "wizard/install_status.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace wizard {
namespace {

constexpr const char* zeroRecord = R"({"percent":0,"message":"","done":false,"error":""})";

class InstallStatus : public ::testing::Test {
protected:
    void SetUp() override { resetStatus(); }
    void TearDown() override {
        setStatusObserverForTesting(nullptr);
        resetStatus();
    }
};

// The zero record, every member present, in order, compact; a second reading is identical.
TEST_F(InstallStatus, ZeroRecordText) {
    EXPECT_EQ(getInstallStatus(), zeroRecord);
    EXPECT_EQ(getInstallStatus(), zeroRecord);
}

// Each record's exact text: numbers, flags and escaped texts as they were set.
TEST_F(InstallStatus, RecordTexts) {
    struct Case {
        const char* name;
        std::int64_t percent;
        std::string message, error;
        bool done;
        std::string expected;
    } cases[] = {
        {"progress", 45, "Αντιγραφή php/php.exe", "", false,
         R"({"percent":45,"message":"Αντιγραφή php/php.exe","done":false,"error":""})"},
        {"success", 100, "Ολοκληρώθηκε", "", true, R"({"percent":100,"message":"Ολοκληρώθηκε","done":true,"error":""})"},
        {"failure with line break", 0, "", "Αποτυχία αντιγραφής: app/x\nzip: checksum error", true,
         R"({"percent":0,"message":"","done":true,"error":"Αποτυχία αντιγραφής: app/x\nzip: checksum error"})"},
        {"error without done", 7, "m", "e", false, R"({"percent":7,"message":"m","done":false,"error":"e"})"},
        {"negative percent", -12, "", "", false, R"({"percent":-12,"message":"","done":false,"error":""})"},
        {"smallest percent", std::numeric_limits<std::int64_t>::min(), "", "", false,
         R"({"percent":-9223372036854775808,"message":"","done":false,"error":""})"},
        {"percent above 100", 250, "", "", false, R"({"percent":250,"message":"","done":false,"error":""})"},
        {"markup and a stray byte", 3, "Αντιγραφή <a&b>\xFF.txt", "", false,
         "{\"percent\":3,\"message\":\"Αντιγραφή \\u003ca\\u0026b\\u003e\xEF\xBF\xBD.txt\",\"done\":false,\"error\":\"\"}"},
    };
    for (const Case& c : cases) {
        setStatus(c.percent, c.message, c.error, c.done);
        EXPECT_EQ(getInstallStatus(), c.expected) << c.name;
    }
}

// A new status after a failed run replaces every field: the old error does not survive.
TEST_F(InstallStatus, EveryFieldIsReplaced) {
    setStatus(0, "", "Αποτυχία", true);
    setStatus(1, "Προετοιμασία", "", false);
    EXPECT_EQ(getInstallStatus(), R"({"percent":1,"message":"Προετοιμασία","done":false,"error":""})");
}

// resetStatus puts the zero record back.
TEST_F(InstallStatus, ResetGivesTheZeroRecord) {
    setStatus(100, "x", "y", true);
    resetStatus();
    EXPECT_EQ(getInstallStatus(), zeroRecord);
}

// The observer sees every published status, in order, after the record holds
// it; a reset is not published, and a removed observer sees nothing more.
TEST_F(InstallStatus, ObserverSeesEveryStatusInOrder) {
    std::vector<std::string> seen;
    setStatusObserverForTesting([&seen](const installStatus& status) {
        // The record is already replaced, and reading it here must not deadlock.
        seen.push_back(std::to_string(status.Percent) + "|" + status.Message + "|" + status.Error + "|" +
                       (status.Done ? "done" : "") + "|" + getInstallStatus());
    });
    setStatus(1, "a", "", false);
    resetStatus();
    setStatus(2, "b", "e", true);
    setStatusObserverForTesting(nullptr);
    setStatus(3, "c", "", false);
    const std::vector<std::string> expected{
        R"(1|a|||{"percent":1,"message":"a","done":false,"error":""})",
        R"(2|b|e|done|{"percent":2,"message":"b","done":true,"error":"e"})",
    };
    EXPECT_EQ(seen, expected);
}

// One thread publishes records whose fields all derive from one counter while
// another reads: every reading parses and is one whole record.
TEST_F(InstallStatus, ConcurrentReadingsAreWholeRecords) {
    constexpr std::int64_t writes = 20000;
    const auto message = [](std::int64_t n) { return "Αντιγραφή " + std::to_string(n) + std::string(n % 50, '<'); };
    const auto error = [](std::int64_t n) { return n % 3 == 0 ? "σφάλμα\n" + std::to_string(n) : std::string(); };

    std::atomic<bool> finished{false};
    std::thread writer([&] {
        for (std::int64_t n = 1; n <= writes; ++n) setStatus(n, message(n), error(n), n % 2 == 0);
        finished.store(true);
    });
    // The first reading that is not one whole record; the writer is joined
    // before anything is asserted.
    std::string broken;
    std::int64_t readings = 0, last = 0;
    while (broken.empty() && (!finished.load() || readings == 0)) {
        const std::string text = getInstallStatus();
        ++readings;
        const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
        if (record.is_discarded()) {
            broken = "not JSON: " + text;
            break;
        }
        const std::int64_t n = record.value("percent", std::int64_t{-1});
        const bool whole = n == 0 ? text == zeroRecord
                                  : record.value("message", "") == message(n) && record.value("error", "") == error(n) &&
                                        record.value("done", n % 2 != 0) == (n % 2 == 0);
        if (!whole || n < last) broken = text;
        last = n;
    }
    writer.join();
    EXPECT_EQ(broken, "");
    EXPECT_EQ(nlohmann::json::parse(getInstallStatus()).at("percent").get<std::int64_t>(), writes);
    EXPECT_GT(readings, 1);
}

}  // namespace
}  // namespace wizard
