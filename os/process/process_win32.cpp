// The Win32 side of the launcher: CreateProcessW with the program's full path
// as the application name (so no search of PATH or the current folder takes
// place), standard handles given explicitly, and only those handles
// inherited.
#include "os/process/process_platform.h"

#include "common/text.h"
#include "os/files/files.h"
#include "os/win/handle_win32.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace os {

namespace {

// Owns an initialised PROC_THREAD_ATTRIBUTE_LIST and its storage.
class AttributeList {
public:
    AttributeList() = default;
    ~AttributeList() {
        if (initialised_) DeleteProcThreadAttributeList(get());
    }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;

    // Makes a list of one attribute: the handles the child may inherit. The
    // handle array must outlive the list (the list points into it).
    bool limitInheritanceTo(std::vector<HANDLE>& handles) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.assign(size, 0);
        if (!InitializeProcThreadAttributeList(get(), 1, 0, &size)) return false;
        initialised_ = true;
        return UpdateProcThreadAttribute(get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                         handles.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
    }

    LPPROC_THREAD_ATTRIBUTE_LIST get() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

private:
    std::vector<unsigned char> storage_;
    bool initialised_ = false;
};

// The null device, inheritable. Named by its device path so that no file of
// that name in the current folder can stand in for it.
UniqueHandle openNullDevice() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return UniqueHandle(CreateFileW(L"\\\\.\\NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, OPEN_EXISTING, 0, nullptr));
}

struct StandardHandles {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

struct ChildStart {
    const std::string& program;
    std::wstring commandLine;
    const std::string* workingFolder = nullptr;
    StandardHandles handles;
    DWORD creationFlags = 0;
    bool inToolJob = false;  // a system tool: ends with this process
};

// The job every system tool runs in. JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE: the
// system ends the job's processes (the tools and whatever they start) when
// its last handle closes, that is when this process ends in any way, so a
// Cancel or a closed window during an installation leaves no icacls /T or
// script host running on. The handle is never inherited. Null when the
// system refuses a job; the tools then run outside one.
//
// The handle is deliberately never closed by us: the system closes it once
// every thread of the process is gone. Closing it from a static destructor
// would end a tool while the install task still waits for it, and let that
// task run on while the rest of the process is being torn down.
HANDLE toolJob() {
    static const HANDLE job = [] {
        UniqueHandle made(CreateJobObjectW(nullptr, nullptr));
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (made.valid() &&
            !SetInformationJobObject(made.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            made.close();
        }
        return made.release();
    }();
    return job;
}

// Puts a child started suspended into the tools' job, then lets it run, so
// that nothing it starts can escape the job. Best effort: a child that cannot
// join still runs, as it would have without the job.
void joinToolJobAndResume(const PROCESS_INFORMATION& info) {
    if (HANDLE job = toolJob(); job != nullptr) (void)AssignProcessToJobObject(job, info.hProcess);
    ResumeThread(info.hThread);
}

// Starts the child; returns its process handle, or "start PROGRAM: MESSAGE".
common::Result<UniqueHandle> startChild(ChildStart& start) {
    std::vector<HANDLE> inherited = {start.handles.input, start.handles.output, start.handles.error};
    std::sort(inherited.begin(), inherited.end());
    inherited.erase(std::unique(inherited.begin(), inherited.end()), inherited.end());
    AttributeList attributes;
    if (!attributes.limitInheritanceTo(inherited)) return fileError("start", start.program, GetLastError());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = start.handles.input;
    startup.StartupInfo.hStdOutput = start.handles.output;
    startup.StartupInfo.hStdError = start.handles.error;
    startup.lpAttributeList = attributes.get();

    const std::wstring application = common::toUtf16(start.program);
    const std::wstring folder = start.workingFolder != nullptr ? common::toUtf16(*start.workingFolder) : L"";
    PROCESS_INFORMATION info{};
    const DWORD flags = start.creationFlags | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT |
                        (start.inToolJob ? CREATE_SUSPENDED : 0);
    if (!CreateProcessW(application.c_str(), start.commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        start.workingFolder != nullptr ? folder.c_str() : nullptr, &startup.StartupInfo, &info)) {
        return fileError("start", start.program, GetLastError());
    }
    UniqueHandle thread(info.hThread);
    if (start.inToolJob) joinToolJobAndResume(info);
    return UniqueHandle(info.hProcess);
}

// Reads the pipe until every writer has closed it.
std::string readAll(HANDLE pipe) {
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0) output.append(buffer, got);
    return output;
}

}  // namespace

namespace detail {

common::Result<ProcessOutcome> launchProcess(const ProcessRequest& request) {
    UniqueHandle nullDevice = openNullDevice();
    if (!nullDevice.valid()) return fileError("start", request.program, GetLastError());

    UniqueHandle outputRead, outputWrite;
    if (request.captureOutput) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return fileError("start", request.program, GetLastError());
        outputRead = UniqueHandle(readEnd);
        outputWrite = UniqueHandle(writeEnd);
        // Our end stays with us; a child holding it would keep the pipe open.
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    }

    // CREATE_NO_WINDOW: the tools are console programs, and without it each
    // would open a console window. STARTF_USESHOWWINDOW is left out on
    // purpose: with SW_HIDE it would also hide the first window a child
    // shows, such as the folder dialog of the script host.
    ChildStart start{request.program, common::toUtf16(commandLine(request.program, request.arguments)), nullptr,
                     {nullDevice.get(), request.captureOutput ? outputWrite.get() : nullDevice.get(), nullDevice.get()},
                     CREATE_NO_WINDOW, true};
    auto process = startChild(start);
    if (!process) return process.error();
    // Only the child may hold the write end now, so the read ends when it does.
    outputWrite.close();

    ProcessOutcome outcome;
    if (request.captureOutput) outcome.output = readAll(outputRead.get());
    if (WaitForSingleObject(process.value().get(), INFINITE) != WAIT_OBJECT_0) {
        return fileError("wait", request.program, GetLastError());
    }
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.value().get(), &exitCode)) return fileError("wait", request.program, GetLastError());
    outcome.exitCode = exitCode;
    return outcome;
}

common::Status launchDetached(const std::string& program, const std::string& workingFolder) {
    UniqueHandle nullDevice = openNullDevice();
    if (!nullDevice.valid()) return fileError("start", program, GetLastError());
    // Not in the tools' job: the installed application goes on running
    // after the setup program has ended.
    ChildStart start{program, common::toUtf16(commandLine(program, {})), &workingFolder,
                     {nullDevice.get(), nullDevice.get(), nullDevice.get()}, 0, false};
    auto process = startChild(start);
    if (!process) return process.error();
    return {};  // the handle closes here; the child runs on unwatched
}

std::string platformSystemFolder() {
    wchar_t buffer[MAX_PATH + 1];
    UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return "C:\\Windows\\System32";
    return common::toUtf8(std::wstring_view(buffer, length));
}

}  // namespace detail

}  // namespace os
