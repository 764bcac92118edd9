// The wizard window phase: writes the page file, opens the web-view window,
// binds the nine native functions, loads the page and runs the message loop.
// It holds no wizard logic of its own; the page drives the steps.
#pragma once

#include <cstddef>
#include <span>

namespace wizard {

// Runs the whole window phase on the calling thread, which must be the
// process's main thread, already a single-threaded COM apartment. Returns
// once the loop has ended (finish, quit or the window closed) and the window
// has been destroyed; the process then ends with exit code 0. Ends early only
// through startup::fatal (page file not written, no usable web-view runtime).
// `payload` is handed unchanged to each installation that the page starts; it
// must stay valid for the life of the process.
void runWizardWindow(std::span<const std::byte> payload);

}  // namespace wizard
