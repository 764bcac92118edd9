// A top-level window filled by a web view, webview-style: start scripts,
// navigation, string messages both ways, a wake-up for work queued from other
// threads, and the message loop. The Windows side embeds the installed
// WebView2 Runtime; the POSIX side has no web view and reports so. What the
// page may call, and which addresses it may reach, is decided by the caller.
#pragma once

#include "common/result.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace webview {

struct WebWindowSettings {
    std::string title;
    int width = 0;   // outer size in pixels; the window is centred on the primary screen
    int height = 0;
    std::string dataFolder;  // the web view's user data folder
    bool devTools = false;
    bool contextMenu = false;  // the web view's default context menu
    bool browserKeys = false;  // the browser's accelerator keys (reload, find, print, zoom, history)
};

class WebWindow {
public:
    WebWindow() = default;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;
    // Destroys the window and its web view; no handler runs afterwards.
    virtual ~WebWindow() = default;

    // Runs `script` in every document loaded from now on, before the
    // document's own scripts, in the order the scripts were added.
    virtual common::Status addStartScript(std::string_view script) = 0;

    // Loads `url` into the web view.
    virtual common::Status navigate(std::string_view url) = 0;

    // Called on the window's thread for each string message a document posts
    // (window.chrome.webview.postMessage), with the address of the document
    // that sent it. Messages that are not strings are dropped. The handler
    // should only copy and queue: it runs inside the web view's callback.
    using MessageHandler = std::function<void(std::string message, std::string source)>;
    virtual void onMessage(MessageHandler handler) = 0;

    // Called for each navigation of the window's document before it starts;
    // false cancels it. Requests for new windows are always refused.
    using NavigationFilter = std::function<bool(const std::string& url)>;
    virtual void onNavigation(NavigationFilter filter) = 0;

    // Posts a JSON value to the current document, where it arrives as the
    // data of a 'message' event of window.chrome.webview.
    virtual common::Status postJson(std::string_view json) = 0;

    // Wake-ups for work handed over from any thread: wake() posts one to the
    // window's thread without waiting (false when it could not be posted);
    // the handler runs there when the loop reaches it.
    virtual bool wake() = 0;
    virtual void onWake(std::function<void()> handler) = 0;

    // Runs the message loop on the window's thread until terminate() or the
    // user closing the window (close button, Alt+F4, system menu), which
    // closes it at once without a question.
    virtual void run() = 0;

    // Ends the loop: the request joins the calling thread's message queue,
    // so it is made on the window's thread.
    virtual void terminate() = 0;
};

// The window, or why there is none.
struct OpenedWebWindow {
    std::unique_ptr<WebWindow> window;  // null when it could not be made
    common::Error error;
    // No machine-wide runtime served, and one is registered for this user
    // only, which this program never loads: the user must install the
    // runtime for all users (webview2_runtime.h).
    bool perUserRuntimeOnly = false;
};

// Makes and shows the window, then its web view, and waits (serving the
// window's messages) until the web view is ready. No window when the window
// or the web view cannot be made, among them a machine without a usable
// WebView2 Runtime; the window may have been on screen meanwhile. Call on the
// process's main thread, a single-threaded COM apartment.
OpenedWebWindow openWebWindow(const WebWindowSettings& settings);

// Brings forward the window that another copy of this program opened with
// openWebWindow (restored when minimised), for a copy that leaves because
// the other one runs. Best effort: nothing happens when there is no such
// window or the system refuses the request.
void bringOtherCopyToFront();

}  // namespace webview
