// A DLL of the Windows system folder, loaded by name when it is needed and
// only from System32, so that no copy beside the setup program (usually in a
// Downloads folder) or in the current folder is ever used. Win32 side only.
#pragma once

#include <windows.h>

#include <utility>

namespace os {

// Owns one module reference taken with LoadLibraryExW(LOAD_LIBRARY_SEARCH_SYSTEM32);
// the destructor gives it back. Copies are forbidden.
class SystemModule {
public:
    // `fileName` is a bare file name such as L"user32.dll".
    explicit SystemModule(const wchar_t* fileName)
        : module_(LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}
    ~SystemModule() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    SystemModule(const SystemModule&) = delete;
    SystemModule& operator=(const SystemModule&) = delete;
    SystemModule(SystemModule&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
    SystemModule& operator=(SystemModule&&) = delete;

    bool loaded() const { return module_ != nullptr; }

    // The exported function `name` as a pointer of type `Function`, or null
    // when the module is not loaded or has no such export.
    template <class Function>
    Function function(const char* name) const {
        if (module_ == nullptr) return nullptr;
        // GetProcAddress hands back a generic FARPROC; the caller names the real type.
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

}  // namespace os
