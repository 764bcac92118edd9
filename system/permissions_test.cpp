#include "system/permissions.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

// The build setting's folders below the target (default: app\data only).
TEST(UserWritableFolders, BelowTheTarget) {
    EXPECT_EQ(userWritableFolders("C:\\Program Files\\Tirvalen Lab"),
              std::vector<std::string>{"C:\\Program Files\\Tirvalen Lab\\app\\data"});
}

}  // namespace
}  // namespace sys
