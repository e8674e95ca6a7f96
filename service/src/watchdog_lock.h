#pragma once

#include <memory>
#include <string>

#include "dedicated_connection.h"

namespace orvel::service {

// Decides which one of the instances on a PostgreSQL database ends the runs
// whose bridge is gone: the one that holds a session-level advisory lock on
// a session of its own. The server frees the lock when that session ends,
// the instance's death included, and the next instance to ask takes it.
class WatchdogLock {
  public:
    explicit WatchdogLock(std::string uri) : m_uri(std::move(uri)) {}

    // Whether this instance holds the lock now, taking it when it is free.
    // A failure to reach the database counts as not holding it: two
    // watchdogs would only end the same runs twice, which the runs' own
    // update refuses, but none must act on a lock it may have lost.
    bool held();

  private:
    void give_up(const std::string& reason);

    std::string m_uri;
    std::unique_ptr<DedicatedConnection> m_connection;
    bool m_held = false;
};

}  // namespace orvel::service
