/*
 * Counts working and waiting callers under one mutex. enter hands out a Pass whose destructor
 * calls leave, so the slot comes back however the caller's scope ends.
 */
#include "work_gate.h"

#include <utility>

namespace orvel::service {

WorkGate::WorkGate(std::size_t slots, std::size_t most_waiting)
    : m_slots(slots), m_most_waiting(most_waiting) {}

std::optional<WorkGate::Pass> WorkGate::enter() {
    std::unique_lock lock(m_mutex);
    if (m_working >= m_slots) {
        // With 2 slots and 3 waiting places, a sixth caller at once is refused.
        if (m_waiting >= m_most_waiting) {
            return std::nullopt;
        }
        ++m_waiting;
        m_freed.wait(lock, [this] { return m_working < m_slots; });
        --m_waiting;
    }
    ++m_working;
    return Pass(*this);
}

std::size_t WorkGate::waiting() {
    const std::lock_guard lock(m_mutex);
    return m_waiting;
}

void WorkGate::leave() {
    {
        const std::lock_guard lock(m_mutex);
        --m_working;
    }
    m_freed.notify_one();
}

WorkGate::Pass::~Pass() {
    if (m_gate != nullptr) {
        m_gate->leave();
    }
}

// Empties the source, so a slot is given back only once.
WorkGate::Pass::Pass(Pass&& other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)) {}

}  // namespace orvel::service
