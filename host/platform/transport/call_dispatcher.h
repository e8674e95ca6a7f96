#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "command_bridge/router.h"
#include "transport/worker_pool.h"

namespace orvel::platform {

// One call from a page, as the transport hands it over.
struct IncomingCall {
    Caller caller;
    std::string name;
    // The body's size, known before it is read, so that a body too large for
    // its command is refused before any of it is copied.
    std::size_t body_size = 0;
    // Reads the request body; runs on a worker, as a body may be large.
    std::function<std::string()> read_body;
    // Answers the page; runs on the main thread, exactly once.
    std::function<void(const command_bridge::CallOutcome& outcome)> finish;
};

// Runs calls off the main thread. Refusals are answered at once; an accepted
// call has its body read and decoded on a worker, then runs there (host
// commands and blocking facility work) or back on the main thread
// (operations that touch the toolkit, which must not block). Calls overlap
// freely; every answer is delivered on the main thread.
class CallDispatcher {
  public:
    CallDispatcher(command_bridge::Router& router, command_bridge::CommandContext& context,
                   WorkerPool& workers);

    // Main thread only.
    void dispatch(IncomingCall call);

  private:
    command_bridge::Router& m_router;
    command_bridge::CommandContext& m_context;
    WorkerPool& m_workers;
};

}  // namespace orvel::platform
