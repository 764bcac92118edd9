// Files held open by other programs, found before anything is removed: what
// the Restart Manager's answer means (a table), which files are looked at,
// and the check over real files with the Restart Manager's answer given by
// the test (the trial open cannot refuse anything natively, and Wine's
// Restart Manager lists nobody).
#include "system/files_in_use.h"

#include "common/path.h"
#include "os/registry/registry.h"
#include "system/earlier_installs.h"
#include "system/product.h"
#include "system/stand_ins/resolved_target.h"
#include "system/stand_ins/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sys {
namespace {

using test_support::ScratchFolder;
using test_support::writeFile;

// What the Restart Manager lists, against the processes running: the users
// that count and how each is named.
TEST(HoldersOutside, InterpretsTheRestartManagersAnswer) {
    const std::string target = "C:\\Kiosk\\Tirvalen Lab";
    const std::vector<os::RunningProgram> running = {
        {100, 1, 1000, "php-cgi.exe", "C:\\tools\\php-cgi.exe"},
        {200, 1, 2000, "TirvalenLab.exe", "C:\\Kiosk\\Tirvalen Lab\\TirvalenLab.exe"},
        {300, 1, 3000, "php.exe", "c:\\KIOSK\\tirvalen lab\\php\\php.exe"},
        {400, 1, 4000, "lab2.exe", "C:\\Kiosk\\Tirvalen Lab2\\lab2.exe"},
        {500, 1, 0, "svchost.exe", ""},
    };
    const struct {
        const char* name;
        std::vector<os::FileUser> users;
        std::vector<std::string> expected;
    } cases[] = {
        {"nobody", {}, {}},
        {"a program outside, named by its path", {{100, 1000, "PHP CGI", "", 1}}, {"C:\\tools\\php-cgi.exe"}},
        {"the application inside the target does not count", {{200, 2000, "Tirvalen Lab", "", 1}}, {}},
        {"inside in another letter case", {{300, 3000, "php", "", 5}}, {}},
        {"a folder that only begins like the target is outside",
         {{400, 4000, "", "", 0}},
         {"C:\\Kiosk\\Tirvalen Lab2\\lab2.exe"}},
        {"the id reused since: the Restart Manager's name", {{200, 9999, "Photo Viewer", "", 1}}, {"Photo Viewer"}},
        {"not running any more: its name, else its service, else its id",
         {{900, 1, "Backup Agent", "", 3}, {901, 1, "", "wsearch", 3}, {902, 1, "", "", 0}},
         {"Backup Agent", "wsearch", "process 902"}},
        {"a process whose path cannot be read", {{500, 5, "Windows Search", "wsearch", 3}}, {"Windows Search"}},
        {"one program listed twice, once inside: named once",
         {{100, 1000, "PHP CGI", "", 1}, {200, 2000, "Lab", "", 1}, {100, 1000, "PHP CGI", "", 1}},
         {"C:\\tools\\php-cgi.exe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(holdersOutside(c.users, running, target), c.expected);
    }
}

class FilesInUseTest : public testing::Test {
protected:
    void SetUp() override {
        for (auto hive : {os::RegistryHive::localMachine, os::RegistryHive::currentUser}) {
            (void)os::registry().deleteKey(hive, uninstallKeyPath);
        }
        environment.set("ProgramFiles", root / "pf");
        environment.set("ProgramFiles(x86)", root / "pf86");
        environment.set("LOCALAPPDATA", root / "local");
        setFixedCandidatesForTesting(std::vector<std::string>{earlier});
        for (const char* file : {"TirvalenLab.exe", "php\\php8.dll", "app\\index.php", "app\\data\\orders.db",
                                 "app\\data\\uploads\\a.jpg"}) {
            plant(common::joinPath({earlier, file}));
            plant(common::joinPath({target, file}));
        }
        plant(common::joinPath({target, "App\\Data\\settings.ini"}));
    }
    void TearDown() override {
        setFixedCandidatesForTesting(std::nullopt);
        os::setFileUsersLookupForTesting(nullptr);
    }
    static void plant(const std::string& path) {
        ASSERT_TRUE(os::createFolders(path.substr(0, path.rfind('\\'))).ok());
        ASSERT_TRUE(writeFile(path, "x"));
    }

    ScratchFolder root{"in-use"};
    const std::string earlier = root / "C\\Tirvalen Lab";
    const std::string target = root / "Kiosk\\Tirvalen Lab";
    test_support::EnvironmentOverride environment;
};

// The files that would go: the earlier folder's and the target's, each
// without its app\data (in any letter case).
TEST_F(FilesInUseTest, LooksAtWhatWouldBeRemovedOnly) {
    std::vector<std::string> files = filesOfTheOldInstallation(test_support::resolvedTarget(target));
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected;
    for (const std::string& folder : {earlier, target}) {
        for (const char* file : {"TirvalenLab.exe", "php\\php8.dll", "app\\index.php"}) {
            expected.push_back(common::joinPath({folder, file}));
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
}

// With the Restart Manager's answer given: a program outside the target that
// uses php8.dll (which it may have loaded) stops the installation with the
// file and the program named; no answer at all, or a program using a page
// that the trial open could open for delete, does not.
TEST_F(FilesInUseTest, NamesTheFileAndTheProgram) {
    const std::string dll = common::joinPath({target, "php\\php8.dll"});
    std::vector<std::vector<std::string>> asked;
    os::FileUser user{4242, 7, "php-cgi.exe", "", 1};
    os::setFileUsersLookupForTesting([&](const std::vector<std::string>& files) {
        asked.push_back(files);
        std::vector<os::FileUser> users;
        if (std::find(files.begin(), files.end(), dll) != files.end()) users.push_back(user);
        return std::optional(users);
    });
    const InstalledFolder installed = test_support::resolvedTarget(target);
    std::vector<HeldFile> held = findHeldFiles(installed);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].file, dll);
    EXPECT_EQ(held[0].program, "php-cgi.exe");
    // Once for all files, then file by file to name who holds which.
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0].size(), 6u);
    const std::string message = heldFilesMessage(held);
    EXPECT_NE(message.find(dll + " (ανοιχτό από php-cgi.exe)"), std::string::npos) << message;

    os::setFileUsersLookupForTesting([](const std::vector<std::string>&) {
        return std::optional<std::vector<os::FileUser>>();
    });
    EXPECT_TRUE(findHeldFiles(installed).empty()) << "no answer, and no trial open refused";

    // An open that shares delete (an indexer reading index.php) stops nothing.
    const std::string page = common::joinPath({target, "app\\index.php"});
    os::setFileUsersLookupForTesting([&](const std::vector<std::string>& files) {
        std::vector<os::FileUser> users;
        if (std::find(files.begin(), files.end(), page) != files.end()) users.push_back({77, 7, "SearchIndexer", "", 3});
        return std::optional(users);
    });
    EXPECT_TRUE(findHeldFiles(installed).empty());
}

// The message names the first five files, unnamed programs as such, and
// counts the rest.
TEST(HeldFilesMessage, NamesFiveAndCountsTheRest) {
    std::vector<HeldFile> held = {{"C:\\Lab\\php\\php8.dll", "C:\\tools\\php-cgi.exe"}, {"C:\\Lab\\a.txt", ""}};
    for (int i = 0; i < 5; ++i) held.push_back({"C:\\Lab\\f" + std::to_string(i), "x.exe"});
    const std::string message = heldFilesMessage(held);
    EXPECT_EQ(message.rfind("Η εγκατάσταση σταμάτησε πριν αφαιρεθεί οτιδήποτε", 0), 0u) << message;
    EXPECT_NE(message.find("C:\\Lab\\php\\php8.dll (ανοιχτό από C:\\tools\\php-cgi.exe)\n"), std::string::npos);
    EXPECT_NE(message.find("C:\\Lab\\a.txt (ανοιχτό από πρόγραμμα που τα Windows δεν κατονομάζουν)\n"),
              std::string::npos);
    EXPECT_NE(message.find("C:\\Lab\\f2 "), std::string::npos);
    EXPECT_EQ(message.find("C:\\Lab\\f3 "), std::string::npos);
    EXPECT_NE(message.find("Αρχεία ακόμη: 2.\nΚλείσε το πρόγραμμα"), std::string::npos) << message;
}

}  // namespace
}  // namespace sys
