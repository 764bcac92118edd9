// A stand-in for taskkill.exe, icacls.exe and powershell.exe in the Windows
// tests: it records what it was started with and ends as the test asks. It
// never does what the real tool does.
//
// Each run appends one JSON line to the file named by TIRVALEN_RECORD:
//   {"program": "<own file name>", "arguments": [...], "folder": "<current folder>", "pid": N}
// with the arguments as the C runtime parsed them (wmain's argv, UTF-8).
// TIRVALEN_OUTPUT, when set, is written to standard output; a fixed line goes
// to standard error; TIRVALEN_EXIT_CODE (decimal) is the exit code, else 0.
// TIRVALEN_SLEEP_MS (decimal), when set, keeps it running that long after
// recording (a slow tool). TIRVALEN_HOLD, when it names this program (its
// file name, in any case), keeps it running after its line is recorded until
// the file named by TIRVALEN_RELEASE exists (at most holdLimitMs), so that a
// test can act while the program it started waits for the tool.
#include <nlohmann/json.hpp>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr DWORD holdLimitMs = 180000;
constexpr DWORD holdLookEveryMs = 50;

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring variable(const wchar_t* name) {
    wchar_t buffer[32768];
    DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    return length > 0 && length < 32768 ? std::wstring(buffer, length) : std::wstring();
}

std::wstring ownFileName() {
    wchar_t buffer[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer, length);
    return path.substr(path.find_last_of(L"\\/") + 1);
}

std::wstring currentFolder() {
    wchar_t buffer[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
    return std::wstring(buffer, length);
}

void holdIfAsked(const std::wstring& ownName) {
    const std::wstring held = variable(L"TIRVALEN_HOLD");
    if (held.empty() || CompareStringOrdinal(held.c_str(), -1, ownName.c_str(), -1, TRUE) != CSTR_EQUAL) return;
    const std::wstring release = variable(L"TIRVALEN_RELEASE");
    const ULONGLONG deadline = GetTickCount64() + holdLimitMs;
    while (GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < deadline) {
        Sleep(holdLookEveryMs);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    nlohmann::json record;
    record["program"] = utf8(ownFileName());
    record["arguments"] = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) record["arguments"].push_back(utf8(argv[i]));
    record["folder"] = utf8(currentFolder());
    record["pid"] = static_cast<unsigned long>(GetCurrentProcessId());

    const std::wstring recordFile = variable(L"TIRVALEN_RECORD");
    if (!recordFile.empty()) {
        if (FILE* file = _wfopen(recordFile.c_str(), L"ab")) {
            const std::string line = record.dump() + "\n";
            std::fwrite(line.data(), 1, line.size(), file);
            std::fclose(file);
        }
    }
    const std::string output = utf8(variable(L"TIRVALEN_OUTPUT"));
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fputs("stand-in standard error\n", stderr);
    std::fflush(stdout);
    holdIfAsked(ownFileName());

    const std::wstring sleep = variable(L"TIRVALEN_SLEEP_MS");
    if (!sleep.empty()) Sleep(static_cast<DWORD>(std::wcstoul(sleep.c_str(), nullptr, 10)));

    const std::wstring code = variable(L"TIRVALEN_EXIT_CODE");
    return code.empty() ? 0 : static_cast<int>(std::wcstoul(code.c_str(), nullptr, 10));
}
