#include "webview/stand_ins/browser_relay.h"

#include "webview/stand_ins/record.h"
#include "webview/stand_ins/scheduler.h"

#include <nlohmann/json.hpp>

// Winsock's header must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace stand_in {

namespace {

using nlohmann::json;

constexpr const wchar_t* relayVariable = L"TIRVALEN_WEBVIEW_RELAY";
constexpr std::size_t readChunk = 64 * 1024;

// The socket to the relay. Made once and kept to the end of the process:
// the reader thread is detached and may still wait in recv when the host
// ends its process, so nothing here is ever destroyed.
class Connection {
public:
    explicit Connection(SOCKET socket) : socket_(socket) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends one line; the lock keeps lines whole whichever thread sends.
    // A failed send is not recorded: the record itself is sent through here.
    void send(const json& message) {
        const std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        std::lock_guard lock(sendMutex_);
        std::size_t sent = 0;
        while (sent < line.size()) {
            const int now = ::send(socket_, line.data() + sent, static_cast<int>(line.size() - sent), 0);
            if (now == SOCKET_ERROR || now == 0) return;
            sent += static_cast<std::size_t>(now);
        }
    }

    SOCKET socket() const { return socket_; }

private:
    SOCKET socket_;
    std::mutex sendMutex_;
};

// What the relay mode knows; touched on the host's window thread only.
struct Relay {
    bool tried = false;
    Connection* connection = nullptr;
    PageChannel* channel = nullptr;
    long long nextScript = 1;
    std::map<long long, std::function<void(bool, const std::string&)>> scripts;
};

Relay& relay() {
    static Relay state;
    return state;
}

void send(const json& message) {
    if (Connection* connection = relay().connection) connection->send(message);
}

std::string textOf(const json& event, const char* name) {
    auto found = event.find(name);
    return found != event.end() && found->is_string() ? found->get<std::string>() : std::string();
}

long long idOf(const json& event) {
    auto found = event.find("id");
    return found != event.end() && found->is_number_integer() ? found->get<long long>() : 0;
}

void scriptFinished(const json& event) {
    Relay& r = relay();
    auto waiting = r.scripts.find(idOf(event));
    if (waiting == r.scripts.end()) return;
    auto done = std::move(waiting->second);
    r.scripts.erase(waiting);
    if (event.contains("error")) {
        done(false, textOf(event, "error"));
    } else {
        done(true, textOf(event, "json"));
    }
}

// One line from the relay, on the window thread. The host's handlers run
// from here, as the runtime calls them: on the window thread, one at a time.
void handle(const std::string& line) {
    const json event = json::parse(line, nullptr, false);
    if (!event.is_object()) {
        record("relay-bad-line", stand_in::quoted(line));
        return;
    }
    const std::string type = textOf(event, "type");
    if (type == "scriptResult") {
        scriptFinished(event);
        return;
    }
    PageChannel* channel = relay().channel;
    if (channel == nullptr) {
        record("relay-after-close", type);
        return;
    }
    if (type == "message") {
        channel->sendWebMessage(textOf(event, "json"), textOf(event, "source"));
    } else if (type == "navigationStarting") {
        const std::string uri = textOf(event, "uri");
        const bool allowed = channel->startNavigation(uri);
        record("navigation", uri + (allowed ? " allowed" : " cancelled"));
        send({{"type", "navigationDecision"}, {"id", idOf(event)}, {"cancel", !allowed}});
    } else if (type == "newWindowRequested") {
        const std::string uri = textOf(event, "uri");
        const bool handled = channel->requestNewWindow(uri);
        record("newwindow", uri + (handled ? " refused" : " opened"));
        send({{"type", "newWindowDecision"}, {"id", idOf(event)}, {"handled", handled}});
    } else if (type == "closeWindow") {
        // What the close button, Alt+F4 and the system menu send the window.
        record("close-window");
        PostMessageW(channel->parentWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (type == "pageClosed") {
        record("relay-page-closed");
    } else {
        record("relay-unknown", stand_in::quoted(line));
    }
}

// The relay went away while the host still shows the page: the window is
// closed, so that a test that ended early leaves no program behind.
void lost() {
    record("relay-lost");
    if (PageChannel* channel = relay().channel) PostMessageW(channel->parentWindow(), WM_CLOSE, 0, 0);
}

// The reader thread: hands each line to the window thread.
void readLines(SOCKET socket) {
    try {
        std::string pending;
        std::string buffer(readChunk, '\0');
        for (;;) {
            const int got = recv(socket, buffer.data(), static_cast<int>(buffer.size()), 0);
            if (got == SOCKET_ERROR || got == 0) break;
            pending.append(buffer.data(), static_cast<std::size_t>(got));
            for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                post([line = std::move(line)] { handle(line); });
            }
        }
    } catch (const std::exception&) {
        // Out of memory while reading: the connection counts as lost.
    }
    post(lost);
}

unsigned short relayPort() {
    const std::string text = environmentText(relayVariable);
    char* end = nullptr;
    const unsigned long port = std::strtoul(text.c_str(), &end, 10);
    return text.empty() || *end != '\0' || port == 0 || port > 65535 ? 0 : static_cast<unsigned short>(port);
}

SOCKET connectTo(unsigned short port) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return INVALID_SOCKET;
    SOCKET connection = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (connection == INVALID_SOCKET) return INVALID_SOCKET;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
        closesocket(connection);
        return INVALID_SOCKET;
    }
    // Each line is a call or an answer someone waits for: no batching.
    BOOL noDelay = TRUE;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    return connection;
}

}  // namespace

bool relayMode() { return !environmentText(relayVariable).empty(); }

bool connectRelay() {
    Relay& r = relay();
    if (r.tried) return r.connection != nullptr;
    r.tried = true;
    const unsigned short port = relayPort();
    const SOCKET socket = port != 0 ? connectTo(port) : INVALID_SOCKET;
    if (socket == INVALID_SOCKET) {
        record("relay-unreachable", environmentText(relayVariable));
        return false;
    }
    r.connection = new Connection(socket);
    std::thread(readLines, socket).detach();
    mirrorRecord([](std::string_view kind, std::string_view text) {
        send({{"type", "record"}, {"kind", kind}, {"text", text}});
    });
    record("relay-connected", std::to_string(port));
    return true;
}

void relayScript(const std::string& script) { send({{"type", "script"}, {"source", script}}); }

void relayNavigate(PageChannel& channel, const std::string& url) {
    relay().channel = &channel;
    send({{"type", "navigate"}, {"url", url}});
}

void relayAnswer(const std::string& json) { send({{"type", "post"}, {"json", json}}); }

void relayExecuteScript(const std::string& script, std::function<void(bool ran, const std::string& json)> done) {
    Relay& r = relay();
    const long long id = r.nextScript++;
    r.scripts.emplace(id, std::move(done));
    send({{"type", "executeScript"}, {"id", id}, {"script", script}});
}

void relayClosed() {
    Relay& r = relay();
    if (r.channel == nullptr) return;
    r.channel = nullptr;
    send({{"type", "closed"}});
}

}  // namespace stand_in
