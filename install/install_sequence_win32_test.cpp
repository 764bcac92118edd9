// Whole installation runs under Wine: real folders on the C: drive, the real
// registry of the test's Wine prefix, and recording stand-ins for taskkill
// and powershell in a scratch system folder.
#include "install/install_sequence.h"

#include "build_config.h"
#include "common/path.h"
#include "common/run_log.h"
#include "install/extraction/file_closer.h"
#include "install/zip/zip_test_builder.h"
#include "common/text.h"
#include "webview/browser_token_win32.h"
#include "os/files/file_security_seam.h"
#include "os/files/files.h"
#include "os/files/folder_rights.h"
#include "os/registry/registry.h"
#include "system/product.h"
#include "system/shortcuts.h"
#include "system/stand_ins/test_support.h"
#include "wizard/install_status.h"
#include "wizard/published_status_for_testing.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace install {
namespace {

using install::testing::buildZip;
using install::testing::bytesOf;
using install::testing::TestEntry;
using test_support::exists;
using test_support::readFile;
using test_support::Recording;
using test_support::writeFile;

constexpr const char* testRoot = "C:\\tirvalen-sequence-tests";

using wizard::status_test::Published;

Published progress(std::int64_t percent, std::string message) { return {percent, std::move(message), "", false}; }
Published failure(std::string error) { return {0, "", std::move(error), true}; }

const Published preparing = progress(1, "Προετοιμασία…");
const Published removing = progress(2, "Αφαίρεση παλιάς έκδοσης…");
const Published shortcuts = progress(94, "Συντομεύσεις…");
const Published registering = progress(97, "Καταχώριση στα Windows…");
const Published completed = {100, "Ολοκληρώθηκε.", "", true};
const std::string invalidFolder = "Διάλεξε έγκυρο φάκελο.";
const std::string foreignFiles =
    "Ο φάκελος έχει ήδη άλλα αρχεία. Διάλεξε άδειο φάκελο ή τον φάκελο της παλιάς εγκατάστασης.";

// The application as the tests install it: 9000 bytes of file data, so the
// installed size is 8 KiB. The empty .gitkeep reports no progress of its own.
std::vector<std::byte> applicationPayload() {
    return buildZip({
                        {"TirvalenLab.exe", std::string(3000, 'M')},
                        {"Uninstall.exe", std::string(1500, 'U')},
                        {"app/index.php", std::string(1500, 'P')},
                        {"app/data/.gitkeep", ""},
                        {"php/php.exe", std::string(3000, 'R')},
                    })
        .bytes;
}

// The copy statuses of a run, folded into one: the workers write the
// entries side by side, so which entry each percent names depends on their
// pace. The observer checks that the percents rise within 3 to 93 and that
// each names an entry of the payload (copyEntries).
const Published copying = progress(-1, "Αντιγραφή (the entries, the percents rising from 3 to 93)");
const std::vector<std::string> copyEntries = {"TirvalenLab.exe", "Uninstall.exe", "app/index.php", "php/php.exe"};

std::vector<Published> successfulRun() { return {preparing, removing, copying, shortcuts, registering, completed}; }

// The statuses of a successful run up to `last`, the copy included.
std::vector<Published> upTo(const Published& last) {
    std::vector<Published> all = successfulRun();
    std::erase_if(all, [&last](const Published& s) { return s.percent > last.percent || s.done; });
    return all;
}

// The statuses of a run that fails at `end` after `before`.
std::vector<Published> runEndingIn(std::vector<Published> before, const Published& end) {
    before.push_back(end);
    return before;
}

void removeUninstallKeys() {
    for (auto hive : {os::RegistryHive::localMachine, os::RegistryHive::currentUser}) {
        (void)os::systemRegistry().deleteKey(hive, sys::uninstallKeyPath);
    }
}

bool hasUninstallKey(os::RegistryHive hive) {
    return os::systemRegistry().openKey(hive, sys::uninstallKeyPath, os::KeyAccess::queryValue).ok();
}

// The thirteen values of the uninstall entry under HKEY_LOCAL_MACHINE.
void expectUninstallEntry(const std::string& target, std::uint32_t sizeKiB) {
    auto key = os::systemRegistry().openKey(os::RegistryHive::localMachine, sys::uninstallKeyPath,
                                            os::KeyAccess::queryValue);
    ASSERT_TRUE(key) << key.error().text;
    const std::string link = build_config::helpLink;
    const std::string uninstaller = "\"" + target + "\\Uninstall.exe\"";
    const std::pair<const char*, std::string> texts[] = {
        {"DisplayName", "Tirvalen Lab"},
        {"DisplayVersion", build_config::version},
        {"Publisher", "Tirvalen"},
        {"HelpLink", link},
        {"HelpTelephone", build_config::helpTelephone},
        {"InstallLocation", target},
        {"DisplayIcon", target + "\\TirvalenLab.exe"},
        {"UninstallString", uninstaller},
        {"QuietUninstallString", uninstaller + " /S"},
        {"URLInfoAbout", link + "/lab/"},
    };
    for (const auto& [name, expected] : texts) {
        SCOPED_TRACE(name);
        auto value = key.value()->readValue(name);
        ASSERT_TRUE(value) << value.error().text;
        EXPECT_EQ(value.value().type, os::regSz);
        auto text = key.value()->readString(name);
        ASSERT_TRUE(text);
        EXPECT_EQ(text.value(), expected);
    }
    const std::pair<const char*, std::uint32_t> numbers[] = {{"NoModify", 1}, {"NoRepair", 1}, {"EstimatedSize", sizeKiB}};
    for (const auto& [name, expected] : numbers) {
        SCOPED_TRACE(name);
        auto value = key.value()->readValue(name);
        ASSERT_TRUE(value) << value.error().text;
        EXPECT_EQ(value.value().type, os::regDword);
        const auto& data = value.value().data;
        ASSERT_EQ(data.size(), 4u);
        const std::uint32_t number = std::to_integer<std::uint32_t>(data[0]) | std::to_integer<std::uint32_t>(data[1]) << 8 |
                                     std::to_integer<std::uint32_t>(data[2]) << 16 |
                                     std::to_integer<std::uint32_t>(data[3]) << 24;
        EXPECT_EQ(number, expected);
    }
}

// The installed tree of applicationPayload().
void expectApplicationFiles(const std::string& target) {
    EXPECT_EQ(readFile(target + "\\TirvalenLab.exe"), std::string(3000, 'M'));
    EXPECT_EQ(readFile(target + "\\Uninstall.exe"), std::string(1500, 'U'));
    EXPECT_EQ(readFile(target + "\\app\\index.php"), std::string(1500, 'P'));
    EXPECT_TRUE(exists(target + "\\app\\data\\.gitkeep"));
    EXPECT_EQ(readFile(target + "\\php\\php.exe"), std::string(3000, 'R'));
}

Recording stopCommand() { return {"taskkill.exe", {"/IM", "TirvalenLab.exe", "/T", "/F"}, ""}; }

Recording shortcutScript(const std::string& target) {
    return {"powershell.exe",
            {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
             sys::shortcutScript(target, sys::shortcutDesktopFolder(), sys::startMenuFolder())},
            ""};
}

// The run's log lines while the object lives.
class LogLines {
public:
    LogLines() { common::setRunLog(sink_); }
    ~LogLines() { common::setRunLog(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    bool has(std::string_view part) const {
        return std::any_of(sink_->lines.begin(), sink_->lines.end(),
                           [part](const std::string& line) { return line.find(part) != std::string::npos; });
    }
    std::string all() const {
        std::string text;
        for (const std::string& line : sink_->lines) text += line + "\n";
        return text;
    }

private:
    struct Sink final : common::LogSink {
        std::vector<std::string> lines;
        void write(std::string_view line) noexcept override { lines.emplace_back(line); }
    };
    std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
};

// Program and arguments of each tool run, in order (the folder aside).
std::vector<std::pair<std::string, std::vector<std::string>>> calls(const std::vector<Recording>& runs) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const Recording& run : runs) out.emplace_back(run.program, run.arguments);
    return out;
}

class RunInstall : public ::testing::Test {
protected:
    // Wine keeps no access lists on files, so the descriptors the setup
    // program applies are kept here and read back from here, as a Windows
    // volume keeps them.
    void SetUp() override {
        (void)os::removeTree(testRoot);
        ASSERT_TRUE(os::createFolders(testRoot));
        removeUninstallKeys();
        wizard::resetStatus();
        wizard::setStatusObserverForTesting([this](const wizard::installStatus& s) {
            if (s.Message.rfind("Αντιγραφή ", 0) != 0) {
                if (s.Percent < 3) lastCopyPercent = 2;
                statuses.push_back({s.Percent, s.Message, s.Error, s.Done});
                return;
            }
            EXPECT_GT(s.Percent, lastCopyPercent) << s.Message;
            EXPECT_LE(s.Percent, 93);
            lastCopyPercent = s.Percent;
            const std::string name = s.Message.substr(std::string("Αντιγραφή ").size());
            EXPECT_NE(std::find(copyEntries.begin(), copyEntries.end(), name), copyEntries.end()) << name;
            if (statuses.empty() || !(statuses.back() == copying)) statuses.push_back(copying);
        });
        os::setFileSecuritySeamForTesting(
            {[this](const std::string& path, const std::wstring& sddl) {
                 descriptors[path] = sddl;
                 if (onApplied) onApplied(path, sddl);
             },
             [this](const std::string& path) -> std::optional<std::wstring> {
                 const auto found = descriptors.find(path);
                 if (found == descriptors.end()) return std::nullopt;
                 return found->second;
             },
             [this](const std::string& path, std::uint32_t access) -> std::optional<bool> {
                 if (!decideAccess) return std::nullopt;
                 const auto found = descriptors.find(path);
                 if (found == descriptors.end()) return std::nullopt;
                 return decideAccess(found->second, access);
             }});
    }

