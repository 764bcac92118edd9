// What Wine's single desktop says of its users and session: one user, who
// is also the shell's when there is a shell window, in an interactive session.
#include "os/desktop_session.h"

#include "common/text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>

namespace os {
namespace {

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Our user is a real SID; the shell, when Wine has one, is ours; the session
// is interactive and not LocalSystem's.
TEST(DesktopSession, OneInteractiveUser) {
    const std::string user = currentUserSid();
    EXPECT_EQ(user.rfind("S-1-5-21-", 0), 0U) << user;
    const std::optional<std::string> shell = shellUserSid();
    if (shell) EXPECT_EQ(*shell, user);
    const SessionFacts facts = sessionFacts();
    EXPECT_FALSE(facts.localSystem);
    EXPECT_NE(facts.sessionId, 0U);
    EXPECT_TRUE(facts.visibleWindowStation);
}

// A user's temporary folder is the one their own environment names, below
// the profile the system lists for the SID: for us, the folder the system
// gives this process; a SID without a profile is an error that names where
// it looked.
TEST(DesktopSession, TemporaryFolderOfAUserComesFromTheirProfileAndEnvironment) {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    ASSERT_GT(length, 1U);
    const std::string expected = common::toUtf8(std::wstring_view(buffer, length - 1));  // without its backslash
    const common::Result<std::string> own = userTemporaryFolder(currentUserSid());
    ASSERT_TRUE(own) << own.error().text;
    EXPECT_EQ(lowered(own.value()), lowered(expected));
    const common::Result<std::string> nobody = userTemporaryFolder("S-1-5-21-1-2-3-4242");
    ASSERT_FALSE(nobody);
    EXPECT_NE(nobody.error().text.find("ProfileList\\S-1-5-21-1-2-3-4242"), std::string::npos) << nobody.error().text;
}

}  // namespace
}  // namespace os
