// POSIX links for the file-layer tests, and the POSIX-only cases.
#include "os/files.h"
#include "os/files_test_links.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

namespace os_test {

namespace {

std::string native(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool makeLink(const std::string& target, const std::string& link) {
    return ::symlink(native(target).c_str(), native(link).c_str()) == 0;
}

}  // namespace

std::vector<LinkMaker> folderLinkMakers() { return {{"symbolic link", makeLink}}; }

void removeLinksMade() {}

bool makeFileLink(const std::string& target, const std::string& link) { return makeLink(target, link); }

}  // namespace os_test

namespace {

// The error text carries the strerror text after the operation and the path.
TEST(SystemMessagePosix, IsTheStrerrorText) {
    EXPECT_EQ(os::systemMessage(2), "No such file or directory");
    EXPECT_EQ(os::fileError("open", "C:\\x", 13).text, "open C:\\x: Permission denied");
}

}  // namespace
