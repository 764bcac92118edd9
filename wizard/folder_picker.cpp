// defaultDir and browseDir. The dialog is shown by Windows PowerShell in a
// child process; this process only composes the script and reads the answer.
#include "wizard/folder_picker.h"

#include "common/path.h"
#include "common/text.h"
#include "os/process/environment.h"
#include "os/process/process.h"
#include "system/product.h"

#include <array>
#include <optional>

namespace wizard {

namespace {

constexpr std::string_view fallbackProgramFiles = "C:\\Program Files";
constexpr std::string_view dialogDescription = "Φάκελος εγκατάστασης Tirvalen Lab";

// Writing base64 rather than the path itself: Windows PowerShell encodes its
// output in the console's code page, which loses Greek and other letters.
constexpr std::string_view dialogScriptBody =
    "Add-Type -AssemblyName System.Windows.Forms; "
    "$dialog = New-Object System.Windows.Forms.FolderBrowserDialog; "
    "$dialog.Description = {description}; "
    "$dialog.SelectedPath = {start}; "
    "$dialog.ShowNewFolderButton = $true; "
    "if ($dialog.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) { "
    "[Console]::Out.Write([System.Convert]::ToBase64String([System.Text.Encoding]::UTF8.GetBytes($dialog.SelectedPath))) "
    "}";

void replaceOnce(std::string& text, std::string_view placeholder, std::string_view value) {
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard base64 with padding, as System.Convert writes it; nullopt for any
// other text.
std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        std::array<int, 4> digits{};
        int padding = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[at + i];
            if (c == '=' && last && i >= 2) {
                ++padding;
                continue;
            }
            if (padding > 0) return std::nullopt;
            digits[i] = base64Digit(c);
            if (digits[i] < 0) return std::nullopt;
        }
        const unsigned group = (unsigned(digits[0]) << 18) | (unsigned(digits[1]) << 12) |
                               (unsigned(digits[2]) << 6) | unsigned(digits[3]);
        bytes.push_back(static_cast<char>(group >> 16));
        if (padding < 2) bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
        if (padding < 1) bytes.push_back(static_cast<char>(group & 0xFF));
    }
    return bytes;
}

}  // namespace

std::string defaultDir() {
    std::string programFiles = os::environmentVariable("ProgramFiles");
    if (programFiles.empty()) programFiles = fallbackProgramFiles;
    return common::joinPath({programFiles, sys::displayName});
}

std::string folderDialogScript(std::string_view startFolder) {
    std::string script(dialogScriptBody);
    replaceOnce(script, "{description}", common::scriptLiteral(dialogDescription));
    // Last, so that braces inside the folder text are never taken for a placeholder.
    replaceOnce(script, "{start}", common::scriptLiteral(startFolder));
    return script;
}

std::vector<std::string> folderDialogArguments(std::string_view startFolder) {
    return {"-STA", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", folderDialogScript(startFolder)};
}

std::string chosenFolder(std::string_view scriptOutput) {
    const std::optional<std::string> decoded = decodeBase64(common::trimSpace(scriptOutput));
    if (!decoded) return {};
    return common::trimSpace(*decoded);
}

std::string browseDir(std::string_view start) {
    const std::string startFolder = common::trimSpace(start).empty() ? defaultDir() : std::string(start);
    const os::ProcessRequest request{os::powershellPath(), folderDialogArguments(startFolder), true};
    const auto ran = os::runProcess(request);
    // A host that cannot start or that fails counts as "no folder chosen":
    // the page keeps its field, and there is nobody to tell.
    if (!ran || ran.value().exitCode != 0) return {};
    return chosenFolder(ran.value().output);
}

}  // namespace wizard
