// The Win32 side of the error box: MessageBoxW looked up in user32.dll from
// System32 when the box is shown, then ExitProcess.
#include "os/session/error_box.h"

#include "common/text.h"
#include "os/win/system_module_win32.h"

#include <windows.h>

#include <string>

namespace os {

namespace {

using MessageBoxWFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

constexpr UINT errorBoxType = 0x10;        // MB_OK | MB_ICONERROR, nothing else
constexpr UINT informationBoxType = 0x40;  // MB_OK | MB_ICONINFORMATION

void showBox(std::string_view caption, std::string_view text, UINT type) {
    const SystemModule user32(L"user32.dll");
    const auto messageBox = user32.function<MessageBoxWFunction>("MessageBoxW");
    if (messageBox == nullptr) return;
    const std::wstring wideText = common::toUtf16(text);
    const std::wstring wideCaption = common::toUtf16(caption);
    messageBox(nullptr, wideText.c_str(), wideCaption.c_str(), type);
}

}  // namespace

void showErrorBox(std::string_view caption, std::string_view text) { showBox(caption, text, errorBoxType); }

void showInformationBox(std::string_view caption, std::string_view text) {
    showBox(caption, text, informationBoxType);
}

void endProcess(std::uint32_t exitCode) {
    ExitProcess(exitCode);
}

}  // namespace os
