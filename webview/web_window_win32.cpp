// The web-view window on Windows: a top-level window whose client area is
// filled by a WebView2 controller of the installed runtime. Runtime callbacks
// only copy what they are given, free the runtime's memory and hand over;
// nothing here knows the page or its protocol.
#include "webview/web_window.h"

#include "common/run_log.h"
#include "common/text.h"
#include "os/files/files.h"
#include "webview/webview2_process_failure.h"
#include "webview/webview2_runtime.h"
#include "webview/webview2_support.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace webview {

namespace {

constexpr const wchar_t* windowClassName = L"TirvalenLabSetupWindow";
// The wake-up message for work handed over from other threads.
constexpr UINT wakeMessage = WM_APP + 1;

std::string hresultText(std::string_view operation, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
    return std::string(operation) + ": " + os::systemMessage(static_cast<std::uint32_t>(result)) + " (" + code + ")";
}

// Serves the thread's messages until `done` holds. False when the loop was
// asked to end meanwhile (WM_QUIT, e.g. the window was closed); the request
// is posted again so the caller's message loop still sees it.
template <class Done>
bool serveMessagesUntil(Done done) {
    MSG message;
    while (!done()) {
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) {
            return false;
        }
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

// What the asynchronous creation of the web view reports back. Shared with
// the runtime's callbacks, which may outlive the wait.
struct Creation {
    bool finished = false;
    HRESULT result = E_FAIL;
    std::string failedStep;
    ComPtr<ICoreWebView2Controller> controller;

    void fail(std::string step, HRESULT code) {
        finished = true;
        failedStep = std::move(step);
        result = FAILED(code) ? code : E_FAIL;
    }
};

class Win32WebWindow final : public WebWindow {
public:
    ~Win32WebWindow() override;

    common::Status create(const WebWindowSettings& settings);
    // `perUserRuntimeOnly` is set when no machine-wide runtime served and
    // one is registered for this user only.
    common::Status attachWebView(const WebWindowSettings& settings, bool& perUserRuntimeOnly);

    common::Status addStartScript(std::string_view script) override;
    common::Status navigate(std::string_view url) override;
    void onMessage(MessageHandler handler) override { messageHandler_ = std::move(handler); }
    void onNavigation(NavigationFilter filter) override { navigationFilter_ = std::move(filter); }
    common::Status postJson(std::string_view json) override;
    bool wake() override;
    void onWake(std::function<void()> handler) override { wakeHandler_ = std::move(handler); }
    void run() override;
    void terminate() override { PostQuitMessage(0); }

private:
    static common::Status registerWindowClass();
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    common::Status applySettings(const WebWindowSettings& settings);
    common::Status addEventHandlers();
    void fitWebView();
    void focusWebView();
    HRESULT onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args);
    static HRESULT onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args);

    std::atomic<HWND> window_{nullptr};
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webView_;
    EventRegistrationToken messageToken_{};
    EventRegistrationToken navigationToken_{};
    EventRegistrationToken newWindowToken_{};
    EventRegistrationToken processFailedToken_{};
    bool handlersAdded_ = false;
    bool processFailuresWatched_ = false;
    MessageHandler messageHandler_;
    NavigationFilter navigationFilter_;
    std::function<void()> wakeHandler_;
};

common::Status Win32WebWindow::registerWindowClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = windowClassName;
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        DWORD code = GetLastError();
        return common::Error{"RegisterClassExW: " + os::systemMessage(code), code};
    }
    return {};
}

common::Status Win32WebWindow::create(const WebWindowSettings& settings) {
    if (common::Status registered = registerWindowClass(); !registered) {
        return registered;
    }
    const int left = (GetSystemMetrics(SM_CXSCREEN) - settings.width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - settings.height) / 2;
    HWND window = CreateWindowExW(0, windowClassName, common::toUtf16(settings.title).c_str(), WS_OVERLAPPEDWINDOW,
                                  left, top, settings.width, settings.height, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), this);
    if (window == nullptr) {
        DWORD code = GetLastError();
        return common::Error{"CreateWindowExW: " + os::systemMessage(code), code};
    }
    window_ = window;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return {};
}

