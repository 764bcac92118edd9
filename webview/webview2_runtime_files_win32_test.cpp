// The runtime's files held for the load: what is checked on the way down from
// the version folder, and that nobody can replace what is held. Wine keeps no
// access lists, so each test hands its own over through the file-security
// seam, as the test builds of the setup program do.
#include "webview/webview2_runtime_files_win32.h"

#include "common/path.h"
#include "common/text.h"
#include "os/files/file_security_seam.h"
#include "os/files/files.h"
#include "os/files/testing/files_test_links.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace {

using webview::holdRuntimeFiles;

// What an installer's folders and files in Program Files carry.
constexpr const wchar_t* programFiles = L"O:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)(A;OICIIOID;GA;;;CO)";
constexpr const wchar_t* usersMayAddFiles = L"O:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200ab;;;BU)";

class RuntimeFiles : public testing::Test {
protected:
    void SetUp() override {
        const std::u8string temp = std::filesystem::temp_directory_path().u8string();
        scratch = common::joinPath({std::string(temp.begin(), temp.end()),
                                    "tirvalen-runtime-files-" + std::to_string(GetCurrentProcessId())});
        version = common::joinPath({scratch, "120.0.2210.91"});
        ebWebView = common::joinPath({version, "EBWebView"});
        x64 = common::joinPath({ebWebView, "x64"});
        dll = common::joinPath({x64, "EmbeddedBrowserWebView.dll"});
        ASSERT_TRUE(os::createFolders(x64));
        std::ofstream(std::filesystem::path(common::toUtf16(dll)), std::ios::binary) << "MZ";
        for (const std::string& path : {scratch, version, ebWebView, x64, dll}) stored[path] = programFiles;
        os::setFileSecuritySeamForTesting({nullptr, [this](const std::string& path) -> std::optional<std::wstring> {
                                               const auto found = stored.find(path);
                                               if (found == stored.end()) return std::nullopt;
                                               return found->second;
                                           },
                                           {}});
    }

    void TearDown() override {
        os::setFileSecuritySeamForTesting({});
        os_test::removeLinksMade();
        (void)os::removeTree(scratch);
    }

    std::string scratch, version, ebWebView, x64, dll;  // scratch: the Application folder
    std::map<std::string, std::wstring> stored;  // the access lists handed over, by path
};

bool renames(const std::string& from, const std::string& to) {
    return MoveFileW(common::toUtf16(from).c_str(), common::toUtf16(to).c_str()) != FALSE;
}

// Trusted files are held: until the hold ends, the DLL cannot be opened for
// writing and no folder on the way down can be renamed.
TEST_F(RuntimeFiles, HoldsTrustedFilesSoThatNothingCanReplaceThem) {
    {
        common::Result<webview::HeldRuntimeFiles> held = holdRuntimeFiles(version);
        ASSERT_TRUE(held) << held.error().text;
        EXPECT_EQ(held.value().dllPath(), dll);
        const os::UniqueHandle writer(CreateFileW(common::toUtf16(dll).c_str(), GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(writer.valid()) << "the DLL could be opened for writing";
        EXPECT_FALSE(renames(dll, dll + ".old"));
        EXPECT_FALSE(renames(x64, x64 + "-old"));
        EXPECT_FALSE(renames(ebWebView, ebWebView + "-old"));
        EXPECT_FALSE(renames(version, version + "-old"));
        EXPECT_FALSE(renames(scratch, scratch + "-old"));
    }
    EXPECT_TRUE(renames(x64, x64 + "-old")) << "the hold did not end";
}

// The first object on the way down that is not trusted, or cannot be opened
// as what it should be, is named with the reason; nothing is held.
TEST_F(RuntimeFiles, RefusesTheFirstObjectThatIsNotTrusted) {
    const struct {
        const char* name;
        std::function<void()> change;
        std::function<std::string()> expected;  // the start of the error text
    } cases[] = {
        // Users could put another version folder in its place once the hold ends.
        {"the Application folder lets Users add folders", [this] { stored[scratch] = usersMayAddFiles; },
         [this] { return scratch + ": grants write (FILE_ADD_FILE) to S-1-5-32-545"; }},
        {"x64 lets Users add files", [this] { stored[x64] = usersMayAddFiles; },
         [this] { return x64 + ": grants write (FILE_ADD_FILE) to S-1-5-32-545"; }},
        // Wine: owned by the user; Windows: the user is granted full control.
        {"the DLL as the system reports it", [this] { stored.erase(dll); }, [this] { return dll + ": "; }},
        {"the DLL is missing", [this] { DeleteFileW(common::toUtf16(dll).c_str()); },
         [this] { return "open " + dll + ": "; }},
        {"EBWebView is a file",
         [this] {
             (void)os::removeTree(ebWebView);
             std::ofstream(std::filesystem::path(common::toUtf16(ebWebView))) << "a file";
         },
         [this] { return ebWebView + ": is not a folder"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.change();
        common::Result<webview::HeldRuntimeFiles> held = holdRuntimeFiles(version);
        ASSERT_FALSE(held);
        EXPECT_EQ(held.error().text.rfind(c.expected(), 0), 0U) << held.error().text;
    }
}

// A link on the way down is refused, although what it leads to is trusted.
TEST_F(RuntimeFiles, RefusesALinkOnTheWay) {
    const std::vector<os_test::LinkMaker> makers = os_test::folderLinkMakers();
    if (makers.empty()) GTEST_SKIP() << "this system makes no folder links";
    const std::string elsewhere = common::joinPath({scratch, "elsewhere"});
    ASSERT_TRUE(renames(x64, elsewhere));
    ASSERT_TRUE(makers.front().make(elsewhere, x64)) << makers.front().kind;
    common::Result<webview::HeldRuntimeFiles> held = holdRuntimeFiles(version);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().text, x64 + ": is a link (reparse point), which is not followed");
}

// The module loaded is compared with the held file by identity, not by name.
TEST(RuntimeModule, IsTheFileThatWasChecked) {
    wchar_t ownPath[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, ownPath, MAX_PATH), 0U);
    const os::UniqueHandle own(CreateFileW(ownPath, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(own.valid());
    EXPECT_TRUE(webview::isLoadedFrom(GetModuleHandleW(nullptr), own.get(), "own"));

    // Beside the program, on the same volume: only the file index tells them apart.
    const std::string other = common::toUtf8(std::wstring_view(ownPath)) + "-other";
    std::ofstream(std::filesystem::path(common::toUtf16(other)), std::ios::binary) << "MZ";
    const os::UniqueHandle otherFile(CreateFileW(common::toUtf16(other).c_str(), FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                                 nullptr));
    ASSERT_TRUE(otherFile.valid());
    const common::Status compared = webview::isLoadedFrom(GetModuleHandleW(nullptr), otherFile.get(), other);
    ASSERT_FALSE(compared);
    EXPECT_EQ(compared.error().text.rfind(other + ": the module loaded is another file, ", 0), 0U)
        << compared.error().text;
    DeleteFileW(common::toUtf16(other).c_str());
}

}  // namespace
