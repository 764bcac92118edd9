/*
 * Pins down the two parts of the folder check that need no disk: how a folder text becomes the
 * target, and how a target, its protection and its entry names become a verdict. Both tests walk a
 * table of independent rows, so a row can be added or moved without touching the others. The
 * second test passes in as plain values what checkFolder would ask the system, so its folders need
 * not exist.
 */
#include "install/folder_check.h"

#include <gtest/gtest.h>

namespace install {
namespace {

using Names = std::optional<std::vector<std::string>>;

// Gives an optional that holds a value even for an empty list: names({}) is a folder listed and
// found empty, while std::nullopt is one that could not be listed.
Names names(std::vector<std::string> listed) { return Names(std::move(listed)); }

// Folder texts as the page may send them: trimmed, then cleaned lexically.
TEST(TargetFolder, TrimsThenCleans) {
    // Blank text cleans to ".", one byte, which folderProblem then refuses as shorter than four.
    // "C:\a\..\" collapses to "C:\", whose backslash stays because it is the root.
    struct Case {
        const char* text;
        const char* expected;
    } const cases[] = {
        {"  C:\\Apps\\Lab\\  ", "C:\\Apps\\Lab"},
        {"\t\u00a0C:\\Apps\\Lab\u2003\n", "C:\\Apps\\Lab"},
        {"D:/Data/Lab", "D:\\Data\\Lab"},
        {"Apps", "Apps"},
        {"C:\\Πρόγραμμα\\Εφαρμογή\\", "C:\\Πρόγραμμα\\Εφαρμογή"},
        {"", "."},
        {"   ", "."},
        {" C:\\a\\..\\ ", "C:\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(targetFolder(c.text), c.expected);
    }
}

// The decision table: text rules first, then the protected folder, then the
// folder's contents; nullopt means the folder cannot be listed (new folder).
TEST(FolderProblem, DecidesFromTextProtectionAndContents) {
    // Targets are written already cleaned, since folderProblem does not clean them. "C:\" with
    // isProtected true expects invalidText, which fixes the order of the rules. "Tirvalen Lab" has
    // twelve bytes, so the length rule alone would let it through. With "notes.txt" first, the
    // scan notes a foreign entry, yet "tirvalenlab.EXE" after it still clears the folder.
    struct Case {
        const char* name;
        const char* target;
        bool isProtected;
        Names entries;
        FolderProblem expected;
    } const cases[] = {
        {"dot", ".", false, std::nullopt, FolderProblem::invalidText},
        {"drive, current folder", "C:.", false, std::nullopt, FolderProblem::invalidText},
        {"drive root", "C:\\", false, std::nullopt, FolderProblem::invalidText},
        {"three bytes", "abc", false, std::nullopt, FolderProblem::invalidText},
        {"share root", "\\\\host\\share\\", false, std::nullopt, FolderProblem::invalidText},
        {"device root", "\\\\.\\C:\\", false, std::nullopt, FolderProblem::invalidText},
        {"short and protected", "C:\\", true, std::nullopt, FolderProblem::invalidText},
        {"relative", "Tirvalen Lab", false, std::nullopt, FolderProblem::invalidText},
        {"relative, up and over", "..\\..\\Users\\Maria", false, std::nullopt, FolderProblem::invalidText},
        {"drive, relative", "C:Tirvalen Lab", false, std::nullopt, FolderProblem::invalidText},
        {"share, lone", "\\\\host\\share", false, std::nullopt, FolderProblem::invalidText},
        {"share, folder", "\\\\host\\share\\Lab", false, std::nullopt, FolderProblem::none},
        {"device, folder", "\\\\?\\D:\\Lab", false, std::nullopt, FolderProblem::none},
        {"new folder", "C:\\Apps\\Lab", false, std::nullopt, FolderProblem::none},
        {"empty folder", "C:\\Apps\\Lab", false, names({}), FolderProblem::none},
        {"only app", "C:\\Apps\\Lab", false, names({"app"}), FolderProblem::none},
        {"only App, other case", "C:\\Apps\\Lab", false, names({"APP"}), FolderProblem::none},
        {"earlier installation", "C:\\Apps\\Lab", false, names({"app", "php", "TirvalenLab.exe", "Uninstall.exe"}),
         FolderProblem::none},
        {"earlier installation, other case", "C:\\Apps\\Lab", false, names({"notes.txt", "tirvalenlab.EXE"}),
         FolderProblem::none},
        // No NTFS volume upper-cases the dotless i to I: someone else's file,
        // and the folder is never emptied as ours.
        {"dotless i is not our program", "C:\\Apps\\Lab", false, names({"notes.txt", "Tırvalenlab.exe"}),
         FolderProblem::foreignFiles},
        {"foreign file", "C:\\Apps\\Lab", false, names({"notes.txt"}), FolderProblem::foreignFiles},
        {"foreign folder beside app", "C:\\Apps\\Lab", false, names({"app", "Photos"}), FolderProblem::foreignFiles},
        {"uninstaller alone is not an installation", "D:\\Apps", false, names({"Uninstall.exe"}),
         FolderProblem::foreignFiles},
        {"executable one level down", "D:\\Apps", false, names({"Tirvalen Lab"}), FolderProblem::foreignFiles},
        {"protected, even empty", "C:\\Users\\Maria\\Documents", true, names({}), FolderProblem::foreignFiles},
        {"protected, even with the executable", "C:\\Program Files", true, names({"TirvalenLab.exe"}),
         FolderProblem::foreignFiles},
    };
    for (const Case& c : cases) {
        // The row's name, not its target, identifies a failure, because many rows share
        // "C:\Apps\Lab".
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folderProblem(c.target, c.isProtected, c.entries), c.expected);
    }
}

}  // namespace
}  // namespace install