// Creates the environment of `runtime`, then the controller in `parent`,
// serving the thread's messages until the runtime has answered both. An
// empty owner without an error when the window was closed meanwhile.
common::Result<ComPtr<ICoreWebView2Controller>> createControllerWith(const InstalledRuntime& runtime, HWND parent,
                                                                     const std::string& dataFolder) {
    auto creation = std::make_shared<Creation>();
    auto environmentDone = EnvironmentCompleted::make([creation, parent](HRESULT result, ICoreWebView2Environment* environment) {
        if (FAILED(result) || environment == nullptr) {
            creation->fail("create the WebView2 environment", result);
            return S_OK;
        }
        auto controllerDone = ControllerCompleted::make([creation](HRESULT made, ICoreWebView2Controller* controller) {
            if (FAILED(made) || controller == nullptr) {
                creation->fail("create the WebView2 controller", made);
            } else {
                creation->controller = ComPtr<ICoreWebView2Controller>::share(controller);
                creation->result = S_OK;
                creation->finished = true;
            }
            return S_OK;
        });
        HRESULT started = environment->CreateCoreWebView2Controller(parent, controllerDone.get());
        if (FAILED(started)) {
            creation->fail("CreateCoreWebView2Controller", started);
        }
        return S_OK;
    });
    HRESULT started = runtime.createEnvironment(true, 0, common::toUtf16(dataFolder).c_str(), nullptr,
                                                environmentDone.get());
    if (FAILED(started)) {
        return common::Error{hresultText(createEnvironmentExport, started), static_cast<std::uint32_t>(started)};
    }
    const bool served = serveMessagesUntil([&] { return creation->finished; });
    // Closed meanwhile (a slow runtime shows the window empty for seconds):
    // the runtime may have answered before the loop saw the close, with a
    // failure for the window that is gone. That is the user's close, not a
    // broken runtime.
    if (!served || !IsWindow(parent)) {
        return ComPtr<ICoreWebView2Controller>();
    }
    if (!creation->controller) {
        return common::Error{hresultText(creation->failedStep, creation->result),
                             static_cast<std::uint32_t>(creation->result)};
    }
    return std::move(creation->controller);
}

// The controller of the first runtime candidate that makes one: a candidate
// whose environment or controller fails is passed over for the next.
common::Result<ComPtr<ICoreWebView2Controller>> createController(HWND parent, const std::string& dataFolder,
                                                                 bool& perUserRuntimeOnly) {
    ComPtr<ICoreWebView2Controller> made;
    std::optional<NoUsableRuntime> none = useInstalledRuntime([&](const InstalledRuntime& runtime) -> common::Status {
        auto controller = createControllerWith(runtime, parent, dataFolder);
        if (!controller) return controller.error();
        made = std::move(controller.value());
        return {};
    });
    if (none) {
        perUserRuntimeOnly = none->perUserRuntimeRegistered;
        return none->error;
    }
    return made;
}

common::Status Win32WebWindow::attachWebView(const WebWindowSettings& settings, bool& perUserRuntimeOnly) {
    auto controller = createController(window_, settings.dataFolder, perUserRuntimeOnly);
    if (!controller) {
        return controller.error();
    }
    if (!controller.value()) {
        return {};  // closed while the web view was being made: the loop ends at once
    }
    controller_ = std::move(controller.value());
    HRESULT got = controller_->get_CoreWebView2(webView_.put());
    if (FAILED(got) || !webView_) {
        return common::Error{hresultText("get_CoreWebView2", got), static_cast<std::uint32_t>(got)};
    }
    if (common::Status applied = applySettings(settings); !applied) {
        return applied;
    }
    if (common::Status added = addEventHandlers(); !added) {
        return added;
    }
    controller_->put_IsVisible(TRUE);
    fitWebView();
    if (GetActiveWindow() == window_.load()) {
        focusWebView();
    }
    return {};
}

common::Status Win32WebWindow::applySettings(const WebWindowSettings& settings) {
    ComPtr<ICoreWebView2Settings> webViewSettings;
    HRESULT result = webView_->get_Settings(webViewSettings.put());
    if (SUCCEEDED(result) && !webViewSettings) {
        result = E_POINTER;  // success without an object: nothing to set
    }
    if (SUCCEEDED(result)) {
        result = webViewSettings->put_AreDevToolsEnabled(settings.devTools ? TRUE : FALSE);
    }
    if (SUCCEEDED(result)) {
        result = webViewSettings->put_AreDefaultContextMenusEnabled(settings.contextMenu ? TRUE : FALSE);
    }
    if (FAILED(result)) {
        return common::Error{hresultText("WebView2 settings", result), static_cast<std::uint32_t>(result)};
    }
    // Reload (F5, Ctrl+R), find, print, zoom and history keys would act on
    // the wizard as on a web page: a reload in the middle of an installation
    // starts the page again at its first step. Runtimes before 1.0.864 lack
    // the setting; the page refuses the reload keys itself for them.
    ComPtr<ICoreWebView2Settings3> keySettings;
    if (SUCCEEDED(webViewSettings->QueryInterface(iidSettings3, reinterpret_cast<void**>(keySettings.put()))) &&
        keySettings) {
        result = keySettings->put_AreBrowserAcceleratorKeysEnabled(settings.browserKeys ? TRUE : FALSE);
        if (FAILED(result)) {
            return common::Error{hresultText("WebView2 accelerator keys", result), static_cast<std::uint32_t>(result)};
        }
    }
    return {};
}

