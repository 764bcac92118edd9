// Stands in for the setup program ending while a child it started still runs
// (the user pressed Cancel or closed the window):
//   tool_runner wait|detached PROGRAM RECORD
// starts PROGRAM through the real launcher, as a system tool that a thread
// waits for (wait) or as the installed application is started (detached),
// waits until RECORD exists (the child has started and recorded itself),
// then returns from main, so the process ends with the waiting thread in it.
#include "os/files/files.h"
#include "os/process/process.h"

#include <windows.h>

#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string mode = argv[1];
    const std::string program = argv[2];
    const std::string record = argv[3];
    if (mode == "wait") {
        std::thread([program] { (void)os::runProcess({program, {}}); }).detach();
    } else if (!os::startDetached(program, "C:\\")) {
        return 4;
    }
    for (int i = 0; i < 600 && !os::linkAttributes(record); ++i) Sleep(50);
    return os::linkAttributes(record) ? 0 : 3;
}
