// Earlier installations against real folders in a scratch folder, the
// environment and the two fixed folders pointed there, and the registry in
// use (the system's under Windows, its uninstall keys removed before and
// after each test).
#include "system/earlier_installs.h"

#include "common/path.h"
#include "os/registry/registry.h"
#include "system/product.h"
#include "system/stand_ins/resolved_target.h"
#include "system/stand_ins/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sys {
namespace {

using test_support::exists;
using test_support::resolvedTarget;
using test_support::ScratchFolder;
using test_support::writeFile;

constexpr os::RegistryHive bothHives[] = {os::RegistryHive::localMachine, os::RegistryHive::currentUser};

void removeUninstallKeys() {
    for (auto hive : bothHives) {
        (void)os::registry().deleteKey(hive, std::string(uninstallKeyPath) + "\\Extra");
        (void)os::registry().deleteKey(hive, uninstallKeyPath);
    }
}

void registerLocation(os::RegistryHive hive, const os::RegistryValue& value) {
    auto key = os::registry().createKey(hive, uninstallKeyPath);
    ASSERT_TRUE(key.ok()) << key.error().text;
    ASSERT_TRUE(key.value()->writeValue("InstallLocation", value).ok());
}

void registerLocation(os::RegistryHive hive, const std::string& text) {
    auto key = os::registry().createKey(hive, uninstallKeyPath);
    ASSERT_TRUE(key.ok()) << key.error().text;
    ASSERT_TRUE(key.value()->writeString("InstallLocation", text).ok());
}

bool keyExists(os::RegistryHive hive) {
    return os::registry().openKey(hive, uninstallKeyPath, os::KeyAccess::queryValue).ok();
}

// Files (path relative to `folder`, content) for a small installed tree.
void plant(const std::string& folder, std::initializer_list<const char*> files) {
    for (const char* file : files) {
        const std::string path = common::joinPath({folder, file});
        ASSERT_TRUE(os::createFolders(path.substr(0, path.rfind('\\'))).ok());
        ASSERT_TRUE(writeFile(path, file));
    }
}

void plantInstall(const std::string& folder) {
    plant(folder, {"TirvalenLab.exe", "Uninstall.exe", "php\\php.exe", "app\\index.php", "app\\data\\orders.db"});
}

// Every file below `folder`, relative, with forward slashes, sorted.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> files;
    os::walkTree(folder, [&](const std::string& path, const common::Result<os::EntryInfo>& info) {
        if (info && info.value().kind == os::EntryKind::file) {
            std::string relative = path.substr(folder.size() + 1);
            std::replace(relative.begin(), relative.end(), '\\', '/');
            files.push_back(relative);
        }
    });
    std::sort(files.begin(), files.end());
    return files;
}

class EarlierInstallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        removeUninstallKeys();
        environment.set("ProgramFiles", root / "pf");
        environment.set("ProgramFiles(x86)", root / "pf86");
        environment.set("LOCALAPPDATA", root / "users\\me\\AppData\\Local");
        environment.set("PUBLIC", root / "users\\Public");
        environment.set("USERPROFILE", root / "users\\me");
        environment.set("ProgramData", root / "programdata");
        environment.set("APPDATA", root / "users\\me\\AppData\\Roaming");
        // The protected folders come from the system's known folders.
        known.set(os::KnownFolder::programFiles, root / "pf");
        known.set(os::KnownFolder::programFilesX86, root / "pf86");
        known.set(os::KnownFolder::localAppData, root / "users\\me\\AppData\\Local");
        known.set(os::KnownFolder::publicProfile, root / "users\\Public");
        known.set(os::KnownFolder::profile, root / "users\\me");
        known.set(os::KnownFolder::programData, root / "programdata");
        known.set(os::KnownFolder::roamingAppData, root / "users\\me\\AppData\\Roaming");
        known.set(os::KnownFolder::userProfiles, root / "users");
        setFixedCandidatesForTesting(std::vector<std::string>{root / "C\\Tirvalen Lab", root / "C\\TirvalenLab"});
    }
    void TearDown() override {
        setFixedCandidatesForTesting(std::nullopt);
        setMarkLookupForTesting(nullptr);
        removeUninstallKeys();
    }

    ScratchFolder root{"earlier"};
    test_support::EnvironmentOverride environment;
    test_support::KnownFoldersOverride known;
};

