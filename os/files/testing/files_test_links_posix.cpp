// POSIX links for the file-layer tests: symbolic links.
#include "os/files/testing/files_test_links.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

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
