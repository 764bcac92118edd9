// tirvalen-unpack ARCHIVE TARGET: runs the installer's extraction stage on a
// payload file, printing every status it publishes as its JSON text, one per
// line. For release engineers checking a payload, and for the benchmark.
// Exit codes: 0 the stage succeeded, 1 it failed, 2 wrong usage.
#include "common/path.h"
#include "common/text.h"
#include "install/extraction/extract.h"
#include "os/files/files.h"
#include "system/installed_folder.h"
#include "wizard/install_status.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSucceeded = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

void printLine(const std::string& text, std::FILE* stream) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
}

int unpack(const std::string& archivePath, const std::string& targetText) {
    auto archive = os::mapFile(archivePath);
    if (!archive) {
        printLine(archive.error().text, stderr);
        return kFailed;
    }
    // As in an installation: the stage gets the folder resolved from its
    // cleaned text, which exists.
    const std::string target = common::cleanPath(targetText);
    if (common::Status made = os::createFolders(target); !made) {
        printLine(made.error().text, stderr);
        return kFailed;
    }
    // Statuses are published one at a time (by the stage's own threads in
    // turn), so each reading here is the status just set.
    wizard::setStatusObserverForTesting([](const wizard::installStatus&) { printLine(wizard::getInstallStatus(), stdout); });
    const bool extracted = install::extractPayload(sys::InstalledFolder::resolve(target), archive.value()->bytes());
    wizard::setStatusObserverForTesting(nullptr);
    std::fflush(stdout);
    return extracted ? kSucceeded : kFailed;
}

int run(const std::vector<std::string>& arguments) {
    if (arguments.size() != 3) {
        printLine("usage: tirvalen-unpack ARCHIVE TARGET", stderr);
        return kUsage;
    }
    return unpack(arguments[1], arguments[2]);
}

}  // namespace

#ifdef _WIN32
// The wide entry point gives the arguments in UTF-16 whatever the code page.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(common::toUtf8(std::wstring_view(argv[i])));
    return run(arguments);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv, argv + argc)); }
#endif
