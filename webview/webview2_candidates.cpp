// The order in which the WebView2 Runtime's folders are tried
// (webview2_candidates.h).
#include "webview/webview2_candidates.h"

#include "common/path.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

namespace webview {

namespace {

// Turns registration texts and folder names into an ordered list of folders to try, without
// repeats. A caller first gets the Application folder from runtimeApplicationFolder, then hands it
// and the names of its subfolders to runtimeCandidates. That function passes the registered
// folder, the two registered versions and the sorted present versions through one CandidateList,
// so the order of its steps is the order of trying. Version texts and subfolder names must parse
// as versions before they are joined to a path; the registered folder has to be a full path.
constexpr const char* applicationBelowProgramFiles = "Microsoft\\EdgeWebView\\Application";
constexpr std::size_t longestVersionPart = 9;  // fits in 32 bits whatever the digits

// A drive path ("C:\…") or a share ("\\host\…"). "C:folder" and "\folder"
// depend on the process's current folders and count as nothing.
bool isFullWindowsPath(std::string_view path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    const bool letter = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    const bool drive = letter && path[1] == ':' && separator(path[2]);
    const bool share = path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
    return drive || share;
}

class CandidateList {
public:
    void add(std::string source, const std::string& folder) {
        // The set holds the comparison form and the list the folder as given, so a later spelling
        // with the same form is dropped together with its source.
        if (!seen_.insert(common::comparisonForm(folder)).second) return;
        list_.push_back({std::move(source), folder});
    }
    std::vector<RuntimeCandidate> take() { return std::move(list_); }

private:
    std::set<std::string> seen_;
    std::vector<RuntimeCandidate> list_;
};

void addNamedVersion(CandidateList& list, std::string source, const std::string& version,
                     std::string_view applicationFolder) {
    if (!parseRuntimeVersion(version)) return;
    list.add(std::move(source), common::joinPath({applicationFolder, version}));
}

}  // namespace

std::optional<RuntimeVersion> parseRuntimeVersion(std::string_view text) {
    RuntimeVersion version{};
    std::size_t part = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = std::min(text.find('.', at), text.size());
        const std::string_view digits = text.substr(at, end - at);
        // The count is tested before version[part] is written, so a fifth part stops here with
        // part at 4. The empty test rejects "1..0.0" and a trailing dot.
        if (part == version.size() || digits.empty() || digits.size() > longestVersionPart) return std::nullopt;
        const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), version[part]);
        // from_chars stops at the first character that is no digit: "9a" yields 9 with ptr short
        // of the end, which has to fail too.
        if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) return std::nullopt;
        ++part;
        if (end == text.size()) break;
        at = end + 1;
    }
    if (part != version.size() || version == RuntimeVersion{}) return std::nullopt;
    return version;
}

std::optional<RuntimeVersion> folderVersion(std::string_view folder) {
    // A trailing separator leaves an empty last element and so no version; pass a cleaned path.
    const std::size_t separator = folder.find_last_of("\\/");
    return parseRuntimeVersion(separator == std::string_view::npos ? folder : folder.substr(separator + 1));
}

std::string versionText(const RuntimeVersion& version) {
    std::string text;
    for (std::uint32_t part : version) text += (text.empty() ? "" : ".") + std::to_string(part);
    return text;
}

std::string runtimeApplicationFolder(const RuntimeRegistrations& registrations, std::string_view programFilesX86) {
    if (isFullWindowsPath(registrations.clientsLocation)) return common::cleanPath(registrations.clientsLocation);
    return common::joinPath({programFilesX86, applicationBelowProgramFiles});
}

std::vector<RuntimeCandidate> runtimeCandidates(const RuntimeRegistrations& registrations,
                                                std::string_view applicationFolder,
                                                const std::vector<std::string>& namesInApplicationFolder) {
    CandidateList list;
    if (isFullWindowsPath(registrations.clientStateFolder)) {
        list.add("ClientState EBWebView", common::cleanPath(registrations.clientStateFolder));
    }
    addNamedVersion(list, "ClientState pv", registrations.clientStateVersion, applicationFolder);
    addNamedVersion(list, "Clients pv", registrations.clientsVersion, applicationFolder);

    std::vector<std::pair<RuntimeVersion, std::string>> present;
    for (const std::string& name : namesInApplicationFolder) {
        if (std::optional<RuntimeVersion> version = parseRuntimeVersion(name)) present.emplace_back(*version, name);
    }
    std::stable_sort(present.begin(), present.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [version, name] : present) {
        list.add("version folder in " + std::string(applicationFolder), common::joinPath({applicationFolder, name}));
    }
    return list.take();
}

}  // namespace webview
