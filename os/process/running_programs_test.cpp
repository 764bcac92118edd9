#include "os/process/running_programs.h"

#include <gtest/gtest.h>

namespace os {
namespace {

// The application by its image name (any case) and whatever runs from the
// installed folder are chosen with the whole tree each started; a process
// whose parent id was given to the application only after it began (its
// real parent ended) is not, nor is anything else.
TEST(ProgramsToStop, TreesOfTheApplicationAndOfTheFolder) {
    const std::vector<RunningProgram> programs = {
        {4, 0, 10, "System", ""},
        {100, 4, 20, "tirvalenlab.exe", "C:\\Program Files\\Tirvalen Lab\\TirvalenLab.exe"},
        {101, 100, 21, "php-cgi.exe", "C:\\Program Files\\Tirvalen Lab\\php\\php-cgi.exe"},
        {102, 101, 22, "conhost.exe", "C:\\Windows\\System32\\conhost.exe"},
        {103, 100, 15, "explorer.exe", "C:\\Windows\\explorer.exe"},  // older than 100: id reused
        {200, 4, 30, "php.exe", "C:\\Program Files\\Tirvalen Lab\\php\\php.exe"},
        {201, 200, 0, "helper.exe", ""},  // start time unknown: taken as the child it claims to be
        {300, 4, 40, "notepad.exe", "C:\\Windows\\notepad.exe"},
    };
    const auto inFolder = [](const std::string& path) { return path.starts_with("C:\\Program Files\\Tirvalen Lab\\"); };
    EXPECT_EQ(programsToStop(programs, "TirvalenLab.exe", inFolder),
              (std::vector<std::uint32_t>{100, 101, 200, 102, 201}));
    EXPECT_TRUE(programsToStop(programs, "Other.exe", nullptr).empty());
}

}  // namespace
}  // namespace os
