// No web view outside Windows: the native builds test the bridge and the
// native functions without a window.
#include "os/web_window.h"

namespace os {

common::Result<std::unique_ptr<WebWindow>> openWebWindow(const WebWindowSettings&) {
    return common::Error{"web view: not available on this system"};
}

void bringOtherCopyToFront() {}

}  // namespace os
