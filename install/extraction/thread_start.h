// Starting the extraction's threads (entry workers, closer threads) in one
// place, where any failure to start one is caught and handed back as an
// error: a std::thread that is running when an exception unwinds its owner
// ends the process. Tests make a start fail through the seam below.
#pragma once

#include "common/result.h"

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace install {

// Starts `count` threads into `threads`, the i-th running body(i). On the
// first start that fails (the system refuses a thread, or memory runs out)
// returns the error "start thread: " + the reason; the threads started
// before it are in `threads`, running, and the caller must end and join them.
common::Status startThreads(std::vector<std::thread>& threads, std::size_t count,
                            const std::function<void(std::size_t index)>& body);

// Test seam: called before each thread that startThreads starts, with the
// number it has started in that call so far; what it throws is that start's
// failure. An empty function removes it.
void setThreadStartForTesting(std::function<void(std::size_t started)> hook);

}  // namespace install
