#include "install/extraction/extract.h"

#include "common/path.h"
#include "common/run_log.h"
#include "install/extraction/copy_progress.h"
#include "install/extraction/entry_workers.h"
#include "install/extraction/file_closer.h"
#include "install/extraction/test_gate.h"
#include "install/extraction/thread_start.h"
#include "install/zip/zip_test_builder.h"
#include "os/files/files.h"
#include "system/installed_folder.h"
#include "wizard/install_status.h"
#include "wizard/published_status_for_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <tuple>

namespace install {
namespace {

namespace fs = std::filesystem;
using testing::buildZip;
using testing::TestEntry;

using wizard::status_test::Published;

Published progressStatus(std::int64_t percent, const std::string& name) {
    return {percent, "Αντιγραφή " + name, "", false};
}

Published failureStatus(const std::string& error) { return {0, "", error, true}; }

// What is recorded for the file whose path ends in `name`, in a list of
// "path=what" lines.
std::optional<std::string> readFileFrom(const std::vector<std::string>& files, const std::string& name) {
    for (const std::string& line : files) {
        const std::size_t equals = line.find('=');
        if (line.substr(0, equals).ends_with("/" + name)) return line.substr(equals + 1);
    }
    return std::nullopt;
}

// Text that deflate halves, like program sources.
std::string filler(std::size_t size, std::uint32_t seed = 1) {
    std::string text(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : text) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = "abcdefgh<>?php \n"[state & 15];
    }
    return text;
}

// A scratch folder under the system's temporary folder holding the target
// folder "target" and, beside it, room for what must never be written.
class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        scratch_ = fs::temp_directory_path() / ("tirvalen-extract-" + std::to_string(seed()));
        fs::create_directories(scratch_ / "target");
        target_ = common::cleanPath((scratch_ / "target").string());
        wizard::resetStatus();
        wizard::setStatusObserverForTesting([this](const wizard::installStatus& s) {
            statuses_.push_back({s.Percent, s.Message, s.Error, s.Done});
        });
    }

    void TearDown() override {
        setCloseFileForTesting(nullptr);
        setThreadStartForTesting(nullptr);
        setCloseWaitObserverForTesting(nullptr);
        wizard::setStatusObserverForTesting(nullptr);
        wizard::resetStatus();
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

    // The target as the folder check hands it to the stage: resolved from its cleaned text.
    sys::InstalledFolder installed() const { return sys::InstalledFolder::resolve(target_); }

    // One entry at a time in archive order, so that the statuses are those of
    // writing the entries one after the other; the worker threads are held to
    // the same files and outcome by AnyNumberOfWorkersEndsAsOneDoes.
    bool extract(const std::vector<TestEntry>& entries) {
        return extractPayload(installed(), buildZip(entries).span(), 0);
    }

    fs::path inTarget(const std::string& relative) const { return scratch_ / "target" / fs::path(relative); }

    std::optional<std::string> readFile(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void writeFile(const fs::path& path, const std::string& content) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    // Every entry below the scratch folder, relative, sorted.
    std::vector<std::string> scratchTree() const {
        std::vector<std::string> names;
        for (const auto& item : fs::recursive_directory_iterator(scratch_)) {
            names.push_back(item.path().lexically_relative(scratch_).generic_string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path scratch_;
    std::string target_;
    std::vector<Published> statuses_;
};

// A typical payload: every file lands at its place with its bytes, folders of
// directory entries are made, and progress ends at 93.
TEST_F(ExtractTest, WritesEveryEntry) {
    const std::string big = filler(700000);
    const std::vector<TestEntry> entries = {
        {.name = "TirvalenLab.exe", .data = big},
        {.name = "php/", .data = ""},
        {.name = "php/ext", .data = "", .creator = 3, .externalAttributes = 0040755u << 16},
        {.name = "php/php8.dll", .data = filler(5000, 2), .method = 0},
        {.name = "app/views/index.php", .data = "<?php ?>", .dataDescriptor = true},
        {.name = "app/data/.gitkeep", .data = ""},
        {.name = "Uninstall.exe", .data = filler(300000, 3), .zip64 = true},
    };
    ASSERT_TRUE(extract(entries));
    for (const TestEntry& entry : entries) {
        SCOPED_TRACE(entry.name);
        if (entry.name == "php/" || entry.name == "php/ext") {
            EXPECT_TRUE(fs::is_directory(inTarget(entry.name)));
        } else {
            EXPECT_EQ(readFile(inTarget(entry.name)), entry.data);
        }
    }
    ASSERT_FALSE(statuses_.empty());
    EXPECT_EQ(statuses_.back(), progressStatus(93, "Uninstall.exe"));
    for (std::size_t i = 1; i < statuses_.size(); ++i) EXPECT_GT(statuses_[i].percent, statuses_[i - 1].percent);
}

// Names are turned into paths by joining and cleaning only: backslashes and a
// leading slash stay inside the target; ".." that climbs out is skipped with
// no status and no count; a name that cleans to the target itself passes.
TEST_F(ExtractTest, NamesAndTheGuard) {
    fs::create_directories(scratch_ / "target-sibling");
    const std::vector<TestEntry> entries = {
        {.name = "../outside.txt", .data = filler(100)},
        {.name = "a/../../outside2.txt", .data = filler(100)},
        {.name = "..\\outside3.txt", .data = filler(100)},
        {.name = "../target-sibling/x.txt", .data = filler(100)},
        {.name = "/abs/x.txt", .data = "abs"},
        {.name = "app\\views\\y.php", .data = "back"},
        {.name = "a/..", .data = "", .creator = 3, .externalAttributes = 0040755u << 16},
        {.name = "ok/./z.txt", .data = filler(94)},
    };
    ASSERT_TRUE(extract(entries));
    EXPECT_EQ(readFile(inTarget("abs/x.txt")), "abs");
    EXPECT_EQ(readFile(inTarget("app/views/y.php")), "back");
    EXPECT_EQ(readFile(inTarget("ok/z.txt")), filler(94));
    const std::vector<std::string> expected = {"target",           "target-sibling", "target/abs",
                                               "target/abs/x.txt", "target/app",     "target/app/views",
                                               "target/app/views/y.php", "target/ok", "target/ok/z.txt"};
    EXPECT_EQ(scratchTree(), expected);
    // 501 bytes in all, of which the skipped 400 count only toward the total:
    // 3 + 3*90/501 = 3 after abs, 4 after y.php, 3 + 101*90/501 = 21 after z.txt.
    EXPECT_EQ(statuses_, (std::vector<Published>{progressStatus(3, "/abs/x.txt"), progressStatus(4, "app/views/y.php"),
                                                 progressStatus(21, "ok/./z.txt")}));
}

// The guard compares bytes: below the root means the root and one backslash,
// or anything after a root that ends in one.
TEST(Guard, InsideTarget) {
    struct Case {
        const char* destination;
        const char* root;
        bool inside;
    };
    const Case cases[] = {
        {"C:\\Apps\\Lab", "C:\\Apps\\Lab", true},
        {"C:\\Apps\\Lab\\x.txt", "C:\\Apps\\Lab", true},
        {"C:\\Apps\\Lab2\\x.txt", "C:\\Apps\\Lab", false},
        {"C:\\Apps", "C:\\Apps\\Lab", false},
        {"C:\\apps\\lab\\x.txt", "C:\\Apps\\Lab", false},  // exact bytes, with case
        {"\\\\host\\share\\x.txt", "\\\\host\\share\\", true},
        {"\\\\host\\share2\\x.txt", "\\\\host\\share\\", false},
        {"Apps\\x", "Apps", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(insideTarget(c.destination, c.root), c.inside) << c.destination << " in " << c.root;
    }
}

// The size the installation takes outside app\data, from the archive alone:
// each name as it lands (cleaned, trailing dots dropped, compared as NTFS
// compares names) counts once, with its last entry's size; the user-data
// folder, folders and what the guard skips count nothing.
TEST(PayloadBytesOutsideData, CountsWhatLandsBesideTheUserData) {
    const auto payload = buildZip({
        {.name = "TirvalenLab.exe", .data = std::string(1000, 'x')},
        {.name = "php/ext/a.dll", .data = std::string(200, 'x')},
        {.name = "PHP/EXT/A.dll", .data = std::string(300, 'x')},  // the same file on disk: once, last size
        {.name = "lib/b.txt.", .data = std::string(40, 'x')},
        {.name = "lib/./c//d.txt", .data = std::string(5, 'x')},
        {.name = "app/data/orders.db", .data = std::string(7000, 'x')},
        {.name = "App/Data/.htaccess", .data = std::string(70, 'x')},
        {.name = "app/data", .data = std::string(9, 'x')},  // a file named like the folder is not in it
        {.name = "../outside.txt", .data = std::string(60000, 'x')},
        {.name = "a/../../outside.txt", .data = std::string(60000, 'x')},
        {.name = "empty/", .data = ""},
    });
    EXPECT_EQ(payloadBytesOutsideData(payload.span(), "C:\\Apps\\Lab"), 1000u + 300u + 40u + 5u + 9u);
    const std::string damaged = "not a zip archive at all";
    EXPECT_EQ(payloadBytesOutsideData(std::as_bytes(std::span(damaged)), "C:\\Apps\\Lab"), 0u);
}

// "a/.." as a file entry names the target folder itself and fails on it.
TEST_F(ExtractTest, FileNamedLikeTheTargetFails) {
    EXPECT_FALSE(extract({{.name = "first.txt", .data = "1"}, {.name = "a/..", .data = "x"}, {.name = "late.txt", .data = "2"}}));
    ASSERT_EQ(statuses_.size(), 2u);
    EXPECT_EQ(statuses_[0], progressStatus(33, "first.txt"));
    const std::string prefix = "Αποτυχία αντιγραφής: a/..\nopen " + target_ + ": ";
    EXPECT_EQ(statuses_[1].error.substr(0, prefix.size()), prefix);
    EXPECT_EQ(statuses_[1].percent, 0);
    EXPECT_TRUE(statuses_[1].done);
    EXPECT_FALSE(fs::exists(inTarget("late.txt")));  // entries after a failure are not touched
}

// Keep rule: protected names that exist stay; placeholders and missing items
// do not; prefixes and suffixes match without regard to ASCII case.
TEST_F(ExtractTest, KeepRule) {
    writeFile(inTarget("app/data/orders.db"), "user");
    writeFile(inTarget("App/Data/Mixed.db"), "user");
    writeFile(inTarget("app/data/.htaccess"), "user");
    writeFile(inTarget("app/data/uploads/.GITKEEP"), "");
    writeFile(inTarget("runtime/php.exe"), "user");
    writeFile(inTarget("app/database.db"), "user");
    struct Case {
        const char* name;
        bool keep;
    };
    const Case cases[] = {
        {"app/data/orders.db", true},
        {"App/Data/Mixed.db", true},  // exact comparison would overwrite it
        {"app/data/uploads", true},   // a folder counts as an item
        {"app/data/", true},
        {"app/data/.htaccess", false},
        {"app/data/uploads/.GITKEEP", false},
        {"app/data/missing.db", false},
        {"runtime/php.exe", true},
        {"RUNTIME/php.exe", fs::exists(inTarget("RUNTIME/php.exe"))},  // case-blind file systems only
        {"runtime/none", false},
        {"app/database.db", false},
        {"xruntime/php.exe", false},
        {"TirvalenLab.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shouldKeep(installed(), c.name), c.keep);
    }
}

// What lands in or on runtime or app\data is protected when some NTFS volume
// may take its folders for those (case, and what the coarse key joins
// beyond: the dotless i). Only app\data has placeholders, and a name is one
// only when every volume takes it for one: "notes.htacceſſ", "notes.gıtignore"
// and "notes.gitKeep" with the Kelvin sign are the shop's own files on every
// volume. A file system that folds names is needed to show it on disk; the
// decision on the name shows it anywhere.
TEST(KeepRuleNames, ProtectedAsNtfsComparesNames) {
    struct Case {
        std::vector<std::string> landed;
        bool isProtected;
    };
    const Case cases[] = {
        {{"runtime", "php.exe"}, true},
        {{"RUNTIME"}, true},
        {{"runtıme", "php.exe"}, true},   // dotless i: upper case I
        {{"app", "DATA", "x.db"}, true},
        {{"app", "data", "notes.htacceſſ"}, true},     // long s: no table makes it S
        {{"app", "data", "notes.gıtignore"}, true},    // dotless i: no table makes it I
        {{"app", "data", "notes.git\u212Aeep"}, true},  // the Kelvin sign: no table makes it K
        {{"runtime", ".gitkeep"}, true},               // runtime has no placeholders
        {{"runtime", "php", ".htaccess"}, true},
        {{"App", "ᴅata", "x.db"}, false},  // small capital D is no case of d
        {{"app", "data", "uploads", ".GITKEEP"}, false},
        {{"app", "data", ".htaccess"}, false},
        {{"app", "database.db"}, false},
        {{"app"}, false},
        {{"xruntime", "php.exe"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.landed));
        EXPECT_EQ(isProtectedName(c.landed), c.isProtected);
    }
}

// The keep rule decides on the name as it lands on disk: every spelling that
// the join's cleaning (and on Windows the system's own trimming of trailing
// dots and blanks) turns into app\data\x.db keeps the user's file, and so do
// other letter cases where the file system ignores case. Each name is also
// extracted: the user's file keeps its bytes whatever the spelling.
TEST_F(ExtractTest, KeepRuleDecidesOnTheLandedName) {
    writeFile(inTarget("app/data/x.db"), "user");
    writeFile(inTarget("runtime/php/php.exe"), "user");
    const bool trimsDotsAndBlanks = os::diskElement("x. ") == "x";
    const bool caseBlind = fs::exists(inTarget("APP/Data/X.DB"));
    struct Case {
        const char* name;
        bool keep;
    };
    const Case cases[] = {
        {"app/data/x.db", true},
        {"app/./data/x.db", true},
        {"app//data/x.db", true},
        {"x/../app/data/x.db", true},
        {"/app/data/x.db", true},
        {"./app/data/./x.db", true},
        {"app\\data\\x.db", true},
        {"runtime//php/./php.exe", true},
        {"APP/Data/X.DB", caseBlind},
        {"app/data./x.db", trimsDotsAndBlanks},
        {"app/data /x.db", trimsDotsAndBlanks},
        {"app. /data/x.db. .", trimsDotsAndBlanks},
        {"app/data/missing.db", false},
        {"app/./data/.htaccess", false},
        {"app/database/x.db", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shouldKeep(installed(), c.name), c.keep);
        statuses_.clear();
        EXPECT_TRUE(extract({{.name = c.name, .data = "from the archive"}}));
        EXPECT_EQ(readFile(inTarget("app/data/x.db")), "user");
        EXPECT_EQ(readFile(inTarget("runtime/php/php.exe")), "user");
        // A kept entry counts as copied at once, a written one as it goes;
        // either way the status names it with forward slashes.
        std::string shown = c.name;
        std::replace(shown.begin(), shown.end(), '\\', '/');
        EXPECT_EQ(statuses_, (std::vector<Published>{progressStatus(93, shown)}));
    }
}

// A name holding a NUL byte, another control character or a colon names no
// Windows file (a NUL would cut it short, onto app\data\x.db here; on NTFS
// "x.db::$DATA" is x.db's own data and "data::$INDEX_ALLOCATION" the folder
// data itself): the entry is refused with the archive failure text, and
// nothing of it is written.
TEST_F(ExtractTest, NamesNoWindowsFileCanHaveAreRefused) {
    writeFile(inTarget("app/data/x.db"), "user");
    const std::string names[] = {std::string("app/data/x.db\0.txt", 18),
                                 "app/data/x\x01.db",
                                 "app/\tdata/x.db",
                                 std::string("\0app/data/x.db", 14),
                                 "x\x1f.txt",
                                 "app/data/x.db::$DATA",
                                 "app/data::$INDEX_ALLOCATION/x.db",
                                 "app/data/x.db:notes",
                                 "C:/x.txt"};
    for (const std::string& name : names) {
        SCOPED_TRACE(::testing::PrintToString(name));
        statuses_.clear();
        EXPECT_FALSE(extract({{.name = "first.txt", .data = "1"}, {.name = name, .data = "from the archive"}}));
        EXPECT_EQ(statuses_, (std::vector<Published>{progressStatus(8, "first.txt"),
                                                     failureStatus("Αποτυχία αντιγραφής: " + name +
                                                                   "\nzip: not a valid zip file")}));
        EXPECT_EQ(readFile(inTarget("app/data/x.db")), "user");
        EXPECT_EQ(scratchTree(), (std::vector<std::string>{"target", "target/app", "target/app/data",
                                                           "target/app/data/x.db", "target/first.txt"}));
    }
}

// Kept files are not written, yet their size counts at once; placeholders are
// overwritten; a differently cased entry never overwrites the user's file.
TEST_F(ExtractTest, KeepsUserDataAndCountsIt) {
    writeFile(inTarget("app/data/orders.db"), "user orders");
    writeFile(inTarget("app/data/.htaccess"), "old");
    writeFile(inTarget("app/data/photos/keep.jpg"), "photo");
    ASSERT_TRUE(extract({
        {.name = "app/data/orders.db", .data = filler(500)},
        {.name = "app\\data\\.htaccess", .data = "Deny from all"},
        {.name = "App/Data/orders.db", .data = filler(400)},
        {.name = "app/data/photos/", .data = ""},
        {.name = "runtime/php.exe", .data = filler(87)},
    }));
    EXPECT_EQ(readFile(inTarget("app/data/orders.db")), "user orders");
    EXPECT_EQ(readFile(inTarget("app/data/.htaccess")), "Deny from all");
    EXPECT_EQ(readFile(inTarget("app/data/photos/keep.jpg")), "photo");
    EXPECT_EQ(readFile(inTarget("runtime/php.exe")), filler(87));
    // total 1000: 3 + 500*90/1000 = 48 (kept), 49 after .htaccess, 85 after
    // the mixed-case entry (kept on case-blind systems, written elsewhere), 93.
    EXPECT_EQ(statuses_, (std::vector<Published>{progressStatus(48, "app/data/orders.db"),
                                                 progressStatus(49, "app/data/.htaccess"),
                                                 progressStatus(85, "App/Data/orders.db"),
                                                 progressStatus(93, "runtime/php.exe")}));
}

// In app\\data the shop's item wins whatever its kind: an entry that would
// replace it with the other kind, or go beneath a file of the shop's, is
// passed over with a line in the log, placeholders included, and the stage
// goes on. The same names without the shop's items are written.
TEST_F(ExtractTest, TheShopsItemOfTheOtherKindWins) {
    struct Lines final : common::LogSink {
        void write(std::string_view line) noexcept override {
            std::lock_guard lock(mutex);
            text += line;
        }
        std::mutex mutex;
        std::string text;
    };
    const std::vector<TestEntry> payload = {
        {.name = "app/data/.htaccess", .data = "Deny from all"},
        {.name = "app/data/uploads/.gitkeep", .data = ""},
        {.name = "app/data/orders/2026/.gitkeep", .data = ""},
        {.name = "app/data/settings.ini", .data = "defaults"},
        {.name = "app/data/photos/", .data = ""},
        {.name = "app/index.php", .data = filler(100)},
    };
    struct Case {
        const char* label;
        std::vector<std::string> shopFolders, shopFiles;  // made before, and unchanged after
        std::vector<std::string> passedOver;              // archive names the log names
        std::vector<std::string> written;                 // files the stage makes
    };
    const Case cases[] = {
        {"nothing in the way", {}, {}, {}, {"app/data/.htaccess", "app/data/uploads/.gitkeep", "app/index.php"}},
        {"a folder where a placeholder file goes, a file where a folder goes",
         {"app/data/.htaccess"},
         {"app/data/uploads", "app/data/orders", "app/data/photos"},
         {"app/data/.htaccess", "app/data/uploads/.gitkeep", "app/data/orders/2026/.gitkeep", "app/data/photos/"},
         {"app/index.php"}},
        {"a folder where a file goes, deeper down a file where a folder goes",
         {"app/data/settings.ini", "app/data/orders"},
         {"app/data/orders/2026"},
         {"app/data/settings.ini", "app/data/orders/2026/.gitkeep"},
         {"app/data/.htaccess", "app/data/uploads/.gitkeep"}},
        {"the data folder itself a file", {}, {"app/data"},
         {"app/data/.htaccess", "app/data/uploads/.gitkeep", "app/data/settings.ini"}, {"app/index.php"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(scratch_ / "target");
        fs::create_directories(scratch_ / "target");
        statuses_.clear();
        for (const std::string& folder : c.shopFolders) writeFile(inTarget(folder + "/shop.txt"), "the shop's");
        for (const std::string& file : c.shopFiles) writeFile(inTarget(file), "the shop's " + file);
        auto lines = std::make_shared<Lines>();
        common::setRunLog(lines);
        const bool extracted = extract(payload);
        common::setRunLog(nullptr);
        EXPECT_TRUE(extracted) << (statuses_.empty() ? "" : statuses_.back().error);
        for (const std::string& folder : c.shopFolders) {
            EXPECT_EQ(readFile(inTarget(folder + "/shop.txt")), "the shop's") << folder;
        }
        for (const std::string& file : c.shopFiles) EXPECT_EQ(readFile(inTarget(file)), "the shop's " + file);
        for (const std::string& name : c.passedOver) {
            EXPECT_NE(lines->text.find("passed over " + name + ": the shop's "), std::string::npos)
                << name << "\n" << lines->text;
        }
        for (const std::string& name : c.written) EXPECT_TRUE(fs::is_regular_file(inTarget(name))) << name;
        if (c.passedOver.empty()) {
            EXPECT_EQ(lines->text.find("passed over"), std::string::npos) << lines->text;
        }
        ASSERT_FALSE(statuses_.empty());
        EXPECT_EQ(statuses_.back().percent, 93);
    }
}

// Percents are published only when the whole number changes, after each
// 262,144-byte chunk, under the name of the entry being written.
TEST_F(ExtractTest, ProgressSequence) {
    struct Case {
        const char* label;
        std::vector<TestEntry> entries;
        std::vector<Published> expected;
    };
    const Case cases[] = {
        {"one large file in three chunks",  // 600,000 = 262,144 + 262,144 + 75,712
         {{.name = "php/php8.dll", .data = filler(600000)}},
         {progressStatus(42, "php/php8.dll"), progressStatus(81, "php/php8.dll"), progressStatus(93, "php/php8.dll")}},
        {"small files share a percent",  // total 1000
         {{.name = "a", .data = filler(20)},
          {.name = "empty", .data = ""},
          {.name = "b", .data = filler(3)},
          {.name = "c", .data = filler(1)},
          {.name = "d", .data = filler(976)}},
         {progressStatus(4, "a"), progressStatus(5, "b"), progressStatus(93, "d")}},
        {"first report is always published", {{.name = "x", .data = "1"}, {.name = "y", .data = filler(999)}},
         {progressStatus(3, "x"), progressStatus(93, "y")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        statuses_.clear();
        ASSERT_TRUE(extract(c.entries));
        EXPECT_EQ(statuses_, c.expected);
    }
}

// However many workers write the entries, and however fast each, the stage
// leaves the same files and ends as the one-at-a-time writer does, at the
// same last percent; its progress follows the bytes all workers write, so
// the percents only rise, from 3 to 93, each naming an entry of the archive.
// Entries that meet on disk run in archive order: of two entries with one
// name the later one's bytes are the file's, even when the earlier one is far
// larger and still being written when the later one could start; a file and
// a folder of the same name fail the later entry, as they would one after
// the other.
TEST_F(ExtractTest, AnyNumberOfWorkersEndsAsOneDoes) {
    std::vector<TestEntry> payload;
    for (int i = 0; i < 12; ++i) {
        payload.push_back({.name = "app/f" + std::to_string(i) + ".php", .data = filler(i % 3 == 0 ? 700000 : 900, i)});
    }
    payload.push_back({.name = "php/php8.dll", .data = filler(3000000, 20)});
    payload.push_back({.name = "php/php8.dll", .data = filler(1000, 21)});
    payload.push_back({.name = "php/ext/", .data = ""});
    payload.push_back({.name = "php/ext/a.dll", .data = filler(300000, 22), .method = 0});
    const auto run = [&](const std::vector<TestEntry>& entries, std::size_t workers) {
        statuses_.clear();
        const bool extracted = extractPayload(installed(), buildZip(entries).span(), workers);
        std::vector<std::string> files;
        for (const auto& item : fs::recursive_directory_iterator(scratch_ / "target")) {
            if (!item.is_regular_file()) continue;
            const std::string content = readFile(item.path()).value_or("");
            files.push_back(item.path().lexically_relative(scratch_).generic_string() + "=" +
                            std::to_string(content.size()) + " bytes, hash " +
                            std::to_string(std::hash<std::string>{}(content)));
        }
        std::sort(files.begin(), files.end());
        fs::remove_all(scratch_ / "target");
        fs::create_directories(scratch_ / "target");
        return std::make_tuple(extracted, statuses_, files);
    };
    const auto sameEnd = [&](const auto& threaded, const auto& plain, const std::vector<TestEntry>& entries) {
        EXPECT_EQ(std::get<0>(threaded), std::get<0>(plain));
        EXPECT_EQ(std::get<2>(threaded), std::get<2>(plain));
        const std::vector<Published>& statuses = std::get<1>(threaded);
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back().percent, std::get<1>(plain).back().percent);
        EXPECT_EQ(statuses.back().error, std::get<1>(plain).back().error);
        std::int64_t last = 2;
        for (std::size_t i = 0; i + 1 < statuses.size(); ++i) {
            EXPECT_GT(statuses[i].percent, last);
            EXPECT_LE(statuses[i].percent, 93);
            last = statuses[i].percent;
            EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const TestEntry& entry) {
                return statuses[i].message == "Αντιγραφή " + entry.name;
            })) << statuses[i].message;
        }
    };
    const auto one = run(payload, 0);
    ASSERT_TRUE(std::get<0>(one));
    EXPECT_EQ(readFileFrom(std::get<2>(one), "php/php8.dll"),
              "1000 bytes, hash " + std::to_string(std::hash<std::string>{}(filler(1000, 21))));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        sameEnd(run(payload, 4), one, payload);
    }

    std::vector<TestEntry> clash = payload;
    clash.push_back({.name = "app/f1.php/inner.txt", .data = "x"});
    clash.push_back({.name = "app/late.txt", .data = "y"});
    const auto clashOne = run(clash, 0);
    ASSERT_FALSE(std::get<0>(clashOne));
    EXPECT_EQ(std::get<1>(clashOne).back().error.rfind("Αποτυχία αντιγραφής: app/f1.php/inner.txt\n", 0), 0u);
    for (int round = 0; round < 5; ++round) {
        const auto threaded = run(clash, 4);
        EXPECT_FALSE(std::get<0>(threaded));
        EXPECT_EQ(std::get<1>(threaded).back(), std::get<1>(clashOne).back()) << "round " << round;
    }
}

// 64-bit sizes: percents stay right where done * 90 would overflow 64 bits.
TEST(CopyProgress, PercentOfLargeSizes) {
    struct Case {
        std::uint64_t done, total;
        std::int64_t percent;
    };
    const Case cases[] = {
        {0, 1000, 3},
        {999, 1000, 92},
        {1000, 1000, 93},
        {5000, 1000, 93},
        {UINT64_MAX / 2, UINT64_MAX, 47},
        {UINT64_MAX - 1, UINT64_MAX, 92},
        {1ull << 62, 1ull << 63, 48},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CopyProgress::percentOf(c.done, c.total), c.percent) << c.done << " of " << c.total;
    }
}

// Archives that cannot be opened or hold no file bytes: one final status,
// nothing written.
TEST_F(ExtractTest, DamagedAndEmptyPayloads) {
    struct Case {
        const char* label;
        std::vector<std::byte> bytes;
        std::string error;
    };
    const Case cases[] = {
        {"not a zip", testing::bytesOf(filler(2000)), "Κατεστραμμένο πακέτο εγκατάστασης."},
        {"no entries", buildZip({}).bytes, "Άδειο πακέτο εγκατάστασης."},
        {"folders and empty files",
         buildZip({{.name = "dir/", .data = ""}, {.name = "empty.txt", .data = ""}}).bytes,
         "Άδειο πακέτο εγκατάστασης."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        statuses_.clear();
        EXPECT_FALSE(extractPayload(installed(), c.bytes));
        EXPECT_EQ(statuses_, (std::vector<Published>{failureStatus(c.error)}));
        EXPECT_EQ(scratchTree(), (std::vector<std::string>{"target"}));
    }
}

// Damaged entry data, small (read and written in turn) and large (decoded
// ahead of the writing): the bytes before the failure are on disk, the
// failure names the entry and the reader's error, later entries are untouched.
TEST_F(ExtractTest, DamagedEntryData) {
    struct Case {
        const char* label;
        std::size_t size;
        void (*damage)(TestEntry&);
        std::string error;
        bool allBytesWritten;
    };
    const Case cases[] = {
        {"checksum", 1000, [](TestEntry& e) { e.crc = 1; }, "zip: checksum error", true},
        {"checksum, large", 600000, [](TestEntry& e) { e.crc = 1; }, "zip: checksum error", true},
        {"short data", 1000, [](TestEntry& e) { e.declaredSize = e.data.size() + 5; }, "unexpected EOF", true},
        {"short data, large", 600000, [](TestEntry& e) { e.declaredSize = e.data.size() + 5; }, "unexpected EOF", true},
        {"long data, large", 600000, [](TestEntry& e) { e.declaredSize = 300000; }, "zip: not a valid zip file", false},
        {"unsupported method", 1000, [](TestEntry& e) { e.method = 14; e.storedData = e.data; },
         "zip: unsupported compression algorithm", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        statuses_.clear();
        TestEntry entry{.name = "php/ext/damaged.dll", .data = filler(c.size, 9)};
        c.damage(entry);
        EXPECT_FALSE(extract({entry, {.name = "after.txt", .data = "later"}}));
        ASSERT_FALSE(statuses_.empty());
        EXPECT_EQ(statuses_.back(), failureStatus("Αποτυχία αντιγραφής: php/ext/damaged.dll\n" + c.error));
        const auto written = readFile(inTarget("php/ext/damaged.dll"));
        if (c.allBytesWritten) {
            EXPECT_EQ(written, entry.data);
        }
        // A later entry may have been written meanwhile on another worker,
        // but nothing after the failure is published.
        for (const Published& status : statuses_) EXPECT_NE(status.message, "Αντιγραφή after.txt");
        fs::remove_all(scratch_ / "target");
        fs::create_directories(scratch_ / "target");
    }
}

// A deflate stream damaged after many chunks of a large entry: every byte
// decoded before the damage is written, and the error gives the offset in the
// stored data where the damaged block begins.
TEST_F(ExtractTest, CorruptDeflateInLargeEntry) {
    const std::string good = filler(1000000, 4);
    const std::string head = testing::deflateRaw(good, Z_SYNC_FLUSH);
    const std::string stored = head + "\xFF";  // final block of the reserved type 3
    EXPECT_FALSE(extract({{.name = "big.dll", .data = good + filler(1000, 5), .storedData = stored}}));
    ASSERT_FALSE(statuses_.empty());
    EXPECT_EQ(statuses_.back(), failureStatus("Αποτυχία αντιγραφής: big.dll\nflate: corrupt input before offset " +
                                              std::to_string(head.size() + 1)));
    EXPECT_EQ(readFile(inTarget("big.dll")), good);
}

// Files are closed off the writing thread. A close that fails is the copy
// failure of its entry, with the close's own error: the stage publishes it as
// its last status (nothing after it, nothing claiming success) and returns
// false, only after every close has ended. A close held until the stage
// waits for the pending ones shows that it does wait: the last entry's, and
// an earlier entry's that must win over a later close or write failure.
TEST_F(ExtractTest, FailedCloseIsACopyFailureOfItsEntry) {
    const std::vector<TestEntry> entries = {
        {.name = "TirvalenLab.exe", .data = filler(300000, 1)},
        {.name = "php/php8.dll", .data = filler(400000, 2)},
        {.name = "php/ext/php_gd.dll", .data = filler(200000, 3)},
        {.name = "app/index.php", .data = filler(1000, 4)},
    };
    struct Case {
        const char* label;
        std::vector<std::size_t> failing;  // entries whose close fails
        std::optional<std::size_t> held;   // entry whose close waits for the stage to wait
        std::optional<std::size_t> badCrc;  // entry whose data fails its check
        std::size_t reported;
    };
    const Case cases[] = {
        {"a middle entry", {1}, std::nullopt, std::nullopt, 1},
        {"the last entry, closed late", {3}, 3, std::nullopt, 3},
        {"an earlier close ends after a later one", {1, 2}, 1, std::nullopt, 1},
        {"an earlier close ends after a later write failure", {0}, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        statuses_.clear();
        std::vector<TestEntry> payload = entries;
        if (c.badCrc) payload[*c.badCrc].crc = 1;
        testing::Gate gate;
        std::mutex closedMutex;
        std::set<std::size_t> closed;
        setCloseFileForTesting([&](os::OutputFile& file, std::size_t entry) -> common::Status {
            if (c.held == entry) gate.pass();
            common::Status result = file.close();
            {
                std::lock_guard lock(closedMutex);
                closed.insert(entry);
            }
            if (std::find(c.failing.begin(), c.failing.end(), entry) == c.failing.end()) return result;
            return common::Error{"close " + common::joinPath({target_, payload[entry].name}) + ": Input/output error", 5};
        });
        setCloseWaitObserverForTesting([&](CloseWait wait) {
            if (wait == CloseWait::pendingCloses) gate.open();
        });
        const bool extracted = extract(payload);

        EXPECT_FALSE(extracted);
        ASSERT_FALSE(statuses_.empty());
        const std::string& name = payload[c.reported].name;
        EXPECT_EQ(statuses_.back(), failureStatus("Αποτυχία αντιγραφής: " + name + "\nclose " +
                                                  common::joinPath({target_, name}) + ": Input/output error"));
        for (std::size_t i = 0; i + 1 < statuses_.size(); ++i) EXPECT_FALSE(statuses_[i].done) << statuses_[i];
        // Every file of an entry up to the reported one was handed over and
        // closed before the stage returned (a file whose data failed is
        // closed where it failed, and so is a later entry's that was stopped
        // in hand).
        std::lock_guard lock(closedMutex);
        for (std::size_t i = 0; i <= c.reported; ++i) {
            if (c.badCrc == i) continue;
            EXPECT_TRUE(fs::exists(inTarget(payload[i].name))) << i;
            EXPECT_EQ(closed.count(i), 1u) << i;
        }
        gate.open();
        fs::remove_all(scratch_ / "target");
        fs::create_directories(scratch_ / "target");
    }
}

// A later entry's close may fail while an earlier, larger entry is still
// being written on another worker: the failure is published once the
// earlier entry has ended, after the progress of every byte written.
TEST_F(ExtractTest, ACloseFailureWaitsForItsEntrysTurn) {
    const std::vector<TestEntry> payload = {{.name = "php/php8.dll", .data = filler(3000000, 1)},
                                            {.name = "app/index.php", .data = filler(1000, 2)}};
    setCloseFileForTesting([&](os::OutputFile& file, std::size_t entry) -> common::Status {
        common::Status closed = file.close();
        if (entry != 1) return closed;
        return common::Error{"close index.php: Input/output error", 5};
    });
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        statuses_.clear();
        EXPECT_FALSE(extractPayload(installed(), buildZip(payload).span(), 2));
        ASSERT_GE(statuses_.size(), 2u);
        // Every byte is written before the failure is published.
        EXPECT_EQ(statuses_[statuses_.size() - 2].percent, 93);
        EXPECT_EQ(statuses_.back(),
                  failureStatus("Αποτυχία αντιγραφής: app/index.php\nclose index.php: Input/output error"));
        fs::remove_all(scratch_ / "target");
        fs::create_directories(scratch_ / "target");
    }
}

// An entry of `mebibytes` MiB of 'x' whose stored data is small: one
// deflate block of a MiB, flushed whole and repeated, then an empty last one.
TestEntry largeEntry(std::string name, std::size_t mebibytes, bool checksumFails) {
    const std::string mebibyte(std::size_t{1} << 20, 'x');
    const std::string block = testing::deflateRaw(mebibyte, Z_FULL_FLUSH);
    const uLong blockCrc = crc32_z(0, reinterpret_cast<const Bytef*>(mebibyte.data()), mebibyte.size());
    std::string stored;
    uLong crc = 0;
    for (std::size_t i = 0; i < mebibytes; ++i) {
        stored += block;
        crc = crc32_combine(crc, blockCrc, static_cast<z_off_t>(mebibyte.size()));
    }
    stored += std::string("\x03\x00", 2);
    return {.name = std::move(name),
            .data = "",
            .crc = static_cast<std::uint32_t>(checksumFails ? crc + 1 : crc),
            .declaredSize = std::uint64_t{mebibytes} << 20,
            .storedData = std::move(stored)};
}

// A failure stops the work that ran ahead of it, and is published once the
// entries before it have ended, not after those behind it: a failing entry
// first and a large later one (cut short when the failure appears); a large
// failing entry and many small ones behind it (no more of them on disk than
// the run-ahead allows, where all would be without a bound).
TEST_F(ExtractTest, AFailureStopsTheWorkAheadOfIt) {
    struct Case {
        const char* label;
        std::vector<TestEntry> entries;  // the first one fails
        std::size_t mostFilesAhead;      // of the later entries, on disk when the failure appears
        std::uint64_t mostBytesAhead;
    };
    std::vector<TestEntry> manySmall = {largeEntry("php/icudt72.dll", 64, true)};
    for (int i = 0; i < 300; ++i) manySmall.push_back({.name = "app/f" + std::to_string(i) + ".php", .data = "<?php"});
    const Case cases[] = {
        {"failure first, then a large entry",
         {{.name = "app/a.php", .data = "abc", .crc = 1}, largeEntry("php/php8ts.dll", 256, false)},
         1,
         (std::uint64_t{256} << 20) - 1},
        {"a large failing entry, then many small ones", manySmall, kRunAheadEntries, UINT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::size_t filesAhead = 0;
        std::uint64_t bytesAhead = 0;
        std::optional<Published> failure;
        wizard::setStatusObserverForTesting([&](const wizard::installStatus& status) {
            if (!status.Done) return;
            failure = Published{status.Percent, status.Message, status.Error, status.Done};
            for (std::size_t i = 1; i < c.entries.size(); ++i) {
                std::error_code absent;
                const std::uintmax_t size = fs::file_size(inTarget(c.entries[i].name), absent);
                if (absent) continue;
                ++filesAhead;
                bytesAhead += size;
            }
        });
        EXPECT_FALSE(extractPayload(installed(), buildZip(c.entries).span(), 2));
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, failureStatus("Αποτυχία αντιγραφής: " + c.entries[0].name + "\nzip: checksum error"));
        EXPECT_LE(filesAhead, c.mostFilesAhead);
        EXPECT_LE(bytesAhead, c.mostBytesAhead);
        fs::remove_all(scratch_ / "target");
        fs::create_directories(scratch_ / "target");
    }
}

// A worker or closer thread that cannot be started, for want of memory or
// because the system refuses it, even after others have started, fails the
// stage with a status naming the entry it would have served; the process
// goes on and nothing is left running.
TEST_F(ExtractTest, AThreadThatCannotStartFailsTheStage) {
    struct Case {
        const char* label;
        int failingStart;  // counted over the run: 2 workers first, then the closers
        bool outOfMemory;
    };
    const Case cases[] = {
        {"the first worker, refused", 0, false},
        {"the second worker, out of memory", 1, true},
        {"a closer after one started, out of memory", 3, true},
        {"a closer after one started, refused", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        statuses_.clear();
        int starts = 0;
        std::string reason;
        setThreadStartForTesting([&](std::size_t) {
            if (starts++ != c.failingStart) return;
            if (c.outOfMemory) {
                reason = std::bad_alloc().what();
                throw std::bad_alloc();
            }
            const std::system_error refused(std::make_error_code(std::errc::resource_unavailable_try_again));
            reason = refused.what();
            throw refused;
        });
        const bool extracted = extractPayload(installed(), buildZip({{.name = "app/index.php", .data = "<?php"}}).span(), 2);
        setThreadStartForTesting(nullptr);
        EXPECT_FALSE(extracted);
        ASSERT_FALSE(statuses_.empty());
        EXPECT_EQ(statuses_.back(), failureStatus("Αποτυχία αντιγραφής: app/index.php\nstart thread: " + reason));
        fs::remove_all(scratch_ / "target");
        fs::create_directories(scratch_ / "target");
    }
}

// File-system failures are copy failures with the operation and the path.
TEST_F(ExtractTest, FolderCreationFailure) {
    EXPECT_FALSE(extract({{.name = "a", .data = "file"}, {.name = "a/b.txt", .data = "x"}}));
    ASSERT_FALSE(statuses_.empty());
    const std::string prefix = "Αποτυχία αντιγραφής: a/b.txt\nmkdir ";
    EXPECT_EQ(statuses_.back().error.substr(0, prefix.size()), prefix);
}

// A link inside app\data (photos moved to another drive, or one a kiosk
// user planted) is never written through: an entry whose way crosses it, or
// that is one, is kept as existing data is and counted, and the stage goes
// on. A link anywhere else in the target (only a race with the wipe puts one
// there) fails the entry with the system's text; nothing lands at any link's
// target.
TEST_F(ExtractTest, LinksInTheDataFolderAreKept) {
    fs::create_directories(scratch_ / "elsewhere");
    writeFile(scratch_ / "victim.txt", "system file");
    fs::create_directories(inTarget("app/data"));
    std::error_code failed;
    fs::create_directory_symlink(scratch_ / "elsewhere", inTarget("app/data/uploads"), failed);
    if (failed) GTEST_SKIP() << "this system makes no folder links: " << failed.message();
    fs::create_symlink(scratch_ / "victim.txt", inTarget("app/data/.htaccess"), failed);
    if (failed) GTEST_SKIP() << "this system makes no file links: " << failed.message();

    EXPECT_TRUE(extract({{.name = "app/data/uploads/sub/", .data = ""},
                         {.name = "app/data/uploads/.gitkeep", .data = "x"},
                         {.name = "app/data/uploads/new/x.jpg", .data = "y"},
                         {.name = "app/data/.htaccess", .data = "Deny from all"},
                         {.name = "app/index.php", .data = "php"}}));
    ASSERT_FALSE(statuses_.empty());
    EXPECT_EQ(statuses_.back(), progressStatus(93, "app/index.php"));
    EXPECT_TRUE(fs::is_empty(scratch_ / "elsewhere"));
    EXPECT_EQ(readFile(scratch_ / "victim.txt"), "system file");
    EXPECT_EQ(readFile(inTarget("app/index.php")), "php");

    fs::create_directory_symlink(scratch_ / "elsewhere", inTarget("php"), failed);
    ASSERT_FALSE(failed) << failed.message();
    statuses_.clear();
    EXPECT_FALSE(extract({{.name = "php/php.exe", .data = "x"}}));
    ASSERT_FALSE(statuses_.empty());
    const std::string prefix = "Αποτυχία αντιγραφής: php/php.exe\nmkdir " + common::joinPath({target_, "php"}) + ": ";
    EXPECT_EQ(statuses_.back().error.substr(0, prefix.size()), prefix);
    // The system's own text follows, not one of ours.
    EXPECT_GT(statuses_.back().error.size(), prefix.size());
    EXPECT_EQ(statuses_.back().error.find("is a link"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(scratch_ / "elsewhere"));
}

// Randomly damaged payloads: the stage ends, either succeeding or with one of
// its three failure statuses, and writes nothing outside the target folder.
TEST_F(ExtractTest, CorruptionLoop) {
    const std::vector<std::byte> clean = buildZip({{.name = "a/b.txt", .data = filler(3000)},
                                                   {.name = "dir/", .data = ""},
                                                   {.name = "../up.txt", .data = "up"},
                                                   {.name = "s.bin", .data = filler(400), .method = 0},
                                                   {.name = "d.bin", .data = filler(280000), .dataDescriptor = true}})
                                             .bytes;
    std::mt19937 random(99);
    for (int round = 0; round < 100; ++round) {
        std::vector<std::byte> bytes = clean;
        for (int i = 0; i < 8; ++i) bytes[random() % bytes.size()] = static_cast<std::byte>(random());
        bytes[bytes.size() - 1 - random() % 300] = static_cast<std::byte>(random());
        statuses_.clear();
        if (!extractPayload(installed(), bytes)) {
            ASSERT_FALSE(statuses_.empty());
            const Published& last = statuses_.back();
            EXPECT_TRUE(last.done);
            const bool known = last.error == kDamagedPayload || last.error == kEmptyPayload ||
                               last.error.rfind(kCopyFailedPrefix, 0) == 0;
            EXPECT_TRUE(known) << last.error;
        }
        for (const auto& item : fs::directory_iterator(scratch_)) {
            EXPECT_EQ(item.path().filename(), "target") << "round " << round;
        }
        fs::remove_all(scratch_ / "target");
        fs::create_directories(scratch_ / "target");
    }
}

}  // namespace
}  // namespace install
