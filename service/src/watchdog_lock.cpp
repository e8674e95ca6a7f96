/*
 * Answers whether this instance holds the lock by working through its session, so it is meant to
 * be asked again and again. Each call to held drops a dead session, opens one if there is none,
 * then either checks a lock it has or tries to take it.
 */
#include "watchdog_lock.h"

#include "log.h"

namespace orvel::service {

namespace {

// The two-key form, which no bridge's single 64-bit key can meet.
constexpr const char* take_sql = "SELECT pg_try_advisory_lock(1869768300, 1)";

}  // namespace

// Warns only if the lock was held, and drops the connection so the next call starts on a new
// session.
void WatchdogLock::give_up(const std::string& reason) {
    if (m_held) {
        logging::log(logging::Level::warn, runs_log_target,
                     "no longer the instance that ends lost runs: " + reason);
    }
    m_held = false;
    m_connection.reset();
}

bool WatchdogLock::held() {
    if (m_connection && !m_connection->usable()) {
        give_up("its database session ended");
    }
    if (!m_connection) {
        auto opened = DedicatedConnection::open(m_uri);
        if (!opened.ok()) {
            return false;
        }
        m_connection = std::move(opened.value());
    }
    // A held lock is not requested again: one session's requests succeed and stack up.
    if (m_held) {
        // A session the server ended shows only when it is used.
        if (auto alive = m_connection->query("SELECT 1"); !alive.ok()) {
            give_up(alive.error().message);
            return false;
        }
        return true;
    }
    auto taken = m_connection->query(take_sql);
    if (!taken.ok()) {
        give_up(taken.error().message);
        return false;
    }
    m_held = taken.value() == "t";
    if (m_held) {
        logging::log(logging::Level::info, runs_log_target,
                     "this instance now ends the runs whose bridge is gone");
    }
    return m_held;
}

}  // namespace orvel::service
