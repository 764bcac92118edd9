// A stand-in for TirvalenLab.exe or Uninstall.exe in the demo payload. It
// records that it ran in "<its own file name>.ran" beside itself (one line
// "folder: <working folder>", then one line "argument: <text>" for each
// argument, UTF-8) and ends with exit code 0; an installed copy can thus be
// started and checked without the real application.
#include "common/text.h"
#include "os/files/files.h"
#include "os/security/elevation.h"

#include <direct.h>  // _wgetcwd of the C runtime

#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string record(int argc, wchar_t** argv) {
    // The C runtime allocates the folder's text; an unknown folder is recorded as empty.
    const std::unique_ptr<wchar_t, void (*)(void*)> folder(_wgetcwd(nullptr, 0), &std::free);
    std::string text = "folder: " + (folder ? common::toUtf8(folder.get()) : std::string()) + "\n";
    for (int i = 1; i < argc; ++i) text += "argument: " + common::toUtf8(argv[i]) + "\n";
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const common::Result<std::string> self = os::ownExecutablePath();
    if (!self) return 2;
    const common::Result<std::unique_ptr<os::OutputFile>> file = os::createFile(self.value() + ".ran");
    if (!file) return 3;
    const std::string text = record(argc, argv);
    if (!file.value()->write(std::as_bytes(std::span(text.data(), text.size())))) return 4;
    return file.value()->close() ? 0 : 5;
}
