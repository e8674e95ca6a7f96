#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "wakeup.h"

namespace orvel::service {

// How run changes reach the other instances on the same database.
class RunRelay {
  public:
    RunRelay() = default;
    virtual ~RunRelay() = default;
    RunRelay(const RunRelay&) = delete;
    RunRelay& operator=(const RunRelay&) = delete;
    RunRelay(RunRelay&&) = delete;
    RunRelay& operator=(RunRelay&&) = delete;

    // Must not wait: it is called on the request's thread.
    virtual void announce(std::int64_t run_key) = 0;
};

// Wakes the output streams of a run when its stored lines or its status
// change. Every change bumps one counter shared by all runs, so a waiter that
// noted the counter before reading the database can never sleep through a
// change it did not see.
class RunSignals {
  public:
    // The counter to pass to wait(), taken before reading the run's state.
    std::uint64_t observe(std::int64_t run_key);
    // Wakes this instance's waiters and tells the other instances.
    void notify(std::int64_t run_key);
    // Wakes this instance's waiters only, for a change another instance
    // announced.
    void notify_here(std::int64_t run_key);
    // Set once, before the service takes requests.
    void set_relay(RunRelay* relay) { m_relay = relay; }
    // Returns when the run changed after `seen`, after `timeout`, or at
    // shutdown; true when something changed or the service is stopping.
    bool wait(std::int64_t run_key, std::uint64_t seen, std::chrono::milliseconds timeout);
    // Calls `wakeup` once when the run changed after `seen` or the service
    // stops; at once when that holds already. A waiter that holds no
    // thread: an output stream registers one and is woken to read.
    void when_changed(std::int64_t run_key, std::uint64_t seen, Wakeup wakeup);
    void shutdown();
    [[nodiscard]] bool is_shut_down();
    // Drops the bookkeeping of runs that nobody waits for.
    void sweep();

  private:
    struct Slot {
        std::uint64_t version = 0;
        int waiters = 0;
        std::condition_variable changed;
        std::vector<Wakeup> wakeups;
    };

    Slot& slot(std::int64_t run_key);

    std::mutex m_mutex;
    std::map<std::int64_t, Slot> m_slots;
    std::uint64_t m_counter = 0;
    bool m_shut_down = false;
    RunRelay* m_relay = nullptr;
};

}  // namespace orvel::service
