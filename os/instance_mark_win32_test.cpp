#include "os/instance_mark.h"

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

}  // namespace
}  // namespace os
