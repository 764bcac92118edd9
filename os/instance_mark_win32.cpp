// The Win32 side of the instance mark: a named mutex in the session's
// "Local" namespace, which the relaunched, elevated copy shares with the copy
// the user started. Only its existence counts; it is never waited for.
#include "os/instance_mark.h"

#include "common/text.h"
#include "os/handle_win32.h"

#include <windows.h>

#include <string>

namespace os {

namespace {

class Win32InstanceMark final : public InstanceMark {
public:
    explicit Win32InstanceMark(UniqueHandle mutex) : mutex_(std::move(mutex)) {}

private:
    UniqueHandle mutex_;
};

}  // namespace

std::unique_ptr<InstanceMark> takeInstanceMark(std::string_view name) {
    const std::wstring fullName = L"Local\\" + common::toUtf16(name);
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, fullName.c_str()));
    const DWORD error = GetLastError();
    if (!mutex.valid()) {
        if (error == ERROR_ACCESS_DENIED) return nullptr;
        return std::make_unique<InstanceMark>();
    }
    if (error == ERROR_ALREADY_EXISTS) return nullptr;
    return std::make_unique<Win32InstanceMark>(std::move(mutex));
}

}  // namespace os
