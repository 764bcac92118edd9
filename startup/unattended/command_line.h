// The setup program's command line: splitting it into arguments and reading
// the switches of the unattended installation. Pure: nothing here looks at
// the disk, the registry or the process.
//
// The switches follow the convention administrators know from Inno Setup
// programs, whose documented command line is understood whole: /VERYSILENT,
// /DIR="folder", /LOG="file" do what they say; switches that cannot change
// what this installation does (/SP-, /NOCANCEL, /CLOSEAPPLICATIONS, /LANG=,
// /ALLUSERS, ...) are accepted and logged as ignored; switches that ask for
// something it does not do (/CURRENTUSER, /NOICONS, /TASKS=, /PASSWORD=, ...)
// are refused. Names are read in any case; a value follows "=" and may be
// quoted where it holds blanks; a switch given twice takes its last value.
#pragma once

#include "common/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace startup {

// What the switches ask for. Everything not set keeps its default.
struct UnattendedSwitches {
    bool silent = false;                // /VERYSILENT or /SILENT among the arguments, whatever else is wrong;
                                        // an accepted line without it opens the wizard (opensWizard)
    bool help = false;                  // /? or /HELP: the usage, nothing installed
    std::optional<std::string> folder;  // /DIR=: the installation folder, a full path
    std::optional<std::string> log;     // /LOG=: the log file, a full path; /LOG alone: the default
    // For the log, one line per accepted switch that changes nothing: its
    // name and why it changes nothing.
    std::vector<std::string> ignored;
    // Why the command line is refused (English, for the log; it names the
    // switch and never repeats a password), or nothing when it is accepted.
    std::optional<std::string> refusal;
};

// The arguments after the program's name. The name ends at the closing quote
// when the line starts with one, else at the first blank or tab (the rule
// Windows applies to the program's own name). Each argument then runs to the
// next blank or tab outside double quotes; a double quote only opens or
// closes a quoted stretch and is dropped. Backslashes are taken as they are,
// so /DIR="C:\Apps\Lab\" is C:\Apps\Lab\ (the usual argv rules would read
// the last \" as a quote character). Empty for a line with no argument.
std::vector<std::string> commandLineArguments(std::string_view commandLine);

// Reads `arguments` as switches. Refused (UnattendedSwitches::refusal): an
// unknown switch or a plain word; a switch that asks for what this
// installation does not do; a value missing, or given to a switch that takes
// none; a last /DIR or /LOG value that is not a full path (a drive letter, a
// colon and a backslash). The first refusal met is the one given.
UnattendedSwitches parseSwitches(const std::vector<std::string>& arguments);

// True for an accepted line without /VERYSILENT, /SILENT and /HELP (such as
// `winget install --interactive` sends: /LOG="…" alone): the wizard opens,
// with /DIR's folder proposed and /LOG's file as the run's log, the ignored
// switches named there. Every switch the parser accepts is one the wizard
// can honour.
bool opensWizard(const UnattendedSwitches& switches);

// `arguments` as one line that commandLineArguments reads back unchanged:
// each argument in double quotes (an argument holds none), joined by blanks.
// The elevated relaunch of the wizard passes its switches on this way.
std::string argumentLine(const std::vector<std::string>& arguments);

// True for a full path on a drive: a letter, ":", then "\" or "/".
bool isFullDrivePath(std::string_view path);

// Why `log` cannot be the /LOG value, or nothing: not a full path on a
// drive, or a folder's path.
std::optional<std::string> logPathRefusal(std::string_view log);

// The usage text of /? and /HELP, in Greek like every text a user reads.
std::string_view usageText();

}  // namespace startup
