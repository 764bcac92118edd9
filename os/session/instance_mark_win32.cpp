// The Win32 side of the instance mark: a named mutex in a private namespace
// bounded by the Administrators group at the High mandatory level
// (machine-wide: session 0 and every user session see the same one), plus
// one in the session's "Local"
// namespace, which the relaunched, elevated copy shares with the copy the
// user started. Only their existence counts; they are never waited for.
// Any user can make a name in the session's namespace (in session 0 it is
// the global one), so where the machine-wide mark is held, the session's
// name counts as taken only when SYSTEM or Administrators own its object.
#include "os/session/instance_mark.h"

#include "common/text.h"
#include "os/files/files.h"
#include "os/session/private_namespace_win32.h"
#include "os/win/handle_win32.h"
#include "os/win/system_module_win32.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <utility>
#include <vector>

namespace os {

namespace {

constexpr const wchar_t* boundaryName = L"TirvalenLabSetup";
constexpr const wchar_t* namespaceAlias = L"TirvalenLab";
// Protected, not inherited: full access for SYSTEM and Administrators only.
constexpr const wchar_t* markSecurity = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";

// What the boundary holds, for the log.
constexpr const char* boundaryShown =
    "boundary TirvalenLabSetup: Administrators S-1-5-32-544, High mandatory level S-1-16-12288";

const PrivateNamespaceCalls*& callsSeam() {
    static const PrivateNamespaceCalls* calls = nullptr;
    return calls;
}

// The system's calls. The integrity label's is looked up in kernel32 (from
// System32) at run time: Windows has it from Windows 7 on, and a system
// without it gets no machine-wide mark rather than a weaker one.
const PrivateNamespaceCalls& systemCalls() {
    static const PrivateNamespaceCalls calls = [] {
        PrivateNamespaceCalls system;
        system.createBoundary = &CreateBoundaryDescriptorW;
        system.addSid = &AddSIDToBoundaryDescriptor;
        const SystemModule kernel32(L"kernel32.dll");  // loaded in every process: the address stays valid
        system.addIntegrityLabel =
            kernel32.function<BOOL(WINAPI*)(HANDLE*, PSID)>("AddIntegrityLabelToBoundaryDescriptor");
        system.deleteBoundary = &DeleteBoundaryDescriptor;
        system.createNamespace = &CreatePrivateNamespaceW;
        system.openNamespace = &OpenPrivateNamespaceW;
        system.closeNamespace = &ClosePrivateNamespace;
        system.createMutex = &CreateMutexW;
        return system;
    }();
    return calls;
}

const PrivateNamespaceCalls& namespaceCalls() { return callsSeam() != nullptr ? *callsSeam() : systemCalls(); }

// Owns a boundary descriptor (DeleteBoundaryDescriptor).
class BoundaryDescriptor {
public:
    explicit BoundaryDescriptor(const PrivateNamespaceCalls& calls)
        : handle_(calls.createBoundary(boundaryName, 0)), delete_(calls.deleteBoundary) {}
    ~BoundaryDescriptor() {
        if (handle_ != nullptr) delete_(handle_);
    }
    BoundaryDescriptor(const BoundaryDescriptor&) = delete;
    BoundaryDescriptor& operator=(const BoundaryDescriptor&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE* put() { return &handle_; }

private:
    HANDLE handle_;
    VOID(WINAPI* delete_)(HANDLE);
};

// Owns a private namespace handle (ClosePrivateNamespace, the namespace
// left to end with its last user).
class PrivateNamespace {
public:
    PrivateNamespace() = default;
    PrivateNamespace(HANDLE handle, BOOLEAN(WINAPI* closer)(HANDLE, ULONG)) : handle_(handle), close_(closer) {}
    ~PrivateNamespace() { close(); }
    PrivateNamespace(PrivateNamespace&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), close_(other.close_) {}
    PrivateNamespace& operator=(PrivateNamespace&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, nullptr);
            close_ = other.close_;
        }
        return *this;
    }
    PrivateNamespace(const PrivateNamespace&) = delete;
    PrivateNamespace& operator=(const PrivateNamespace&) = delete;
    bool valid() const { return handle_ != nullptr; }

private:
    void close() {
        if (handle_ != nullptr) close_(std::exchange(handle_, nullptr), 0);
    }

