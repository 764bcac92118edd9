// The stand-in runtime's record: one UTF-8 line per thing the host asked of
// it or the page got back, appended and flushed at once so that the record
// survives the host ending its process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace stand_in {

// Opens the record named by TIRVALEN_WEBVIEW_RECORD (nothing is recorded
// when it is unset).
void openRecord();

// Appends "<kind> <text>\n".
void record(std::string_view kind, std::string_view text = {});

// Hands every later line to `mirror` too, whether or not a record file is
// open (the relay mode passes them on to the relay's log).
void mirrorRecord(std::function<void(std::string_view kind, std::string_view text)> mirror);

// A text as one JSON string literal, so scripts and answers stay one line.
std::string quoted(std::string_view text);

// The text of a JSON text that is one string; nullopt for any other JSON.
std::optional<std::string> unquoted(std::string_view json);

std::string environmentText(const wchar_t* name);

}  // namespace stand_in