    void TearDown() override {
        os::setFileSecuritySeamForTesting({});
        wizard::setStatusObserverForTesting(nullptr);
        os::setRegistryForTesting(nullptr);
        removeUninstallKeys();
        (void)os::removeTree(sys::startMenuFolder());
        (void)os::removeTree(testRoot);
    }

    static std::string folder(std::string_view name) { return common::joinPath({testRoot, name}); }

    // Installs the application into `target` as a finished earlier
    // installation, then forgets the statuses and tool runs of that run.
    void installEarlier(const std::string& target) {
        runInstall(target, applicationPayload());
        ASSERT_EQ(statuses.back(), completed);
        statuses.clear();
        toolRunsBefore = tools.runs().size();
    }

    std::vector<Recording> newToolRuns() const {
        std::vector<Recording> runs = tools.runs();
        runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(toolRunsBefore));
        return runs;
    }

    test_support::StandIns tools;
    std::vector<Published> statuses;
    std::int64_t lastCopyPercent = 2;
    std::size_t toolRunsBefore = 0;
    // The last descriptor applied to each object (its path as the system names it).
    std::map<std::string, std::wstring> descriptors;
    std::function<void(const std::string& path, const std::wstring& sddl)> onApplied;
    // Whether an open for `access` is granted under `sddl`; unset: the system decides.
    std::function<bool(const std::wstring& sddl, std::uint32_t access)> decideAccess;
};

