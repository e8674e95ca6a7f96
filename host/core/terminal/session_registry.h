#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "terminal/launch.h"
#include "terminal/session.h"

namespace orvel::terminal {

using SessionId = std::uint64_t;

// Where every session's output and end are published, by session id. Called
// on the sessions' own threads.
struct SessionEvents {
    std::function<void(SessionId id, std::string bytes)> output;
    std::function<void(SessionId id, ExitStatus status)> ended;
};

// The page's terminal sessions, by id. Ids count up from 1 and are never
// reused while the host runs. A session leaves the registry when it is
// killed or when its process has ended; after that its id is unknown.
// Safe to use from any thread; only the destructor waits for processes.
class SessionRegistry {
  public:
    explicit SessionRegistry(SessionEvents events, FlowLimits limits = {});
    // Hangs up every session and waits until each is reaped.
    ~SessionRegistry();
    SessionRegistry(const SessionRegistry&) = delete;
    SessionRegistry& operator=(const SessionRegistry&) = delete;
    SessionRegistry(SessionRegistry&&) = delete;
    SessionRegistry& operator=(SessionRegistry&&) = delete;

    Result<SessionId> spawn(const SpawnRequest& request);
    Status write(SessionId id, std::string_view data);
    Status resize(SessionId id, WindowSize size);
    Status acknowledge(SessionId id, std::size_t bytes);
    // Hangs the session up and returns at once: the session's own thread
    // waits out the grace period and reaps the process, so no caller's
    // thread is held meanwhile. The end is published as for any other.
    Status kill(SessionId id);

    // The page that owned the sessions is gone: hang every one up without
    // waiting (this runs on the main thread), and end at once any session
    // whose start was under way meanwhile.
    void end_all();

    [[nodiscard]] std::size_t live_count() const;

  private:
    using SessionHandle = std::shared_ptr<Session>;

    Result<SessionHandle> find(SessionId id);
    void on_ended(SessionId id);
    // Destroys, off the lock, the sessions that have ended since.
    void collect_ended();

    SessionEvents m_events;
    FlowLimits m_limits;
    std::atomic<SessionId> m_next_id{1};
    // Counts end_all calls: a start that began before one belongs to a page
    // that is gone.
    std::atomic<std::uint64_t> m_generation{0};

    mutable std::mutex m_mutex;
    std::map<SessionId, SessionHandle> m_live;
    // Sessions out of `m_live` whose thread may still be finishing; they are
    // destroyed by another thread than their own once they have ended.
    std::vector<SessionHandle> m_leaving;
};

// "unknown terminal session 9"
std::string unknown_session_message(SessionId id);

}  // namespace orvel::terminal