// No earlier installation anywhere: nothing listed, nothing offered to the page.
TEST_F(EarlierInstallsTest, NothingInstalled) {
    registerLocation(os::RegistryHive::localMachine, root / "nothing here");
    EXPECT_TRUE(installedDirs().empty());
    EXPECT_EQ(findInstalledDir(), "");
}

// Sources in their order, each folder once in the writing of its first
// source; registry text trimmed and cleaned; TirvalenLab.exe may be a folder;
// a folder without it is not listed.
TEST_F(EarlierInstallsTest, ListsSourcesInOrderOnce) {
    const std::string registered = root / "Apps\\Tirvalen Lab";
    plantInstall(registered);
    plantInstall(root / "pf\\Tirvalen Lab");
    ASSERT_TRUE(os::createFolders(root / "pf86\\Tirvalen Lab\\TirvalenLab.exe").ok());
    ASSERT_TRUE(os::createFolders(root / "users\\me\\AppData\\Local\\Programs\\Tirvalen Lab").ok());
    plantInstall(root / "C\\TirvalenLab");

    std::string slashed = registered + "\\";
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    registerLocation(os::RegistryHive::localMachine, " \t" + slashed + "  \n");
    std::string upper = registered;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    registerLocation(os::RegistryHive::currentUser, upper);

    const std::vector<std::string> expected = {registered, root / "pf\\Tirvalen Lab", root / "pf86\\Tirvalen Lab",
                                               root / "C\\TirvalenLab"};
    EXPECT_EQ(installedDirs(), expected);
    EXPECT_EQ(findInstalledDir(), registered);
}

