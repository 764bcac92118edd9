// The grant under Wine: no tool runs, and the entry reaches the data folder
// and each item in it through their own handles, as the file-security seam
// is told (Wine itself keeps no access lists on files).
#include "system/permissions.h"

#include "common/text.h"
#include "os/files/file_security_seam.h"
#include "os/files/files.h"
#include "system/stand_ins/resolved_target.h"
#include "system/stand_ins/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

namespace sys {
namespace {

// What the seam is told while the object lives.
class AppliedRecorder {
public:
    AppliedRecorder() : saved_(os::fileSecuritySeam()) {
        os::setFileSecuritySeamForTesting({[this](const std::string& path, const std::wstring& sddl) {
                                               applied_.emplace_back(path, common::toUtf8(sddl));
                                           },
                                           {},
                                           {}});
    }
    ~AppliedRecorder() { os::setFileSecuritySeamForTesting(saved_); }
    AppliedRecorder(const AppliedRecorder&) = delete;
    AppliedRecorder& operator=(const AppliedRecorder&) = delete;

    std::vector<std::string> paths() const {
        std::vector<std::string> paths;
        for (const auto& [path, sddl] : applied_) paths.push_back(path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    const std::vector<std::pair<std::string, std::string>>& applied() const { return applied_; }

private:
    os::FileSecuritySeamForTesting saved_;
    std::vector<std::pair<std::string, std::string>> applied_;
};

// The data folder (blanks and Greek in its path) takes the inheritable entry,
// each file and folder in it the inherited one; the programs nothing, and no
// tool runs. A link inside the data folder is neither changed nor entered, a
// second name (hard link) of a file outside keeps the list it shares with
// that file, and a data folder that is a link gets nothing.
TEST(GrantUsersModifyWin32, ThroughHandlesOfTheDataFolder) {
    test_support::StandIns standIns;
    test_support::ScratchFolder root("grant");
    const std::string target = root / "Εφαρμογές\\Tirvalen Lab";
    const std::string data = target + "\\app\\data";
    for (const char* file : {"\\TirvalenLab.exe", "\\app\\data\\orders.db", "\\app\\data\\uploads\\photo.jpg"}) {
        const std::string path = target + file;
        ASSERT_TRUE(os::createFolders(path.substr(0, path.rfind('\\'))));
        ASSERT_TRUE(test_support::writeFile(path, "x"));
    }
    ASSERT_TRUE(os::createFolders(root / "outside"));
    ASSERT_TRUE(test_support::writeFile(root / "outside\\keep.txt", "outside"));
    ASSERT_TRUE(CreateHardLinkW(common::toUtf16(data + "\\keep.txt").c_str(),
                                common::toUtf16(root / "outside\\keep.txt").c_str(), nullptr));
    const bool linked = test_support::makeFolderLink(root / "outside", data + "\\elsewhere");

    AppliedRecorder recorder;
    grantUsersModify(test_support::resolvedTarget(target));

    EXPECT_TRUE(standIns.runs().empty());
    EXPECT_EQ(recorder.paths(), (std::vector<std::string>{data, data + "\\orders.db", data + "\\uploads",
                                                          data + "\\uploads\\photo.jpg"}));
    for (const auto& [path, sddl] : recorder.applied()) {
        SCOPED_TRACE(path);
        const std::string expected = path == data                   ? "(A;OICI;0x1301bf;;;BU)"
                                     : path == data + "\\uploads"   ? "(A;OICIID;0x1301bf;;;BU)"
                                                                    : "(A;ID;0x1301bf;;;BU)";
        EXPECT_NE(sddl.find(expected), std::string::npos) << sddl;
    }
    if (!linked) GTEST_SKIP() << "no folder links here";

    const std::string linkedData = root / "linked\\Tirvalen Lab";
    ASSERT_TRUE(os::createFolders(linkedData + "\\app"));
    ASSERT_TRUE(test_support::makeFolderLink(root / "outside", linkedData + "\\app\\data"));
    AppliedRecorder second;
    grantUsersModify(test_support::resolvedTarget(linkedData));
    EXPECT_TRUE(second.paths().empty());
}

}  // namespace
}  // namespace sys
