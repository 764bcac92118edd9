// The page's place: a decision over what the system says of its users.
#include "wizard/page_location.h"

namespace wizard {

PageLocation choosePageLocation(const DesktopFacts& facts, const TemporaryFolderLookup& temporaryFolderOf) {
    const std::string prefix = "web view user: ";
    if (!facts.shellSid) {
        return {facts.ownTemporaryFolder, facts.ownSid,
                prefix + "no desktop shell window; taken to be this process's user " + facts.ownSid +
                    ", page in its temporary folder " + facts.ownTemporaryFolder};
    }
    const std::string& shell = *facts.shellSid;
    if (shell == facts.ownSid) {
        return {facts.ownTemporaryFolder, shell,
                prefix + shell + ", the desktop's and this process's user, page in " + facts.ownTemporaryFolder};
    }
    const std::string other = prefix + shell + ", the desktop's user, not this process's " + facts.ownSid;
    common::Result<std::string> folder = temporaryFolderOf(shell);
    if (!folder) {
        return {facts.ownTemporaryFolder, shell,
                other + "; that user's temporary folder is not to be had (" + folder.error().text +
                    "), page in this process's " + facts.ownTemporaryFolder};
    }
    return {folder.value(), shell, other + ", page in that user's temporary folder " + folder.value()};
}

}  // namespace wizard
