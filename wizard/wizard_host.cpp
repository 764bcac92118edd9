// The window phase: page file, data folder, window, bindings, navigation,
// message loop. The composition root of the wizard: it wires the bridge, the
// dispatch queue and the nine native functions to the web-view window and to
// the other modules.
#include "wizard/wizard_host.h"

#include "build_config.h"
#include "common/path.h"
#include "common/run_log.h"
#include "install/install_sequence.h"
#include "install/install_task.h"
#include "os/files/files.h"
#include "os/process/process.h"
#include "os/security/private_items.h"
#include "os/session/desktop_session.h"
#include "os/session/temp_folder.h"
#include "startup/fatal.h"
#include "system/earlier_installs.h"
#include "webview/web_window.h"
#include "wizard/bridge/bridge.h"
#include "wizard/bridge/dispatch_queue.h"
#include "wizard/embedded_assets.h"
#include "wizard/folder_picker.h"
#include "wizard/install_status.h"
#include "wizard/native_functions.h"
#include "wizard/page_location.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wizard {

namespace {

constexpr const char* pageFileName = "tirvalen-lab-setup.html";
constexpr const char* dataFolderName = "tirvalen-lab-setup-wv";
constexpr const char* titlePrefix = "Εγκατάσταση Tirvalen Lab ";
constexpr int windowWidth = 820;
constexpr int windowHeight = 560;
constexpr const char* pageNotWritten = "Δεν γράφτηκε το παράθυρο εγκατάστασης:\n";
// How often the data folder's removal and creation are tried when something
// keeps reappearing at its path.
constexpr int dataFolderAttempts = 5;
constexpr const char* noRuntime =
    "Δεν άνοιξε το παράθυρο εγκατάστασης.\nΕγκατέστησε το Microsoft Edge WebView2 Runtime:\n";
constexpr const char* perUserRuntimeOnly =
    "Δεν άνοιξε το παράθυρο εγκατάστασης.\nΤο Microsoft Edge WebView2 Runtime είναι εγκατεστημένο μόνο για αυτόν τον "
    "χρήστη και πρέπει να εγκατασταθεί για όλους τους χρήστες.\nΚατέβασέ το και εκτέλεσε το πρόγραμμα εγκατάστασής "
    "του ως διαχειριστής (δεξί κλικ, «Εκτέλεση ως διαχειριστής»):\n";
constexpr const char* dataFolderRefused =
    "Ο φάκελος δεδομένων του παραθύρου εγκατάστασης από προηγούμενη εκτέλεση δεν διαγράφεται: κάποιο στοιχείο του "
    "είναι προστατευμένο ή δεν επιτρέπεται η πρόσβαση σε αυτό.\nΔιάγραψε τον φάκελο και ξεκίνησε ξανά την "
    "εγκατάσταση:\n";
constexpr const char* dataFolderInUse =
    "Ο φάκελος δεδομένων του παραθύρου εγκατάστασης είναι ακόμη σε χρήση από προηγούμενη εκτέλεση.\n"
    "Περίμενε λίγο και ξεκίνησε ξανά την εγκατάσταση:\n";

NativeServices systemServices(std::span<const std::byte> payload, const std::optional<std::string>& proposedFolder,
                              std::function<void()> endWizard) {
    NativeServices services;
    services.defaultDir = [proposedFolder] { return proposedFolder ? *proposedFolder : defaultDir(); };
    services.findInstalledDir = [] { return sys::findInstalledDir(); };
    services.browseDir = [](std::string_view start) { return browseDir(start); };
    services.startInstall = [payload](const std::string& folder) { return install::startInstallTask(folder, payload); };
    services.installStatus = [] { return getInstallStatus(); };
    services.installedDir = [] { return install::installedDir(); };
    services.startProgram = [](const std::string& program, const std::string& folder) {
        return os::startDetached(program, folder);
    };
    services.endWizard = std::move(endWizard);
    services.version = build_config::version;
    services.termsText = std::string(termsText());
    return services;
}

}  // namespace

common::Result<std::unique_ptr<os::HeldItem>> writePageFile(const std::string& path, std::string_view browserUserSid) {
    common::Status removed = os::removeEntry(path);
    if (!removed && !os::isMissingError(removed.error())) return removed.error();
    std::string_view page = pageText();
    return os::createPrivateFile(path, std::as_bytes(std::span(page.data(), page.size())), browserUserSid);
}

common::Status removeOldDataFolder(const std::string& path, DataFolderWait wait) {
    const auto start = std::chrono::steady_clock::now();
    common::Status removed = os::removeTree(path);
    // Only an entry held open without sharing is the previous run's browser
    // still ending; a refusal (access denied, a protected entry) stays.
    if (removed || !os::isInUseError(removed.error())) return removed;
    common::logLine("web view data folder in use, waiting up to " + std::to_string(wait.limit.count()) +
                    " ms: " + removed.error().text);
    for (;;) {
        std::this_thread::sleep_for(wait.every);
        removed = os::removeTree(path);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (removed) {
            common::logLine("web view data folder free after " + std::to_string(waited.count()) + " ms");
            return removed;
        }
        if (waited >= wait.limit || !os::isInUseError(removed.error())) return removed;
    }
}

