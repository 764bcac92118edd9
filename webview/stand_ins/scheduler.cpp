/*
 * Runs callables on one window's thread, each triggered by a window message. post() appends to a
 * mutex-guarded queue and posts a message, for which the window procedure pops and runs one item,
 * oldest first. after() files its callable under a timer id, which the procedure looks up when the
 * timer fires. The timer map has no lock, so only the window thread may touch it.
 */
#include "webview/stand_ins/scheduler.h"

#include <windows.h>

#include <deque>
#include <map>
#include <mutex>

namespace stand_in {

namespace {

constexpr UINT runMessage = WM_APP + 7;

// Filled by any thread, emptied by the window thread.
struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
};

Queue& queue() {
    static Queue shared;
    return shared;
}

// The lock ends before the caller runs the item, so work may itself call post() without deadlock.
// An empty queue gives an empty function, which the caller skips.
std::function<void()> takeNext() {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    if (q.work.empty()) return {};
    std::function<void()> next = std::move(q.work.front());
    q.work.pop_front();
    return next;
}

std::map<UINT_PTR, std::function<void()>>& timers() {
    static std::map<UINT_PTR, std::function<void()>> work;
    return work;
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == runMessage) {
        if (std::function<void()> work = takeNext()) work();
        return 0;
    }
    if (message == WM_TIMER) {
        // Windows timers repeat until killed; this makes each fire once.
        KillTimer(window, wParam);
        auto found = timers().find(wParam);
        if (found == timers().end()) return 0;
        // Moved out and erased first, so the work can call after() and change the map.
        std::function<void()> work = std::move(found->second);
        timers().erase(found);
        work();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// This copy of the stand-in's DLL: a host that tries two runtime folders
// loads two copies, and each must register its class (and so its queue)
// under its own module.
HINSTANCE ownModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&procedure), &module);
    return module;
}

HWND schedulerWindow() {
    static HWND window = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = ownModule();
        windowClass.lpszClassName = L"TirvalenWebViewStandInScheduler";
        RegisterClassW(&windowClass);
        return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               windowClass.hInstance, nullptr);
    }();
    return window;
}

}  // namespace

void post(std::function<void()> work) {
    const HWND window = schedulerWindow();
    {
        Queue& q = queue();
        std::lock_guard lock(q.mutex);
        q.work.push_back(std::move(work));
    }
    PostMessageW(window, runMessage, 0, 0);
}

void after(unsigned milliseconds, std::function<void()> work) {
    static UINT_PTR nextId = 1;
    // Reusing a pending id would replace that timer: two first calls get 1 and 2 and fire
    // separately.
    UINT_PTR id = nextId++;
    timers()[id] = std::move(work);
    SetTimer(schedulerWindow(), id, milliseconds, nullptr);
}

}  // namespace stand_in
