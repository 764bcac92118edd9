#include "system/protected_folders.h"

#include "system/stand_ins/test_support.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

using os::KnownFolder;
using test_support::KnownFoldersOverride;

// A usual Windows machine's known folders (paths only; nothing on disk is
// needed), with the user's profile on another drive.
class ProtectedFoldersTest : public ::testing::Test {
protected:
    KnownFoldersOverride known{
        {KnownFolder::windows, "C:\\Windows"},
        {KnownFolder::programFiles, "C:\\Program Files"},
        {KnownFolder::programFilesX86, "C:\\Program Files (x86)"},
        {KnownFolder::programData, "C:\\ProgramData"},
        {KnownFolder::userProfiles, "C:\\Users"},
        {KnownFolder::publicProfile, "C:\\Users\\Public"},
        {KnownFolder::profile, "D:\\Profiles\\Δημήτρης"},
        {KnownFolder::roamingAppData, "D:\\Profiles\\Δημήτρης\\AppData\\Roaming"},
        {KnownFolder::localAppData, "D:\\Profiles\\Δημήτρης\\AppData\\Local"},
    };
    // What a user could set for the elevated process: ignored.
    test_support::EnvironmentOverride environment{
        {"SystemRoot", "C:\\Apps"}, {"ProgramFiles", "C:\\Apps\\Tirvalen Lab"}, {"USERPROFILE", "C:\\"},
        {"SystemDrive", "E:"},
    };
};

// The system's and the users' own folders are protected in any writing;
// folders below them, where installations live, are not.
TEST_F(ProtectedFoldersTest, ProtectsTopFoldersOnly) {
    struct Case {
        const char* path;
        bool isProtected;
    } cases[] = {
        {"C:\\", true},
        {"D:\\", true},
        {"C:", true},
        {"\\\\server\\share\\", true},
        {"\\\\server\\share", true},
        {"c:/windows/", true},
        {"C:\\Program Files", true},
        {"C:\\PROGRAM FILES (X86)", true},
        {"C:\\ProgramData", true},
        {"C:\\Users", true},
        {"D:\\Profiles", true},                                  // the folder holding USERPROFILE
        {"C:\\Users\\Public", true},
        {"C:\\Users\\Public\\Desktop", true},
        {"C:\\Users\\Someone", true},                            // any profile in a Users folder
        {"C:\\Users\\Someone\\Documents", true},
        {"C:\\Users\\Someone\\AppData\\LocalLow", true},
        {"D:\\Profiles\\ΔΗΜΗΤΡΗΣ", true},                         // Greek letters compared without case
        {"D:\\Profiles\\Δημήτρης\\Downloads", true},
        {"D:\\Profiles\\Δημήτρης\\Desktop\\", true},
        {"D:\\Profiles\\Δημήτρης\\AppData", true},
        {"D:\\Profiles\\Δημήτρης\\AppData\\Roaming", true},
        {"D:\\Profiles\\Δημήτρης\\AppData\\Local", true},
        {"C:\\Program Files\\Tirvalen Lab", false},
        {"C:\\Program Files (x86)\\Tirvalen Lab", false},
        {"D:\\Profiles\\Δημήτρης\\AppData\\Local\\Programs\\Tirvalen Lab", false},
        {"D:\\Profiles\\Δημήτρης\\Desktop\\Tirvalen Lab", false},
        {"C:\\Users\\Someone\\Documents\\Lab", false},
        {"C:\\Tirvalen Lab", false},
        {"C:\\Windows\\Temp\\Lab", false},
        {"C:\\Apps\\Desktop", false},                            // a Desktop outside a profile
        {"Tirvalen Lab", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isProtectedFolder(c.path), c.isProtected);
    }
}

// Known folders the system does not name protect nothing, not even the
// relative path they would leave.
TEST_F(ProtectedFoldersTest, UnknownFoldersProtectNothing) {
    for (KnownFolder folder : {KnownFolder::windows, KnownFolder::programFiles, KnownFolder::programData,
                               KnownFolder::userProfiles, KnownFolder::publicProfile, KnownFolder::profile,
                               KnownFolder::roamingAppData, KnownFolder::localAppData}) {
        known.set(folder, "");
    }
    EXPECT_FALSE(isProtectedFolder("C:\\Windows"));
    EXPECT_FALSE(isProtectedFolder("C:\\Users\\Someone"));
    EXPECT_FALSE(isProtectedFolder("."));
    EXPECT_FALSE(isProtectedFolder("Desktop"));
    EXPECT_TRUE(isProtectedFolder("C:\\Program Files (x86)"));  // still named
}

// Earlier installations are never removed from inside the Windows folder;
// a folder directly in the system drive's root (the Windows folder's drive,
// whatever SystemDrive says) is open to every user, and the protected
// folders alone decide the rest.
TEST_F(ProtectedFoldersTest, NeverRemovedAndOpenToEveryUser) {
    struct Case {
        const char* path;
        bool neverRemoved;
        bool openToEveryUser;
    } cases[] = {
        {"C:\\Windows\\Temp", true, false},
        {"c:/windows/system32/tasks/Tirvalen Lab", true, false},
        {"C:\\Windows", true, true},
        {"C:\\Users", true, true},
        {"C:\\Intel", false, true},
        {"c:\\TIRVALENLAB", false, true},
        {"C:\\Apps\\Tirvalen Lab", false, false},
        {"C:\\Windows2\\Lab", false, false},
        {"D:\\Intel", false, false},
        {"E:\\Intel", false, false},
        {"C:\\Program Files\\Tirvalen Lab", false, false},
        {"Tirvalen Lab", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isNeverRemoved(c.path), c.neverRemoved);
        EXPECT_EQ(isOpenToEveryUser(c.path), c.openToEveryUser);
    }
}

}  // namespace
}  // namespace sys
