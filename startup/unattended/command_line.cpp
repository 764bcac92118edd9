// Splitting the command line and reading the unattended switches.
#include "startup/unattended/command_line.h"

#include "common/text.h"

#include <algorithm>
#include <array>

namespace startup {

namespace {

// What a switch does here.
enum class Role {
    silent,   // /VERYSILENT, /SILENT
    help,     // /?, /HELP
    folder,   // /DIR=
    log,      // /LOG, /LOG=
    ignored,  // accepted; cannot change what this installation does
    refused,  // asks for something this installation does not do
};

enum class Value { none, required, optional };

struct SwitchName {
    std::string_view name;  // as documented, with its slash
    Role role;
    Value value;
    std::string_view why;  // for ignored and refused switches, the reason the log gives
};

// Every switch of the Inno Setup command line as its help documents it
// (https://jrsoftware.org/ishelp/topic_setupcmdline.htm), with the spelling
// of its built-in /? summary where the two differ (/FORCENOCLOSEAPPLICATIONS).
constexpr std::array<SwitchName, 32> switchNames{{
    {"/VERYSILENT", Role::silent, Value::none, ""},
    {"/SILENT", Role::silent, Value::none, ""},
    {"/DIR", Role::folder, Value::required, ""},
    {"/LOG", Role::log, Value::optional, ""},
    {"/?", Role::help, Value::none, ""},
    {"/HELP", Role::help, Value::none, ""},
    {"/SP-", Role::ignored, Value::none, "no start prompt is ever shown"},
    {"/SUPPRESSMSGBOXES", Role::ignored, Value::none, "the unattended installation never shows a box"},
    {"/NORESTART", Role::ignored, Value::none, "the installation never restarts Windows"},
    {"/NOCANCEL", Role::ignored, Value::none, "the unattended installation offers no Cancel"},
    {"/NOSTYLE", Role::ignored, Value::none, "the unattended installation shows no window"},
    {"/ALLUSERS", Role::ignored, Value::none, "the installation is always for all users"},
    {"/CLOSEAPPLICATIONS", Role::ignored, Value::none, "the running application is always ended"},
    {"/FORCECLOSEAPPLICATIONS", Role::ignored, Value::none, "the running application is always ended by force"},
    {"/LOGCLOSEAPPLICATIONS", Role::ignored, Value::none, "the log always holds how the application was ended"},
    {"/NORESTARTAPPLICATIONS", Role::ignored, Value::none, "the installation never starts the application again"},
    {"/RESTARTEXITCODE", Role::ignored, Value::required, "the installation never needs a restart"},
    {"/LANG", Role::ignored, Value::required, "the installation has one language"},
    {"/CURRENTUSER", Role::refused, Value::optional, "the installation is for all users only"},
    {"/NOCLOSEAPPLICATIONS", Role::refused, Value::optional,
     "the running application is always ended, so that its files can be replaced"},
    {"/NOFORCECLOSEAPPLICATIONS", Role::refused, Value::optional,
     "the running application is always ended by force, so that its files can be replaced"},
    {"/FORCENOCLOSEAPPLICATIONS", Role::refused, Value::optional,
     "the running application is always ended by force, so that its files can be replaced"},
    {"/RESTARTAPPLICATIONS", Role::refused, Value::optional,
     "the unattended installation never starts the application"},
    {"/LOADINF", Role::refused, Value::optional, "the installation reads no settings file"},
    {"/SAVEINF", Role::refused, Value::optional, "the installation writes no settings file"},
    {"/GROUP", Role::refused, Value::optional, "the Start-menu folder is always Tirvalen Lab"},
    {"/NOICONS", Role::refused, Value::optional, "the shortcuts are always made"},
    {"/TYPE", Role::refused, Value::optional, "the installation has no setup types"},
    {"/COMPONENTS", Role::refused, Value::optional, "the installation has no components"},
    {"/TASKS", Role::refused, Value::optional, "the installation has no tasks"},
    {"/MERGETASKS", Role::refused, Value::optional, "the installation has no tasks"},
    {"/PASSWORD", Role::refused, Value::optional, "the installation has no password"},
}};

constexpr std::string_view usage =
    "Χρήση: TirvalenLab-Setup.exe [/VERYSILENT] [/DIR=\"φάκελος\"] [/LOG=\"αρχείο\"]\n"
    "\n"
    "Χωρίς /VERYSILENT ανοίγει ο οδηγός εγκατάστασης, με τον φάκελο του /DIR και το αρχείο καταγραφής του /LOG.\n"
    "/VERYSILENT (ή /SILENT): εγκατάσταση χωρίς παράθυρο και χωρίς ερωτήσεις.\n"
    "/DIR=\"…\": ο φάκελος εγκατάστασης, πλήρης διαδρομή (αλλιώς C:\\Program Files\\Tirvalen Lab).\n"
    "/LOG=\"…\": το αρχείο καταγραφής, πλήρης διαδρομή (αλλιώς TirvalenLab-Setup.log στον προσωρινό φάκελο).\n"
    "/SP-, /SUPPRESSMSGBOXES, /NORESTART, /NOCANCEL, /CLOSEAPPLICATIONS, /FORCECLOSEAPPLICATIONS, "
    "/NORESTARTAPPLICATIONS, /LOGCLOSEAPPLICATIONS, /NOSTYLE, /ALLUSERS, /LANG=, /RESTARTEXITCODE=: "
    "γίνονται δεκτοί και δεν αλλάζουν τίποτα.\n"
    "/? ή /HELP: αυτό το μήνυμα.\n"
    "\n"
    "Κωδικοί εξόδου: 0 εγκαταστάθηκε, 1602 ο οδηγός έκλεισε πριν από την εγκατάσταση, 1603 η εγκατάσταση απέτυχε, "
    "1618 τρέχει ήδη άλλο αντίγραφο, "
    "87 λάθος διακόπτες, 740 χρειάζονται δικαιώματα διαχειριστή.";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// What is true of a folder on a share, for the refusal: the wizard accepts
// one below a share's root (install/folder_check.h refuses the root only).
constexpr std::string_view networkFolderWhy =
    "the unattended installation takes a folder on a drive letter only (C:\\...): deployment tools run it as "
    "SYSTEM, which reaches a share as the computer's account, not as a user; the wizard accepts a folder on a share";

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// A folder on another computer: two separators first (a share, named with
// backslashes or slashes), or the device form of a share (\\?\UNC\server or
// \\.\UNC\server). The device form of a drive (\\?\C:\Lab) is not one.
bool isNetworkPath(std::string_view path) {
    if (path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1])) return false;
    if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && isSeparator(path[3])) {
        const std::string_view rest = path.substr(4);
        return rest.size() > 3 && common::toLower(rest.substr(0, 3)) == "unc" && isSeparator(rest[3]);
    }
    return true;
}

