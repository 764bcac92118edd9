// The wizard page and the terms text, built into the setup program byte for
// byte from wizard/assets/ (the definitions are generated at build time).
#pragma once

#include <string_view>

namespace wizard {

// The page's UTF-8 HTML (wizard/assets/wizard.html).
std::string_view pageText();

// The terms of use, plain UTF-8 text (wizard/assets/terms.txt).
std::string_view termsText();

}  // namespace wizard
