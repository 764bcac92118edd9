/*
 * Sends each record line to an optional mirror callback and to an append-only file, and turns text
 * into JSON string literals and back. Lines reach the file only after openRecord has succeeded;
 * before that, record feeds the mirror alone.
 */
#include "webview/stand_ins/record.h"

#include "common/text.h"

#include <nlohmann/json.hpp>

#include <windows.h>

#include <cstdio>

namespace stand_in {

namespace {
std::FILE* recordFile = nullptr;

std::function<void(std::string_view, std::string_view)>& recordMirror() {
    static std::function<void(std::string_view, std::string_view)> mirror;
    return mirror;
}
}  // namespace

std::string environmentText(const wchar_t* name) {
    wchar_t buffer[4096];
    DWORD length = GetEnvironmentVariableW(name, buffer, 4096);
    // On success the length excludes the terminator; for a value that doesn't fit it is the size
    // needed, so 4096 or more means the buffer holds no usable text and the variable counts as
    // unset.
    if (length == 0 || length >= 4096) return {};
    return common::toUtf8(std::wstring_view(buffer, length));
}

void openRecord() {
    if (recordFile != nullptr) return;
    std::string path = environmentText(L"TIRVALEN_WEBVIEW_RECORD");
    if (path.empty()) return;
    recordFile = _wfopen(common::toUtf16(path).c_str(), L"ab");
}

void record(std::string_view kind, std::string_view text) {
    if (recordMirror()) recordMirror()(kind, text);
    if (recordFile == nullptr) return;
    std::string line(kind);
    if (!text.empty()) {
        line += ' ';
        line += text;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), recordFile);
    std::fflush(recordFile);
}

void mirrorRecord(std::function<void(std::string_view kind, std::string_view text)> mirror) {
    recordMirror() = std::move(mirror);
}

std::string quoted(std::string_view text) {
    // With replace, invalid UTF-8 becomes U+FFFD; the default handler would throw.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> unquoted(std::string_view json) {
    const nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

}  // namespace stand_in