common::Status Win32WebWindow::addEventHandlers() {
    auto messages = WebMessageReceived::make(
        [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return onWebMessage(args); });
    auto navigations = NavigationStarting::make(
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return onNavigationStarting(args); });
    // No other window may open: the new document would be out of reach of
    // the navigation filter.
    auto newWindows = NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return args != nullptr ? args->put_Handled(TRUE) : E_POINTER;
    });
    // A crashed renderer or GPU process leaves the window blank; the log is
    // where support sees why.
    auto failures = ProcessFailed::make(
        [](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return onProcessFailed(args); });
    HRESULT result = webView_->add_WebMessageReceived(messages.get(), &messageToken_);
    if (SUCCEEDED(result)) result = webView_->add_NavigationStarting(navigations.get(), &navigationToken_);
    if (SUCCEEDED(result)) result = webView_->add_NewWindowRequested(newWindows.get(), &newWindowToken_);
    if (FAILED(result)) {
        return common::Error{hresultText("WebView2 event handlers", result), static_cast<std::uint32_t>(result)};
    }
    handlersAdded_ = true;
    // Only for the log: the wizard works without it.
    const HRESULT watched = webView_->add_ProcessFailed(failures.get(), &processFailedToken_);
    processFailuresWatched_ = SUCCEEDED(watched);
    if (!processFailuresWatched_) common::logLine("web view: " + hresultText("add_ProcessFailed", watched));
    return {};
}

HRESULT Win32WebWindow::onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (args == nullptr) return E_POINTER;
    TaskMemString source;
    TaskMemString text;
    if (FAILED(args->get_Source(source.put()))) return S_OK;
    // Fails for a message that is not a string; such messages are dropped.
    if (FAILED(args->TryGetWebMessageAsString(text.put()))) return S_OK;
    std::string message = common::toUtf8(text.copy());
    std::string from = common::toUtf8(source.copy());
    if (messageHandler_) {
        messageHandler_(std::move(message), std::move(from));
    }
    return S_OK;
}

HRESULT Win32WebWindow::onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args) {
    if (args == nullptr) return E_POINTER;
    ProcessFailure failure;
    if (FAILED(args->get_ProcessFailedKind(&failure.kind))) failure.kind = -1;
    // The reason, the exit code and the description only exist on runtimes
    // with the second version of the arguments.
    ComPtr<ICoreWebView2ProcessFailedEventArgs2> details;
    if (SUCCEEDED(args->QueryInterface(iidProcessFailedEventArgs2, reinterpret_cast<void**>(details.put()))) &&
        details) {
        failure.detailsOffered = true;
        int value = 0;
        if (SUCCEEDED(details->get_Reason(&value))) failure.reason = value;
        if (SUCCEEDED(details->get_ExitCode(&value))) failure.exitCode = value;
        TaskMemString description;
        if (SUCCEEDED(details->get_ProcessDescription(description.put()))) {
            failure.description = common::toUtf8(description.copy());
        }
    }
    common::logLine(processFailureLogLine(failure));
    return S_OK;
}

HRESULT Win32WebWindow::onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
    if (args == nullptr) return E_POINTER;
    TaskMemString uri;
    if (FAILED(args->get_Uri(uri.put()))) {
        return args->put_Cancel(TRUE);
    }
    // Fails closed: a filter that cannot decide cancels the navigation.
    bool allowed = false;
    try {
        allowed = !navigationFilter_ || navigationFilter_(common::toUtf8(uri.copy()));
    } catch (...) {
        allowed = false;
    }
    return allowed ? S_OK : args->put_Cancel(TRUE);
}

