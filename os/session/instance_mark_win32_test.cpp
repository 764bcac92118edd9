#include "os/session/instance_mark.h"

#include "common/text.h"
#include "os/files/files.h"
#include "os/session/private_namespace_win32.h"
#include "os/win/handle_win32.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <optional>
#include <string>
#include <vector>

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


// A system with private namespaces, as far as the mark uses one (Wine 8
// has none): it keeps what the boundary was given, answers the namespace's
// creation and opening as a test says, and keeps the namespace's mutexes
// as session mutexes of names of their own.
struct FakeBoundary {
    std::wstring name;
    std::vector<std::string> sids;
    std::vector<std::string> labels;
};

struct FakeNamespaces {
    DWORD createError = ERROR_SUCCESS;  // what creating the namespace answers
    DWORD openError = ERROR_SUCCESS;    // what opening an existing one answers
    std::optional<FakeBoundary> used;   // the boundary the namespace was asked for with
    std::wstring alias;
};

FakeNamespaces& fake() {
    static FakeNamespaces state;
    return state;
}

std::string sidText(PSID sid) {
    LocalMemory<LPWSTR> text;
    return ConvertSidToStringSidW(sid, text.put()) ? common::toUtf8(std::wstring_view(text.get())) : "(bad SID)";
}

HANDLE WINAPI fakeCreateBoundary(LPCWSTR name, ULONG) { return new FakeBoundary{name, {}, {}}; }
BOOL WINAPI fakeAddSid(HANDLE* boundary, PSID sid) {
    static_cast<FakeBoundary*>(*boundary)->sids.push_back(sidText(sid));
    return TRUE;
}
BOOL WINAPI fakeAddLabel(HANDLE* boundary, PSID label) {
    static_cast<FakeBoundary*>(*boundary)->labels.push_back(sidText(label));
    return TRUE;
}
VOID WINAPI fakeDeleteBoundary(HANDLE boundary) { delete static_cast<FakeBoundary*>(boundary); }

HANDLE fakeNamespaceAnswer(LPVOID boundary, LPCWSTR alias, DWORD error) {
    fake().used = *static_cast<FakeBoundary*>(boundary);
    fake().alias = alias;
    SetLastError(error);
    static int area;
    return error == ERROR_SUCCESS ? &area : nullptr;
}
HANDLE WINAPI fakeCreateNamespace(LPSECURITY_ATTRIBUTES, LPVOID boundary, LPCWSTR alias) {
    return fakeNamespaceAnswer(boundary, alias, fake().createError);
}
HANDLE WINAPI fakeOpenNamespace(LPVOID boundary, LPCWSTR alias) {
    return fakeNamespaceAnswer(boundary, alias, fake().openError);
}
BOOLEAN WINAPI fakeCloseNamespace(HANDLE, ULONG) { return TRUE; }
HANDLE WINAPI fakeCreateMutex(LPSECURITY_ATTRIBUTES, BOOL owned, LPCWSTR name) {
    const std::wstring inNamespace(name);
    const std::wstring inSession = L"Local\\FakeNamespace." + inNamespace.substr(inNamespace.find(L'\\') + 1);
    return CreateMutexW(nullptr, owned, inSession.c_str());
}

PrivateNamespaceCalls fakeCalls() {
    PrivateNamespaceCalls calls;
    calls.createBoundary = fakeCreateBoundary;
    calls.addSid = fakeAddSid;
    calls.addIntegrityLabel = fakeAddLabel;
    calls.deleteBoundary = fakeDeleteBoundary;
    calls.createNamespace = fakeCreateNamespace;
    calls.openNamespace = fakeOpenNamespace;
    calls.closeNamespace = fakeCloseNamespace;
    calls.createMutex = fakeCreateMutex;
    return calls;
}

class MachineWideMark : public testing::Test {
protected:
    void SetUp() override { fake() = {}; }
    void TearDown() override { setPrivateNamespaceCallsForTesting(nullptr); }
};

// The namespace is asked for with a boundary of the Administrators group at
// the High mandatory level, so that no medium-level process (a filtered
// administrator's) can make it first; a copy holding it keeps the next one out.
TEST_F(MachineWideMark, TheBoundaryCarriesTheHighMandatoryLevel) {
    const PrivateNamespaceCalls calls = fakeCalls();
    setPrivateNamespaceCallsForTesting(&calls);
    auto mark = takeInstanceMark("TirvalenLabSetupBoundaryTest");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->how(), "machine-wide (private namespace TirvalenLab) and this session's");
    ASSERT_TRUE(fake().used.has_value());
    EXPECT_EQ(fake().used->name, L"TirvalenLabSetup");
    EXPECT_EQ(fake().used->sids, std::vector<std::string>{"S-1-5-32-544"});
    EXPECT_EQ(fake().used->labels, std::vector<std::string>{"S-1-16-12288"});
    EXPECT_EQ(fake().alias, L"TirvalenLab");
    // Another copy opens the namespace and finds the mark in it.
    fake().createError = ERROR_ALREADY_EXISTS;
    EXPECT_EQ(takeInstanceMark("TirvalenLabSetupBoundaryTest"), nullptr);
}

// A namespace that exists but cannot be opened holds no mark that counts:
// the session's mark decides, and how() (which goes to the log) says what is
// known of it. Without the label's function there is no machine-wide mark
// at all rather than one a filtered process could take.
TEST_F(MachineWideMark, ANamespaceThatCannotBeOpenedLeavesTheSessionsMarkToDecide) {
    const std::string unopenable =
        "this session's only; no machine-wide mark: private namespace TirvalenLab (boundary TirvalenLabSetup: "
        "Administrators S-1-5-32-544, High mandatory level S-1-16-12288) exists but this process may not open it: "
        "OpenPrivateNamespaceW: " + systemMessage(ERROR_ACCESS_DENIED);
    const struct {
        const char* name;
        bool withLabel;
        bool sessionTaken;
        std::string how;  // empty: no mark
    } cases[] = {
        {"exists, access denied", true, false, unopenable},
        {"exists, access denied, the session's name taken", true, true, ""},
        {"no label function", false, false,
         "this session's only; no machine-wide mark: AddIntegrityLabelToBoundaryDescriptor: not in this system's "
         "kernel32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake() = {ERROR_ALREADY_EXISTS, ERROR_ACCESS_DENIED, std::nullopt, {}};
        PrivateNamespaceCalls calls = fakeCalls();
        if (!c.withLabel) calls.addIntegrityLabel = nullptr;
        setPrivateNamespaceCallsForTesting(&calls);
        UniqueHandle otherCopy;
        if (c.sessionTaken) otherCopy = UniqueHandle(CreateMutexW(nullptr, FALSE, L"Local\\TirvalenLabSetupOpenTest"));
        const auto mark = takeInstanceMark("TirvalenLabSetupOpenTest");
        setPrivateNamespaceCallsForTesting(nullptr);
        if (c.how.empty()) {
            EXPECT_EQ(mark, nullptr);
        } else {
            ASSERT_NE(mark, nullptr);
            EXPECT_EQ(mark->how(), c.how);
        }
        EXPECT_EQ(fake().used.has_value(), c.withLabel) << "the namespace was asked for without the label";
    }
}

}  // namespace
}  // namespace os
