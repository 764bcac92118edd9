// The order in which the runtime's folders are tried, from the registrations
// the public reports show, and the versions that never become a path.
#include "webview/webview2_candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace webview {
namespace {

// Checks the candidate rules on literal registrations and folder names, so no installed runtime is
// needed. The layout test follows the real order of calls: it derives the Application folder from
// the registrations, then passes that folder on to build the list. The other tests take the
// version parser and the folder's version on their own, including the comparison with the oldest
// usable runtime.
constexpr const char* programFilesX86 = "C:\\Program Files (x86)";
constexpr const char* defaultApplication = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application";

// RuntimeCandidate has no equality operator, so source and folder are joined into one text that
// EXPECT_EQ can compare and print.
std::vector<std::string> folders(const std::vector<RuntimeCandidate>& candidates) {
    std::vector<std::string> found;
    for (const RuntimeCandidate& candidate : candidates) found.push_back(candidate.source + ": " + candidate.folder);
    return found;
}

// Each layout, the candidates in the order they are tried.
TEST(RuntimeCandidates, InTheFixedOrderEachOnce) {
    // The source of a present folder contains the Application folder itself, which is why that
    // path appears twice in these expected texts.
    const std::string inDefault = std::string("version folder in ") + defaultApplication + ": ";
    const struct {
        const char* name;
        RuntimeRegistrations registrations;
        std::vector<std::string> present;
        std::vector<std::string> expected;
    } cases[] = {
        {"EBWebView, pv and the folder all naming one version: tried once",
         {"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91\\", "120.0.2210.91",
          "120.0.2210.91", ""},
         {"120.0.2210.91"},
         {std::string("ClientState EBWebView: ") + defaultApplication + "\\120.0.2210.91"}},
        {"EBWebView naming a removed version before the pv values and the present folders, highest first",
         {"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\119.0.0.1", "120.0.2210.91", "121.0.0.0", ""},
         {"9.0.0.0", "SetupMetrics", "120.0.2210.91", "121.0.0.0", "100.0.0.0"},
         {std::string("ClientState EBWebView: ") + defaultApplication + "\\119.0.0.1",
          std::string("ClientState pv: ") + defaultApplication + "\\120.0.2210.91",
          std::string("Clients pv: ") + defaultApplication + "\\121.0.0.0", inDefault + defaultApplication +
          "\\100.0.0.0", inDefault + defaultApplication + "\\9.0.0.0"}},
        {"Clients with location: pv under that folder",
         {"", "", "120.0.2210.91", "D:\\Runtime\\Application"},
         {},
         {"Clients pv: D:\\Runtime\\Application\\120.0.2210.91"}},
        {"pv 0.0.0.0 and an empty pv name nothing; the folder present is still found",
         {"", "", "0.0.0.0", ""},
         {"120.0.2210.91"},
         {inDefault + defaultApplication + "\\120.0.2210.91"}},
        {"relative EBWebView and location count as nothing",
         {"Application\\120.0.2210.91", "", "120.0.2210.91", "C:Application"},
         {},
         {std::string("Clients pv: ") + defaultApplication + "\\120.0.2210.91"}},
        {"nothing registered, nothing present", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "C:Application" is no full path, so that row falls back to the default folder, while
        // "D:\\Runtime\\Application" replaces it.
        const std::string application = runtimeApplicationFolder(c.registrations, programFilesX86);
        EXPECT_EQ(folders(runtimeCandidates(c.registrations, application, c.present)), c.expected);
    }
}

// A value that is not four numbers never becomes part of a path, so a pv
// cannot lead out of the Application folder.
TEST(RuntimeCandidates, OnlyFourNumbersAreAVersion) {
    // The parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(parseRuntimeVersion("120.0.2210.91"), (RuntimeVersion{120, 0, 2210, 91}));
    for (const char* text : {"", "0.0.0.0", "120.0.2210", "120.0.2210.91.1", "..\\..\\Temp", "120.0.2210.91\\..",
                             "120.0.2210.9a", "120. 0.2210.91", "-1.0.0.0", "+1.0.0.0", "1..0.0", "99999999999.0.0.0"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseRuntimeVersion(text));
    }
    // The folder text is empty and both pv values fail to parse, as do the names ".." and ".", so
    // none of the sources adds a candidate.
    const RuntimeRegistrations planted{"", "..\\..\\Users\\Public", "120.0.2210.91\\..\\..", ""};
    EXPECT_TRUE(runtimeCandidates(planted, defaultApplication, {"..", "."}).empty());
}


// A version folder is judged by its own name: before the oldest usable
// runtime, at it, or no version at all (then it is tried).
TEST(RuntimeCandidates, VersionOfAFolder) {
    // The rows around the limit differ in the third part: 615 is below 616, so the 99 after it no
    // longer matters.
    const struct {
        const char* folder;
        std::optional<RuntimeVersion> version;
        bool usable;
    } cases[] = {
        {"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\85.0.564.40", RuntimeVersion{85, 0, 564, 40},
         false},
        {"C:\\Application\\86.0.615.99", RuntimeVersion{86, 0, 615, 99}, false},
        {"C:\\Application\\86.0.616.0", RuntimeVersion{86, 0, 616, 0}, true},
        {"C:\\Application\\120.0.2210.91", RuntimeVersion{120, 0, 2210, 91}, true},
        {"D:\\runtimes\\broken-runtime", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(folderVersion(c.folder), c.version);
        // A missing version short-circuits to usable, so the optional is read only when it holds a
        // value.
        EXPECT_EQ(!c.version || *c.version >= oldestUsableRuntime, c.usable);
    }
    EXPECT_EQ(versionText(oldestUsableRuntime), "86.0.616.0");
}

}  // namespace
}  // namespace webview
