// Linked into the test builds of the setup program only: the Restart
// Manager's answer (os/files/files_in_use.h) read from a file that the test
// names in TIRVALEN_FILE_USERS, since Wine's Restart Manager lists no process
// for any file. Each line of that file is "PATH<TAB>PROCESS ID<TAB>NAME": the
// process is listed among the users of PATH, by that name. Without the
// variable the system's own answer stands.
#include "common/path.h"
#include "common/text.h"
#include "os/files/files_in_use.h"
#include "os/process/environment.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::optional<std::vector<os::FileUser>> recordedUsers(const std::vector<std::string>& files) {
    const std::string record = os::environmentVariable("TIRVALEN_FILE_USERS");
    if (record.empty()) return os::restartManagerFileUsers(files);
    std::ifstream in(std::filesystem::path(common::toUtf16(record)));
    std::vector<os::FileUser> users;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string path, id, name;
        if (!std::getline(fields, path, '\t') || !std::getline(fields, id, '\t') || !std::getline(fields, name)) continue;
        for (const std::string& file : files) {
            if (common::comparisonForm(file) != common::comparisonForm(path)) continue;
            users.push_back(os::FileUser{static_cast<std::uint32_t>(std::stoul(id)), 0, name, {}, 1});
            break;
        }
    }
    return users;
}

const bool installed = [] {
    os::setFileUsersLookupForTesting(recordedUsers);
    return true;
}();

}  // namespace
