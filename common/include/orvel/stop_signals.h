#pragma once

#include <csignal>
#include <functional>
#include <thread>

namespace orvel::common {

// SIGINT and SIGTERM, taken by a thread of their own through sigwait, so a
// stop runs as ordinary code instead of in a signal handler. Construct it
// before starting any other thread: the signals are blocked in the calling
// thread and so in every thread it starts afterwards. SIGPIPE is ignored, so
// a peer that goes away shows up as a failed write.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Calls `on_stop` with the signal's number, on the waiting thread, when
    // SIGINT or SIGTERM arrives; never after `stop_watching` returns.
    void watch(std::function<void(int)> on_stop);

    // Ends the waiting thread, when the program ends for a reason other
    // than a signal. Destruction does the same.
    void stop_watching();

  private:
    sigset_t m_signals{};
    std::thread m_waiter;
};

}  // namespace orvel::common
