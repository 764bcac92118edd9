// A stand-in for the WebView2 Runtime's EmbeddedBrowserWebView.dll, for the
// setup program's end-to-end tests under Wine. It exports the environment
// factory the host looks for, creates a plain child window in place of a
// browser, records everything the host asks of it (record.h) and plays the
// page from a scenario (scenario_player.h), or, with TIRVALEN_WEBVIEW_RELAY
// set, relays it to a real browser engine (browser_relay.h).
// TIRVALEN_WEBVIEW_FAIL set to "environment" or "controller" makes that
// creation step fail (a file "fail-environment" or "fail-controller" beside
// the DLL does so for that copy alone); "null-settings" and "old-settings" change what the
// settings object is; "closed-while-starting" closes the host's window, as a
// user does while a slow runtime starts, and then fails the web view of the
// window that is gone, as a runtime may; "process-failed" reports three
// failed browser processes once the host watches for them (a crashed GPU
// process, a render process from a runtime without the second version of
// the event's arguments, and a kind and reason newer than the host knows).
// Like the real runtime beside an elevated host, it uses the page and the
// data folder as the de-elevated desktop user (webview/browser_token_win32.h):
// unless that token may read the page and fill the data folder, by the
// access lists the host set (handed over beside them as "<path>.sddl",
// os/files/file_security_seam.h), creating the environment fails with
// E_ACCESSDENIED.
#include "common/path.h"
#include "common/text.h"
#include "os/files/stand_ins/sddl_sidecar.h"
#include "webview/browser_token_win32.h"
#include "webview/stand_ins/browser_relay.h"
#include "webview/stand_ins/record.h"
#include "webview/stand_ins/scenario_player.h"
#include "webview/stand_ins/scheduler.h"
#include "webview/webview2_com.h"
#include "webview/webview2_support.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

using namespace webview;
using stand_in::quoted;
using stand_in::record;

namespace {

// A null pointer gives an empty string, so text from the host can be recorded without a check at
// each call.
std::string utf8(LPCWSTR text) { return text != nullptr ? common::toUtf8(std::wstring_view(text)) : std::string(); }

// Strings returned through COM out parameters are freed by the caller with CoTaskMemFree, so they
// must come from CoTaskMemAlloc. The extra character is the terminating zero.
LPWSTR taskMemCopy(const std::string& text) {
    std::wstring wide = common::toUtf16(text);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr) wcscpy(copy, wide.c_str());
    return copy;
}

// The address as the browser reports it: blanks, quotes, angle brackets,
// back quotes, braces and every non-ASCII byte percent-encoded.
std::string canonicalAddress(const std::string& url) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: as signed values the non-ASCII ones would be negative, pass the
    // first comparison as small numbers and index `hex` out of range.
    for (unsigned char c : url) {
        // A space (0x20) becomes "%20", and "é", the UTF-8 bytes C3 A9, becomes "%C3%A9". A
        // percent sign is not in the list, so an address that is already encoded passes through
        // unchanged instead of being encoded twice.
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The reference counting that the COM objects here share. An object starts with one reference,
// which belongs to whoever called `new` and must be handed on or released. QueryInterface answers
// for IUnknown alone; a class whose host asks for further interfaces overrides it and falls back
// to this one.
template <class Interface>
class Unknown : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualGUID(id, IID_IUnknown)) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        // COM requires the out pointer to be null when an interface is refused, hence the
        // assignment before this return.
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // The new count is kept in a local because `references_` is gone once the object has deleted
    // itself. The atomic decrement yields the value as well, so just one caller can see zero.
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Virtual, so that `delete this` in Release also destroys the members of the derived class,
    // such as its strings and held handlers.
    virtual ~Unknown() = default;

private:
    std::atomic<ULONG> references_{1};
};

#define NOT_USED(name, ...)                                          \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override {           \
        record("unexpected", #name);                                 \
        return E_NOTIMPL;                                            \
    }