common::Status Win32WebWindow::addStartScript(std::string_view script) {
    if (!webView_) {
        return common::Error{"add script: no web view"};
    }
    // Waiting for the runtime's answer makes sure the script is in place
    // before the navigation that follows.
    struct Outcome {
        bool finished = false;
        HRESULT result = E_FAIL;
    };
    auto outcome = std::make_shared<Outcome>();
    auto done = AddScriptCompleted::make([outcome](HRESULT result, LPCWSTR) {
        outcome->result = result;
        outcome->finished = true;
        return S_OK;
    });
    HRESULT started = webView_->AddScriptToExecuteOnDocumentCreated(common::toUtf16(script).c_str(), done.get());
    if (FAILED(started)) {
        return common::Error{hresultText("AddScriptToExecuteOnDocumentCreated", started),
                             static_cast<std::uint32_t>(started)};
    }
    if (!serveMessagesUntil([&] { return outcome->finished; })) {
        return common::Error{"add script: the window was closed"};
    }
    if (FAILED(outcome->result)) {
        return common::Error{hresultText("AddScriptToExecuteOnDocumentCreated", outcome->result),
                             static_cast<std::uint32_t>(outcome->result)};
    }
    return {};
}

common::Status Win32WebWindow::navigate(std::string_view url) {
    if (!webView_) {
        return common::Error{"navigate: no web view"};
    }
    HRESULT result = webView_->Navigate(common::toUtf16(url).c_str());
    if (FAILED(result)) {
        return common::Error{hresultText("Navigate", result), static_cast<std::uint32_t>(result)};
    }
    return {};
}

common::Status Win32WebWindow::postJson(std::string_view json) {
    if (!webView_) {
        return common::Error{"post: no web view"};
    }
    HRESULT result = webView_->PostWebMessageAsJson(common::toUtf16(json).c_str());
    if (FAILED(result)) {
        return common::Error{hresultText("PostWebMessageAsJson", result), static_cast<std::uint32_t>(result)};
    }
    return {};
}

bool Win32WebWindow::wake() {
    HWND window = window_;
    return window != nullptr && PostMessageW(window, wakeMessage, 0, 0) != FALSE;
}

void Win32WebWindow::run() {
    MSG message;
    for (;;) {
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Win32WebWindow::fitWebView() {
    RECT client{};
    if (controller_ && GetClientRect(window_, &client)) {
        controller_->put_Bounds(client);
    }
}

void Win32WebWindow::focusWebView() {
    if (controller_) {
        controller_->MoveFocus(moveFocusProgrammatic);
    }
}

Win32WebWindow::~Win32WebWindow() {
    HWND window = window_.exchange(nullptr);
    if (window != nullptr) {
        // Detach first so no message of the teardown reaches this object.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    }
    if (webView_ && handlersAdded_) {
        webView_->remove_WebMessageReceived(messageToken_);
        webView_->remove_NavigationStarting(navigationToken_);
        webView_->remove_NewWindowRequested(newWindowToken_);
    }
    if (webView_ && processFailuresWatched_) webView_->remove_ProcessFailed(processFailedToken_);
    webView_.reset();
    if (controller_) {
        controller_->Close();
        controller_.reset();
    }
    if (window != nullptr) {
        DestroyWindow(window);
    }
}

LRESULT CALLBACK Win32WebWindow::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32WebWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    try {
        return self->handle(window, message, wParam, lParam);
    } catch (...) {
        // No exception may unwind through the system's window code.
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT Win32WebWindow::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            fitWebView();
            return 0;
        case WM_MOVE:
            // The web view places its pop-ups (the drop-down of a field, the
            // screen reader's view of the page) from the window's position,
            // which it learns only when told.
            if (controller_) controller_->NotifyParentWindowPositionChanged();
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && controller_) {
                focusWebView();
                return 0;
            }
            return DefWindowProcW(window, message, wParam, lParam);
        case WM_DESTROY:
            // The user closed the window (WM_CLOSE's default destroys it at
            // once): the loop ends as after terminate().
            window_ = nullptr;
            PostQuitMessage(0);
            return 0;
        case wakeMessage:
            if (wakeHandler_) wakeHandler_();
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

void bringOtherCopyToFront() {
    HWND window = FindWindowW(windowClassName, nullptr);
    if (window == nullptr) return;
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

OpenedWebWindow openWebWindow(const WebWindowSettings& settings) {
    auto window = std::make_unique<Win32WebWindow>();
    OpenedWebWindow opened;
    if (common::Status created = window->create(settings); !created) {
        opened.error = created.error();
        return opened;
    }
    if (common::Status attached = window->attachWebView(settings, opened.perUserRuntimeOnly); !attached) {
        opened.error = attached.error();
        return opened;
    }
    opened.window = std::move(window);
    return opened;
}

}  // namespace webview