    HANDLE handle_ = nullptr;
    BOOLEAN(WINAPI* close_)(HANDLE, ULONG) = nullptr;
};

enum class Outcome { held, takenByOther, unavailable };

struct Attempt {
    Outcome outcome = Outcome::unavailable;
    UniqueHandle mutex;
    std::string why;  // for unavailable: the call that failed and the system's message
};

std::string failed(const char* call, DWORD code) { return std::string(call) + ": " + systemMessage(code); }

MachineWideMarkForTesting& machineWideSeam() {
    static MachineWideMarkForTesting answer = MachineWideMarkForTesting::system;
    return answer;
}

// Who made the existing object behind a session mark's name.
struct Holder {
    bool privileged = false;  // owned by SYSTEM or Administrators, as only a copy with rights can make it
    std::string owner;        // the owner's SID, or why it could not be read
};

Holder sessionMarkHolder(const std::wstring& name) {
    // READ_CONTROL is all that is asked: the owner, never the mutex itself.
    const UniqueHandle existing(OpenMutexW(READ_CONTROL, FALSE, name.c_str()));
    if (!existing.valid()) return {false, "an owner this process may not read (" + failed("OpenMutexW", GetLastError()) + ")"};
    PSID owner = nullptr;
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    const DWORD status = GetSecurityInfo(existing.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                         nullptr, nullptr, descriptor.put());
    if (status != ERROR_SUCCESS || owner == nullptr) {
        return {false, "an owner that cannot be read (" + failed("GetSecurityInfo", status) + ")"};
    }
    Holder holder;
    holder.privileged = IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
    LocalMemory<LPWSTR> text;
    holder.owner =
        ConvertSidToStringSidW(owner, text.put()) ? common::toUtf8(std::wstring_view(text.get())) : "(unnamed SID)";
    return holder;
}

Attempt createMark(const std::wstring& name, SECURITY_ATTRIBUTES* attributes,
                   HANDLE(WINAPI* create)(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR) = &CreateMutexW) {
    Attempt attempt;
    attempt.mutex = UniqueHandle(create(attributes, FALSE, name.c_str()));
    const DWORD error = GetLastError();
    if (!attempt.mutex.valid()) {
        // A name held by a process this one may not open counts as taken.
        attempt.outcome = error == ERROR_ACCESS_DENIED ? Outcome::takenByOther : Outcome::unavailable;
        attempt.why = failed("CreateMutexW", error);
        return attempt;
    }
    attempt.outcome = error == ERROR_ALREADY_EXISTS ? Outcome::takenByOther : Outcome::held;
    if (attempt.outcome == Outcome::takenByOther) attempt.mutex.close();
    return attempt;
}

// Puts the Administrators group and the High mandatory level into the
// boundary; empty when done, else why not. Only a process at High level or
// above (an elevated administrator, SYSTEM) can make a namespace whose
// boundary holds that level, so a filtered administrator's medium-level
// process, which the Administrators group alone lets in, cannot make it
// first and hold it with an access list that keeps every copy out.
std::string bound(BoundaryDescriptor& boundary, const PrivateNamespaceCalls& calls) {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) ||
        !calls.addSid(boundary.put(), administrators)) {
        return failed("AddSIDToBoundaryDescriptor", GetLastError());
    }
    if (calls.addIntegrityLabel == nullptr) {
        return "AddIntegrityLabelToBoundaryDescriptor: not in this system's kernel32";
    }
    BYTE high[SECURITY_MAX_SID_SIZE];
    size = sizeof high;
    if (!CreateWellKnownSid(WinHighLabelSid, nullptr, high, &size) || !calls.addIntegrityLabel(boundary.put(), high)) {
        return failed("AddIntegrityLabelToBoundaryDescriptor", GetLastError());
    }
    return {};
}

// The namespace, made by this process or opened when another copy made it.
Outcome openNamespace(const BoundaryDescriptor& boundary, SECURITY_ATTRIBUTES* attributes,
                      const PrivateNamespaceCalls& calls, PrivateNamespace& opened, bool& created, std::string& why) {
    HANDLE made = calls.createNamespace(attributes, boundary.get(), namespaceAlias);
    if (made != nullptr) {
        opened = PrivateNamespace(made, calls.closeNamespace);
        created = true;
        return Outcome::held;
    }
    const DWORD createError = GetLastError();
    if (createError != ERROR_ALREADY_EXISTS) {
        why = failed("CreatePrivateNamespaceW", createError);
        return Outcome::unavailable;
    }
    HANDLE existing = calls.openNamespace(boundary.get(), namespaceAlias);
    if (existing == nullptr) {
        // Made by a process at High level or above, with an access list
        // that keeps this one out: a copy of ours, elevated where this one
        // is not (its relaunched, elevated copy then opens it), or someone
        // else's, which no copy of ours can see into. No mark in it counts;
        // the session's decides, and the log says what is known.
        why = "private namespace " + common::toUtf8(namespaceAlias) + " (" + boundaryShown +
              ") exists but this process may not open it: " + failed("OpenPrivateNamespaceW", GetLastError());
        return Outcome::unavailable;
    }
    opened = PrivateNamespace(existing, calls.closeNamespace);
    return Outcome::held;
}

