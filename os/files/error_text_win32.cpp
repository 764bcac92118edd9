// The system's message for a Windows error code: US English where the system
// has that text, else the system's own language, else "winapi error #N"; and
// which codes say that an entry is in use.
#include "os/files/files.h"

#include "common/text.h"
#include "os/win/handle_win32.h"

#include <windows.h>

#include <utility>

namespace os {

namespace {

// The message in one language; empty when the system has none in it.
std::string messageIn(DWORD code, DWORD language) {
    LocalMemory<wchar_t*> buffer;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER takes the address of the pointer in
    // place of the buffer.
    DWORD length = FormatMessageW(flags, nullptr, code, language, reinterpret_cast<LPWSTR>(buffer.put()), 0, nullptr);
    if (length == 0 || buffer.get() == nullptr) return {};
    // System messages end in a line break; the text goes after a colon on one line.
    while (length > 0 && (buffer.get()[length - 1] == L'\n' || buffer.get()[length - 1] == L'\r')) --length;
    return common::toUtf8(std::wstring_view(buffer.get(), length));
}

}  // namespace

std::string systemMessage(std::uint32_t code) {
    // Language 0 lets the system pick its own language (thread, user, system).
    for (DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
        std::string text = messageIn(code, language);
        if (!text.empty()) return text;
    }
    return "winapi error #" + std::to_string(code);
}

bool isInUseError(const common::Error& error) {
    return error.code == ERROR_SHARING_VIOLATION || error.code == ERROR_LOCK_VIOLATION;
}

}  // namespace os
