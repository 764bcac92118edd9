// The Win32 side of the running programs: a Toolhelp snapshot for the list,
// each process opened by its id for its program's path, its start time, to
// end it and to wait for it.
#include "os/process/running_programs.h"

#include "common/text.h"
#include "os/win/handle_win32.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>

namespace os {

namespace {

constexpr DWORD queryRights = PROCESS_QUERY_LIMITED_INFORMATION;
// One wait covers at most this many handles (MAXIMUM_WAIT_OBJECTS).
constexpr std::size_t waitBatch = MAXIMUM_WAIT_OBJECTS;

std::uint64_t startedAt(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

std::string programPathOf(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
    path.resize(size);
    return common::toUtf8(path);
}

}  // namespace

std::vector<RunningProgram> runningPrograms() {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return {};
    std::vector<RunningProgram> programs;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        RunningProgram program;
        program.id = entry.th32ProcessID;
        program.parentId = entry.th32ParentProcessID;
        program.imageName = common::toUtf8(entry.szExeFile);
        // Only what this process may query: the system's own and other
        // sessions' protected processes simply show no path.
        UniqueHandle process(OpenProcess(queryRights, FALSE, entry.th32ProcessID));
        if (process.valid()) {
            program.started = startedAt(process.get());
            program.programPath = programPathOf(process.get());
        }
        programs.push_back(std::move(program));
    }
    return programs;
}

std::vector<std::uint32_t> endPrograms(const std::vector<std::uint32_t>& ids, std::chrono::milliseconds timeout) {
    std::vector<std::pair<std::uint32_t, UniqueHandle>> ending;
    for (std::uint32_t id : ids) {
        if (id == GetCurrentProcessId()) continue;
        UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | queryRights, FALSE, id));
        if (!process.valid()) continue;  // gone already, or not ours to end
        (void)TerminateProcess(process.get(), 1);  // best effort; the wait below tells
        ending.emplace_back(id, std::move(process));
    }
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
    std::vector<std::uint32_t> running;
    for (std::size_t first = 0; first < ending.size(); first += waitBatch) {
        const std::size_t count = std::min(waitBatch, ending.size() - first);
        std::vector<HANDLE> handles;
        for (std::size_t i = first; i < first + count; ++i) handles.push_back(ending[i].second.get());
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        (void)WaitForMultipleObjects(static_cast<DWORD>(count), handles.data(), TRUE, left);
        for (std::size_t i = first; i < first + count; ++i) {
            if (WaitForSingleObject(ending[i].second.get(), 0) != WAIT_OBJECT_0) running.push_back(ending[i].first);
        }
    }
    return running;
}

}  // namespace os
