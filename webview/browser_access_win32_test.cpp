// The access lists of the browser's items, decided by AccessCheck with the
// token the WebView2 browser really gets beside an elevated program (ours
// with Administrators deny-only, medium integrity). Wine answers AccessCheck
// with deny-only groups honoured but no integrity levels, so the label is
// read from the descriptor instead.
#include "os/security/private_items.h"

#include "common/path.h"
#include "common/text.h"
#include "os/files/file_security_seam.h"
#include "os/files/files.h"
#include "os/session/desktop_session.h"
#include "webview/browser_token_win32.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <string>
#include <vector>

namespace webview {
namespace {

std::wstring security(os::BrowserItem item, const std::string& sid) { return common::toUtf16(browserItemSecurity(item, sid)); }

struct AccessCase {
    const char* name;
    os::BrowserItem item;
    ACCESS_MASK access;
    bool allowed;
};

// The browser, as the desktop's own user de-elevated, reads the page and
// lists, reads, writes and fills the data folder (files and subfolders),
// and can neither change nor remove the page.
TEST(BrowserAccess, TheDeElevatedBrowserReadsThePageAndFillsTheDataFolder) {
    const os::UniqueHandle browser = makeDeElevatedToken();
    ASSERT_TRUE(browser.valid()) << GetLastError();
    const std::string user = os::currentUserSid();
    ASSERT_FALSE(user.empty());
    const AccessCase cases[] = {
        {"page: read", os::BrowserItem::page, GENERIC_READ, true},
        {"page: write", os::BrowserItem::page, FILE_WRITE_DATA, false},
        {"page: delete", os::BrowserItem::page, DELETE, false},
        {"page: change its access list", os::BrowserItem::page, WRITE_DAC, false},
        {"data folder: list and traverse", os::BrowserItem::dataFolder, FILE_LIST_DIRECTORY | FILE_TRAVERSE, true},
        {"data folder: add files", os::BrowserItem::dataFolder, FILE_ADD_FILE, true},
        {"data folder: add subfolders", os::BrowserItem::dataFolder, FILE_ADD_SUBDIRECTORY, true},
        {"data folder: remove entries", os::BrowserItem::dataFolder, FILE_DELETE_CHILD, true},
        {"data folder: read and write", os::BrowserItem::dataFolder, GENERIC_READ | GENERIC_WRITE, true},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accessAllowed(browser.get(), security(c.item, user), c.access), c.allowed);
    }
}

// What the browser makes in the data folder inherits the folder's list: it
// may read, write and remove its own files and subfolders.
TEST(BrowserAccess, WhatTheBrowserMakesInTheDataFolderStaysItsOwn) {
    const os::UniqueHandle browser = makeDeElevatedToken();
    ASSERT_TRUE(browser.valid());
    const std::string user = os::currentUserSid();
    const std::wstring folder = security(os::BrowserItem::dataFolder, user);
    // The inherited form: the folder's entries, marked as inherited (ID).
    std::wstring child = folder.substr(0, folder.find(L"D:P")) + L"D:";
    for (const std::wstring& sid : std::vector<std::wstring>{L"SY", L"BA", common::toUtf16(user)}) {
        child += L"(A;OICIID;FA;;;" + sid + L")";
    }
    EXPECT_TRUE(accessAllowed(browser.get(), child, GENERIC_READ | GENERIC_WRITE | DELETE));
}

// A standard user that the lists do not name gets nothing, whatever groups
// every signed-in user holds (Everyone, Users, Authenticated Users,
// Interactive): the page unreadable, the data folder closed. Wine cannot
// make a token of another user (nor make the own user SID deny-only), so the
// lists name another user here and our de-elevated token plays the stranger.
TEST(BrowserAccess, AStandardUserTheListsDoNotNameGetsNothing) {
    const os::UniqueHandle stranger = makeDeElevatedToken();
    ASSERT_TRUE(stranger.valid()) << GetLastError();
    const std::string someoneElse = "S-1-5-21-1-2-3-1001";
    for (const ACCESS_MASK access : {ACCESS_MASK(FILE_READ_DATA), ACCESS_MASK(FILE_WRITE_DATA),
                                     ACCESS_MASK(FILE_READ_ATTRIBUTES), ACCESS_MASK(READ_CONTROL), ACCESS_MASK(DELETE)}) {
        SCOPED_TRACE(access);
        EXPECT_FALSE(accessAllowed(stranger.get(), security(os::BrowserItem::page, someoneElse), access));
        EXPECT_FALSE(accessAllowed(stranger.get(), security(os::BrowserItem::dataFolder, someoneElse), access));
    }
}

// The lists carry the medium label with no write up, so the medium-integrity
// browser may use them whatever the level of the process that made them.
TEST(BrowserAccess, ItemsCarryTheMediumLabel) {
    for (const os::BrowserItem item : {os::BrowserItem::page, os::BrowserItem::dataFolder}) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            security(item, os::currentUserSid()).c_str(), SDDL_REVISION_1, &descriptor, nullptr));
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL sacl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted));
        ASSERT_TRUE(present && sacl != nullptr && sacl->AceCount == 1);
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(sacl, 0, &entry));
        auto* label = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(entry);
        EXPECT_EQ(label->Header.AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
        EXPECT_EQ(label->Mask, static_cast<ACCESS_MASK>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP));
        LPWSTR sid = nullptr;
        ConvertSidToStringSidW(reinterpret_cast<PSID>(&label->SidStart), &sid);
        EXPECT_EQ(std::wstring(sid), L"S-1-16-8192");
        LocalFree(sid);
        LocalFree(descriptor);
    }
}

// The items are created with exactly the list that the checks above judge:
// the system accepts it at creation, and it is the one reported.
TEST(BrowserAccess, ItemsAreCreatedWithTheJudgedList) {
    std::vector<std::pair<std::string, std::wstring>> applied;
    const os::FileSecuritySeamForTesting saved = os::fileSecuritySeam();
    os::setFileSecuritySeamForTesting({[&](const std::string& path, const std::wstring& sddl) {
                                       applied.emplace_back(path, sddl);
                                   },
                                   nullptr,
                                   nullptr});
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    const std::string folder = common::joinPath({common::toUtf8(std::wstring_view(buffer, length)), "browser-items"});
    (void)os::removeTree(folder);
    ASSERT_TRUE(os::createFolders(folder));
    const std::string user = "S-1-5-21-1-2-3-1001";
    const std::string page = common::joinPath({folder, "page.html"});
    const std::string data = common::joinPath({folder, "data"});
    {
        const std::string text = "<p>Καλώς ήρθες</p>";
        auto file = os::createPrivateFile(page, std::as_bytes(std::span(text.data(), text.size())), user);
        ASSERT_TRUE(file) << file.error().text;
        auto made = os::createPrivateFolder(data, user);
        ASSERT_TRUE(made) << made.error().text;
    }
    setFileSecuritySeamForTesting(saved);
    (void)os::removeTree(folder);
    ASSERT_EQ(applied.size(), 2U);
    EXPECT_EQ(applied[0], std::make_pair(page, security(os::BrowserItem::page, user)));
    EXPECT_EQ(applied[1], std::make_pair(data, security(os::BrowserItem::dataFolder, user)));
}

}  // namespace
}  // namespace webview