// The length of the program's name at the start of the line, its quotes included.
std::size_t programNameLength(std::string_view line) {
    if (!line.empty() && line.front() == '"') {
        const std::size_t closing = line.find('"', 1);
        return closing == std::string_view::npos ? line.size() : closing + 1;
    }
    std::size_t end = 0;
    while (end < line.size() && !isBlank(line[end])) ++end;
    return end;
}

const SwitchName* findSwitch(std::string_view name) {
    if (!name.starts_with('/')) return nullptr;
    const std::string lower = common::toLower(name);
    for (const SwitchName& candidate : switchNames) {
        if (common::toLower(candidate.name) == lower) return &candidate;
    }
    return nullptr;
}

// Why `value` cannot go with `known`, or nothing.
std::optional<std::string> valueProblem(const SwitchName& known, const std::optional<std::string>& value) {
    const std::string name(known.name);
    if (value && known.value == Value::none) return name + ": takes no value";
    if (known.value == Value::required && (!value || value->empty())) return name + ": the value is missing";
    if (known.value == Value::optional && known.role == Role::log && value && value->empty()) {
        return name + "=: the value is missing";
    }
    return std::nullopt;
}

// Applies one accepted switch; a later one of the same name replaces the earlier.
void apply(const SwitchName& known, std::optional<std::string> value, UnattendedSwitches& switches) {
    switch (known.role) {
        case Role::silent: switches.silent = true; break;
        case Role::help: switches.help = true; break;
        case Role::folder: switches.folder = std::move(value); break;
        case Role::log: switches.log = value.value_or(std::string()); break;
        case Role::ignored: {
            std::string line = std::string(known.name) + " (" + std::string(known.why) + ")";
            if (std::find(switches.ignored.begin(), switches.ignored.end(), line) == switches.ignored.end()) {
                switches.ignored.push_back(std::move(line));
            }
            break;
        }
        case Role::refused: break;
    }
}

