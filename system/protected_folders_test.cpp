#include "system/protected_folders.h"

#include "system/stand_ins/test_support.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

using test_support::EnvironmentOverride;

// A usual Windows environment (paths only; nothing on disk is needed).
class ProtectedFoldersTest : public ::testing::Test {
protected:
    EnvironmentOverride environment{
        {"SystemRoot", "C:\\Windows"},
        {"windir", "C:\\WINDOWS"},
        {"ProgramFiles", "C:\\Program Files"},
        {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
        {"ProgramW6432", "C:\\Program Files"},
        {"ProgramData", "C:\\ProgramData"},
        {"PUBLIC", "C:\\Users\\Public"},
        {"USERPROFILE", "D:\\Profiles\\Δημήτρης"},
        {"APPDATA", "D:\\Profiles\\Δημήτρης\\AppData\\Roaming"},
        {"LOCALAPPDATA", "D:\\Profiles\\Δημήτρης\\AppData\\Local"},
        {"SystemDrive", "C:"},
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

// The Windows folder falls back to windir; unset variables protect nothing,
// not even the relative path they would leave.
TEST_F(ProtectedFoldersTest, UnsetVariablesProtectNothing) {
    environment.set("SystemRoot", std::nullopt);
    EXPECT_TRUE(isProtectedFolder("C:\\Windows"));
    for (const char* name : {"windir", "ProgramFiles", "ProgramW6432", "ProgramData", "PUBLIC", "USERPROFILE",
                             "APPDATA", "LOCALAPPDATA", "SystemDrive"}) {
        environment.set(name, std::nullopt);
    }
    EXPECT_FALSE(isProtectedFolder("C:\\Windows"));
    EXPECT_FALSE(isProtectedFolder("C:\\Users\\Someone"));
    EXPECT_FALSE(isProtectedFolder("."));
    EXPECT_FALSE(isProtectedFolder("Desktop"));
    EXPECT_TRUE(isProtectedFolder("C:\\Program Files (x86)"));  // still set
}

// Earlier installations are never removed from inside the Windows folder or
// from a folder directly in the system drive's root (every user may write
// there), except the product's own fixed folders; elsewhere and on other
// drives the protected folders alone decide.
TEST_F(ProtectedFoldersTest, NeverRemovedAddsTheWindowsFolderAndTheSystemDriveRoot) {
    struct Case {
        const char* path;
        bool neverRemoved;
    } cases[] = {
        {"C:\\Windows\\Temp", true},
        {"c:/windows/system32/tasks/Tirvalen Lab", true},
        {"C:\\Windows", true},
        {"C:\\Intel", true},
        {"C:\\Temp", true},
        {"C:\\Users", true},
        {"C:\\Tirvalen Lab", false},
        {"c:\\TIRVALENLAB", false},
        {"C:\\Apps\\Tirvalen Lab", false},
        {"C:\\Windows2\\Lab", false},
        {"D:\\Intel", false},
        {"C:\\Program Files\\Tirvalen Lab", false},
        {"Tirvalen Lab", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isNeverRemoved(c.path, {"C:\\Tirvalen Lab", "C:\\TirvalenLab"}), c.neverRemoved);
    }
}

}  // namespace
}  // namespace sys