// Only string values count, expandable ones as stored; blank text offers nothing.
TEST_F(EarlierInstallsTest, RegistryValueKinds) {
    plantInstall(root / "x\\%Lab%");
    plantInstall(root / "x\\Lab");
    const std::string lab = root / "x\\Lab";
    std::vector<std::byte> labBytes;
    for (char c : lab) labBytes.insert(labBytes.end(), {static_cast<std::byte>(c), std::byte{0}});
    struct Case {
        const char* name;
        os::RegistryValue value;
        std::vector<std::string> expected;
    } cases[] = {
        {"expandable, not expanded", {os::regExpandSz, {}}, {root / "x\\%Lab%"}},
        {"binary with the same bytes", {3, labBytes}, {}},
        {"blank text", {os::regSz, {std::byte{' '}, std::byte{0}, std::byte{'\t'}, std::byte{0}}}, {}},
    };
    const std::string expandable = root / "x\\%Lab%";
    for (char c : expandable) cases[0].value.data.insert(cases[0].value.data.end(), {static_cast<std::byte>(c), std::byte{0}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registerLocation(os::RegistryHive::currentUser, c.value);
        EXPECT_EQ(installedDirs(), c.expected);
    }
}

// Reinstalling into the earlier folder: it is not removed; the wipe keeps
// app\data only, in whatever letter case.
TEST_F(EarlierInstallsTest, ReinstallKeepsUserData) {
    const std::string target = root / "pf\\Tirvalen Lab";
    plant(target, {"TirvalenLab.exe", "php\\php.exe", "App\\index.php", "App\\DATA\\orders.db",
                   "App\\DATA\\photos\\1.jpg", "App\\data2\\x"});
    registerLocation(os::RegistryHive::localMachine, target);
    removePreviousInstalls(resolvedTarget(target));
    wipeInstallExceptData(resolvedTarget(target));
    EXPECT_EQ(filesBelow(target), (std::vector<std::string>{"App/DATA/orders.db", "App/DATA/photos/1.jpg"}));
    EXPECT_FALSE(keyExists(os::RegistryHive::localMachine));
}

// A file named app stays untouched, as do a link named app and everything
// its target holds; the rest of the target goes.
TEST_F(EarlierInstallsTest, WipeLeavesOddAppEntriesAlone) {
    const std::string withFile = root / "file-target";
    plant(withFile, {"app", "old.txt"});
    wipeInstallExceptData(resolvedTarget(withFile));
    EXPECT_EQ(filesBelow(withFile), std::vector<std::string>{"app"});

    const std::string elsewhere = root / "elsewhere";
    plant(elsewhere, {"keep.txt", "data\\keep.db"});
    const std::string withLink = root / "link-target";
    plant(withLink, {"old.txt"});
    if (!test_support::makeFolderLink(elsewhere, withLink + "\\app")) GTEST_SKIP() << "no folder links here";
    wipeInstallExceptData(resolvedTarget(withLink));
    EXPECT_TRUE(exists(withLink + "\\app"));
    EXPECT_FALSE(exists(withLink + "\\old.txt"));
    EXPECT_EQ(filesBelow(elsewhere), (std::vector<std::string>{"data/keep.db", "keep.txt"}));
}

// A target that does not exist: the wipe does nothing (and does not create it).
TEST_F(EarlierInstallsTest, WipeOfMissingTargetDoesNothing) {
    wipeInstallExceptData(resolvedTarget(root / "missing"));
    EXPECT_FALSE(exists(root / "missing"));
}

// Target inside an earlier installation: the earlier folder stays whole, its
// shortcuts and keys go. Earlier installation inside the target or elsewhere:
// removed but for its app\data, which stays where it is; one without
// app\data is removed whole.
TEST_F(EarlierInstallsTest, RemovesOnlyFoldersThatDoNotHoldTheTarget) {
    const std::string outer = root / "pf\\Tirvalen Lab";
    plantInstall(outer);
    const std::string target = outer + "\\New";
    plant(target, {"keep.txt"});
    registerLocation(os::RegistryHive::currentUser, outer);
    removePreviousInstalls(resolvedTarget(target));
    EXPECT_TRUE(exists(outer + "\\TirvalenLab.exe"));
    EXPECT_TRUE(exists(outer + "\\app\\data\\orders.db"));
    EXPECT_FALSE(keyExists(os::RegistryHive::currentUser));

    const std::string inner = root / "Apps\\Tirvalen Lab";
    const std::string other = root / "pf86\\Tirvalen Lab";
    plantInstall(inner);
    plant(other, {"TirvalenLab.exe", "php\\php.exe", "app\\index.php"});
    registerLocation(os::RegistryHive::localMachine, inner);
    removePreviousInstalls(resolvedTarget(root / "Apps"));
    EXPECT_EQ(filesBelow(inner), std::vector<std::string>{"app/data/orders.db"});
    EXPECT_FALSE(exists(other));
    // The ProgramFiles source lies elsewhere for this target.
    EXPECT_EQ(filesBelow(outer), std::vector<std::string>{"app/data/orders.db"});
}

// A link planted inside an earlier installation is removed as a link: its
// target and everything in it survive.
TEST_F(EarlierInstallsTest, RemovalDoesNotFollowLinks) {
    const std::string precious = root / "precious";
    plant(precious, {"keep.txt", "inner\\keep.db"});
    const std::string earlier = root / "old\\Tirvalen Lab";
    plantInstall(earlier);
    if (!test_support::makeFolderLink(precious, earlier + "\\app\\link")) GTEST_SKIP() << "no folder links here";
    registerLocation(os::RegistryHive::currentUser, earlier);
    setMarkLookupForTesting([](const os::Folder&) { return true; });  // one of ours
    removePreviousInstalls(resolvedTarget(root / "new"));
    EXPECT_EQ(filesBelow(precious), (std::vector<std::string>{"inner/keep.db", "keep.txt"}));
    EXPECT_FALSE(exists(earlier + "\\TirvalenLab.exe"));
}

// A folder reached through a link on its way is not removed: the user's
// own hive may name a folder below a junction they made to the target's
// parent, and removing it would remove the new target with its data. The
// same for a Start-menu folder or a desktop below a link, and for a link
// standing where such a folder is.
TEST_F(EarlierInstallsTest, RemovalDoesNotGoThroughLinksOnTheWay) {
    const std::string target = root / "pf\\Tirvalen Lab";
    plantInstall(target);
    const std::string elsewhere = root / "elsewhere";
    plantInstall(elsewhere + "\\Tirvalen Lab");
    plant(root / "precious", {"Tirvalen Lab\\keep.txt", "Tirvalen Lab.lnk"});
    plant(root / "users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu", {"keep.txt"});
    const std::string programData = root / "programdata\\Microsoft\\Windows\\Start Menu\\Programs";
    ASSERT_TRUE(os::createFolders(programData).ok());
    ASSERT_TRUE(os::createFolders(root / "users\\Public").ok());
    const bool linked =
        test_support::makeFolderLink(root / "pf", root / "users\\me\\J") &&
        test_support::makeFolderLink(elsewhere, root / "users\\me\\K") &&
        test_support::makeFolderLink(root / "precious",
                                     root / "users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs") &&
        test_support::makeFolderLink(root / "precious\\Tirvalen Lab", programData + "\\Tirvalen Lab") &&
        test_support::makeFolderLink(root / "precious", root / "users\\Public\\Desktop");
    if (!linked) GTEST_SKIP() << "no folder links here";
    registerLocation(os::RegistryHive::localMachine, root / "users\\me\\K\\Tirvalen Lab");
    registerLocation(os::RegistryHive::currentUser, root / "users\\me\\J\\Tirvalen Lab");
    ASSERT_EQ(installedDirs().size(), 3u);  // both registered folders and the target

    removePreviousInstalls(resolvedTarget(target));
    EXPECT_EQ(filesBelow(target), (std::vector<std::string>{"TirvalenLab.exe", "Uninstall.exe", "app/data/orders.db",
                                                            "app/index.php", "php/php.exe"}));
    EXPECT_TRUE(exists(elsewhere + "\\Tirvalen Lab\\app\\data\\orders.db"));
    EXPECT_EQ(filesBelow(root / "precious"), (std::vector<std::string>{"Tirvalen Lab.lnk", "Tirvalen Lab/keep.txt"}));
    EXPECT_TRUE(exists(programData + "\\Tirvalen Lab"));
    EXPECT_FALSE(keyExists(os::RegistryHive::currentUser));
}

// The wipe leaves a target reached through a link as it is, and an app
// folder below such a target too.
TEST_F(EarlierInstallsTest, WipeDoesNotGoThroughLinksOnTheWay) {
    const std::string real = root / "real";
    plant(real, {"Tirvalen Lab\\old.txt", "Tirvalen Lab\\app\\old.php", "Tirvalen Lab\\app\\data\\orders.db"});
    if (!test_support::makeFolderLink(real, root / "J")) GTEST_SKIP() << "no folder links here";
    wipeInstallExceptData(resolvedTarget(root / "J\\Tirvalen Lab"));
    wipeAppExceptData(root / "J\\Tirvalen Lab\\app");
    EXPECT_EQ(filesBelow(real), (std::vector<std::string>{"Tirvalen Lab/app/data/orders.db", "Tirvalen Lab/app/old.php",
                                                          "Tirvalen Lab/old.txt"}));
}

// An "InstallLocation" naming a profile (the user's hive is the user's to
// write) or the drive root is never removed, even holding TirvalenLab.exe.
TEST_F(EarlierInstallsTest, ProtectedFoldersAreNotRemoved) {
    const std::string profile = root / "users\\me";
    plant(profile, {"TirvalenLab.exe", "Documents\\thesis.doc"});
    registerLocation(os::RegistryHive::currentUser, profile);
    EXPECT_EQ(findInstalledDir(), profile);
    removePreviousInstalls(resolvedTarget(root / "new"));
    EXPECT_TRUE(exists(profile + "\\Documents\\thesis.doc"));
    EXPECT_TRUE(exists(profile + "\\TirvalenLab.exe"));

    wipeInstallExceptData(resolvedTarget(profile));
    EXPECT_TRUE(exists(profile + "\\Documents\\thesis.doc"));
}

// The candidate rule: a folder that the user's own hive names and that holds
// a planted TirvalenLab.exe is removed only when it is really ours. One owned
// by another user is left alone with everything in it, unless it lies inside
// the current user's profile; one owned by Administrators (or SYSTEM,
// TrustedInstaller, or the current user) goes. The owner lookup is replaced:
// Wine answers every owner from the Unix owner, and natively everything the
// test makes is root's.
TEST_F(EarlierInstallsTest, RemovesOnlyFoldersThatAreOurs) {
    setMarkLookupForTesting([](const os::Folder&) { return true; });
    struct Case {
        const char* folder;
        os::FolderOwner owner;
        EarlierFolderOutcome outcome;
    } cases[] = {
        {"planted\\Tirvalen Lab", os::FolderOwner::other, EarlierFolderOutcome::foreignOwner},
        {"admins\\Tirvalen Lab", os::FolderOwner::system, EarlierFolderOutcome::emptiedDataKept},
        {"mine\\Tirvalen Lab", os::FolderOwner::currentUser, EarlierFolderOutcome::emptiedDataKept},
        {"users\\me\\Apps\\Tirvalen Lab", os::FolderOwner::other, EarlierFolderOutcome::emptiedDataKept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = root / c.folder;
        plantInstall(folder);
        registerLocation(os::RegistryHive::currentUser, folder);
        std::vector<std::string> asked;
        setOwnerLookupForTesting([&](const os::Folder& opened) {
            asked.push_back(opened.path());
            return c.owner;
        });
        const std::vector<EarlierFolderResult> results = removePreviousInstalls(resolvedTarget(root / "new"));
        setOwnerLookupForTesting(nullptr);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].folder, folder);
        EXPECT_EQ(to_string(results[0].outcome), std::string(to_string(c.outcome)));
        EXPECT_EQ(asked, std::vector<std::string>{folder});
        if (c.outcome == EarlierFolderOutcome::emptiedDataKept) {
            EXPECT_EQ(filesBelow(folder), std::vector<std::string>{"app/data/orders.db"});
        } else {
            EXPECT_EQ(filesBelow(folder), (std::vector<std::string>{"TirvalenLab.exe", "Uninstall.exe",
                                                                    "app/data/orders.db", "app/index.php",
                                                                    "php/php.exe"}));
        }
        EXPECT_FALSE(keyExists(os::RegistryHive::currentUser));
    }
}