// A runtime of 1.0.864 or later: the settings object also answers for
// ICoreWebView2Settings2 and 3. TIRVALEN_WEBVIEW_FAIL=old-settings makes it
// an older runtime's, which has the first interface only.
class FakeSettings final : public Unknown<ICoreWebView2Settings3> {
public:
    // One pointer serves both versions, since ICoreWebView2Settings3 extends
    // ICoreWebView2Settings2. With "old-settings" the two ids fall through to the base class,
    // which answers E_NOINTERFACE as an older runtime would.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object != nullptr && (IsEqualGUID(id, iidSettings2) || IsEqualGUID(id, iidSettings3)) &&
            stand_in::environmentText(L"TIRVALEN_WEBVIEW_FAIL") != "old-settings") {
            *object = static_cast<ICoreWebView2Settings3*>(this);
            AddRef();
            return S_OK;
        }
        return Unknown<ICoreWebView2Settings3>::QueryInterface(id, object);
    }
    NOT_USED(get_IsScriptEnabled, BOOL*)
    NOT_USED(put_IsScriptEnabled, BOOL)
    NOT_USED(get_IsWebMessageEnabled, BOOL*)
    NOT_USED(put_IsWebMessageEnabled, BOOL)
    NOT_USED(get_AreDefaultScriptDialogsEnabled, BOOL*)
    NOT_USED(put_AreDefaultScriptDialogsEnabled, BOOL)
    NOT_USED(get_IsStatusBarEnabled, BOOL*)
    NOT_USED(put_IsStatusBarEnabled, BOOL)
    NOT_USED(get_AreDevToolsEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
        // The value is written down and otherwise has no effect: put_AreDevToolsEnabled(FALSE)
        // leaves "devTools=0". The other two setters that are played work the same way.
        record("setting", std::string("devTools=") + (value ? "1" : "0"));
        return S_OK;
    }
    NOT_USED(get_AreDefaultContextMenusEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
        record("setting", std::string("contextMenus=") + (value ? "1" : "0"));
        return S_OK;
    }
    NOT_USED(get_AreHostObjectsAllowed, BOOL*)
    NOT_USED(put_AreHostObjectsAllowed, BOOL)
    NOT_USED(get_IsZoomControlEnabled, BOOL*)
    NOT_USED(put_IsZoomControlEnabled, BOOL)
    NOT_USED(get_IsBuiltInErrorPageEnabled, BOOL*)
    NOT_USED(put_IsBuiltInErrorPageEnabled, BOOL)
    NOT_USED(get_UserAgent, LPWSTR*)
    NOT_USED(put_UserAgent, LPCWSTR)
    NOT_USED(get_AreBrowserAcceleratorKeysEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
        // This method belongs to the third settings version, so a host that goes through
        // QueryInterface gets here only when "old-settings" is not set.
        record("setting", std::string("browserKeys=") + (value ? "1" : "0"));
        return S_OK;
    }
};

// One message from the page, as the host's WebMessageReceived handler sees it. It lives as long as
// someone holds a reference, so a handler that wants it after Invoke must add its own. The getters
// allocate a new copy on each call, which the caller frees.
class FakeMessageArgs final : public Unknown<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // `text`: the message as a string, when it is one.
    FakeMessageArgs(std::string json, std::optional<std::string> text, std::string source)
        : json_(std::move(json)), text_(std::move(text)), source_(std::move(source)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        *source = taskMemCopy(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        *json = taskMemCopy(json_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        // Without a text the message was some other JSON value, such as an object. The host then
        // gets E_INVALIDARG and a null pointer and has to read the JSON form instead.
        if (!text_) {
            *text = nullptr;
            return E_INVALIDARG;
        }
        *text = taskMemCopy(*text_);
        return S_OK;
    }

private:
    std::string json_;
    std::optional<std::string> text_;
    std::string source_;
};

// The handler ExecuteScript reports to. The host's declarations leave it a
// plain IUnknown, as the host runs no scripts of its own.
struct ExecuteScriptCompletedHandler : IUnknown {
    // Must stay the first method after the three of IUnknown: ExecuteScript casts the host's plain
    // IUnknown to this type, and the call finds its target by the position in the method table.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

// Carries a navigation's address to the host and the host's decision back. The handler calls
// put_Cancel during Invoke, and startNavigation reads cancelled() right after it. A handler that
// decides nothing leaves FALSE, which allows the navigation.
class FakeNavigationArgs final : public Unknown<ICoreWebView2NavigationStartingEventArgs> {
public:
    explicit FakeNavigationArgs(std::string uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = taskMemCopy(uri_);
        return S_OK;
    }
    NOT_USED(get_IsUserInitiated, BOOL*)
    NOT_USED(get_IsRedirected, BOOL*)
    NOT_USED(get_RequestHeaders, IUnknown**)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        *cancel = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel;
        return S_OK;
    }
    // BOOL is an int and a host may pass any nonzero value for true, so the test is against FALSE
    // and not for equality with TRUE.
    bool cancelled() const { return cancel_ != FALSE; }

private:
    std::string uri_;
    BOOL cancel_ = FALSE;
};

// The same round trip for a new window: put_Handled during Invoke, handled() after it. Left at
// FALSE, the request counts as not taken over by the host, and the relay is told so.
class FakeNewWindowArgs final : public Unknown<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit FakeNewWindowArgs(std::string uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = taskMemCopy(uri_);
        return S_OK;
    }
    NOT_USED(put_NewWindow, ICoreWebView2*)
    NOT_USED(get_NewWindow, ICoreWebView2**)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    bool handled() const { return handled_ != FALSE; }

private:
    std::string uri_;
    BOOL handled_ = FALSE;
};

