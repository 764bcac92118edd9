// Child processes: the one launcher every module uses, the quoting of its
// command line, the meaning of exit codes, and where the system's own tools
// live. Programs are always named by full path; nothing here searches PATH,
// the current folder or the setup program's own folder.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

struct ProcessRequest {
    std::string program;                 // full path, UTF-8
    std::vector<std::string> arguments;  // each reaches the child as one argv entry, unchanged
    bool captureOutput = false;          // keep the child's standard output
};

struct ProcessOutcome {
    std::uint32_t exitCode = 0;
    std::string output;  // the whole standard output when captured, else empty
};

// Starts the program with its window hidden, no standard input (the null
// device), standard error discarded and standard output captured whole when
// asked for (else discarded); waits until it has ended. On Windows the child
// and everything it starts belong to a job that the system ends together
// with the setup program, however that ends.
// Result: the exit code and output of a child that ran, whatever its code;
// an error only when the child could not be started ("start PROGRAM: MESSAGE",
// the system's message for the OS error) or waited for ("wait PROGRAM: ...").
common::Result<ProcessOutcome> runProcess(const ProcessRequest& request);

// runProcess followed by exitStatus: none when the child ran and ended with
// exit code 0; otherwise the start failure or the exit-status failure.
common::Status runProcessChecked(const ProcessRequest& request);

// The failure for an exit code: none for 0; otherwise "exit status N" with N
// in decimal, or "exit status 0x..." in lower-case hexadecimal for codes of
// 65536 and above (NTSTATUS-like codes read better so). Error::code is the
// exit code.
common::Status exitStatus(std::uint32_t code);

// One argument quoted so that CommandLineToArgvW and the Microsoft C runtime
// give back exactly `argument`: left bare when it is non-empty and holds no
// blank, tab, line feed, vertical tab or double quote; otherwise wrapped in
// double quotes, each double quote preceded by a backslash, and the
// backslashes that come right before a double quote (or the closing quote)
// doubled.
std::string quoteArgument(std::string_view argument);

// The whole command line for CreateProcessW: the program in double quotes
// (argv[0] follows other rules: no escapes, so it is always quoted), then each
// argument quoted by quoteArgument, separated by single blanks.
std::string commandLine(std::string_view program, const std::vector<std::string>& arguments);

// The Windows system folder (GetSystemDirectoryW, usually
// "C:\Windows\System32"), or the folder set by setSystemFolderForTesting.
// On POSIX builds: "C:\Windows\System32", unless set for testing.
std::string systemFolder();

// The full path of a system tool: systemFolder() joined with `exeName`
// (e.g. "taskkill.exe", "icacls.exe").
std::string systemToolPath(std::string_view exeName);

// The full path of the Windows PowerShell script host:
// systemFolder() + "\WindowsPowerShell\v1.0\powershell.exe".
std::string powershellPath();

// Makes systemFolder() answer `folder` (e.g. a test folder holding recording
// stand-ins for the tools); the empty text restores the real folder.
void setSystemFolderForTesting(std::string folder);

// Starts the program with its window shown normally, in `workingFolder`, with
// no arguments, the setup program's environment and the null device as
// standard input, output and error; does not wait for it and keeps no handle.
// It is not in the job of runProcess's children: it outlives the setup program.
// Error text as for runProcess: "start PROGRAM: MESSAGE".
common::Status startDetached(const std::string& program, const std::string& workingFolder);

// Replaces the launcher for tests: while set, runProcess (and so
// runProcessChecked) hands every request to `runner` and starts nothing.
// An empty function restores the real launcher. Not thread-safe: set it
// before the code under test runs, reset it after.
using ProcessRunner = std::function<common::Result<ProcessOutcome>(const ProcessRequest&)>;
void setProcessRunnerForTesting(ProcessRunner runner);

// The same for startDetached.
using DetachedStarter = std::function<common::Status(const std::string& program, const std::string& workingFolder)>;
void setDetachedStarterForTesting(DetachedStarter starter);

}  // namespace os