common::Result<std::unique_ptr<os::HeldItem>> prepareDataFolder(const std::string& path,
                                                                std::string_view browserUserSid) {
    common::Error last{"mkdir " + path};
    for (int attempt = 0; attempt < dataFolderAttempts; ++attempt) {
        // Best effort: a removal that fails shows as the creation's failure.
        (void)os::removeTree(path);
        auto made = os::createPrivateFolder(path, browserUserSid);
        if (made) return made;
        last = made.error();
        // Something is there again (planted right after the removal, or
        // still in use): try once more; any other failure is final.
        if (!os::alreadyExists(last)) break;
    }
    return last;
}

namespace {

std::unique_ptr<webview::WebWindow> openWindowOrFail(const std::string& dataFolder) {
    webview::WebWindowSettings settings;
    settings.title = titlePrefix + std::string(build_config::version);
    settings.width = windowWidth;
    settings.height = windowHeight;
    settings.dataFolder = dataFolder;
    webview::OpenedWebWindow opened = webview::openWebWindow(settings);
    if (!opened.window) {
        common::logLine("web view: " + opened.error.text);
        // Installed again unelevated, the runtime goes to the user's profile
        // once more: the user must be told to install it for all users.
        startup::fatal((opened.perUserRuntimeOnly ? perUserRuntimeOnly : noRuntime) +
                       std::string(build_config::webView2DownloadPage));
    }
    return std::move(opened.window);
}

// The bridge script, then each function of the table with its binding
// script, all before the page is loaded.
void bindFunctions(webview::WebWindow& view, Bridge& bridge, std::vector<NativeFunction> functions) {
    (void)view.addStartScript(bridgeScript());
    for (NativeFunction& function : functions) {
        std::string name = function.name;
        // A refused binding is ignored: the page finds no such function.
        if (bridge.bind(std::move(function))) {
            (void)view.addStartScript(bindingScript(name));
        }
    }
}

// Only the page itself may call: another document never gets an answer and
// the web view never shows one. A call runs at the loop's next turn, outside
// the web view's callback; its answer goes to the page at the turn after.
void servePage(webview::WebWindow& view, DispatchQueue& queue, const Bridge& bridge, const std::string& url) {
    view.onNavigation([&url](const std::string& address) { return isPageAddress(address, url); });
    view.onMessage([&view, &queue, &bridge, &url](std::string message, std::string source) {
        if (!isPageAddress(source, url)) {
            return;
        }
        queue.dispatch([&view, &queue, &bridge, message = std::move(message)] {
            std::optional<std::string> answer = bridge.answer(message);
            if (answer) {
                queue.dispatch([&view, reply = std::move(*answer)] { (void)view.postJson(reply); });
            }
        });
    });
}

// The folder and the user of the browser's items, as the system tells it.
PageLocation locatePage() {
    const DesktopFacts facts{os::currentUserSid(), os::temporaryFolder(), os::shellUserSid()};
    PageLocation location = choosePageLocation(facts, [](std::string_view sid) { return os::userTemporaryFolder(sid); });
    common::logLine(location.logLine);
    return location;
}

}  // namespace

void runWizardWindow(std::span<const std::byte> payload, const std::optional<std::string>& proposedFolder) {
    const PageLocation location = locatePage();
    const std::string& temporary = location.folder;
    const std::string pagePath = common::joinPath({temporary, pageFileName});
    // Both are held until the window is gone: while held, no other process
    // can rewrite the page or put another folder in the data folder's place.
    common::logLine("page file: " + pagePath);
    auto page = writePageFile(pagePath, location.browserUserSid);
    if (!page) {
        startup::fatal(pageNotWritten + page.error().text);
    }
    const std::string dataFolder = common::joinPath({temporary, dataFolderName});
    // A start right after the previous run finds that run's browser
    // processes still ending and holding files in the folder: not a missing
    // runtime.
    if (common::Status removed = removeOldDataFolder(dataFolder); !removed) {
        const bool inUse = os::isInUseError(removed.error());
        common::logLine(std::string(inUse ? "web view data folder still in use: " : "web view data folder refused: ") +
                        removed.error().text);
        startup::fatal((inUse ? dataFolderInUse : dataFolderRefused) + removed.error().text);
    }
    auto data = prepareDataFolder(dataFolder, location.browserUserSid);
    if (!data) {
        common::logLine("web view data folder: " + data.error().text);
        // The web view would otherwise run on a folder this process did not make.
        startup::fatal(noRuntime + std::string(build_config::webView2DownloadPage));
    }

    std::unique_ptr<webview::WebWindow> window = openWindowOrFail(dataFolder);
    webview::WebWindow& view = *window;
    DispatchQueue queue([&view] { return view.wake(); });
    view.onWake([&queue] { queue.runPending(); });

    Bridge bridge;
    auto endWizard = [&queue, &view] { queue.dispatch([&view] { view.terminate(); }); };
    bindFunctions(view, bridge, nativeFunctions(systemServices(payload, proposedFolder, endWizard)));
    const std::string url = pageUrl(pagePath);
    servePage(view, queue, bridge, url);
    (void)view.navigate(url);
    view.run();

    // The loop has ended: nothing handed over from now on runs, and the window
    // goes before the queue and the bridge its handlers refer to.
    queue.close();
    window.reset();
}

}  // namespace wizard