// Blanks, forward slashes and a trailing slash around a folder on C:: the run
// installs into the cleaned folder and every stage reports in order.
TEST_F(RunInstall, InstallsIntoTheCleanedFolder) {
    const std::string target = folder("Apps\\Lab");
    runInstall(" \t C:/tirvalen-sequence-tests/Apps//Lab/ \u00a0", applicationPayload());

    EXPECT_EQ(statuses, successfulRun());
    expectApplicationFiles(target);
    expectUninstallEntry(target, 9000 / 1024);
    EXPECT_FALSE(hasUninstallKey(os::RegistryHive::currentUser));
    EXPECT_EQ(calls(tools.runs()), calls({stopCommand(), shortcutScript(target)}));
    EXPECT_EQ(installedDir(), target);
    EXPECT_TRUE(exists(sys::startMenuFolder()));
}

// Reinstalling into the same folder: what the user keeps in app\data stays,
// everything else of the old version is replaced or gone.
TEST_F(RunInstall, SecondRunIntoTheSameFolderKeepsUserData) {
    const std::string target = folder("Lab");
    installEarlier(target);
    ASSERT_TRUE(os::createFolders(target + "\\app\\data\\orders"));
    ASSERT_TRUE(writeFile(target + "\\app\\data\\orders\\order-17.json", std::string(2048, 'o')));
    ASSERT_TRUE(writeFile(target + "\\app\\old-page.php", "old"));
    ASSERT_TRUE(writeFile(target + "\\old-helper.dll", "old"));

    runInstall(target, applicationPayload());

    EXPECT_EQ(statuses, successfulRun());
    EXPECT_EQ(readFile(target + "\\app\\data\\orders\\order-17.json"), std::string(2048, 'o'));
    EXPECT_FALSE(exists(target + "\\app\\old-page.php"));
    EXPECT_FALSE(exists(target + "\\old-helper.dll"));
    expectApplicationFiles(target);
    expectUninstallEntry(target, (9000 + 2048) / 1024);
    EXPECT_EQ(installedDir(), target);
}

// Installing into another folder removes the first installation but never
// the shop's data: its app\data stays where it was, with the folders holding
// it, and the log says where. The entry and installedDir name the new folder.
TEST_F(RunInstall, RunIntoAnotherFolderKeepsTheFirstInstallationsData) {
    const std::string first = folder("First");
    const std::string second = folder("Second");
    installEarlier(first);
    ASSERT_TRUE(os::createFolders(first + "\\app\\data\\orders"));
    ASSERT_TRUE(writeFile(first + "\\app\\data\\orders.db", "orders"));
    ASSERT_TRUE(writeFile(first + "\\app\\data\\orders\\order-17.json", "{}"));
    LogLines log;

    runInstall(second, applicationPayload());

    EXPECT_EQ(statuses, successfulRun());
    EXPECT_EQ(readFile(first + "\\app\\data\\orders.db"), "orders");
    EXPECT_EQ(readFile(first + "\\app\\data\\orders\\order-17.json"), "{}");
    for (const char* gone : {"TirvalenLab.exe", "Uninstall.exe", "php", "app\\index.php"}) {
        EXPECT_FALSE(exists(first + "\\" + gone)) << gone;
    }
    EXPECT_TRUE(log.has("earlier installation " + first + ": removed but for its user data; its user data stays "
                        "where it was, in " + first + "\\app\\data"));
    expectApplicationFiles(second);
    expectUninstallEntry(second, 9000 / 1024);
    EXPECT_EQ(installedDir(), second);
}

// Folder texts that name no usable folder: the refusal is the only status;
// no tool runs, and the earlier installation, its entry and installedDir
// stay as they were.
TEST_F(RunInstall, InvalidFolderTextChangesNothing) {
    const std::string earlier = folder("Earlier");
    installEarlier(earlier);
    // A relative folder would land in the current folder (System32 for the
    // elevated setup program) and be registered as a relative path.
    ASSERT_TRUE(os::createFolders(folder("current")));
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(folder("current")));
    for (const char* text : {"", "   \t ", ".", "C:", "C:\\", " c:/ ", "C:\\Apps\\..", "\\\\server\\share\\", "abc",
                             "Apps", "Tirvalen Lab", "C:Tirvalen Lab", "\\Tirvalen Lab", "..\\Tirvalen Lab",
                             "\\\\server\\share"}) {
        SCOPED_TRACE(text);
        statuses.clear();
        runInstall(text, applicationPayload());
        EXPECT_EQ(statuses, std::vector<Published>{failure(invalidFolder)});
        EXPECT_TRUE(newToolRuns().empty());
        EXPECT_TRUE(exists(earlier + "\\TirvalenLab.exe"));
        EXPECT_TRUE(hasUninstallKey(os::RegistryHive::localMachine));
        EXPECT_EQ(installedDir(), earlier);
    }
    std::filesystem::current_path(saved);
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(folder("current"))));
}

