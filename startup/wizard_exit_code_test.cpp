// How a wizard opened by switches ends, as deployment tools read it.
#include "startup/wizard_exit_code.h"

#include <gtest/gtest.h>

namespace startup {
namespace {

// Hands wizardExitCode one status record for each way a wizard can end and compares the exit code,
// with no window opened.
TEST(WizardExitCode, FollowsTheLastInstallation) {
    const struct {
        const char* name;
        // Done is looked at first, so {0, "", true, error} is a failure despite 0 percent; {1, "",
        // false, ""} counts as started by its percent alone.
        wizard::installStatus last;
        ExitCode expected;
    } cases[] = {
        {"never started: closed or cancelled", {}, ExitCode::cancelled},
        {"completed", {100, "Η εγκατάσταση ολοκληρώθηκε.", true, ""}, ExitCode::success},
        {"failed", {0, "", true, "Δεν ήταν δυνατή η δημιουργία του φακέλου"}, ExitCode::installFailed},
        {"window closed while it ran", {40, "Αντιγραφή αρχείων", false, ""}, ExitCode::installFailed},
        {"window closed at its first milestone", {1, "", false, ""}, ExitCode::installFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wizardExitCode(c.last), c.expected);
    }
}

}  // namespace
}  // namespace startup
