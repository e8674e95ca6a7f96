#pragma once

#include <functional>

namespace orvel::platform {

// Runs `work` on the main thread's event loop, from any thread. Work must not
// throw: it runs inside a GLib callback, where an exception would abort.
void run_on_main_thread(std::function<void()> work);

}  // namespace orvel::platform