// A folder that holds someone else's files, or a protected folder, is refused
// before anything is stopped or removed; nothing in it or elsewhere changes.
// An empty folder and one holding only "app" are installed into.
TEST_F(RunInstall, FolderWithOtherFilesIsRefusedUntouched) {
    const std::string earlier = folder("Earlier");
    installEarlier(earlier);
    const std::string profile = folder("Users\\maria");
    test_support::KnownFoldersOverride known{{os::KnownFolder::profile, profile}};
    ASSERT_TRUE(os::createFolders(profile + "\\Documents"));
    ASSERT_TRUE(os::createFolders(folder("Photos\\app")));
    ASSERT_TRUE(writeFile(folder("Photos\\holiday.jpg"), "jpeg"));
    ASSERT_TRUE(writeFile(folder("Photos\\app\\notes.txt"), "notes"));

    for (const std::string& target : {folder("Photos"), profile + "\\Documents", profile}) {
        SCOPED_TRACE(target);
        statuses.clear();
        runInstall(target, applicationPayload());
        EXPECT_EQ(statuses, std::vector<Published>{failure(foreignFiles)});
        EXPECT_TRUE(newToolRuns().empty());
    }
    EXPECT_EQ(readFile(folder("Photos\\holiday.jpg")), "jpeg");
    EXPECT_EQ(readFile(folder("Photos\\app\\notes.txt")), "notes");
    EXPECT_TRUE(exists(profile + "\\Documents"));
    EXPECT_TRUE(exists(earlier + "\\TirvalenLab.exe"));
    EXPECT_TRUE(hasUninstallKey(os::RegistryHive::localMachine));
    EXPECT_EQ(installedDir(), earlier);

    ASSERT_TRUE(os::createFolders(folder("Empty")));
    ASSERT_TRUE(os::createFolders(folder("OnlyApp\\App\\Data")));
    for (const std::string& target : {folder("Empty"), folder("OnlyApp")}) {
        SCOPED_TRACE(target);
        statuses.clear();
        runInstall(target, applicationPayload());
        EXPECT_EQ(statuses, successfulRun());
    }
}

// A folder that cannot be created (a file stands in its way, or its drive
// does not exist): the failure names the system's reason after the two fixed
// lines, and nothing has been stopped or removed: the earlier installation,
// its data and its uninstall entry stay; installedDir keeps its value.
TEST_F(RunInstall, FolderThatCannotBeCreatedRemovesNothing) {
    const std::string earlier = folder("Earlier");
    installEarlier(earlier);
    ASSERT_TRUE(writeFile(earlier + "\\app\\data\\orders.db", "orders"));
    ASSERT_TRUE(writeFile(folder("blocker"), "a file, not a folder"));
    char missingDrive = 'D';
    while (missingDrive < 'Y' && exists(std::string(1, missingDrive) + ":\\")) ++missingDrive;
    const std::string driveText = std::string(1, missingDrive) + ":/Data/Lab";
    const std::string driveTarget = std::string(1, missingDrive) + ":\\Data\\Lab";

    const std::pair<std::string, std::string> cases[] = {
        {folder("blocker"), folder("blocker")},
        {folder("blocker\\Lab"), folder("blocker\\Lab")},
        {driveText, driveTarget},
    };
    for (const auto& [text, target] : cases) {
        SCOPED_TRACE(text);
        statuses.clear();
        runInstall(text, applicationPayload());
        const auto created = os::createFolders(target);
        ASSERT_FALSE(created);
        EXPECT_EQ(statuses, runEndingIn({preparing},
                                        failure("Δεν δημιουργήθηκε ο φάκελος.\nΔιάλεξε διαδρομή που έχεις "
                                                "δικαίωμα εγγραφής.\n" +
                                                created.error().text)));
        EXPECT_TRUE(newToolRuns().empty());
        expectApplicationFiles(earlier);
        EXPECT_EQ(readFile(earlier + "\\app\\data\\orders.db"), "orders");
        expectUninstallEntry(earlier, 9000 / 1024);
    }
    EXPECT_EQ(readFile(folder("blocker")), "a file, not a folder");
    EXPECT_EQ(installedDir(), earlier);
}

