// Work the stand-in runtime does later on the host's window thread, as the
// real runtime answers asynchronously: through a message-only window whose
// messages the host's own message loop serves.
#pragma once

#include <functional>

namespace stand_in {

// Runs `work` at the host loop's next turn. May be called from any thread,
// once the host's window thread has called it first (the runtime's factory
// does): the message-only window that carries the work belongs to the thread
// that made it.
void post(std::function<void()> work);

// Runs `work` after `milliseconds`, from the host loop. Window thread only.
void after(unsigned milliseconds, std::function<void()> work);

}  // namespace stand_in