// The target written otherwise than the registered earlier installation is
// still that folder: it is neither removed nor counted as elsewhere, the wipe
// keeps its app\data, and a folder holding it (reached by another writing)
// stays too. Natively the second writing goes through a symbolic link to the
// parent or through /proc/self/fd; under Wine through a link, a trailing
// dot, a trailing blank and the "\\?\" prefix.
TEST_F(EarlierInstallsTest, TargetWrittenAnotherWayIsTheTarget) {
    const std::string earlier = root / "pf\\Tirvalen Lab";
    ASSERT_TRUE(os::createFolders(root / "pf"));
    if (!test_support::makeFolderLink(root / "pf", root / "alias")) GTEST_SKIP() << "no folder links here";
    // The wipe leaves a target reached through a link as it is (see
    // WipeDoesNotGoThroughLinksOnTheWay); the other writings are emptied.
    struct Spelling {
        std::string kind;
        std::string target;
        bool emptied;
    };
    std::vector<Spelling> spellings = {{"link on the way", root / "alias\\Tirvalen Lab", false}};
#ifdef _WIN32
    spellings.push_back({"trailing dot", earlier + ".", true});
    spellings.push_back({"trailing blank", earlier + " ", true});
    spellings.push_back({"device prefix", "\\\\?\\" + earlier, true});
#else
    auto pf = os::openFolder(root / "pf", os::LinksOnTheWay::followed, os::FolderAccess::read);
    ASSERT_TRUE(pf) << pf.error().text;
    spellings.push_back(
        {"descriptor path", "/proc/self/fd/" + std::to_string(pf.value().native()) + "/Tirvalen Lab", false});
#endif
    for (const auto& [kind, target, emptied] : spellings) {
        SCOPED_TRACE(kind);
        plantInstall(earlier);
        plant(earlier, {"old.dll"});
        registerLocation(os::RegistryHive::localMachine, earlier);
        const std::vector<EarlierFolderResult> results = removePreviousInstalls(resolvedTarget(target));
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results[0].folder, earlier);
        EXPECT_EQ(to_string(results[0].outcome), std::string("is the target"));
        wipeInstallExceptData(resolvedTarget(target));
        EXPECT_TRUE(exists(earlier + "\\app\\data\\orders.db"));
        EXPECT_EQ(exists(earlier + "\\old.dll"), !emptied);
    }

    // A target below the earlier folder, written through the link: the
    // earlier folder holds it and stays whole.
    plantInstall(earlier);
    registerLocation(os::RegistryHive::localMachine, earlier);
    const std::vector<EarlierFolderResult> results = removePreviousInstalls(resolvedTarget(root / "alias\\Tirvalen Lab\\New"));
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(to_string(results[0].outcome), std::string("holds the target"));
    EXPECT_TRUE(exists(earlier + "\\app\\data\\orders.db"));
}

