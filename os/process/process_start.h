// What the setup program sets up for its own process before anything else
// runs: the DLL search restricted to System32 and the main thread's
// single-threaded COM apartment; and the command line it was started with.
#pragma once

#include <string>

namespace os {

// The process's whole command line as the system keeps it (GetCommandLineW),
// the program's own name first, UTF-8. POSIX: empty (no switches).
std::string ownCommandLine();

// Makes every later DLL load that names no folder (the setup program's own,
// COM's, the shell's) search System32 only: never the program's folder, the
// current folder or PATH. Returns false when the system refuses. POSIX: true.
bool restrictDllSearchToSystem32();

// Makes the calling thread a single-threaded COM apartment for the lifetime
// of the object (CoInitializeEx with COINIT_APARTMENTTHREADED), undone by the
// destructor when it was done. Not copied, not moved. POSIX: does nothing.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // True when the thread is in a single-threaded apartment because of this
    // object (S_OK, or S_FALSE when it already was one).
    bool entered() const { return entered_; }

private:
    bool entered_ = false;
};

}  // namespace os
