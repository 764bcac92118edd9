// Where the unattended installation may put a log the command line names:
// never through a folder that is a link, never over a folder.
#include "startup/unattended/run_log_file.h"

#include <gtest/gtest.h>

#include <map>

namespace startup {
namespace {

// A link anywhere on the way is refused (the first one is named); a link or
// a file at the path itself is fine (it is removed, not followed); a folder
// there is refused; a missing folder ends the look (creating the file fails
// on its own then).
TEST(LogPathProblem, RefusesLinksOnTheWayAndAFolderInPlace) {
    using Kind = os::EntryKind;
    const struct {
        const char* name;
        std::map<std::string, Kind> disk;
        const char* path;
        const char* problem;
    } cases[] = {
        {"plain folders", {{"C:\\Logs", Kind::folder}}, "C:\\Logs\\lab.log", ""},
        {"file in place", {{"C:\\Logs", Kind::folder}, {"C:\\Logs\\lab.log", Kind::file}}, "C:\\Logs\\lab.log", ""},
        {"link in place", {{"C:\\Logs", Kind::folder}, {"C:\\Logs\\lab.log", Kind::link}}, "C:\\Logs\\lab.log", ""},
        {"at the root", {}, "C:\\lab.log", ""},
        {"missing folder", {}, "C:\\Logs\\Lab\\lab.log", ""},
        {"junction on the way",
         {{"C:\\Users", Kind::folder}, {"C:\\Users\\Public", Kind::folder}, {"C:\\Users\\Public\\logs", Kind::link}},
         "C:\\Users\\Public\\logs\\lab.log", "a folder on the way is a link: C:\\Users\\Public\\logs"},
        {"link first", {{"C:/Logs", Kind::link}, {"C:/Logs/sub", Kind::link}}, "C:/Logs/sub/lab.log",
         "a folder on the way is a link: C:/Logs"},
        {"folder in place", {{"C:\\Logs", Kind::folder}, {"C:\\Logs\\lab.log", Kind::folder}}, "C:\\Logs\\lab.log",
         "a folder is there: C:\\Logs\\lab.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto kindOf = [&](const std::string& path) -> std::optional<Kind> {
            const auto found = c.disk.find(path);
            if (found == c.disk.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(logPathProblem(c.path, kindOf), c.problem);
    }
}

}  // namespace
}  // namespace startup
