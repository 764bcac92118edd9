#include "os/process/environment.h"

#include <gtest/gtest.h>

namespace os {
namespace {

// Set, Greek, empty and unset variables; unset reads as empty.
TEST(EnvironmentVariable, ReadsSetValuesAndEmptyForUnset) {
    setEnvironmentVariable("TIRVALEN_TEST_VARIABLE", "C:\\Χρήστες\\Δημήτρης");
    EXPECT_EQ(environmentVariable("TIRVALEN_TEST_VARIABLE"), "C:\\Χρήστες\\Δημήτρης");
    const std::string longValue(5000, 'x');
    setEnvironmentVariable("TIRVALEN_TEST_VARIABLE", longValue);
    EXPECT_EQ(environmentVariable("TIRVALEN_TEST_VARIABLE"), longValue);
    setEnvironmentVariable("TIRVALEN_TEST_VARIABLE", std::nullopt);
    EXPECT_EQ(environmentVariable("TIRVALEN_TEST_VARIABLE"), "");
    EXPECT_EQ(environmentVariable("TIRVALEN_NEVER_SET"), "");
}

}  // namespace
}  // namespace os