class Win32InstanceMark final : public InstanceMark {
public:
    Win32InstanceMark(PrivateNamespace area, UniqueHandle machineMutex, UniqueHandle sessionMutex, std::string how)
        : area_(std::move(area)),
          machineMutex_(std::move(machineMutex)),
          sessionMutex_(std::move(sessionMutex)),
          how_(std::move(how)) {}
    std::string how() const override { return how_; }

private:
    // Declared first, so that it is closed last: the mutex lives in it.
    PrivateNamespace area_;
    UniqueHandle machineMutex_;
    UniqueHandle sessionMutex_;
    std::string how_;
};

// The machine-wide attempt: boundary, namespace, mutex; or the test's answer.
Attempt machineWideMark(const std::wstring& name, PrivateNamespace& area) {
    Attempt attempt;
    switch (machineWideSeam()) {
        case MachineWideMarkForTesting::system: break;
        case MachineWideMarkForTesting::held: attempt.outcome = Outcome::held; return attempt;
        case MachineWideMarkForTesting::takenByOther: attempt.outcome = Outcome::takenByOther; return attempt;
    }
    const PrivateNamespaceCalls& calls = namespaceCalls();
    BoundaryDescriptor boundary(calls);
    if (boundary.get() == nullptr) {
        // Wine 8 answers null without an error code, and has no
        // AddSIDToBoundaryDescriptor at all (calling it ends the process):
        // nothing after this point may run there.
        const DWORD error = GetLastError();
        attempt.why = error == ERROR_SUCCESS ? "CreateBoundaryDescriptorW: no private namespaces on this system"
                                             : failed("CreateBoundaryDescriptorW", error);
        return attempt;
    }
    attempt.why = bound(boundary, calls);
    if (!attempt.why.empty()) return attempt;
    LocalMemory<PSECURITY_DESCRIPTOR> security;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(markSecurity, SDDL_REVISION_1, security.put(), nullptr);
    if (security.get() == nullptr) {
        attempt.why = failed("ConvertStringSecurityDescriptorToSecurityDescriptorW", GetLastError());
        return attempt;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
    bool created = false;
    attempt.outcome = openNamespace(boundary, &attributes, calls, area, created, attempt.why);
    if (attempt.outcome != Outcome::held) return attempt;
    attempt = createMark(std::wstring(namespaceAlias) + L"\\" + name, &attributes, calls.createMutex);
    // A namespace this process made itself holds no other copy's mark: a
    // refusal there means this token may not use what it made, not that
    // the mark is taken.
    if (created && attempt.outcome != Outcome::held) attempt.outcome = Outcome::unavailable;
    if (attempt.outcome == Outcome::unavailable) area = PrivateNamespace();
    return attempt;
}

}  // namespace

void setMachineWideMarkForTesting(MachineWideMarkForTesting answer) { machineWideSeam() = answer; }

void setPrivateNamespaceCallsForTesting(const PrivateNamespaceCalls* calls) { callsSeam() = calls; }

std::unique_ptr<InstanceMark> takeInstanceMark(std::string_view name) {
    const std::wstring wideName = common::toUtf16(name);
    const std::wstring sessionName = L"Local\\" + wideName;
    PrivateNamespace area;
    Attempt machine = machineWideMark(wideName, area);
    if (machine.outcome == Outcome::takenByOther) return nullptr;
    Attempt session = createMark(sessionName, nullptr);
    std::string ignored;
    if (session.outcome == Outcome::takenByOther) {
        // Without the machine-wide mark the session's name is all there is.
        if (machine.outcome != Outcome::held) return nullptr;
        const Holder holder = sessionMarkHolder(sessionName);
        if (holder.privileged) return nullptr;
        ignored = "; this session's name is held by " + holder.owner + ", neither SYSTEM nor Administrators: ignored";
    }
    if (machine.outcome == Outcome::unavailable && session.outcome == Outcome::unavailable) {
        return std::make_unique<InstanceMark>();
    }
    std::string how = machine.outcome != Outcome::held ? "this session's only; no machine-wide mark: " + machine.why
                      : ignored.empty() ? "machine-wide (private namespace " + common::toUtf8(namespaceAlias) + ") and this session's"
                                        : "machine-wide (private namespace " + common::toUtf8(namespaceAlias) + ") only" + ignored;
    return std::make_unique<Win32InstanceMark>(std::move(area), std::move(machine.mutex), std::move(session.mutex),
                                               std::move(how));
}

}  // namespace os
