// What Wine's single desktop says of its users and session: one user, who
// is also the shell's when there is a shell window, in an interactive session.
#include "os/session/desktop_session.h"

#include "common/text.h"
#include "os/files/file_security_seam.h"
#include "os/files/files.h"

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

// Sets HKCU\Environment's TEMP while the object lives, and puts the old
// value back after: the user's own hive, which that user may change.
class HiveTemp {
public:
    explicit HiveTemp(const std::wstring& value) {
        DWORD size = sizeof saved_;
        had_ = RegGetValueW(HKEY_CURRENT_USER, L"Environment", L"TEMP", RRF_RT_ANY | RRF_NOEXPAND, &type_, saved_,
                            &size) == ERROR_SUCCESS;
        savedSize_ = size;
        set_ = RegSetKeyValueW(HKEY_CURRENT_USER, L"Environment", L"TEMP", REG_EXPAND_SZ, value.c_str(),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~HiveTemp() {
        if (had_) {
            RegSetKeyValueW(HKEY_CURRENT_USER, L"Environment", L"TEMP", type_, saved_, savedSize_);
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Environment", L"TEMP");
        }
    }
    HiveTemp(const HiveTemp&) = delete;
    HiveTemp& operator=(const HiveTemp&) = delete;
    bool set() const { return set_; }

private:
    bool had_ = false;
    bool set_ = false;
    DWORD type_ = REG_EXPAND_SZ;
    DWORD savedSize_ = 0;
    wchar_t saved_[1024] = {};
};

std::string profileOf(const std::string& sid) {
    const std::wstring key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + common::toUtf16(sid);
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ProfileImagePath", RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    return common::toUtf8(std::wstring_view(buffer));
}

// A user's temporary folder is AppData\Local\Temp below the profile that the
// machine's profile list names, whatever the TEMP of the user's own hive
// says: a hive TEMP pointing outside the profile is not taken (Wine has one
// user, so this runs for ours). The folder must be owned by that user,
// SYSTEM or Administrators; another owner (handed over through the file
// security seam, since Wine keeps no owners) is refused. A SID without a
// profile is an error that names where it looked.
TEST(DesktopSession, TemporaryFolderOfAUserComesFromTheMachinesProfileList) {
    const std::string user = currentUserSid();
    const std::string profile = profileOf(user);
    ASSERT_FALSE(profile.empty());
    const std::string expected = profile + "\\AppData\\Local\\Temp";
    ASSERT_TRUE(createFolders(expected));
    const std::string outside = "C:\\tirvalen-hive-temp";
    ASSERT_TRUE(createFolders(outside));
    const HiveTemp hive(common::toUtf16(outside));
    ASSERT_TRUE(hive.set());

    const common::Result<std::string> own = userTemporaryFolder(user);
    ASSERT_TRUE(own) << own.error().text;
    EXPECT_EQ(lowered(own.value()), lowered(expected));

    const FileSecuritySeamForTesting saved = fileSecuritySeam();
    const struct {
        const char* name;
        std::wstring sddl;
        bool used;
    } owners[] = {
        {"the user", L"O:" + common::toUtf16(user) + L"D:", true},
        {"SYSTEM", L"O:SYD:", true},
        {"Administrators", L"O:BAD:", true},
        {"someone else", L"O:S-1-5-21-9-9-9-4242D:", false},
    };
    for (const auto& c : owners) {
        SCOPED_TRACE(c.name);
        FileSecuritySeamForTesting seam;
        seam.stored = [&](const std::string& path) -> std::optional<std::wstring> {
            if (lowered(path) == lowered(expected)) return c.sddl;
            return std::nullopt;
        };
        setFileSecuritySeamForTesting(seam);
        const common::Result<std::string> folder = userTemporaryFolder(user);
        setFileSecuritySeamForTesting(saved);
        EXPECT_EQ(folder.ok(), c.used);
        if (!c.used) {
            EXPECT_NE(folder.error().text.find("owned by S-1-5-21-9-9-9-4242"), std::string::npos) << folder.error().text;
        }
    }

    const common::Result<std::string> nobody = userTemporaryFolder("S-1-5-21-1-2-3-4242");
    ASSERT_FALSE(nobody);
    EXPECT_NE(nobody.error().text.find("ProfileList\\S-1-5-21-1-2-3-4242"), std::string::npos) << nobody.error().text;
    (void)removeTree(outside);
}

}  // namespace
}  // namespace os