// Why the last /DIR and /LOG values cannot be used, or nothing.
std::optional<std::string> pathProblem(const UnattendedSwitches& switches) {
    if (switches.folder && isNetworkPath(*switches.folder)) {
        return "/DIR: a network folder (" + *switches.folder + "): " + std::string(networkFolderWhy);
    }
    if (switches.folder && !isFullDrivePath(*switches.folder)) return "/DIR: not a full path: " + *switches.folder;
    if (switches.log && !switches.log->empty()) return logPathRefusal(*switches.log);
    return std::nullopt;
}

// The first reason, in the order of the arguments, why the line is refused.
std::optional<std::string> argumentProblem(const std::string& argument, const SwitchName* known,
                                           const std::optional<std::string>& value) {
    if (known == nullptr) return "unknown switch: " + argument;
    // The value of a refused switch is never repeated: it may be a password.
    if (known->role == Role::refused) return std::string(known->name) + ": refused, " + std::string(known->why);
    return valueProblem(*known, value);
}

}  // namespace

std::vector<std::string> commandLineArguments(std::string_view commandLine) {
    std::vector<std::string> arguments;
    std::size_t at = programNameLength(commandLine);
    while (at < commandLine.size()) {
        while (at < commandLine.size() && isBlank(commandLine[at])) ++at;
        if (at == commandLine.size()) break;
        std::string argument;
        bool quoted = false;
        for (; at < commandLine.size() && (quoted || !isBlank(commandLine[at])); ++at) {
            if (commandLine[at] == '"') {
                quoted = !quoted;
            } else {
                argument += commandLine[at];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

bool isFullDrivePath(std::string_view path) {
    if (path.size() < 3) return false;
    const char drive = path[0];
    const bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
    return letter && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

std::optional<std::string> logPathRefusal(std::string_view log) {
    if (!isFullDrivePath(log)) return "/LOG: not a full path: " + std::string(log);
    if (log.back() == '\\' || log.back() == '/') return "/LOG: names a folder, not a file: " + std::string(log);
    return std::nullopt;
}

UnattendedSwitches parseSwitches(const std::vector<std::string>& arguments) {
    UnattendedSwitches switches;
    for (const std::string& argument : arguments) {
        const std::size_t equals = argument.find('=');
        const SwitchName* known = findSwitch(std::string_view(argument).substr(0, equals));
        std::optional<std::string> value;
        if (equals != std::string::npos) value = argument.substr(equals + 1);
        // Silence is read from every argument, refused ones and those after
        // a refusal included: a deployment tool's refused line must not end
        // in a box that nobody closes.
        if (known != nullptr && known->role == Role::silent) switches.silent = true;
        std::optional<std::string> problem = argumentProblem(argument, known, value);
        if (problem) {
            if (!switches.refusal) switches.refusal = std::move(problem);
            continue;
        }
        apply(*known, std::move(value), switches);
    }
    if (!switches.refusal) switches.refusal = pathProblem(switches);
    return switches;
}

bool opensWizard(const UnattendedSwitches& switches) {
    return !switches.refusal && !switches.silent && !switches.help;
}

std::string argumentLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += ' ';
        line += '"' + argument + '"';
    }
    return line;
}

std::string_view usageText() { return usage; }

}  // namespace startup