// The arguments of a ProcessFailed event; with `details`, those of a runtime
// that also answers for the second version.
class FakeProcessFailedArgs final : public Unknown<ICoreWebView2ProcessFailedEventArgs2> {
public:
    FakeProcessFailedArgs(int kind, bool details, int reason, int exitCode, std::string description)
        : kind_(kind), details_(details), reason_(reason), exitCode_(exitCode), description_(std::move(description)) {}
    // The first version is answered in any case. The second is answered only with `details_`,
    // although the object has its methods either way, so without it the host has to manage with
    // the kind alone.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object != nullptr && (IsEqualGUID(id, iidProcessFailedEventArgs) ||
                                  (details_ && IsEqualGUID(id, iidProcessFailedEventArgs2)))) {
            *object = static_cast<ICoreWebView2ProcessFailedEventArgs2*>(this);
            AddRef();
            return S_OK;
        }
        return Unknown<ICoreWebView2ProcessFailedEventArgs2>::QueryInterface(id, object);
    }
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Reason(int* reason) override {
        *reason = reason_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ExitCode(int* exitCode) override {
        *exitCode = exitCode_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override {
        *description = taskMemCopy(description_);
        return S_OK;
    }

private:
    int kind_;
    bool details_;
    int reason_;
    int exitCode_;
    std::string description_;
};

// The web view seen from two sides. The host calls it through ICoreWebView2, while the scenario
// player or the relay acts as the page through PageChannel, whose calls end in the host's
// registered handlers. There is one handler slot per event, and the add and remove methods ignore
// tokens when choosing it. After close() the slots are empty and events no longer reach the host.
class FakeWebView final : public Unknown<ICoreWebView2>, public stand_in::PageChannel {
public:
    explicit FakeWebView(HWND parent) : parent_(parent) {}

    // PageChannel
    void sendMessage(const std::string& message, const std::string& source) override {
        // Here the message is plain text and its JSON form is made by quoting. sendWebMessage goes
        // the other way: it starts from JSON and derives the text, if there is one.
        deliver(quoted(message), message, source);
    }
    void sendWebMessage(const std::string& json, const std::string& source) override {
        deliver(json, stand_in::unquoted(json), source);
    }
    bool startNavigation(const std::string& uri) override {
        // With no handler registered nobody objects, so the navigation is allowed.
        if (!navigations_) return true;
        auto* args = new FakeNavigationArgs(uri);
        // Takes over the reference from `new` and keeps the arguments alive until cancelled() has
        // been read, even if the handler adds and releases references of its own.
        auto owner = ComPtr<ICoreWebView2NavigationStartingEventArgs>::adopt(args);
        navigations_->Invoke(this, args);
        // The decision is read as soon as Invoke returns, so the handler must set it before
        // returning.
        return !args->cancelled();
    }
    bool requestNewWindow(const std::string& uri) override {
        // Nobody took the request over, so it counts as not handled; the relay records such a
        // window as "opened".
        if (!newWindows_) return false;
        auto* args = new FakeNewWindowArgs(uri);
        auto owner = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::adopt(args);
        newWindows_->Invoke(this, args);
        return args->handled();
    }
    HWND parentWindow() const override { return parent_; }
    std::string documentAddress() const override { return document_; }

    // The sources of events are stopped first and the handlers dropped after that. Dropping them
    // here and not in the destructor matters because the host may still hold the web view, while
    // its handlers may in turn hold the host's objects. relayClosed does nothing when no
    // navigation went to the relay, so it needs no check of the mode.
    void close() {
        stand_in::stopScenario();
        stand_in::relayClosed();
        messages_.reset();
        navigations_.reset();
        newWindows_.reset();
        failures_.reset();
    }

    // ICoreWebView2
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        // TIRVALEN_WEBVIEW_FAIL=null-settings: success without an object.
        *settings = stand_in::environmentText(L"TIRVALEN_WEBVIEW_FAIL") == "null-settings" ? nullptr
                                                                                          : new FakeSettings();
        // The first reference of the new object passes to the caller, who releases it. Each call
        // makes another object, which makes no difference to the host as the settings keep no
        // state.
        return S_OK;
    }
    NOT_USED(get_Source, LPWSTR*)
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        // Copied because the host's pointer is only good during this call, while the address is
        // used later by the posted task.
        const std::string url = utf8(uri);
        record("navigate", url);
        if (stand_in::relayMode()) {
            // The browser asks the host about its navigations itself.
            stand_in::relayNavigate(*this, url);
            return S_OK;
        }
        // The posted task uses `this`, and the host may release the web view before it runs. This
        // reference keeps the object alive until the Release at the end of the task.
        AddRef();
        stand_in::post([this, url] {
            const std::string address = canonicalAddress(url);
            const bool allowed = startNavigation(address);
            record("navigation", address + (allowed ? " allowed" : " cancelled"));
            if (allowed) {
                // Set before the scenario starts, so that documentAddress() already gives the new
                // page. A cancelled navigation leaves the earlier address and starts nothing.
                document_ = address;
                stand_in::startScenario(*this);
            }
            Release();
        });
        return S_OK;
    }
    NOT_USED(NavigateToString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        record("handler", "NavigationStarting");
        // Registering again replaces the earlier handler, as there is a single slot for the event.
        navigations_ = ComPtr<ICoreWebView2NavigationStartingEventHandler>::share(handler);
        // The token is a fixed number for each event, from 1 to 4. A removal does not compare it,
        // since the method called already tells which slot to empty.
        token->value = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override {
        record("remove-handler", "NavigationStarting");
        navigations_.reset();
        return S_OK;
    }
    NOT_USED(add_ContentLoading, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_ContentLoading, EventRegistrationToken)
    NOT_USED(add_SourceChanged, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_SourceChanged, EventRegistrationToken)
    NOT_USED(add_HistoryChanged, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_HistoryChanged, EventRegistrationToken)
    NOT_USED(add_NavigationCompleted, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_NavigationCompleted, EventRegistrationToken)
    NOT_USED(add_FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*)
    NOT_USED(remove_FrameNavigationStarting, EventRegistrationToken)
    NOT_USED(add_FrameNavigationCompleted, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_FrameNavigationCompleted, EventRegistrationToken)
    NOT_USED(add_ScriptDialogOpening, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_ScriptDialogOpening, EventRegistrationToken)
    NOT_USED(add_PermissionRequested, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_PermissionRequested, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override {
        record("handler", "ProcessFailed");
        failures_ = ComPtr<ICoreWebView2ProcessFailedEventHandler>::share(handler);
        token->value = 4;
        // The reports are posted after the handler has been stored, so they find it unless the
        // host removes it or closes the web view first. AddRef and Release keep the object alive
        // meanwhile, as in Navigate.
        if (stand_in::environmentText(L"TIRVALEN_WEBVIEW_FAIL") == "process-failed") {
            AddRef();
            stand_in::post([this] {
                // The exit code is a signed int, so the host sees 0xC0000005 as -1073741819.
                reportFailure(6, true, 3, static_cast<int>(0xC0000005), "GPU");
                reportFailure(1, false, 0, 0, "");
                reportFailure(12, true, 9, 1, "");
                Release();
            });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override {
        record("remove-handler", "ProcessFailed");
        failures_.reset();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        record("script", quoted(utf8(javaScript)));
        // Called in both modes: without a connection to the relay nothing is sent.
        stand_in::relayScript(utf8(javaScript));
        // The task must hold the handler until it runs, as the host may release its own reference
        // once this call returns. Copies of the lambda share the one reference through the
        // shared_ptr.
        auto held = std::make_shared<ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>>(
            ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler));
        // Ids count up from "script-1". The string is captured by value, because the handler gets
        // a pointer into it when the task runs.
        const std::wstring id = L"script-" + std::to_wstring(++scripts_);
        stand_in::post([held, id] {
            // The host may pass no handler when it does not need the id.
            if (*held) (*held)->Invoke(S_OK, id.c_str());
        });
        return S_OK;
    }
    NOT_USED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript, IUnknown* handler) override {
        if (!stand_in::relayMode()) {  // a scenario has no page to run it in
            record("unexpected", "ExecuteScript");
            return E_NOTIMPL;
        }
        record("execute-script", quoted(utf8(javaScript)));
        // The cast only reinterprets the pointer's type and checks nothing: the host must pass an
        // object whose fourth method is this Invoke.
        auto held = std::make_shared<ComPtr<ExecuteScriptCompletedHandler>>(
            ComPtr<ExecuteScriptCompletedHandler>::share(static_cast<ExecuteScriptCompletedHandler*>(handler)));
        // The callback waits under its number until the relay sends the matching result. It also
        // runs when the web view has been closed in the meantime, as results do not go through the
        // channel. If no result comes, the handler stays held and is not called.
        stand_in::relayExecuteScript(utf8(javaScript), [held](bool ran, const std::string& json) {
            // When the script failed, `json` holds the error text, so the record reads "failed "
            // followed by it.
            record("script-result", (ran ? "" : "failed ") + json);
            // The converted text is a temporary that lives until the whole call has ended, so its
            // pointer is good during Invoke. A handler that needs the result later must copy it.
            if (*held) (*held)->Invoke(ran ? S_OK : E_FAIL, ran ? common::toUtf16(json).c_str() : nullptr);
        });
        return S_OK;
    }
    NOT_USED(CapturePreview, int, IUnknown*, IUnknown*)
    NOT_USED(Reload)
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        const std::string text = utf8(json);
        record("answer", text);
        // The answer goes both to the scenario player and to the relay. No check of the mode is
        // needed for the relay, which sends only over an existing connection.
        stand_in::answerReceived(text);
        stand_in::relayAnswer(text);
        return S_OK;
    }
    NOT_USED(PostWebMessageAsString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        record("handler", "WebMessageReceived");
        messages_ = ComPtr<ICoreWebView2WebMessageReceivedEventHandler>::share(handler);
        token->value = 2;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override {
        record("remove-handler", "WebMessageReceived");
        messages_.reset();
        return S_OK;
    }
    NOT_USED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
    NOT_USED(get_BrowserProcessId, UINT32*)
    NOT_USED(get_CanGoBack, BOOL*)
    NOT_USED(get_CanGoForward, BOOL*)
    NOT_USED(GoBack)
    NOT_USED(GoForward)
    NOT_USED(GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
    NOT_USED(Stop)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        record("handler", "NewWindowRequested");
        newWindows_ = ComPtr<ICoreWebView2NewWindowRequestedEventHandler>::share(handler);
        token->value = 3;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override {
        record("remove-handler", "NewWindowRequested");
        newWindows_.reset();
        return S_OK;
    }

private:
    void reportFailure(int kind, bool details, int reason, int exitCode, const std::string& description) {
        // Checked before each report, because the handler for the previous one may have removed
        // itself or closed the web view. A failure that nobody watches for is not recorded either.
        if (!failures_) return;
        record("process-failed", std::to_string(kind));
        // Handed over as the first version of the arguments; the host reaches the reason, exit
        // code and description by asking QueryInterface for the second.
        auto args = ComPtr<ICoreWebView2ProcessFailedEventArgs>::adopt(
            new FakeProcessFailedArgs(kind, details, reason, exitCode, description));
        failures_->Invoke(this, args.get());
    }

    void deliver(const std::string& json, std::optional<std::string> text, const std::string& source) {
        // A message that comes before the host listens, or after it stopped, is dropped, but the
        // record shows that it was.
        if (!messages_) {
            record("no-handler", "WebMessageReceived");
            return;
        }
        auto args = ComPtr<ICoreWebView2WebMessageReceivedEventArgs>::adopt(
            new FakeMessageArgs(json, std::move(text), source));
        // The local `args` keeps the arguments alive during the call and lets go of them
        // afterwards.
        messages_->Invoke(this, args.get());
    }

    HWND parent_;
    // The address of the last allowed navigation, empty before the first. It is not set in relay
    // mode, where the page belongs to the other browser.
    std::string document_;
    int scripts_ = 0;
    ComPtr<ICoreWebView2WebMessageReceivedEventHandler> messages_;
    ComPtr<ICoreWebView2NavigationStartingEventHandler> navigations_;
    ComPtr<ICoreWebView2NewWindowRequestedEventHandler> newWindows_;
    ComPtr<ICoreWebView2ProcessFailedEventHandler> failures_;
};

// Ties the web view to a visible child window. The host may keep its own reference to the web view
// beyond the controller, so Close, not destruction, is what ends the events and removes the
// window.
class FakeController final : public Unknown<ICoreWebView2Controller> {
public:
    explicit FakeController(HWND parent) : webView_(ComPtr<ICoreWebView2>::adopt(new FakeWebView(parent))) {
        // A plain child window where the browser would be.
        child_ = CreateWindowExW(0, L"STATIC", L"stand-in web view", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    }

    NOT_USED(get_IsVisible, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        record("visible", visible ? "1" : "0");
        return S_OK;
    }
    NOT_USED(get_Bounds, RECT*)
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        char text[64];
        // Records the four edges, not a size. Four numbers of at most 11 characters, three spaces
        // and the ending zero take 48 of the 64 characters.
        std::snprintf(text, sizeof text, "%ld %ld %ld %ld", bounds.left, bounds.top, bounds.right, bounds.bottom);
        record("bounds", text);
        if (child_ != nullptr) {
            // MoveWindow wants width and height: the bounds 10 20 810 620 give a window of 800 by
            // 600 at 10, 20. Until the first call the child has no size at all.
            MoveWindow(child_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
        }
        return S_OK;
    }
    NOT_USED(get_ZoomFactor, double*)
    NOT_USED(put_ZoomFactor, double)
    NOT_USED(add_ZoomFactorChanged, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_ZoomFactorChanged, EventRegistrationToken)
    NOT_USED(SetBoundsAndZoomFactor, RECT, double)
    HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) override {
        record("focus", std::to_string(static_cast<int>(reason)));
        // `child_` is null when its creation failed and after Close; the request is still recorded
        // then.
        if (child_ != nullptr) SetFocus(child_);
        return S_OK;
    }
    NOT_USED(add_MoveFocusRequested, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_MoveFocusRequested, EventRegistrationToken)
    NOT_USED(add_GotFocus, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_GotFocus, EventRegistrationToken)
    NOT_USED(add_LostFocus, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_LostFocus, EventRegistrationToken)
    NOT_USED(add_AcceleratorKeyPressed, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_AcceleratorKeyPressed, EventRegistrationToken)
    NOT_USED(get_ParentWindow, HWND*)
    NOT_USED(put_ParentWindow, HWND)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        record("parent-moved");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        record("close");
        // The cast holds because the constructor puts nothing but a FakeWebView here. This comes
        // before the window is destroyed, so that no page events reach the host while that
        // happens.
        static_cast<FakeWebView*>(webView_.get())->close();
        // Windows destroys child windows together with their parent, so the child may be gone
        // already if the host destroyed its window first. Clearing the handle afterwards lets
        // Close be called again.
        if (child_ != nullptr && IsWindow(child_)) DestroyWindow(child_);
        child_ = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webView) override {
        // The caller receives a reference of its own and releases it; the controller keeps the one
        // it has.
        webView_->AddRef();
        *webView = webView_.get();
        return S_OK;
    }

private:
    ComPtr<ICoreWebView2> webView_;
    HWND child_ = nullptr;
};

// The folder of this copy of the DLL (a host may load copies from more than
// one runtime folder).
std::wstring ownFolder() {
    HMODULE module = nullptr;
    // Finds the module by an address inside it, since a null handle would name the host's program
    // and several copies of the DLL may share a name. The count stays unchanged, so there is
    // nothing to free.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownFolder), &module);
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring folder(path, length);
    // Keeps the last backslash, so that a file name can be appended directly:
    // "C:\runtime\browser.dll" gives "C:\runtime\". Without a backslash, npos + 1 is 0 and the
    // result is empty.
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// A step fails for every copy when TIRVALEN_WEBVIEW_FAIL names it, and for
// this copy alone when a file "fail-<step>" lies beside it, as in a stale
// runtime folder whose DLL is still there.
bool failing(const char* step) {
    // The whole value must match, so the variable can name one step at a time.
    if (stand_in::environmentText(L"TIRVALEN_WEBVIEW_FAIL") == step) return true;
    const std::wstring marker = ownFolder() + L"fail-" + common::toUtf16(step);
    // Only the existence of the marker counts, not its content. This works for each step passed in
    // here, "closed-while-starting" included; the settings and process failure variants look at
    // the variable alone.
    return GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What the host made before asking for the web view: the window's settings
// as the system sees them.
void recordParentWindow(HWND parent) {
    wchar_t title[512] = {};
    GetWindowTextW(parent, title, 512);
    record("window-title", quoted(utf8(title)));
    const auto style = static_cast<unsigned long long>(GetWindowLongPtrW(parent, GWL_STYLE));
    // WS_OVERLAPPEDWINDOW is a set of several style bits, so the masked value is compared with the
    // whole set; a window with just some of them, such as one without a sizing border, is recorded
    // by its number.
    record("window-style", (style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW ? "overlapped" : std::to_string(style));
    record("window-visible", IsWindowVisible(parent) ? "1" : "0");
    RECT outer{};
    GetWindowRect(parent, &outer);
    char text[96];
    // Position and then size, unlike the "bounds" lines, which give edges. The screen size follows
    // so that a test can work out where on the screen the window lies.
    std::snprintf(text, sizeof text, "%ld %ld %ld %ld screen %d %d", outer.left, outer.top, outer.right - outer.left,
                  outer.bottom - outer.top, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    record("window-rect", text);
    const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(parent, GCLP_HICON));
    // LoadIconW gives the same shared handle each time for a system icon, so comparing handles is
    // enough to tell whether the window class uses the standard one.
    record("window-icon", icon == LoadIconW(nullptr, IDI_APPLICATION) ? "standard" : "other");
    using ContextFunction = HANDLE(WINAPI*)();
    using AwarenessFunction = int(WINAPI*)(HANDLE);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    // Looked up at run time, because a system that lacks these functions could not load the DLL if
    // it imported them. The record then says "unknown".
    auto context = reinterpret_cast<ContextFunction>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    auto awareness = reinterpret_cast<AwarenessFunction>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    record("dpi-awareness", context && awareness ? std::to_string(awareness(context())) : "unknown");
}

// The second stage of the start: the host gets this object from the exported function and asks it
// for a controller. S_OK from the method means only that the request was taken; success or failure
// arrives later through the handler.
class FakeEnvironment final : public Unknown<ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        // Recorded during the call itself and not in the posted task, so it shows the window as it
        // was when the host asked.
        recordParentWindow(parent);
        auto held = std::make_shared<ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>>(
            ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler));
        if (failing("closed-while-starting")) {
            PostMessageW(parent, WM_CLOSE, 0, 0);
            stand_in::post([held, parent] {
                // Looks at the window again when the task runs, so the record tells whether the
                // close request had already taken effect. The handler gets a failure and no
                // controller in either case.
                record("controller", IsWindow(parent) ? "failed" : "failed, window gone");
                (*held)->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
            });
            return S_OK;
        }
        stand_in::post([held, parent] {
            if (failing("controller")) {
                record("controller", "failed");
                (*held)->Invoke(E_FAIL, nullptr);
                return;
            }
            record("controller", "created");
            // The local reference ends with the task, so the host must add its own during Invoke
            // to keep the controller.
            auto controller = ComPtr<ICoreWebView2Controller>::adopt(new FakeController(parent));
            (*held)->Invoke(S_OK, controller.get());
        });
        return S_OK;
    }
};

// Empty when the de-elevated browser may read the page beside the data
// folder and fill the folder; else what it may not do.
std::string browserRefusal(const std::string& dataFolder) {
    // The checks stop at the first refusal, and its text ends up in the "browser-access" line.
    // Being unable to make the token counts as a refusal too, so a broken check cannot pass for
    // granted access.
    const os::UniqueHandle browser = webview::makeDeElevatedToken();
    if (!browser.valid()) return "no de-elevated token";
    const std::string page = common::joinPath({dataFolder, "..\\tirvalen-lab-setup.html"});
    const std::optional<std::wstring> pageSecurity = stand_in::readSidecarSecurity(page);
    // A missing list is refused and not taken as open access: it means the host created the item
    // without setting one.
    if (!pageSecurity) return "no access list handed over for " + page;
    if (!webview::accessAllowed(browser.get(), *pageSecurity, GENERIC_READ)) return "page not readable";
    const std::optional<std::wstring> folderSecurity = stand_in::readSidecarSecurity(dataFolder);
    if (!folderSecurity) return "no access list handed over for " + dataFolder;
    // accessAllowed wants all of these bits granted together. GENERIC_WRITE already maps to the
    // rights to add files and subfolders, but not to FILE_DELETE_CHILD, which therefore has to be
    // named for the browser to remove entries.
    const ACCESS_MASK fill = GENERIC_READ | GENERIC_WRITE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD;
    if (!webview::accessAllowed(browser.get(), *folderSecurity, fill)) return "data folder not writable";
    return {};
}

}  // namespace

