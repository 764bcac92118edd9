// The Win32 side of the process set-up: the DLL search and COM.
#include "os/process/process_start.h"

#include "common/text.h"

#include <objbase.h>
#include <windows.h>

namespace os {

bool restrictDllSearchToSystem32() {
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

std::string ownCommandLine() {
    // The process keeps the line for its whole life; it is never null.
    return common::toUtf8(GetCommandLineW());
}

ComApartment::ComApartment() {
    // S_FALSE: the thread already was a single-threaded apartment; it still
    // needs its own CoUninitialize. RPC_E_CHANGED_MODE and other failures
    // leave nothing to undo.
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    entered_ = result == S_OK || result == S_FALSE;
}

ComApartment::~ComApartment() {
    if (entered_) CoUninitialize();
}

}  // namespace os
