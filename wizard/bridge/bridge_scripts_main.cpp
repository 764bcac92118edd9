// Prints the scripts the wizard host injects into every document, in the
// order it adds them, as one JSON array: the bridge script, then one binding
// script for each native function. The browser test of the bridge script
// (wizard/bridge/bridge_script_test) runs them.
#include "wizard/bridge/bridge.h"
#include "wizard/native_functions.h"

#include <nlohmann/json.hpp>

#include <iostream>

int main() {
    nlohmann::json scripts = nlohmann::json::array();
    scripts.push_back(wizard::bridgeScript());
    for (const wizard::NativeFunction& function : wizard::nativeFunctions({})) {
        scripts.push_back(wizard::bindingScript(function.name));
    }
    std::cout << scripts.dump() << '\n';
    return std::cout ? 0 : 1;
}
