#include "os/session/instance_mark.h"

#include "common/text.h"
#include "os/win/handle_win32.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

namespace os {
namespace {

// Held by one owner at a time; free again once given up.
TEST(InstanceMark, OneHolderAtATime) {
    auto first = takeInstanceMark("TirvalenLabSetupTest");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(takeInstanceMark("TirvalenLabSetupTest"), nullptr);
    EXPECT_NE(takeInstanceMark("TirvalenLabSetupOtherTest"), nullptr);
    first.reset();
    EXPECT_NE(takeInstanceMark("TirvalenLabSetupTest"), nullptr);
}

// Every holder also holds its session's mark, which is what a copy without
// the Administrators group can see; and how() says which marks are held:
// machine-wide where the system has private namespaces, the session's only
// (with the reason) where it has not, as under Wine 8.
TEST(InstanceMark, HoldsTheSessionsMarkAndSaysHow) {
    auto mark = takeInstanceMark("TirvalenLabSetupScopeTest");
    ASSERT_NE(mark, nullptr);
    const UniqueHandle session(CreateMutexW(nullptr, FALSE, L"Local\\TirvalenLabSetupScopeTest"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    const std::string how = mark->how();
    const bool machineWide = how.starts_with("machine-wide (private namespace TirvalenLab) and this session's");
    const bool sessionOnly = how.starts_with("this session's only; no machine-wide mark: ");
    EXPECT_TRUE(machineWide || sessionOnly) << how;
    // A mutex of that name found in the session by someone else is taken.
    mark.reset();
    const UniqueHandle squatter(CreateMutexW(nullptr, FALSE, L"Local\\TirvalenLabSetupScopeTest"));
    EXPECT_EQ(takeInstanceMark("TirvalenLabSetupScopeTest"), nullptr);
}

// A mutex made by someone else under `name`, owned by `ownerSid` (SDDL)
// and open to everyone, as a kiosk user can make one in session 0's
// namespace; null when the system refuses that owner.
UniqueHandle squat(const wchar_t* name, const std::wstring& ownerSid) {
    const std::wstring sddl = L"O:" + ownerSid + L"D:(A;;GA;;;WD)";
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor.put(), nullptr)) {
        return UniqueHandle();
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    return UniqueHandle(CreateMutexW(&attributes, FALSE, name));
}

std::wstring ownerOf(HANDLE object) {
    PSID owner = nullptr;
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        descriptor.put()) != ERROR_SUCCESS) {
        return L"";
    }
    LocalMemory<LPWSTR> text;
    return ConvertSidToStringSidW(owner, text.put()) ? std::wstring(text.get()) : std::wstring();
}

// Where the machine-wide mark is held (through the seam: Wine has no
// private namespaces), a session name whose object a standard user made is
// logged and ignored, while one owned by SYSTEM or Administrators still
// means another copy runs; without the machine-wide mark the session's name
// decides alone, as before.
TEST(InstanceMark, OnlyAPrivilegedSessionNameCountsBesideTheMachineWideMark) {
    const std::wstring clerk = L"S-1-5-21-1-2-3-1001";
    const struct {
        const char* name;
        std::wstring owner;
        MachineWideMarkForTesting machineWide;
        bool taken;
    } cases[] = {
        {"standard user, machine-wide held", clerk, MachineWideMarkForTesting::held, false},
        {"Administrators, machine-wide held", L"S-1-5-32-544", MachineWideMarkForTesting::held, true},
        {"SYSTEM, machine-wide held", L"S-1-5-18", MachineWideMarkForTesting::held, true},
        {"standard user, no machine-wide mark", clerk, MachineWideMarkForTesting::system, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UniqueHandle squatter = squat(L"Local\\TirvalenLabSetupSquatTest", c.owner);
        ASSERT_TRUE(squatter.valid()) << GetLastError();
        ASSERT_EQ(ownerOf(squatter.get()), c.owner) << "this system does not keep the owner given";
        setMachineWideMarkForTesting(c.machineWide);
        const auto mark = takeInstanceMark("TirvalenLabSetupSquatTest");
        setMachineWideMarkForTesting(MachineWideMarkForTesting::system);
        EXPECT_EQ(mark == nullptr, c.taken);
        if (mark != nullptr) {
            EXPECT_EQ(mark->how(), "machine-wide (private namespace TirvalenLab) only; this session's name is held by " +
                                       common::toUtf8(clerk) + ", neither SYSTEM nor Administrators: ignored");
        }
    }
}

}  // namespace
}  // namespace os
