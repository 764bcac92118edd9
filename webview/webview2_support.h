// Owner types for the WebView2 COM objects and strings the window handles,
// and the one class behind every callback handed to the runtime. Windows
// side of the OS layer only; shared with the test stand-in runtime.
#pragma once

#include "webview/webview2_com.h"

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace webview {

// Owns one COM reference. Copies are forbidden; a move leaves the source
// empty; get() lends the pointer without a reference of its own.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }

    // Takes over a reference the caller already holds (a new object's first).
    static ComPtr adopt(T* pointer) {
        ComPtr owner;
        owner.pointer_ = pointer;
        return owner;
    }
    // Takes a reference of its own to a pointer lent by a caller.
    static ComPtr share(T* pointer) {
        if (pointer != nullptr) pointer->AddRef();
        return adopt(pointer);
    }

    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    // For out-parameters: releases what is held, then lends the slot.
    T** put() {
        reset();
        return &pointer_;
    }
    void reset() {
        if (T* pointer = std::exchange(pointer_, nullptr)) pointer->Release();
    }

private:
    T* pointer_ = nullptr;
};

// A string the runtime allocated with CoTaskMemAlloc; freed on destruction.
class TaskMemString {
public:
    TaskMemString() = default;
    ~TaskMemString() { CoTaskMemFree(text_); }
    TaskMemString(const TaskMemString&) = delete;
    TaskMemString& operator=(const TaskMemString&) = delete;

    LPWSTR* put() {
        CoTaskMemFree(std::exchange(text_, nullptr));
        return &text_;
    }
    // The text as UTF-16; empty for a null string.
    std::wstring copy() const { return text_ != nullptr ? std::wstring(text_) : std::wstring(); }

private:
    LPWSTR text_ = nullptr;
};

// A COM object for one of the runtime's callback interfaces (completion or
// event handlers, all with a single Invoke), forwarding Invoke to a function.
// Reference-counted across threads; no exception leaves Invoke.
template <class Interface, const GUID& interfaceId, class... Args>
class Callback final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    static ComPtr<Interface> make(Function function) {
        return ComPtr<Interface>::adopt(new Callback(std::move(function)));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, interfaceId)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return function_(args...);
        } catch (...) {
            return E_FAIL;  // nothing may unwind into the runtime
        }
    }

private:
    explicit Callback(Function function) : function_(std::move(function)) {}
    ~Callback() = default;

    std::atomic<ULONG> references_{1};
    Function function_;
};

using EnvironmentCompleted = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                      iidEnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                     iidControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using AddScriptCompleted = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                    iidAddScriptCompletedHandler, HRESULT, LPCWSTR>;
using WebMessageReceived = Callback<ICoreWebView2WebMessageReceivedEventHandler, iidWebMessageReceivedEventHandler,
                                    ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting = Callback<ICoreWebView2NavigationStartingEventHandler, iidNavigationStartingEventHandler,
                                    ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using ProcessFailed = Callback<ICoreWebView2ProcessFailedEventHandler, iidProcessFailedEventHandler, ICoreWebView2*,
                               ICoreWebView2ProcessFailedEventArgs*>;
using NewWindowRequested = Callback<ICoreWebView2NewWindowRequestedEventHandler, iidNewWindowRequestedEventHandler,
                                    ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;

}  // namespace webview
