// The nine native functions: argument lists, and the few lines of each that
// are the host's own (version, terms, installation start, finish, quit).
#include "wizard/native_functions.h"

#include "common/path.h"
#include "system/product.h"

#include <memory>
#include <utility>

namespace wizard {

namespace {


using Arguments = std::vector<Argument>;

const std::string& textArgument(const Arguments& arguments, std::size_t index) {
    return std::get<std::string>(arguments[index]);
}

NativeFunction textFunction(std::string name, std::function<std::string()> produce) {
    return {std::move(name), {}, [produce = std::move(produce)](const Arguments&) -> NativeResult {
                return std::optional<std::string>(produce());
            }};
}

// finish: the installed application is started only when the page asks for
// it and a run has registered a folder; a failed start is ignored, as the
// wizard ends either way.
NativeResult finish(const NativeServices& services, bool run) {
    std::string folder = run ? services.installedDir() : std::string();
    if (!folder.empty()) {
        (void)services.startProgram(common::joinPath({folder, sys::mainExecutable}), folder);
    }
    services.endWizard();
    return std::optional<std::string>();
}

}  // namespace

std::vector<NativeFunction> nativeFunctions(NativeServices services) {
    auto shared = std::make_shared<const NativeServices>(std::move(services));
    std::vector<NativeFunction> table;
    table.push_back(textFunction("defaultDir", [shared] { return shared->defaultDir(); }));
    table.push_back(textFunction("appVersion", [shared] { return shared->version; }));
    table.push_back(textFunction("existingInstall", [shared] { return shared->findInstalledDir(); }));
    table.push_back(textFunction("licenseText", [shared] { return shared->termsText; }));
    table.push_back({"browseDir", {ParamType::text}, [shared](const Arguments& arguments) -> NativeResult {
                         return std::optional<std::string>(shared->browseDir(textArgument(arguments, 0)));
                     }});
    // A start refused because a run is still under way is not reported: the
    // page polls the status of the run in progress either way.
    table.push_back({"startInstall", {ParamType::text}, [shared](const Arguments& arguments) -> NativeResult {
                         (void)shared->startInstall(textArgument(arguments, 0));
                         return std::optional<std::string>();
                     }});
    table.push_back(textFunction("getInstallStatus", [shared] { return shared->installStatus(); }));
    table.back().logCalls = false;
    table.push_back({"finish", {ParamType::boolean}, [shared](const Arguments& arguments) {
                         return finish(*shared, std::get<bool>(arguments[0]));
                     }});
    table.push_back({"quit", {}, [shared](const Arguments&) -> NativeResult {
                         shared->endWizard();
                         return std::optional<std::string>();
                     }});
    return table;
}

}  // namespace wizard
