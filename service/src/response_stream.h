#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "wakeup.h"

namespace orvel::service {

// The body of a long-lived response (a run's output stream, a bridge's
// connection), written piece by piece as it becomes ready. Nothing in it
// blocks: while there is nothing to write, the connection holds no thread,
// and the stream wakes it through `watch`.
//
// The connection calls next() and heartbeat() on a worker thread, one call
// at a time, and writes each piece before asking for the next, so a client
// that does not read holds at most one piece in memory.
class ResponseStream {
  public:
    enum class Step {
        // `out` holds a piece to write; ask again once it is written.
        wrote,
        // Nothing is ready: watch() and wait, with a heartbeat each interval.
        wait,
        // `out` holds the last piece (maybe none); the response is complete.
        end,
        // The response cannot go on; the connection is closed.
        fail,
    };

    ResponseStream() = default;
    virtual ~ResponseStream() = default;
    ResponseStream(const ResponseStream&) = delete;
    ResponseStream& operator=(const ResponseStream&) = delete;
    ResponseStream(ResponseStream&&) = delete;
    ResponseStream& operator=(ResponseStream&&) = delete;

    virtual Step next(std::string& out) = 0;
    // Arranges one call of `wakeup` once next() may have more than it had
    // when it last answered `wait`.
    virtual void watch(Wakeup wakeup) = 0;
    // What to write when nothing else was written for one interval; it also
    // shows soon enough when the peer has gone away.
    virtual void heartbeat(std::string& out) = 0;
    [[nodiscard]] virtual std::chrono::milliseconds heartbeat_interval() const = 0;
    // Called once, on a worker, when the response is over or cut short.
    virtual void finish(bool /*completed*/) {}
};

}  // namespace orvel::service
