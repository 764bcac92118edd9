// The folder page's two native functions: the proposed installation folder
// and the Windows folder dialog, shown by a short Windows PowerShell script in
// a child process. Neither keeps any state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wizard {

// ProgramFiles (or "C:\Program Files" when it is unset or empty) joined with
// "Tirvalen Lab" and cleaned; usually "C:\Program Files\Tirvalen Lab".
std::string defaultDir();

// Shows the folder dialog, starting in `start` as given (surrounding blanks
// included) or in defaultDir() when `start` is empty or blank, and waits
// until it is closed. Result: the chosen folder, trimmed of white space; the
// empty text when the user cancelled, the script host could not be started or
// it ended with an exit code other than 0, or its answer was unreadable.
std::string browseDir(std::string_view start);

// The dialog script for a start folder. The folder enters it only as a
// single-quoted literal, so the host expands nothing in it; the fixed text
// holds no double-quote character. The chosen folder is written to standard
// output as base64 of its UTF-8 bytes, so the console's code page cannot
// change any character of it. Pure.
std::string folderDialogScript(std::string_view startFolder);

// The script host's arguments: "-STA", "-NoProfile", "-ExecutionPolicy",
// "Bypass", "-Command" and the script. Pure.
std::vector<std::string> folderDialogArguments(std::string_view startFolder);

// The chosen folder from the script's standard output (base64 of UTF-8,
// white space around it ignored), trimmed; empty for empty or malformed
// output. Pure.
std::string chosenFolder(std::string_view scriptOutput);

}  // namespace wizard