// The entry point that the host looks up by name. It records the request, judges the access lists
// at once and leaves the outcome to a posted task, which hands the handler either an error or the
// environment from which the host goes on to its controller.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Comes first, so that the record is open before the lines below are written to it.
    stand_in::openRecord();
    record("environment", "runtimeType=" + std::to_string(runtimeType) + " options=" +
                              (environmentOptions != nullptr ? "set" : "null") +
                              " check=" + (checkRunningInstance ? "1" : "0"));
    record("data-folder", utf8(userDataFolder));
    // Without a handler there is nobody to report a later result to, so this is the one failure
    // returned directly.
    if (handler == nullptr) return E_POINTER;
    auto held = std::make_shared<ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>>(
        ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler));
    // Judged during the call, so the lists count as they are when the host asks, and not as they
    // may be once the task runs.
    const std::string refusal = browserRefusal(utf8(userDataFolder));
    record("browser-access", refusal.empty() ? "allowed" : "denied: " + refusal);
    stand_in::post([held, refusal] {
        if (!refusal.empty()) {
            record("environment-result", "access denied");
            (*held)->Invoke(E_ACCESSDENIED, nullptr);
            return;
        }
        // A refused access has already ended the task, so it wins over the failures asked for
        // here. The relay is contacted only in relay mode and when this step is not meant to fail;
        // if it cannot be reached, the host sees an ordinary failed environment.
        if (failing("environment") || (stand_in::relayMode() && !stand_in::connectRelay())) {
            record("environment-result", "failed");
            (*held)->Invoke(E_FAIL, nullptr);
            return;
        }
        // As with the controller, the host must add its own reference during Invoke, because this
        // one ends with the task.
        auto environment = ComPtr<ICoreWebView2Environment>::adopt(new FakeEnvironment());
        (*held)->Invoke(S_OK, environment.get());
    });
    return S_OK;
}
