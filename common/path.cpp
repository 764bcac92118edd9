#include "common/path.h"

#include "common/text.h"

#include <vector>

namespace common {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the element starting at `from` (up to the next separator).
std::size_t elementEnd(std::string_view path, std::size_t from) {
    while (from < path.size() && !isSeparator(path[from])) ++from;
    return from;
}

std::size_t uncVolumeLength(std::string_view path, std::size_t hostStart) {
    // \\host\share: the host, one separator, the share.
    const std::size_t hostEnd = elementEnd(path, hostStart);
    if (hostEnd == hostStart || hostEnd >= path.size()) return path.size();
    const std::size_t shareStart = hostEnd + 1;
    if (shareStart >= path.size() || isSeparator(path[shareStart])) return hostEnd;
    return elementEnd(path, shareStart);
}

}  // namespace

std::string_view volumeName(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':' && isDriveLetter(path[0])) return path.substr(0, 2);
    if (path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1])) return {};
    if (isSeparator(path[2])) return {};
    // Device paths: \\.\name and \\?\name, with \\?\UNC\host\share for shares.
    if ((path[2] == '.' || path[2] == '?') && (path.size() == 3 || isSeparator(path[3]))) {
        if (path.size() <= 4) return path;
        const std::size_t nameEnd = elementEnd(path, 4);
        std::string_view name = path.substr(4, nameEnd - 4);
        if (name.size() == 3 && toLower(name) == "unc" && nameEnd < path.size()) {
            return path.substr(0, uncVolumeLength(path, nameEnd + 1));
        }
        return path.substr(0, nameEnd);
    }
    return path.substr(0, uncVolumeLength(path, 2));
}

std::string cleanPath(std::string_view original) {
    const std::string_view volume = volumeName(original);
    std::string_view path = original.substr(volume.size());
    std::string result;
    for (char c : volume) result.push_back(c == '/' ? '\\' : c);
    if (path.empty()) {
        // A lone share or device volume is its own clean form; "C:" means
        // the current folder of drive C.
        if (volume.size() > 2) return result;
        return result + ".";
    }
    const bool rooted = isSeparator(path[0]);
    std::vector<std::string_view> elements;
    for (std::size_t pos = 0; pos < path.size();) {
        if (isSeparator(path[pos])) {
            ++pos;
            continue;
        }
        const std::size_t end = elementEnd(path, pos);
        const std::string_view element = path.substr(pos, end - pos);
        pos = end;
        if (element == ".") continue;
        if (element == "..") {
            if (!elements.empty() && elements.back() != "..") {
                elements.pop_back();
            } else if (!rooted) {
                elements.push_back(element);
            }
            continue;
        }
        elements.push_back(element);
    }
    std::string body = rooted ? "\\" : "";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) body.push_back('\\');
        body.append(elements[i]);
    }
    if (body.empty()) body = ".";
    // A relative path whose first element holds a colon would read as a
    // drive ("a\..\c:x" must not become "c:x"), so it keeps a ".\" in front.
    if (volume.empty() && !rooted && !elements.empty() && elements[0].find(':') != std::string_view::npos) {
        body = ".\\" + body;
    }
    return result + body;
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        if (joined.empty()) {
            joined.assign(part);
            continue;
        }
        const char last = joined.back();
        if (last == ':') {
            joined.append(part);
            continue;
        }
        if (!isSeparator(last)) joined.push_back('\\');
        while (!part.empty() && isSeparator(part.front())) part.remove_prefix(1);
        joined.append(part);
    }
    if (joined.empty()) return joined;
    return cleanPath(joined);
}

std::string comparisonForm(std::string_view path) { return toLower(cleanPath(path)); }

bool isRootPath(std::string_view cleanedPath) { return !cleanedPath.empty() && cleanedPath.back() == '\\'; }

}  // namespace common
