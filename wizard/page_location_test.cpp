// Where the browser's items go and whom they let in, for each desktop the
// elevated program may find itself on.
#include "wizard/page_location.h"

#include <gtest/gtest.h>

namespace wizard {
namespace {

constexpr const char* admin = "S-1-5-21-7-7-7-500";
constexpr const char* clerk = "S-1-5-21-7-7-7-1001";
constexpr const char* adminTemp = "C:\\Users\\admin\\AppData\\Local\\Temp";
constexpr const char* clerkTemp = "C:\\Users\\Ταμείο 1\\AppData\\Local\\Temp";

// Same user (the usual elevation), another user (an administrator's name
// typed into a clerk's elevation prompt), no shell window at all, and
// another user whose temporary folder cannot be found.
TEST(PageLocation, FollowsTheUserTheBrowserRunsAs) {
    const struct {
        const char* name;
        std::optional<std::string> shell;
        bool clerkFolderFound;
        std::string folder;
        std::string browserUser;
        std::string logged;  // a part of the log line
    } cases[] = {
        {"same user", std::string(admin), true, adminTemp, admin, "the desktop's and this process's user"},
        {"over the shoulder", std::string(clerk), true, clerkTemp, clerk, "that user's temporary folder"},
        {"no shell window", std::nullopt, true, adminTemp, admin, "no desktop shell window"},
        {"other user, no folder", std::string(clerk), false, adminTemp, clerk, "is not to be had (no profile)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        const TemporaryFolderLookup lookup = [&](std::string_view sid) -> common::Result<std::string> {
            asked.emplace_back(sid);
            if (!c.clerkFolderFound) return common::Error{"no profile"};
            return std::string(clerkTemp);
        };
        const PageLocation location = choosePageLocation({admin, adminTemp, c.shell}, lookup);
        EXPECT_EQ(location.folder, c.folder);
        EXPECT_EQ(location.browserUserSid, c.browserUser);
        EXPECT_NE(location.logLine.find(c.logged), std::string::npos) << location.logLine;
        // Only another user's folder is looked up.
        EXPECT_EQ(asked.size(), c.shell && *c.shell == clerk ? 1U : 0U);
    }
}

}  // namespace
}  // namespace wizard