// The failures of the extraction stage end the run there: the target exists
// with what was written before the failure, no shortcut is made and no entry
// written. A file whose close fails (on a closer thread, after the last copy
// status) fails the same way, and nothing after it claims success. The stop
// command failing (exit 128, no such process) does not stop the run.
TEST_F(RunInstall, PayloadFailuresEndTheRun) {
    tools.exitWith(128);
    const std::string installedBefore = installedDir();
    const auto damaged = bytesOf("this is not a zip archive");
    const auto empty = buildZip({{"app/data/.gitkeep", ""}, {"app/data/", ""}, {"readme.txt", ""}}).bytes;
    const auto badChecksum = buildZip({
                                          {"TirvalenLab.exe", std::string(3000, 'M')},
                                          {"Uninstall.exe", std::string(1500, 'U'), 8, false, false, 3,
                                           0100644u << 16, 0x12345678u},
                                          {"php/php.exe", std::string(3000, 'R')},
                                      })
                                 .bytes;
    struct Case {
        const char* name;
        std::vector<std::byte> payload;
        std::vector<Published> statuses;
        std::vector<std::string> filesLeft;
        std::optional<std::size_t> failingClose = std::nullopt;  // entry whose close fails
    } const cases[] = {
        {"damaged", damaged, {preparing, removing, failure("Κατεστραμμένο πακέτο εγκατάστασης.")}, {}},
        {"empty", empty, {preparing, removing, failure("Άδειο πακέτο εγκατάστασης.")}, {}},
        {"copy failure",
         badChecksum,
         {preparing, removing, copying, failure("Αποτυχία αντιγραφής: Uninstall.exe\nzip: checksum error")},
         {"TirvalenLab.exe", "Uninstall.exe"}},
        {"close failure",
         applicationPayload(),
         {preparing, removing, copying, failure("Αποτυχία αντιγραφής: php/php.exe\nclose php.exe: The device is not ready.")},
         {"TirvalenLab.exe", "Uninstall.exe"},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder(c.name);
        statuses.clear();
        toolRunsBefore = tools.runs().size();
        if (c.failingClose) {
            setCloseFileForTesting([&c](os::OutputFile& file, std::size_t entry) -> common::Status {
                common::Status closed = file.close();
                if (entry != *c.failingClose) return closed;
                return common::Error{"close php.exe: The device is not ready.", 21};
            });
        }
        runInstall(target, c.payload);
        setCloseFileForTesting(nullptr);
        EXPECT_EQ(statuses, c.statuses);
        auto left = os::listFolder(target);
        ASSERT_TRUE(left) << left.error().text;
        std::vector<std::string> names;
        for (const auto& entry : left.value()) {
            if (entry.info.kind == os::EntryKind::file) names.push_back(entry.name);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.filesLeft);
        EXPECT_EQ(calls(newToolRuns()), calls({stopCommand()}));
        EXPECT_FALSE(hasUninstallKey(os::RegistryHive::localMachine));
        EXPECT_EQ(installedDir(), installedBefore);
    }
    EXPECT_EQ(readFile(folder("copy failure\\Uninstall.exe")), std::string(1500, 'U'));
}

// The shortcut script fails: the files stay, no uninstall entry is written,
// no rights are granted and installedDir keeps its earlier value.
TEST_F(RunInstall, ShortcutFailureLeavesTheFilesAndNoEntry) {
    const std::string earlier = folder("Earlier");
    installEarlier(earlier);
    const std::string target = folder("Lab");
    tools.exitWith(3);

    runInstall(target, applicationPayload());

    EXPECT_EQ(statuses,
              runEndingIn(upTo(shortcuts), failure("Τα αρχεία μπήκαν, αλλά οι συντομεύσεις απέτυχαν:\nexit status 3")));
    expectApplicationFiles(target);
    EXPECT_FALSE(hasUninstallKey(os::RegistryHive::localMachine));
    EXPECT_FALSE(hasUninstallKey(os::RegistryHive::currentUser));
    EXPECT_EQ(calls(newToolRuns()), calls({stopCommand(), shortcutScript(target)}));
    EXPECT_EQ(installedDir(), earlier);
}

// Both hives refuse the key: the registration's own text follows the fixed
// line; files and shortcuts are in place, nothing granted, installedDir kept.
TEST_F(RunInstall, RegistrationFailureLeavesFilesAndShortcuts) {
    const std::string earlier = folder("Earlier");
    installEarlier(earlier);
    const std::string target = folder("Lab");

    class RefusingRegistry final : public os::Registry {
    public:
        common::Result<std::unique_ptr<os::RegistryKey>> openKey(os::RegistryHive hive, std::string_view path,
                                                                 os::KeyAccess access) override {
            return os::systemRegistry().openKey(hive, path, access);
        }
        common::Result<std::unique_ptr<os::RegistryKey>> createKey(os::RegistryHive hive, std::string_view) override {
            if (hive == os::RegistryHive::localMachine) return common::Error{"Machine hive refused.", 5};
            return common::Error{"Access is denied.", 5};
        }
        common::Status deleteKey(os::RegistryHive hive, std::string_view path) override {
            return os::systemRegistry().deleteKey(hive, path);
        }
    } refusing;
    os::setRegistryForTesting(&refusing);

    runInstall(target, applicationPayload());

    EXPECT_EQ(statuses,
              runEndingIn(upTo(registering), failure("Δεν γράφτηκε η απεγκατάσταση στα Windows:\nAccess is denied.")));
    expectApplicationFiles(target);
    EXPECT_FALSE(hasUninstallKey(os::RegistryHive::localMachine));
    EXPECT_FALSE(hasUninstallKey(os::RegistryHive::currentUser));
    EXPECT_EQ(calls(newToolRuns()), calls({stopCommand(), shortcutScript(target)}));
    EXPECT_EQ(installedDir(), earlier);
}

// A stop command that cannot start (the system folder lacks taskkill.exe)
// is passed over: the installation goes on as if nothing ran.
TEST_F(RunInstall, StopCommandThatCannotStartIsPassedOver) {
    ASSERT_TRUE(os::removeEntry(tools.systemFolder() + "\\taskkill.exe"));
    const std::string target = folder("Apps");

    runInstall(target, applicationPayload());

    EXPECT_EQ(statuses, successfulRun());
    expectApplicationFiles(target);
    EXPECT_EQ(calls(tools.runs()), calls({shortcutScript(target)}));
    EXPECT_EQ(installedDir(), target);
}

// The earlier installation written otherwise than the target is the target
// itself: a trailing dot, a trailing blank before the last backslash, the
// "\\?\" prefix and the short 8.3 name all reinstall in place (a second
// drive letter for the folder is left to the native test of identity: Wine
// here gives none that reaches files). The user's data survives every run, no
// folder named like a writing appears beside it, and the entry each run
// registers (ending in a dot or blank, too) is found and kept by the next.
TEST_F(RunInstall, TargetWrittenAnotherWayKeepsItsData) {
    const std::string target = folder("Tirvalen Lab");
    installEarlier(target);
    ASSERT_TRUE(writeFile(target + "\\app\\data\\orders.db", std::string(2048, 'o')));
    std::vector<std::pair<std::string, std::string>> spellings = {
        {"trailing dot", target + "."},
        {"trailing blank", target + " \\"},
        {"device prefix", "\\\\?\\" + target},
    };
    std::wstring shortName(MAX_PATH, L'\0');
    const DWORD shortLength = GetShortPathNameW(common::toUtf16(target).c_str(), shortName.data(), MAX_PATH);
    shortName.resize(shortLength < MAX_PATH ? shortLength : 0);
    if (!shortName.empty() && common::toUtf8(shortName) != target) {
        spellings.push_back({"short name", common::toUtf8(shortName)});
    }
    for (const auto& [kind, text] : spellings) {
        SCOPED_TRACE(kind + ": " + text);
        statuses.clear();
        runInstall(text, applicationPayload());
        EXPECT_EQ(statuses.back(), completed);
        EXPECT_EQ(readFile(target + "\\app\\data\\orders.db"), std::string(2048, 'o'));
        expectApplicationFiles(target);
    }
    EXPECT_EQ(spellings.size(), 4u) << "Wine gave no short name";
    auto entries = os::listFolder(testRoot);
    ASSERT_TRUE(entries) << entries.error().text;
    std::vector<std::string> names;
    for (const auto& entry : entries.value()) names.push_back(entry.name);
    EXPECT_EQ(names, std::vector<std::string>{"Tirvalen Lab"});
}

// The installed folder gets the owner and access list of Program Files
// through its handle, before anything is written into it, also when it
// exists already, empty, made by someone else: a standard user's token may
// read and run what is in it but change nothing, while app\data, after the
// grant, is theirs to fill. Wine keeps no access lists, so the descriptors
// the setup program applies are taken from the seam and put through
// AccessCheck as Windows would.
TEST_F(RunInstall, InstalledFolderIsWritableByAdministratorsOnly) {
    struct Applied {
        std::string path;
        std::wstring sddl;
        bool folderEmpty;
    };
    std::vector<Applied> applied;
    onApplied = [&applied](const std::string& path, const std::wstring& sddl) {
        auto entries = os::listFolder(path);
        applied.push_back({path, sddl, entries && entries.value().empty()});
    };
    const std::string made = folder("Made by someone");
    ASSERT_TRUE(os::createFolders(made));
    for (const std::string& target : {made, folder("New\\Lab")}) {
        SCOPED_TRACE(target);
        applied.clear();
        runInstall(target, applicationPayload());
        EXPECT_EQ(statuses.back(), completed);
        const auto top = std::find_if(applied.begin(), applied.end(), [&](const Applied& a) { return a.path == target; });
        ASSERT_NE(top, applied.end());
        EXPECT_EQ(common::toUtf8(top->sddl), os::installedFolderSecurity());
        EXPECT_TRUE(top->folderEmpty);
        const auto data = std::find_if(applied.begin(), applied.end(),
                                       [&](const Applied& a) { return a.path == target + "\\app\\data"; });
        EXPECT_NE(data, applied.end());
    }
    onApplied = nullptr;

    const os::UniqueHandle standardUser = webview::makeDeElevatedToken();
    ASSERT_TRUE(standardUser.valid());
    const std::wstring installed = common::toUtf16(os::installedFolderSecurity());
    const std::wstring program =
        L"O:BAG:SY" + common::toUtf16(os::rightsAfter("D:", os::RightsChange::secureInstalled, os::RightsItem::fileBelow));
    const std::wstring dataFolder =
        L"O:BAG:SY" + common::toUtf16(os::rightsAfter(
                          os::rightsAfter("D:", os::RightsChange::secureInstalled, os::RightsItem::folderBelow),
                          os::RightsChange::grantUsers, os::RightsItem::top));
    struct Case {
        const char* name;
        const std::wstring& sddl;
        ACCESS_MASK access;
        bool allowed;
    } const cases[] = {
        {"read and run the folder", installed, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, true},
        {"add a file to the folder", installed, FILE_ADD_FILE, false},
        {"add a folder to the folder", installed, FILE_ADD_SUBDIRECTORY, false},
        {"delete the folder", installed, DELETE, false},
        {"change the folder's access list", installed, WRITE_DAC, false},
        {"take the folder", installed, WRITE_OWNER, false},
        {"read and run a program", program, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, true},
        {"rewrite a program", program, FILE_WRITE_DATA, false},
        {"delete a program", program, DELETE, false},
        {"fill the data folder", dataFolder, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_GENERIC_READ, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(webview::accessAllowed(standardUser.get(), c.sddl, c.access), c.allowed);
    }
}

// What a descriptor's access list gives the Users group, as a descriptor of
// its own. Wine reads a file's list from its mode bits, as explicit entries
// for the Wine user, who is the test token's own user too, so on the whole
// list AccessCheck would always let the token write.
std::wstring usersPartOf(const std::wstring& sddl) {
    std::wstring part = L"O:BAG:SYD:";
    for (std::size_t start = sddl.find(L'('); start != std::wstring::npos; start = sddl.find(L'(', start + 1)) {
        const std::wstring entry = sddl.substr(start, sddl.find(L')', start) - start + 1);
        if (entry.ends_with(L";BU)")) part += entry;
    }
    return part;
}

// An upgrade that fails after the installed folder was secured (here the
// shortcut script fails, so the grant at the end never runs) leaves what the
// kiosk keeps in app\data writable for its users: each data item's list was
// written once, with the Users entry it ends with, while the installed folder
// got the list of Program Files. Wine keeps no access lists, so the last
// descriptor applied to each item is taken from the seam, and what it gives
// the Users group is put through AccessCheck with the de-elevated token.
TEST_F(RunInstall, UpgradeFailingHalfWayLeavesTheDataWritable) {
    const std::string target = folder("Lab");
    const std::string data = target + "\\app\\data";
    installEarlier(target);
    ASSERT_TRUE(writeFile(data + "\\orders.db", "orders"));
    ASSERT_TRUE(os::createFolders(data + "\\uploads"));
    ASSERT_TRUE(writeFile(data + "\\uploads\\photo.jpg", "jpeg"));
    tools.exitWith(3);

    runInstall(target, applicationPayload());

    const std::map<std::string, std::wstring>& lastApplied = descriptors;
    ASSERT_EQ(statuses.back(), failure("Τα αρχεία μπήκαν, αλλά οι συντομεύσεις απέτυχαν:\nexit status 3"));
    EXPECT_EQ(readFile(data + "\\orders.db"), "orders");
    ASSERT_TRUE(lastApplied.count(target));
    EXPECT_EQ(common::toUtf8(lastApplied.at(target)), os::installedFolderSecurity());
    const os::UniqueHandle standardUser = webview::makeDeElevatedToken();
    ASSERT_TRUE(standardUser.valid());
    const std::pair<std::string, ACCESS_MASK> cases[] = {
        {data, FILE_GENERIC_READ | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY},
        {data + "\\orders.db", FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE},
        {data + "\\uploads", FILE_GENERIC_READ | FILE_ADD_FILE | DELETE},
        {data + "\\uploads\\photo.jpg", FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE},
    };
    for (const auto& [path, access] : cases) {
        SCOPED_TRACE(path);
        const auto applied = lastApplied.find(path);
        ASSERT_NE(applied, lastApplied.end());
        EXPECT_TRUE(webview::accessAllowed(standardUser.get(), usersPartOf(applied->second), access))
            << common::toUtf8(applied->second);
    }
}

// An earlier installation directly at the root of C: (where every user may
// make folders) goes, but for its data, when this setup program made it: it carries the owner
// and access list the setup program leaves on every installed folder. A
// folder the user's own hive names, holding a planted TirvalenLab.exe among
// files of something else, stays whole. Wine keeps no access lists, so the
// descriptors applied are kept by the seam and read back from it.
TEST_F(RunInstall, EarlierInstallationsGoWhenTheyAreTheProducts) {
    const std::string oldLab = "C:\\tirvalen-old-user-lab";
    (void)os::removeTree(oldLab);
    installEarlier(oldLab);
    const std::string planted = folder("Crypto\\MachineKeys");
    ASSERT_TRUE(os::createFolders(planted));
    ASSERT_TRUE(writeFile(planted + "\\TirvalenLab.exe", ""));
    ASSERT_TRUE(writeFile(planted + "\\key-1.bin", "key"));
    {
        auto key = os::systemRegistry().createKey(os::RegistryHive::currentUser, sys::uninstallKeyPath);
        ASSERT_TRUE(key) << key.error().text;
        ASSERT_TRUE(key.value()->writeString("InstallLocation", planted));
    }

    runInstall(folder("New"), applicationPayload());

    EXPECT_EQ(statuses.back(), completed);
    // Gone but for its data (the payload's placeholder), which stays where it was.
    EXPECT_FALSE(exists(oldLab + "\\TirvalenLab.exe"));
    EXPECT_FALSE(exists(oldLab + "\\app\\index.php"));
    EXPECT_TRUE(exists(oldLab + "\\app\\data\\.gitkeep"));
    EXPECT_EQ(readFile(planted + "\\key-1.bin"), "key");
    EXPECT_TRUE(exists(planted + "\\TirvalenLab.exe"));
    (void)os::removeTree(oldLab);
}

// Whether this thread's token would be granted `access` under `sddl`, as
// Windows decides at an open: the owner always has READ_CONTROL and
// WRITE_DAC, SeTakeOwnershipPrivilege enabled in the token gives WRITE_OWNER
// whatever the list says (where `privilegeHeld`: a token that lacks it never
// has it enabled), and the list decides the rest (AccessCheck).
bool grantedAsWindowsDecides(const std::wstring& sddl, std::uint32_t access, bool privilegeHeld) {
    HANDLE raw = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE, TRUE, &raw) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &raw)) {
        return false;
    }
    const os::UniqueHandle token(raw);
    HANDLE duplicate = nullptr;
    if (!DuplicateToken(token.get(), SecurityImpersonation, &duplicate)) return false;
    const os::UniqueHandle impersonation(duplicate);
    os::LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor.put(), nullptr)) {
        return false;
    }
    std::uint32_t needed = access;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    BOOL isOwner = FALSE;
    if (GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted) && owner != nullptr &&
        CheckTokenMembership(impersonation.get(), owner, &isOwner) && isOwner) {
        needed &= ~std::uint32_t{READ_CONTROL | WRITE_DAC};
    }
    LUID takeOwnership{};
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    if (privilegeHeld && LookupPrivilegeValueW(nullptr, SE_TAKE_OWNERSHIP_NAME, &takeOwnership) &&
        GetTokenInformation(token.get(), TokenPrivileges, buffer.data(), size, &size)) {
        const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
        for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& held = privileges->Privileges[i];
            if (held.Luid.LowPart == takeOwnership.LowPart && held.Luid.HighPart == takeOwnership.HighPart &&
                (held.Attributes & SE_PRIVILEGE_ENABLED)) {
                needed &= ~std::uint32_t{WRITE_OWNER};
            }
        }
    }
    return needed == 0 || webview::accessAllowed(impersonation.get(), sddl, needed);
}

