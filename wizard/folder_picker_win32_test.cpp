// browseDir through the real launcher under Wine, with the recording
// stand-in in place of powershell.exe.
#include "wizard/folder_picker.h"

#include "os/files/files.h"
#include "system/stand_ins/test_support.h"

#include <gtest/gtest.h>

namespace wizard {
namespace {

constexpr const char* greekFolder = "C:\\Φωτογραφίες\\Εργαστήριο Tirvalen";

// Base64 of the UTF-8 bytes, as the dialog script writes its answer.
std::string base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - at);
        unsigned group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            group = group << 8 | (i < n ? static_cast<unsigned char>(bytes[at + i]) : 0u);
        }
        for (std::size_t i = 0; i < 4; ++i) out.push_back(i <= n ? digits[(group >> (18 - 6 * i)) & 63] : '=');
    }
    return out;
}

// The host's answer, its exit code, or its absence decide the result.
TEST(BrowseDirUnderWine, ResultFromTheScriptHost) {
    struct Case {
        const char* name;
        std::string output;
        std::uint32_t exitCode;
        bool hostMissing;
        std::string expected;
    } const cases[] = {
        {"Greek folder chosen", base64(greekFolder), 0, false, greekFolder},
        {"cancelled", "", 0, false, ""},
        {"host failed", base64("C:\\Apps"), 1, false, ""},
        {"host missing", base64("C:\\Apps"), 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::StandIns tools;
        tools.writeOutput(c.output);
        tools.exitWith(c.exitCode);
        if (c.hostMissing) {
            ASSERT_TRUE(os::removeEntry(tools.systemFolder() + "\\WindowsPowerShell\\v1.0\\powershell.exe"));
        }
        EXPECT_EQ(browseDir("C:\\Apps"), c.expected);
        EXPECT_EQ(tools.runs().size(), c.hostMissing ? 0u : 1u);
    }
}

// The six arguments reach the host exactly, the script with a start folder
// full of characters that quoting or the host could change among them.
TEST(BrowseDirUnderWine, HostReceivesTheSixArgumentsUnchanged) {
    const std::string start = " C:\\Ο φάκελος της Ελένης\\$env:TEMP `n $(calc) \u2018x\u2019 'y' \"z\" \\\\ ";
    test_support::StandIns tools;
    (void)browseDir(start);
    const auto runs = tools.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, "powershell.exe");
    EXPECT_EQ(runs[0].arguments, folderDialogArguments(start));
    const std::string literal =
        "$dialog.SelectedPath = ' C:\\Ο φάκελος της Ελένης\\$env:TEMP `n $(calc) \u2018\u2018x\u2019\u2019 ''y'' \"z\" \\\\ ';";
    EXPECT_NE(runs[0].arguments.back().find(literal), std::string::npos) << runs[0].arguments.back();
}

}  // namespace
}  // namespace wizard
