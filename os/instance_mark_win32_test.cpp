#include "os/instance_mark.h"

#include "common/text.h"
#include "os/handle_win32.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace os
