// The file layer's Windows-only cases: system message texts, read-only
// entries.
#include "os/files/files.h"
#include "os/files/testing/files_test_links.h"

#include "common/text.h"
#include "os/win/handle_win32.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <span>

namespace {

// The system's texts come in US English, without the line break FormatMessage
// ends them with. Wine words its English texts its own way.
TEST(SystemMessageWin32, UsEnglishTextWithoutLineBreak) {
    struct Case {
        std::uint32_t code;
        const char* windows;
        const char* wine;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.", "File not found."},
        {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.", "Path not found."},
        {ERROR_ACCESS_DENIED, "Access is denied.", "Access denied."},
    };
    for (const Case& c : cases) EXPECT_EQ(os::systemMessage(c.code), os_test::underWine() ? c.wine : c.windows) << c.code;
}

// A code the system has no text for is shown by number.
TEST(SystemMessageWin32, UnknownCodeByNumber) {
    EXPECT_EQ(os::systemMessage(0x20000123), "winapi error #536871203");
    EXPECT_EQ(os::fileError("open", "C:\\Program Files\\Tirvalen Lab\\x.dll", ERROR_FILE_NOT_FOUND).text,
              "open C:\\Program Files\\Tirvalen Lab\\x.dll: " + os::systemMessage(ERROR_FILE_NOT_FOUND));
}

std::string scratchFolder(const char* name) {
    const std::u8string base = std::filesystem::temp_directory_path().u8string();
    std::string folder(base.begin(), base.end());
    if (folder.back() != '\\') folder.push_back('\\');
    folder += name + std::to_string(GetCurrentProcessId());
    return folder;
}

// Read-only files and folders are removed all the same; a created file is not read-only.
TEST(FilesWin32, ReadOnlyEntriesAreRemoved) {
    const std::string folder = scratchFolder("tirvalen-readonly-");
    ASSERT_TRUE(os::createFolders(folder + "\\inner").ok());
    auto file = os::createFile(folder + "\\inner\\locked.txt");
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file.value()->close().ok());
    const std::wstring wideFile = common::toUtf16(folder + "\\inner\\locked.txt");
    EXPECT_EQ(GetFileAttributesW(wideFile.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

    ASSERT_TRUE(SetFileAttributesW(wideFile.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(common::toUtf16(folder + "\\inner").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(os::removeTree(folder).ok());
    EXPECT_EQ(GetFileAttributesW(common::toUtf16(folder).c_str()), INVALID_FILE_ATTRIBUTES);
}

void writeText(const std::string& path, const std::string& text) {
    auto file = os::createFile(path);
    ASSERT_TRUE(file.ok()) << file.error().text;
    ASSERT_TRUE(file.value()->write(std::as_bytes(std::span(text.data(), text.size()))).ok());
    ASSERT_TRUE(file.value()->close().ok());
}

// A folder some process holds as its current folder (this one, here) cannot
// be deleted, but everything in it can: the removal takes what it can and
// reports the folder that stayed, instead of passing over the whole subtree.
TEST(FilesWin32, FolderHeldAsCurrentFolderIsEmptied) {
    const std::string folder = scratchFolder("tirvalen-held-");
    ASSERT_TRUE(os::createFolders(folder + "\\held\\sub").ok());
    writeText(folder + "\\held\\a.txt", "a");
    writeText(folder + "\\held\\sub\\b.txt", "b");
    const std::filesystem::path saved = std::filesystem::current_path();
    ASSERT_TRUE(SetCurrentDirectoryW(common::toUtf16(folder + "\\held").c_str()));

    const common::Status removed = os::removeTree(folder);

    std::filesystem::current_path(saved);
    auto left = os::listFolder(folder + "\\held");
    ASSERT_TRUE(left.ok()) << left.error().text;
    EXPECT_TRUE(left.value().empty());
    EXPECT_FALSE(removed.ok());
    EXPECT_TRUE(os::removeTree(folder).ok());
}

// A placeholder that exists read-only, hidden and system (as a .htaccess may
// be) is overwritten all the same, through the folder's handle.
TEST(FilesWin32, ProtectedPlaceholderIsOverwritten) {
    const std::string folder = scratchFolder("tirvalen-placeholder-");
    ASSERT_TRUE(os::createFolders(folder).ok());
    const std::string placeholder = folder + "\\.htaccess";
    writeText(placeholder, "old rules");
    ASSERT_TRUE(SetFileAttributesW(common::toUtf16(placeholder).c_str(),
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    auto opened = os::openFolder(folder, os::LinksOnTheWay::followed, os::FolderAccess::write);
    ASSERT_TRUE(opened.ok()) << opened.error().text;

    auto file = os::createFileIn(opened.value(), ".htaccess", placeholder);
    ASSERT_TRUE(file.ok()) << file.error().text;
    const std::string rules = "Deny from all";
    ASSERT_TRUE(file.value()->write(std::as_bytes(std::span(rules.data(), rules.size()))).ok());
    ASSERT_TRUE(file.value()->close().ok());
    {
        auto mapped = os::mapFile(placeholder);
        ASSERT_TRUE(mapped.ok());
        const auto bytes = mapped.value()->bytes();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), rules);
    }
    EXPECT_TRUE(os::removeTree(folder).ok());
}

}  // namespace
