// No web view outside Windows: the native builds test the bridge and the
// native functions without a window.
#include "webview/web_window.h"

namespace webview {

OpenedWebWindow openWebWindow(const WebWindowSettings&) {
    OpenedWebWindow none;
    none.error = common::Error{"web view: not available on this system"};
    return none;
}

void bringOtherCopyToFront() {}

}  // namespace webview
