#include "terminal/session_registry.h"

#include <algorithm>
#include <iterator>

namespace orvel::terminal {

std::string unknown_session_message(SessionId id) {
    return "unknown terminal session " + std::to_string(id);
}

SessionRegistry::SessionRegistry(SessionEvents events, FlowLimits limits)
    : m_events(std::move(events)), m_limits(limits) {}

SessionRegistry::~SessionRegistry() {
    std::vector<SessionHandle> sessions;
    {
        const std::lock_guard lock(m_mutex);
        for (auto& [id, session] : m_live) {
            sessions.push_back(std::move(session));
        }
        m_live.clear();
        for (auto& session : m_leaving) {
            sessions.push_back(std::move(session));
        }
        m_leaving.clear();
    }
    for (const auto& session : sessions) {
        session->hang_up();
    }
    for (const auto& session : sessions) {
        session->wait_until_ended();
    }
    // Each session's thread has ended; destroying them now joins at once.
    // Nothing may publish through this registry any more.
    sessions.clear();
}

Result<SessionId> SessionRegistry::spawn(const SpawnRequest& request) {
    collect_ended();
    const auto generation = m_generation.load();
    auto process = ORVEL_TRY(launch_in_terminal(request, WindowSize{}));
    const auto id = m_next_id.fetch_add(1);
    SessionCallbacks callbacks{
        .output = [this, id](std::string bytes) { m_events.output(id, std::move(bytes)); },
        .ended =
            [this, id](ExitStatus status) {
                // The session leaves the live set before anyone hears it
                // ended, so a caller that reacts to the news finds it unknown
                // rather than still writable.
                on_ended(id);
                m_events.ended(id, status);
            },
    };
    auto session = ORVEL_TRY(Session::start(std::move(process), std::move(callbacks), m_limits));
    SessionHandle handle = std::move(session);
    const std::lock_guard lock(m_mutex);
    if (generation != m_generation.load()) {
        handle->hang_up();
        m_leaving.push_back(std::move(handle));
        return make_error("the page that started this terminal session has gone");
    }
    m_live.emplace(id, std::move(handle));
    return id;
}

Result<SessionRegistry::SessionHandle> SessionRegistry::find(SessionId id) {
    collect_ended();
    const std::lock_guard lock(m_mutex);
    const auto found = m_live.find(id);
    if (found == m_live.end()) {
        return make_error(unknown_session_message(id));
    }
    return found->second;
}

Status SessionRegistry::write(SessionId id, std::string_view data) {
    auto session = ORVEL_TRY(find(id));
    return session->write(data);
}

Status SessionRegistry::resize(SessionId id, WindowSize size) {
    auto session = ORVEL_TRY(find(id));
    return session->resize(size);
}

Status SessionRegistry::acknowledge(SessionId id, std::size_t bytes) {
    auto session = ORVEL_TRY(find(id));
    session->acknowledge(bytes);
    return Done{};
}

// The session waits among the leaving ones until it has ended; a later call
// (or the destructor) destroys it then, joining its finished thread.
Status SessionRegistry::kill(SessionId id) {
    collect_ended();
    const std::lock_guard lock(m_mutex);
    const auto found = m_live.find(id);
    if (found == m_live.end()) {
        return make_error(unknown_session_message(id));
    }
    found->second->hang_up();
    m_leaving.push_back(std::move(found->second));
    m_live.erase(found);
    return Done{};
}

void SessionRegistry::end_all() {
    m_generation.fetch_add(1);
    const std::lock_guard lock(m_mutex);
    for (auto& [id, session] : m_live) {
        session->hang_up();
        m_leaving.push_back(std::move(session));
    }
    m_live.clear();
}

std::size_t SessionRegistry::live_count() const {
    const std::lock_guard lock(m_mutex);
    return m_live.size();
}

// On the session's own thread: it only moves its handle aside, since a
// thread cannot destroy the session that owns it.
void SessionRegistry::on_ended(SessionId id) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_live.find(id);
    if (found != m_live.end()) {
        m_leaving.push_back(std::move(found->second));
        m_live.erase(found);
    }
}

void SessionRegistry::collect_ended() {
    std::vector<SessionHandle> ended;
    {
        const std::lock_guard lock(m_mutex);
        const auto first_ended =
            std::stable_partition(m_leaving.begin(), m_leaving.end(),
                                  [](const SessionHandle& session) { return !session->ended(); });
        std::move(first_ended, m_leaving.end(), std::back_inserter(ended));
        m_leaving.erase(first_ended, m_leaving.end());
    }
}

}  // namespace orvel::terminal
