#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace orvel::service {

// Lets at most `slots` callers work at once and at most `most_waiting` more
// wait for a slot; any caller beyond those is turned away at once. Checking a
// password takes tens of megabytes for its hash, so sign-ins go through one
// of these: memory stays bounded however many arrive together.
class WorkGate {
  public:
    class Pass;

    WorkGate(std::size_t slots, std::size_t most_waiting);
    WorkGate(const WorkGate&) = delete;
    WorkGate& operator=(const WorkGate&) = delete;

    // A slot, after waiting for one if needed; none when too many wait.
    std::optional<Pass> enter();
    // Callers waiting for a slot now.
    [[nodiscard]] std::size_t waiting();

  private:
    void leave();

    std::size_t m_slots;
    std::size_t m_most_waiting;
    std::size_t m_working = 0;
    std::size_t m_waiting = 0;
    std::mutex m_mutex;
    std::condition_variable m_freed;
};

// A held slot, given back when destroyed.
class WorkGate::Pass {
  public:
    explicit Pass(WorkGate& gate) : m_gate(&gate) {}
    ~Pass();
    Pass(Pass&& other) noexcept;
    Pass& operator=(Pass&&) = delete;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

  private:
    WorkGate* m_gate;
};

}  // namespace orvel::service
