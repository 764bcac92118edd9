// The page bridge: the table of native functions the page may call, the call
// messages it sends and the answers it gets, and the scripts injected into
// every document to make the calls. Platform-free; it neither posts nor runs
// anything on a window.
//
// Protocol. A call is one JSON text {"id":N,"method":"name","params":[...]}
// with N an integer chosen by the page. Its answer is {"id":N,"result":V}
// (V the result's JSON value, null for a function without a result) or
// {"id":N,"error":"text"}; the injected script settles the call's promise
// with V or rejects it with the plain text.
#pragma once

#include "common/result.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wizard {

// The parameter types the page's arguments are decoded into.
enum class ParamType { text, boolean };
using Argument = std::variant<std::string, bool>;

// A native function's outcome: a text, none (null for the page), or a
// failure whose text rejects the call.
using NativeResult = common::Result<std::optional<std::string>>;

struct NativeFunction {
    std::string name;
    std::vector<ParamType> params;
    // Gets exactly params.size() arguments, each of its parameter's type.
    std::function<NativeResult(const std::vector<Argument>&)> run;
    // Each call is written to the run's log with its arguments. Off for the
    // status poll: the log has every status as it is published.
    bool logCalls = true;
};

// The rejection for a call whose argument count differs from the function's.
inline constexpr std::string_view argumentsMismatch = "function arguments mismatch";

class Bridge {
public:
    // Adds the function to the table. Refused (an error) when the name is
    // empty or already bound.
    common::Status bind(NativeFunction function);

    // Answers one call message: decodes it, checks and decodes the arguments
    // and runs the function on the calling thread. Returns the answer's JSON
    // text; nothing when the message carries no integer id to answer to.
    // Wrong argument count: "function arguments mismatch"; an argument that
    // does not decode into its type: the decoder's message; an unknown name:
    // "unknown function NAME"; a text that is not JSON: the parser's message
    // (answered when the text still starts as the bridge script writes a
    // call, {"id":N,...}). In these cases the function is not run. A function
    // that throws is answered with the exception's text.
    std::optional<std::string> answer(std::string_view message) const;

private:
    std::map<std::string, NativeFunction, std::less<>> functions_;
};

// The script run in every document before its own scripts: it keeps the
// calls in flight, sends them through the web view's message channel
// (window.chrome.webview.postMessage) and settles them from its answers.
std::string bridgeScript();

// The script that makes `name` a global function of the document returning
// the promise of a call; runs after bridgeScript.
std::string bindingScript(std::string_view name);

// The page's address for its file: "file:///" followed by the path with each
// backslash written as a forward slash. "%" and "#" are percent-encoded, as a
// path holding them would otherwise be read as escapes or a fragment; every
// other character (blanks, Greek letters) stays as it is.
std::string pageUrl(std::string_view path);

// True when `url`, as the web view reports a document's or a navigation's
// address, names the page at `page` (a pageUrl): both compare equal after
// percent-decoding and with ASCII letters in either case, since the web
// view writes blanks and non-ASCII letters percent-encoded, and file paths
// on Windows ignore letter case. A fragment (after a "#" that is not
// percent-encoded) names a place in the same document and is not compared;
// a query makes it another address.
bool isPageAddress(std::string_view url, std::string_view page);

}  // namespace wizard
