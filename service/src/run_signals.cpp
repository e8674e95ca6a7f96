/*
 * Lets threads block, or leave callbacks, until a given run changes. A reader takes a version with
 * observe, reads the run's state, then hands that version to wait or when_changed, which finish at
 * once if the slot has moved on since. One mutex guards the slots, the counter and the shutdown
 * flag, while callbacks and the relay are called after it is released.
 */
#include "run_signals.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace orvel::service {

namespace {

// Wakeups run outside the lock that guarded their registration, so that one
// may register again (or push) without deadlocking.
void run_wakeups(std::vector<Wakeup>& wakeups) {
    for (auto& wakeup : wakeups) {
        wakeup();
    }
}

}  // namespace

RunSignals::Slot& RunSignals::slot(std::int64_t run_key) {
    const auto [found, inserted] = m_slots.try_emplace(run_key);
    if (inserted) {
        found->second.version = m_counter;
    }
    return found->second;
}

std::uint64_t RunSignals::observe(std::int64_t run_key) {
    const std::lock_guard lock(m_mutex);
    return slot(run_key).version;
}

void RunSignals::notify(std::int64_t run_key) {
    notify_here(run_key);
    if (m_relay != nullptr) {
        m_relay->announce(run_key);
    }
}

void RunSignals::notify_here(std::int64_t run_key) {
    std::vector<Wakeup> wakeups;
    {
        const std::lock_guard lock(m_mutex);
        // Counted even when the run has no slot. If a reader observed 4 and sweep then dropped the
        // slot, this change makes the counter 5 and the slot made anew starts at 5, so the
        // reader's 4 no longer matches and it does not sleep.
        ++m_counter;
        const auto found = m_slots.find(run_key);
        if (found != m_slots.end()) {
            found->second.version = m_counter;
            found->second.changed.notify_all();
            wakeups.swap(found->second.wakeups);
        }
    }
    run_wakeups(wakeups);
}

void RunSignals::when_changed(std::int64_t run_key, std::uint64_t seen, Wakeup wakeup) {
    {
        const std::lock_guard lock(m_mutex);
        Slot& waiting = slot(run_key);
        if (!m_shut_down && waiting.version == seen) {
            waiting.wakeups.push_back(std::move(wakeup));
            return;
        }
    }
    wakeup();
}

bool RunSignals::wait(std::int64_t run_key, std::uint64_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    Slot& waiting = slot(run_key);
    // Keeps sweep from erasing the slot, and the condition variable in it, while this thread
    // sleeps with the mutex released.
    ++waiting.waiters;
    const bool changed = waiting.changed.wait_for(
        lock, timeout, [&] { return m_shut_down || waiting.version != seen; });
    --waiting.waiters;
    return changed;
}

void RunSignals::shutdown() {
    std::vector<Wakeup> wakeups;
    {
        const std::lock_guard lock(m_mutex);
        m_shut_down = true;
        for (auto& [key, waiting] : m_slots) {
            waiting.changed.notify_all();
            std::move(waiting.wakeups.begin(), waiting.wakeups.end(), std::back_inserter(wakeups));
            waiting.wakeups.clear();
        }
    }
    run_wakeups(wakeups);
}

bool RunSignals::is_shut_down() {
    const std::lock_guard lock(m_mutex);
    return m_shut_down;
}

void RunSignals::sweep() {
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_slots, [](const auto& entry) {
        return entry.second.waiters == 0 && entry.second.wakeups.empty();
    });
}

}  // namespace orvel::service
