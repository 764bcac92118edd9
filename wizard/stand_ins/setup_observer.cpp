#include "wizard/stand_ins/setup_observer.h"

#include "common/path.h"
#include "common/text.h"
#include "os/files/file_security_seam.h"
#include "os/win/handle_win32.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace stand_in {

namespace {

constexpr const wchar_t* boxClass = L"#32770";
constexpr const wchar_t* boxCaption = L"Εγκατάσταση Tirvalen Lab";
constexpr const wchar_t* runtimeKey =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* runtimeClientsKey =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// As Windows secures what an elevated installer puts in Program Files: owner
// SYSTEM; full control for SYSTEM, Administrators and TrustedInstaller; read
// and execute (0x1200a9) for Users; full control of what is made inside for
// its maker (CREATOR OWNER, inherit-only).
constexpr const wchar_t* programFilesFolder =
    L"O:SYD:AI(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)"
    L"(A;ID;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
    L"(A;ID;0x1200a9;;;BU)(A;OICIIOID;GXGR;;;BU)(A;OICIIOID;GA;;;CO)";
constexpr const wchar_t* programFilesFile =
    L"O:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)"
    L"(A;ID;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)(A;ID;0x1200a9;;;BU)";
// The same folder where Users may also modify (0x1301bf): add, rename, delete.
constexpr const wchar_t* usersMayWriteFolder =
    L"O:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1301bf;;;BU)(A;OICIIOID;GA;;;CO)";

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

LSTATUS secureRuntimeFiles(const std::string& folder, RuntimeSecurity security) {
    const os::FileSecuritySeamForTesting& seam = os::fileSecuritySeam();
    if (!seam.applied) return ERROR_NOT_SUPPORTED;  // sddl_beside_files.cpp is not linked in
    const std::string version = common::joinPath({folder});
    const std::string ebWebView = common::joinPath({version, "EBWebView"});
    const std::string x64 = common::joinPath({ebWebView, "x64"});
    const struct {
        std::string path;
        const wchar_t* sddl;
    } objects[] = {
        {common::cleanPath(version.substr(0, version.find_last_of('\\') + 1)),
         security == RuntimeSecurity::usersMayWriteApplication ? usersMayWriteFolder : programFilesFolder},
        {version, security == RuntimeSecurity::usersMayWrite ? usersMayWriteFolder : programFilesFolder},
        {ebWebView, programFilesFolder},
        {x64, programFilesFolder},
        {common::joinPath({x64, "EmbeddedBrowserWebView.dll"}), programFilesFile},
    };
    for (const auto& object : objects) {
        // asWineReports is about the runtime's own files: the Application
        // folder above them keeps what Program Files gives it.
        if (security == RuntimeSecurity::asWineReports && &object != &objects[0]) {
            // The seam's own file beside the object.
            DeleteFileW(common::toUtf16(object.path + ".sddl").c_str());
        } else {
            seam.applied(object.path, object.sddl);
        }
    }
    return ERROR_SUCCESS;
}

namespace {

LSTATUS writeValues(HKEY hive, const wchar_t* keyPath,
                    std::initializer_list<std::pair<const wchar_t*, const std::string*>> values) {
    bool any = false;
    for (const auto& [name, value] : values) any = any || !value->empty();
    if (!any) return ERROR_SUCCESS;
    os::UniqueRegistryKey key;
    LSTATUS status =
        RegCreateKeyExW(hive, keyPath, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    for (const auto& [name, value] : values) {
        if (value->empty()) continue;
        const std::wstring text = common::toUtf16(*value);
        status = RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) return status;
    }
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS writeRuntimeRegistration(HKEY hive, const RuntimeRegistration& registration) {
    const LSTATUS state = writeValues(hive, runtimeKey, {{L"EBWebView", &registration.clientStateFolder},
                                                         {L"pv", &registration.clientStateVersion}});
    if (state != ERROR_SUCCESS) return state;
    return writeValues(hive, runtimeClientsKey,
                       {{L"pv", &registration.clientsVersion}, {L"location", &registration.clientsLocation}});
}

LSTATUS registerWebViewRuntime(HKEY hive, const std::string& folder, RuntimeSecurity security) {
    if (hive == HKEY_LOCAL_MACHINE) {
        if (LSTATUS secured = secureRuntimeFiles(folder, security); secured != ERROR_SUCCESS) return secured;
    }
    RuntimeRegistration registration;
    registration.clientStateFolder = folder;
    return writeRuntimeRegistration(hive, registration);
}

void unregisterWebViewRuntime(HKEY hive) {
    RegDeleteKeyExW(hive, runtimeKey, KEY_WOW64_32KEY, 0);
    RegDeleteKeyExW(hive, runtimeClientsKey, KEY_WOW64_32KEY, 0);
}

}  // namespace stand_in
