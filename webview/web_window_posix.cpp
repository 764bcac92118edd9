// No web view outside Windows: the native builds test the bridge and the
// native functions without a window.
#include "webview/web_window.h"

namespace webview {

common::Result<std::unique_ptr<WebWindow>> openWebWindow(const WebWindowSettings&) {
    return common::Error{"web view: not available on this system"};
}

void bringOtherCopyToFront() {}

}  // namespace webview
