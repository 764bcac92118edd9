// The links the file-layer tests plant, made the way each system makes them:
// symbolic links on POSIX; junctions and symbolic links on Windows.
// Implemented in files_test_links_posix.cpp and files_test_links_win32.cpp.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace os_test {

struct LinkMaker {
    std::string kind;  // for test traces
    // Makes `link` lead to the existing folder `target`; false on failure.
    std::function<bool(const std::string& target, const std::string& link)> make;
    // False where the system itself does not remove this kind of link as a
    // link (Wine removes the target of a Unix symbolic link instead).
    bool removedAsLink = true;
};

// True under Wine (Windows only).
bool underWine();

// Every kind of folder link this system can make; empty when it makes none.
std::vector<LinkMaker> folderLinkMakers();

// The makers whose links the system removes as links.
std::vector<LinkMaker> removableFolderLinkMakers();

// Removes the links made above that the system cannot remove as links
// itself (Wine's Unix links); the scratch folder is removed afterwards.
void removeLinksMade();

// Makes `link` a symbolic link to the file `target`; false when the system
// refuses (on Windows an unprivileged account may not make one).
bool makeFileLink(const std::string& target, const std::string& link);

}  // namespace os_test
