// Helpers of the os and system tests: scratch folders, environment
// overrides, folder links, and the recording stand-in that the Windows tests
// put in place of taskkill.exe, icacls.exe and powershell.exe.
#pragma once

#include "common/path.h"
#include "common/text.h"
#include "os/files/files.h"
#include "os/process/environment.h"
#include "os/process/process.h"
#include "os/session/known_folders.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// Under Wine the Unix /tmp is Z:\tmp, where links can be made with the Unix
// ln; elsewhere the temporary folder of the system.
inline std::string scratchBase() {
#ifdef _WIN32
    if (os::attributes("Z:\\tmp")) return "Z:\\tmp";
    return os::environmentVariable("TEMP");
#else
    const std::string base = os::environmentVariable("TMPDIR");
    return base.empty() ? "/tmp" : base;
#endif
}

// A fresh folder removed with everything in it at the end of the test.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string_view name) {
        std::random_device random;
        path_ = common::joinPath({scratchBase(), "tirvalen-" + std::string(name) + "-" + std::to_string(random())});
        (void)os::createFolders(path_);
    }
    ~ScratchFolder() { (void)os::removeTree(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view part) const { return common::joinPath({path_, part}); }

private:
    std::string path_;
};

inline bool writeFile(const std::string& path, std::string_view content) {
    auto file = os::createFile(path);
    if (!file) return false;
    if (!file.value()->write(std::as_bytes(std::span(content.data(), content.size()))).ok()) return false;
    return file.value()->close().ok();
}

inline std::string readFile(const std::string& path) {
    auto mapped = os::mapFile(path);
    if (!mapped) return {};
    const auto bytes = mapped.value()->bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline bool exists(const std::string& path) {
    return os::linkAttributes(path).ok();
}

// Sets variables for one test and restores the earlier values (an empty
// earlier value is restored as unset).
class EnvironmentOverride {
public:
    EnvironmentOverride() = default;
    EnvironmentOverride(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
        for (const auto& [name, value] : values) set(name, value);
    }
    ~EnvironmentOverride() {
        for (const auto& [name, value] : saved_) {
            os::setEnvironmentVariable(name, value.empty() ? std::nullopt : std::optional<std::string_view>(value));
        }
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

    void set(const std::string& name, const std::optional<std::string>& value) {
        saved_.try_emplace(name, os::environmentVariable(name));
        os::setEnvironmentVariable(name, value ? std::optional<std::string_view>(*value) : std::nullopt);
    }

private:
    std::map<std::string, std::string> saved_;
};

// Answers the given paths for known folders during one test; the system's
// answers come back at the end. An empty path: the system names none.
class KnownFoldersOverride {
public:
    KnownFoldersOverride() = default;
    KnownFoldersOverride(std::initializer_list<std::pair<os::KnownFolder, std::string>> values) {
        for (const auto& [folder, path] : values) set(folder, path);
    }
    ~KnownFoldersOverride() {
        for (os::KnownFolder folder : set_) os::setKnownFolderForTesting(folder, std::nullopt);
    }
    KnownFoldersOverride(const KnownFoldersOverride&) = delete;
    KnownFoldersOverride& operator=(const KnownFoldersOverride&) = delete;

    void set(os::KnownFolder folder, const std::string& path) {
        os::setKnownFolderForTesting(folder, path);
        set_.push_back(folder);
    }

private:
    std::vector<os::KnownFolder> set_;
};

// Makes `link` a link to the folder `target` the way this system can: a
// symbolic link on POSIX; a junction (mklink /J) on Windows; under Wine 8,
// which makes neither, a Unix symbolic link that Wine shows as a reparse
// point (both paths must then lie below Z:\). True when a link now exists.
inline bool makeFolderLink(const std::string& target, const std::string& link) {
#ifdef _WIN32
    const std::string cmd = common::joinPath({os::environmentVariable("SystemRoot"), "System32\\cmd.exe"});
    (void)os::runProcess({cmd, {"/c", "mklink", "/J", link, target}});
    if (!exists(link) && target.starts_with("Z:\\") && link.starts_with("Z:\\")) {
        const auto unix = [](std::string path) {
            path = path.substr(2);
            std::replace(path.begin(), path.end(), '\\', '/');
            return path;
        };
        // Wine starts the Unix program but hands back no process to wait
        // for: look for the link until it shows.
        (void)os::runProcess({"Z:\\bin\\ln", {"-s", unix(target), unix(link)}});
        // The bound is for a broken Wine only: a busy machine is slow to start a Unix program.
        for (int i = 0; i < 1200 && !exists(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
#else
    const auto posix = [](std::string path) {
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    };
    std::error_code error;
    std::filesystem::create_directory_symlink(posix(target), posix(link), error);
#endif
    auto info = os::linkAttributes(link);
    return info && info.value().kind == os::EntryKind::link;
}

// What one run of the recording stand-in received.
struct Recording {
    std::string program;  // its own file name
    std::vector<std::string> arguments;
    std::string folder;  // its current folder
};

inline std::vector<Recording> readRecordings(const std::string& recordFile) {
    std::vector<Recording> runs;
    const std::string text = readFile(recordFile);
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        const auto line = nlohmann::json::parse(text.substr(start, end - start));
        runs.push_back({line["program"], line["arguments"].get<std::vector<std::string>>(), line["folder"]});
    }
    return runs;
}

#ifdef TIRVALEN_RECORDING_TOOL
// The stand-in program as built, named for Windows (Wine maps / to Z:\).
inline std::string recordingToolPath() {
    std::string path = TIRVALEN_RECORDING_TOOL;
    if (path.starts_with("/")) {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return path;
}

// A scratch system folder holding copies of the stand-in as taskkill.exe,
// icacls.exe and WindowsPowerShell\v1.0\powershell.exe; the system-folder
// seam points at it while the object lives, and every run is recorded.
class StandIns {
public:
    StandIns() : folder_("system") {
        system_ = folder_ / "System32";
        record_ = folder_ / "runs.jsonl";
        const std::string tool = readFile(recordingToolPath());
        for (const char* name : {"taskkill.exe", "icacls.exe", "WindowsPowerShell\\v1.0\\powershell.exe"}) {
            const std::string path = common::joinPath({system_, name});
            (void)os::createFolders(path.substr(0, path.rfind('\\')));
            writeFile(path, tool);
        }
        environment_.set("TIRVALEN_RECORD", record_);
        environment_.set("TIRVALEN_EXIT_CODE", std::nullopt);
        environment_.set("TIRVALEN_OUTPUT", std::nullopt);
        os::setSystemFolderForTesting(system_);
    }
    ~StandIns() { os::setSystemFolderForTesting(""); }

    const std::string& systemFolder() const { return system_; }
    void exitWith(std::uint32_t code) { environment_.set("TIRVALEN_EXIT_CODE", std::to_string(code)); }
    void writeOutput(const std::string& text) { environment_.set("TIRVALEN_OUTPUT", text); }
    std::vector<Recording> runs() const { return readRecordings(record_); }

private:
    ScratchFolder folder_;
    std::string system_, record_;
    EnvironmentOverride environment_;
};
#endif

}  // namespace test_support
