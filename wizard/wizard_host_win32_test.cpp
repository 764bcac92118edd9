// The page file and the web view's data folder under Wine, as the elevated
// setup program leaves them in the user's temporary folder: their access
// lists read back from the system, and what another process can do to them
// while they are held.
#include "wizard/wizard_host.h"

#include "common/path.h"
#include "common/text.h"
#include "os/files/files.h"
#include "os/session/desktop_session.h"
#include "wizard/embedded_assets.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace wizard {
namespace {

// The entries of an access list, in order, each as "SID:mask".
struct AccessList {
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
};

AccessList readAccessList(const std::string& path) {
    AccessList list;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring wide = common::toUtf16(path);
    DWORD got = GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                      nullptr, &descriptor);
    EXPECT_EQ(got, static_cast<DWORD>(ERROR_SUCCESS)) << path;
    if (got != ERROR_SUCCESS) return list;
    EXPECT_NE(acl, nullptr) << "a null access list lets everyone in";
    for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(acl, i, &entry)) continue;
        auto* header = static_cast<ACE_HEADER*>(entry);
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);  // same layout as a denied entry
        LPWSTR sidText = nullptr;
        ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &sidText);
        const std::string text = common::toUtf8(std::wstring_view(sidText != nullptr ? sidText : L"?")) + ":" +
                                 std::to_string(allowed->Mask);
        LocalFree(sidText);
        (header->AceType == ACCESS_ALLOWED_ACE_TYPE ? list.allowed : list.denied).push_back(text);
    }
    LocalFree(descriptor);
    return list;
}

// Rights that change a file or folder, its access list or its owner.
constexpr ACCESS_MASK anyWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                 FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// None of the groups an unelevated process of the user holds, Users
// (S-1-5-32-545), the interactive user (S-1-5-4), Authenticated Users
// (S-1-5-11) or Everyone (S-1-1-0), is allowed to write. On Windows the
// list holds SYSTEM and Administrators alone; Wine keeps no access lists of
// its own and answers one made from the file's mode bits, which this reads
// just the same.
void expectNoWriteForUsers(const std::string& path) {
    const AccessList list = readAccessList(path);
    ASSERT_FALSE(list.allowed.empty()) << path;
    for (const std::string& entry : list.allowed) {
        const std::string sid = entry.substr(0, entry.find(':'));
        const auto mask = static_cast<ACCESS_MASK>(std::stoul(entry.substr(entry.find(':') + 1)));
        for (const char* group : {"S-1-5-32-545", "S-1-5-4", "S-1-5-11", "S-1-1-0"}) {
            if (sid == group) {
                EXPECT_EQ(mask & anyWrite, 0U) << path << ": " << entry;
            }
        }
    }
}

HANDLE openForWriting(const std::string& path, DWORD flags = 0) {
    return CreateFileW(common::toUtf16(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, flags, nullptr);
}

class HeldItems : public testing::Test {
protected:
    void SetUp() override {
        wchar_t buffer[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
        temp = common::joinPath({common::toUtf8(std::wstring_view(buffer, length)), "held-items-test"});
        (void)os::removeTree(temp);
        ASSERT_TRUE(os::createFolders(temp));
    }
    void TearDown() override { (void)os::removeTree(temp); }

    std::string temp;
};

// The page file: the page byte for byte, no write access for the user's
// unelevated groups, and while it is held nobody can open it for writing,
// rename or delete it; reading stays possible for the web view.
TEST_F(HeldItems, PageFileCannotBeRewrittenWhileHeld) {
    const std::string page = common::joinPath({temp, "tirvalen-lab-setup.html"});
    {
        auto held = writePageFile(page, os::currentUserSid());
        ASSERT_TRUE(held) << held.error().text;
        expectNoWriteForUsers(page);

        HANDLE writer = openForWriting(page);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "a second writer got in while the window is up";
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        EXPECT_FALSE(MoveFileW(common::toUtf16(page).c_str(), common::toUtf16(page + ".old").c_str()));
        EXPECT_FALSE(DeleteFileW(common::toUtf16(page).c_str()));

        HANDLE reader = CreateFileW(common::toUtf16(page).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
        std::string text(pageText().size() + 16, '\0');
        DWORD read = 0;
        ReadFile(reader, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
        CloseHandle(reader);
        text.resize(read);
        EXPECT_EQ(text, std::string(pageText()));
    }
    // Released with the window: the next run replaces it.
    auto again = writePageFile(page, os::currentUserSid());
    EXPECT_TRUE(again) << again.error().text;
}

// The data folder: made by this process with the same rights, passed on to
// what the web view puts inside, and not to be renamed or replaced while
// held; an earlier run's folder gives way to a new, empty one.
TEST_F(HeldItems, DataFolderIsMadeAnewAndCannotBeReplacedWhileHeld) {
    const std::string folder = common::joinPath({temp, "tirvalen-lab-setup-wv"});
    ASSERT_TRUE(os::createFolders(common::joinPath({folder, "EBWebView"})));
    {
        auto held = prepareDataFolder(folder, os::currentUserSid());
        ASSERT_TRUE(held) << held.error().text;
        expectNoWriteForUsers(folder);
        auto listed = os::listFolder(folder);
        ASSERT_TRUE(listed);
        EXPECT_TRUE(listed.value().empty()) << "an earlier run's content was kept";

        EXPECT_FALSE(MoveFileW(common::toUtf16(folder).c_str(), common::toUtf16(folder + "-moved").c_str()))
            << "the folder could be moved aside while held";
        EXPECT_FALSE(RemoveDirectoryW(common::toUtf16(folder).c_str()));

        // What the web view makes inside is no more open than the folder.
        const std::string inside = common::joinPath({folder, "Local State"});
        auto file = os::createFile(inside);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file.value()->close());
        expectNoWriteForUsers(inside);
    }
}

}  // namespace
}  // namespace wizard
