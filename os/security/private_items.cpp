// The access lists of the browser's items, shared by both sides so that the
// tests of each can read what the Windows side sets.
#include "os/security/private_items.h"

namespace os {

std::string browserItemSecurity(BrowserItem item, std::string_view browserUserSid) {
    const std::string user(browserUserSid);
    // P: protected, nothing inherited from the temporary folder. FA: full
    // access; FR: read. OI/CI: inherited by the files and folders the browser
    // makes. ML…ME: the medium mandatory label, no write up (NW).
    if (item == BrowserItem::page) {
        return "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;" + user + ")S:(ML;;NW;;;ME)";
    }
    return "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user + ")S:(ML;OICI;NW;;;ME)";
}

}  // namespace os
