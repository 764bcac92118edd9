// fatal shows its box (on POSIX: standard error) and ends the process with
// exit code 1 before anything of the caller runs again.
#include "startup/fatal.h"

#include <gtest/gtest.h>

namespace startup {
namespace {

// The caption and the message reach the box; the exit code is 1 and the code after fatal never runs.
TEST(FatalDeathTest, ShowsTheMessageAndEndsWithExitCodeOne) {
    EXPECT_EXIT(
        {
            fatal("Δεν βρέθηκε το πρόγραμμα εγκατάστασης.");
            std::fputs("after fatal", stderr);
        },
        testing::ExitedWithCode(1), "^Εγκατάσταση Tirvalen Lab: Δεν βρέθηκε το πρόγραμμα εγκατάστασης\\.\n$");
}

}  // namespace
}  // namespace startup
