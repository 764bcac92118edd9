#include "wizard/stand_ins/setup_observer.h"

#include "common/text.h"
#include "os/handle_win32.h"

#include <algorithm>

namespace stand_in {

namespace {

constexpr const wchar_t* boxClass = L"#32770";
constexpr const wchar_t* boxCaption = L"Εγκατάσταση Tirvalen Lab";
constexpr const wchar_t* runtimeKey =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// How long a shown box may take to get its message: a bound for a broken
// Wine only.
constexpr int messageLooks = 300;
constexpr DWORD messageLookEveryMs = 100;

std::vector<std::string> childTexts(HWND window) {
    std::vector<std::string> texts;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM list) -> BOOL {
            wchar_t text[2048] = {};
            GetWindowTextW(child, text, 2048);
            reinterpret_cast<std::vector<std::string>*>(list)->push_back(common::toUtf8(std::wstring_view(text)));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

}  // namespace

HWND findSetupErrorBox() { return FindWindowW(boxClass, boxCaption); }

std::vector<std::string> errorBoxTexts(HWND box) {
    std::vector<std::string> texts = childTexts(box);
    const auto hasMessage = [&] {
        return std::any_of(texts.begin(), texts.end(), [](const std::string& text) { return text.size() > 4; });
    };
    for (int look = 0; look < messageLooks && !hasMessage() && IsWindow(box); ++look) {
        Sleep(messageLookEveryMs);
        texts = childTexts(box);
    }
    return texts;
}

LSTATUS registerWebViewRuntime(HKEY hive, const std::string& folder) {
    os::UniqueRegistryKey key;
    LSTATUS status =
        RegCreateKeyExW(hive, runtimeKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    const std::wstring value = common::toUtf16(folder);
    return RegSetValueExW(key.get(), L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void unregisterWebViewRuntime(HKEY hive) { RegDeleteKeyExW(hive, runtimeKey, KEY_WOW64_32KEY, 0); }

}  // namespace stand_in
