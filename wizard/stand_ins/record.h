// The stand-in runtime's record: one UTF-8 line per thing the host asked of
// it or the page got back, appended and flushed at once so that the record
// survives the host ending its process.
#pragma once

#include <string>
#include <string_view>

namespace stand_in {

// Opens the record named by TIRVALEN_WEBVIEW_RECORD (nothing is recorded
// when it is unset).
void openRecord();

// Appends "<kind> <text>\n".
void record(std::string_view kind, std::string_view text = {});

// A text as one JSON string literal, so scripts and answers stay one line.
std::string quoted(std::string_view text);

std::string environmentText(const wchar_t* name);

}  // namespace stand_in