// A folder a standard user made beforehand, which lets every user change it
// and refuses Administrators the right to rewrite its list: the setup program
// takes ownership for Administrators (SeTakeOwnershipPrivilege, enabled for
// that change alone) and secures it, read back; where even that is refused
// (a token without the privilege, and a list that refuses Administrators
// WRITE_OWNER too) the run stops before anything is stopped or removed, with
// a message naming the folder. Never 100 with the list unchanged. Wine checks
// no list at an open, so the seam answers each open as Windows decides.
TEST_F(RunInstall, AFolderOthersMayChangeIsSecuredOrRefused) {
    const std::string earlier = folder("Earlier");
    installEarlier(earlier);
    ASSERT_TRUE(writeFile(earlier + "\\app\\data\\orders.db", "orders"));
    const std::wstring madeByAUser = L"O:S-1-5-21-1-2-3-1001G:S-1-5-21-1-2-3-513D:";
    const os::UniqueHandle standardUser = webview::makeDeElevatedToken();
    ASSERT_TRUE(standardUser.valid());
    const struct {
        const char* name;
        std::wstring dacl;
        bool privilegeHeld;
        bool secured;
    } cases[] = {
        // First, while the earlier installation is still there to be kept.
        {"Administrators may neither rewrite the list nor take it, and no privilege to",
         L"(D;;WDWO;;;BA)(A;OICI;FA;;;BU)", false, false},
        {"Users full control, Administrators may not rewrite the list", L"(D;;WD;;;BA)(A;OICI;FA;;;BU)", true, true},
        {"nor take it", L"(D;;WDWO;;;BA)(A;OICI;FA;;;BU)", true, true},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder("Made by a user " + std::to_string(++made));
        ASSERT_TRUE(os::createFolders(target));
        const std::wstring before = madeByAUser + c.dacl;
        descriptors[target] = before;
        ASSERT_TRUE(webview::accessAllowed(standardUser.get(), before, FILE_ADD_FILE | DELETE));
        decideAccess = [&c](const std::wstring& sddl, std::uint32_t access) {
            return grantedAsWindowsDecides(sddl, access, c.privilegeHeld);
        };
        statuses.clear();
        toolRunsBefore = tools.runs().size();
        LogLines log;

        const bool completedRun = runInstall(target, applicationPayload());

        decideAccess = nullptr;
        const std::wstring after = descriptors[target];
        EXPECT_EQ(completedRun, c.secured) << log.all();
        if (c.secured) {
            EXPECT_EQ(statuses.back(), completed);
            EXPECT_EQ(common::toUtf8(after), os::installedFolderSecurity());
            EXPECT_TRUE(log.has("took ownership of " + target)) << log.all();
            expectApplicationFiles(target);
            EXPECT_FALSE(exists(earlier + "\\TirvalenLab.exe"));
        } else {
            EXPECT_EQ(statuses,
                      runEndingIn({preparing},
                                  failure("Ο φάκελος " + target +
                                          " δεν προστατεύτηκε: άλλοι χρήστες θα μπορούσαν να αλλάξουν τα "
                                          "προγράμματά του.\nΔιάλεξε άλλο φάκελο.\n"
                                          "takeown " + target + ": Access denied.\n"
                                          "check " + target + ": its owner S-1-5-21-1-2-3-1001 is neither "
                                          "Administrators nor SYSTEM")));
            EXPECT_EQ(after, before);
            EXPECT_TRUE(newToolRuns().empty());
            EXPECT_FALSE(exists(target + "\\TirvalenLab.exe"));
            expectApplicationFiles(earlier);
            EXPECT_EQ(readFile(earlier + "\\app\\data\\orders.db"), "orders");
            expectUninstallEntry(earlier, 9000 / 1024);
            EXPECT_EQ(installedDir(), earlier);
        }
        // Whatever the outcome, no standard user may change what is there now.
        EXPECT_EQ(webview::accessAllowed(standardUser.get(), after, FILE_ADD_FILE), !c.secured);
    }
}

}  // namespace
}  // namespace install
