// Splitting the command line and reading the unattended switches.
#include "startup/command_line.h"

#include "common/text.h"

#include <array>

namespace startup {

namespace {

enum class Switch { verySilent, silent, dir, log, help, suppressMessageBoxes, noRestart };

struct SwitchName {
    std::string_view name;  // lower case, with its slash
    Switch which;
    bool takesValue;
    bool valueOptional;
};

constexpr std::array<SwitchName, 8> switchNames{{
    {"/verysilent", Switch::verySilent, false, false},
    {"/silent", Switch::silent, false, false},
    {"/dir", Switch::dir, true, false},
    {"/log", Switch::log, true, true},
    {"/?", Switch::help, false, false},
    {"/help", Switch::help, false, false},
    {"/suppressmsgboxes", Switch::suppressMessageBoxes, false, false},
    {"/norestart", Switch::noRestart, false, false},
}};

constexpr std::string_view usage =
    "Χρήση: TirvalenLab-Setup.exe [/VERYSILENT] [/DIR=\"φάκελος\"] [/LOG=\"αρχείο\"]\n"
    "\n"
    "Χωρίς διακόπτες ανοίγει ο οδηγός εγκατάστασης.\n"
    "/VERYSILENT (ή /SILENT): εγκατάσταση χωρίς παράθυρο και χωρίς ερωτήσεις.\n"
    "/DIR=\"…\": ο φάκελος εγκατάστασης, πλήρης διαδρομή (αλλιώς C:\\Program Files\\Tirvalen Lab).\n"
    "/LOG=\"…\": το αρχείο καταγραφής, πλήρης διαδρομή (αλλιώς TirvalenLab-Setup.log στον προσωρινό φάκελο).\n"
    "/SUPPRESSMSGBOXES, /NORESTART: γίνονται δεκτοί και δεν αλλάζουν τίποτα.\n"
    "/? ή /HELP: αυτό το μήνυμα.\n"
    "\n"
    "Κωδικοί εξόδου: 0 εγκαταστάθηκε, 1603 η εγκατάσταση απέτυχε, 1618 τρέχει ήδη άλλο αντίγραφο, "
    "87 λάθος διακόπτες, 740 χρειάζονται δικαιώματα διαχειριστή.";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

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
    const std::string lower = common::toLower(name);
    for (const SwitchName& candidate : switchNames) {
        if (candidate.name == lower) return &candidate;
    }
    return nullptr;
}

common::Error refused(std::string text) { return common::Error{std::move(text), 0}; }

// Applies one switch; an error when it conflicts with what came before.
common::Status apply(const SwitchName& known, std::optional<std::string> value, UnattendedSwitches& switches) {
    const std::string name(known.name);
    switch (known.which) {
        case Switch::verySilent:
        case Switch::silent: switches.silent = true; break;
        case Switch::help: switches.help = true; break;
        case Switch::suppressMessageBoxes:
        case Switch::noRestart: break;
        case Switch::dir:
            if (!isFullDrivePath(*value)) return refused(name + ": not a full path: " + *value);
            switches.folder = std::move(*value);
            break;
        case Switch::log:
            if (value && !isFullDrivePath(*value)) return refused(name + ": not a full path: " + *value);
            if (value && (value->back() == '\\' || value->back() == '/')) {
                return refused(name + ": names a folder, not a file: " + *value);
            }
            switches.log = value.value_or(std::string());
            break;
    }
    return {};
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

common::Result<UnattendedSwitches> parseSwitches(const std::vector<std::string>& arguments) {
    UnattendedSwitches switches;
    std::vector<Switch> seen;
    for (const std::string& argument : arguments) {
        const std::size_t equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(0, equals);
        const SwitchName* known = name.starts_with('/') ? findSwitch(name) : nullptr;
        if (known == nullptr) return refused("unknown switch: " + argument);
        for (const Switch earlier : seen) {
            if (earlier == known->which) return refused(std::string(known->name) + ": given twice");
        }
        seen.push_back(known->which);
        std::optional<std::string> value;
        if (equals != std::string::npos) value = argument.substr(equals + 1);
        if (value && !known->takesValue) return refused(std::string(known->name) + ": takes no value");
        if (known->takesValue && !known->valueOptional && (!value || value->empty())) {
            return refused(std::string(known->name) + ": the value is missing");
        }
        if (known->valueOptional && value && value->empty()) {
            return refused(std::string(known->name) + "=: the value is missing");
        }
        if (auto applied = apply(*known, std::move(value), switches); !applied) return applied.error();
    }
    if (!switches.help && !switches.silent) {
        return refused("no /VERYSILENT: only the wizard installs with a window, and it takes no switches");
    }
    return switches;
}

std::string_view usageText() { return usage; }

}  // namespace startup
