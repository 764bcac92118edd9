// The link makers that every system shares.
#include "os/files/testing/files_test_links.h"

#include <vector>

namespace os_test {

std::vector<LinkMaker> removableFolderLinkMakers() {
    std::vector<LinkMaker> makers = folderLinkMakers();
    std::erase_if(makers, [](const LinkMaker& maker) { return !maker.removedAsLink; });
    return makers;
}

}  // namespace os_test
