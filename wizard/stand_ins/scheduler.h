// Work the stand-in runtime does later on the host's window thread, as the
// real runtime answers asynchronously: through a message-only window whose
// messages the host's own message loop serves.
#pragma once

#include <functional>

namespace stand_in {

// Runs `work` at the host loop's next turn.
void post(std::function<void()> work);

// Runs `work` after `milliseconds`, from the host loop.
void after(unsigned milliseconds, std::function<void()> work);

}  // namespace stand_in
