// The page bridge: call messages in, answers out, and the scripts that give
// the page its global functions. Every text that goes into an answer or a
// script passes jsonString, the one escaper of texts sent into the page.
#include "wizard/bridge/bridge.h"

#include "common/run_log.h"

#include "wizard/json_text.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <exception>
#include <utility>

namespace wizard {

namespace {

using nlohmann::json;

constexpr std::string_view unknownFunction = "unknown function ";
constexpr std::string_view pageScheme = "file:///";

// The global object through which the binding scripts reach the bridge
// script; not meant for the page's own scripts.
constexpr std::string_view hostObject = "__tirvalenHost";

std::string resultAnswer(const std::string& id, const std::optional<std::string>& value) {
    return "{\"id\":" + id + ",\"result\":" + (value ? jsonString(*value) : std::string("null")) + "}";
}

std::string errorAnswer(const std::string& id, std::string_view text) {
    return "{\"id\":" + id + ",\"error\":" + jsonString(text) + "}";
}

// The id of a message that is not JSON, when it starts the way the bridge
// script writes every call: {"id":N, with N decimal digits.
std::optional<std::string> leadingId(std::string_view message) {
    constexpr std::string_view start = "{\"id\":";
    if (message.substr(0, start.size()) != start) {
        return std::nullopt;
    }
    std::size_t end = start.size();
    while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end]))) {
        ++end;
    }
    if (end == start.size() || end - start.size() > 15 || end >= message.size() || message[end] != ',') {
        return std::nullopt;
    }
    return std::string(message.substr(start.size(), end - start.size()));
}

// One argument into its parameter's type. json::get throws type_error with
// the decoder's message for a value of another type.
Argument decodeArgument(const json& value, ParamType type) {
    if (type == ParamType::text) {
        return value.is_null() ? std::string() : value.get<std::string>();
    }
    return value.is_null() ? false : value.get<bool>();
}

common::Result<std::vector<Argument>> decodeArguments(const json& params, const std::vector<ParamType>& types) {
    if (!params.is_array() || params.size() != types.size()) {
        return common::Error{std::string(argumentsMismatch)};
    }
    std::vector<Argument> arguments;
    arguments.reserve(types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        try {
            arguments.push_back(decodeArgument(params[i], types[i]));
        } catch (const json::exception& failure) {
            return common::Error{failure.what()};
        }
    }
    return arguments;
}

NativeResult runFunction(const NativeFunction& function, const std::vector<Argument>& arguments) {
    try {
        return function.run(arguments);
    } catch (const std::exception& failure) {
        return common::Error{failure.what()};
    } catch (...) {
        // Still an answer, so the page's promise settles.
        return common::Error{"native function failed"};
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The form in which two addresses of the page are compared: fragment gone,
// escapes decoded except those of characters that would change how the
// address splits ("%", "#", "?", "/"), ASCII letters lower-cased.
std::string comparisonAddress(std::string_view url) {
    url = url.substr(0, url.find('#'));
    std::string out;
    out.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i) {
        char c = url[i];
        if (c == '%' && i + 2 < url.size() && hexValue(url[i + 1]) >= 0 && hexValue(url[i + 2]) >= 0) {
            char decoded = static_cast<char>(hexValue(url[i + 1]) * 16 + hexValue(url[i + 2]));
            i += 2;
            if (decoded == '%' || decoded == '#' || decoded == '?' || decoded == '/') {
                out += '%';
                out += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i - 1])));
                out += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
                continue;
            }
            c = decoded;
        }
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

}  // namespace

common::Status Bridge::bind(NativeFunction function) {
    if (function.name.empty()) {
        return common::Error{"bind: empty name"};
    }
    if (functions_.count(function.name) != 0) {
        return common::Error{"bind " + function.name + ": already bound"};
    }
    std::string name = function.name;
    functions_.emplace(std::move(name), std::move(function));
    return {};
}

std::optional<std::string> Bridge::answer(std::string_view message) const {
    json call;
    try {
        call = json::parse(message);
    } catch (const json::exception& failure) {
        std::optional<std::string> id = leadingId(message);
        if (!id) {
            return std::nullopt;
        }
        return errorAnswer(*id, failure.what());
    }
    if (!call.is_object() || !call.contains("id") || !call["id"].is_number_integer()) {
        return std::nullopt;  // nobody could match an answer to it
    }
    const std::string id = call["id"].dump();
    const json& method = call.contains("method") ? call["method"] : json();
    const std::string name = method.is_string() ? method.get<std::string>() : std::string();
    auto found = functions_.find(name);
    if (found == functions_.end()) {
        common::logLine("page calls unknown function " + name);
        return errorAnswer(id, std::string(unknownFunction) + name);
    }
    const NativeFunction& function = found->second;
    const json params = call.contains("params") ? call["params"] : json();
    if (function.logCalls) {
        // The arguments are folder texts and flags, never file contents.
        common::logLine("page calls " + name + " " + params.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    auto arguments = decodeArguments(params, function.params);
    if (!arguments) {
        common::logLine("page call " + name + " refused: " + arguments.error().text);
        return errorAnswer(id, arguments.error().text);
    }
    NativeResult result = runFunction(function, arguments.value());
    if (!result) {
        common::logLine("page call " + name + " failed: " + result.error().text);
        return errorAnswer(id, result.error().text);
    }
    return resultAnswer(id, result.value());
}

std::string bridgeScript() {
    // Calls are numbered per document; the answer with the same number
    // settles the call's promise. A rejection is always a plain string.
    std::string script(R"js((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'HOST')) return;
  var channel = window.chrome && window.chrome.webview;
  var waiting = new Map();
  var nextId = 1;
  if (channel) {
    channel.addEventListener('message', function (event) {
      var answer = event.data;
      if (answer === null || typeof answer !== 'object') return;
      var call = waiting.get(answer.id);
      if (!call) return;
      waiting.delete(answer.id);
      if (Object.prototype.hasOwnProperty.call(answer, 'error')) call.reject(String(answer.error));
      else call.resolve(answer.result);
    });
  }
  function send(name, args) {
    return new Promise(function (resolve, reject) {
      if (!channel) { reject('no host'); return; }
      var id = nextId++;
      waiting.set(id, { resolve: resolve, reject: reject });
      try {
        channel.postMessage(JSON.stringify({ id: id, method: name, params: args }));
      } catch (failure) {
        waiting.delete(id);
        reject(String(failure && failure.message ? failure.message : failure));
      }
    });
  }
  Object.defineProperty(window, 'HOST', {
    value: Object.freeze({
      bind: function (name) {
        window[name] = function () { return send(name, Array.prototype.slice.call(arguments)); };
      }
    })
  });
})();
)js");
    constexpr std::string_view placeholder = "HOST";
    for (std::size_t at = script.find(placeholder); at != std::string::npos; at = script.find(placeholder, at)) {
        script.replace(at, placeholder.size(), hostObject);
        at += hostObject.size();
    }
    return script;
}

std::string bindingScript(std::string_view name) {
    return "window." + std::string(hostObject) + ".bind(" + jsonString(name) + ");\n";
}

std::string pageUrl(std::string_view path) {
    std::string url(pageScheme);
    for (char c : path) {
        switch (c) {
            case '\\': url += '/'; break;
            case '%': url += "%25"; break;
            case '#': url += "%23"; break;
            default: url += c;
        }
    }
    return url;
}

bool isPageAddress(std::string_view url, std::string_view page) {
    return comparisonAddress(url) == comparisonAddress(page);
}

}  // namespace wizard
