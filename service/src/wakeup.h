#pragma once

#include <functional>

namespace orvel::service {

// Called once when what it waits for has happened. It may run on any thread,
// also on the caller's before the call that registered it returns, so it
// should only hand the work on (post it to its connection).
using Wakeup = std::function<void()>;

}  // namespace orvel::service
