#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace orvel::testing_support {

// Runs the default main context on this thread, which the tests treat as
// the main thread, until `done` holds. The deadline only keeps a broken
// build from hanging the run; no test depends on how long anything takes.
inline bool run_main_loop_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(200);
    }
    return true;
}

}  // namespace orvel::testing_support