// A folder the user's own hive names, holding a planted TirvalenLab.exe
// among files of something else (a system folder where every user may make
// files), is removed only when it carries the product's mark or lies in the
// user's profile; one the machine's hive names needs no mark. The mark is
// read through the handle that would remove the folder; a USERPROFILE the
// user set does not make a folder theirs.
TEST_F(EarlierInstallsTest, UserHiveFoldersMustBeTheProducts) {
    environment.set("USERPROFILE", root.path());
    struct Case {
        const char* folder;
        os::RegistryHive hive;
        bool marked;
        EarlierFolderOutcome outcome;
        bool markAsked;
    } const cases[] = {
        {"ProgramData\\Crypto\\MachineKeys", os::RegistryHive::currentUser, false,
         EarlierFolderOutcome::notTheProducts, true},
        {"Apps\\Old Lab", os::RegistryHive::currentUser, true, EarlierFolderOutcome::removed, true},
        {"users\\me\\Apps\\Lab", os::RegistryHive::currentUser, false, EarlierFolderOutcome::removed, false},
        {"Apps\\Machine Lab", os::RegistryHive::localMachine, false, EarlierFolderOutcome::removed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = root / c.folder;
        plant(folder, {"TirvalenLab.exe", "Uninstall.exe", "key-1.bin"});
        registerLocation(c.hive, folder);
        std::vector<std::string> asked;
        setMarkLookupForTesting([&](const os::Folder& opened) {
            asked.push_back(opened.path());
            return c.marked;
        });
        const std::vector<EarlierFolderResult> results = removePreviousInstalls(resolvedTarget(root / "new"));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(to_string(results[0].outcome), std::string(to_string(c.outcome)));
        const bool removed = c.outcome == EarlierFolderOutcome::removed;
        EXPECT_EQ(exists(folder + "\\key-1.bin"), !removed);
        EXPECT_EQ(asked, c.markAsked ? std::vector<std::string>{folder} : std::vector<std::string>{});
    }
}

// Each earlier folder comes back with what was done and why, in list order.
TEST_F(EarlierInstallsTest, ReportsWhatHappenedToEachFolder) {
    const std::string target = root / "pf\\Tirvalen Lab";
    plantInstall(target);
    plantInstall(root / "pf86\\Tirvalen Lab");
    plant(root / "users\\me", {"TirvalenLab.exe"});
    registerLocation(os::RegistryHive::localMachine, root / "users\\me");
    const std::vector<EarlierFolderResult> results = removePreviousInstalls(resolvedTarget(target));
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& result : results) seen.emplace_back(result.folder, to_string(result.outcome));
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{root / "users\\me", "never removed here"},
                                                                     {target, "is the target"},
                                                                     {root / "pf86\\Tirvalen Lab",
                                                                      "removed but for its user data"}}));
}

// What is removed for a target, by text alone: not the target, not a folder
// holding it (a root holds everything), not a protected folder.
TEST(FoldersToRemove, DecidesByComparisonForm) {
    test_support::KnownFoldersOverride known{{os::KnownFolder::profile, "C:\\Users\\me"},
                                             {os::KnownFolder::userProfiles, "C:\\Users"}};
    const std::vector<std::string> earlier = {
        "c:\\apps\\LAB",          // the target in another case
        "C:/Apps/",               // holds the target
        "C:\\",                   // a root holds it too
        "C:\\Apps\\Lab\\Old",     // inside the target
        "C:\\Apps\\Lab2",         // a longer name is not a container
        "\\\\srv\\share\\",       // another volume's root
        "\\\\srv\\share",         // the same, without its separator
        "C:\\Users\\me",          // a profile
        "D:\\Tirvalen Lab",       // elsewhere
    };
    EXPECT_EQ(foldersToRemove("C:\\Apps\\Lab", earlier),
              (std::vector<std::string>{"C:\\Apps\\Lab\\Old", "C:\\Apps\\Lab2", "D:\\Tirvalen Lab"}));
}

// The shortcuts go from both desktops (other files stay), both Start-menu
// folders go whole, and both uninstall keys go, with no earlier installation.
TEST_F(EarlierInstallsTest, RemovesShortcutsStartMenusAndKeys) {
    const char* desktopFiles[] = {"Desktop\\Tirvalen Lab.lnk", "Desktop\\Tirvalen Lab Studio.lnk",
                                  "Desktop\\notes.txt"};
    for (const char* profile : {"users\\Public", "users\\me"}) {
        for (const char* file : desktopFiles) plant(root / profile, {file});
    }
    const std::string startMenu = "Microsoft\\Windows\\Start Menu\\Programs\\Tirvalen Lab";
    plant(root / "programdata", {"Microsoft\\Windows\\Start Menu\\Programs\\Tirvalen Lab\\Απεγκατάσταση.lnk",
                                 "Microsoft\\Windows\\Start Menu\\Programs\\Tirvalen Lab\\readme.txt",
                                 "Microsoft\\Windows\\Start Menu\\Programs\\Other.lnk"});
    plant(root / "users\\me\\AppData\\Roaming", {"Microsoft\\Windows\\Start Menu\\Programs\\Tirvalen Lab\\x.lnk"});
    for (auto hive : bothHives) registerLocation(hive, root / "gone");

    removePreviousInstalls(resolvedTarget(root / "pf\\Tirvalen Lab"));
    EXPECT_EQ(filesBelow(root / "users\\Public"), std::vector<std::string>{"Desktop/notes.txt"});
    EXPECT_EQ(filesBelow(root / "users\\me"), std::vector<std::string>{"Desktop/notes.txt"});
    EXPECT_EQ(filesBelow(root / "programdata"), std::vector<std::string>{"Microsoft/Windows/Start Menu/Programs/Other.lnk"});
    EXPECT_FALSE(exists(common::joinPath({root / "programdata", startMenu})));
    EXPECT_FALSE(keyExists(os::RegistryHive::localMachine));
    EXPECT_FALSE(keyExists(os::RegistryHive::currentUser));
}

// An uninstall key with a subkey is not deleted.
TEST_F(EarlierInstallsTest, KeyWithSubkeyStays) {
    ASSERT_TRUE(os::registry().createKey(os::RegistryHive::localMachine, std::string(uninstallKeyPath) + "\\Extra").ok());
    removePreviousInstalls(resolvedTarget(root / "pf\\Tirvalen Lab"));
    EXPECT_TRUE(keyExists(os::RegistryHive::localMachine));
}

}  // namespace
}  // namespace sys
