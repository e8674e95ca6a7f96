/*
 * Keeps one PostgreSQL session on a background thread and uses it to exchange notifications with
 * other instances. Callers on other threads record what they want under m_mutex and write to an
 * eventfd; run() then applies holds, sends what is queued, hands received notifications to the
 * handlers and sleeps in poll(). m_connection needs no lock: start() uses it before the thread
 * exists, and stop() after joining it. Wanted bridges outlive a session, so a reconnect takes
 * their locks again.
 */
#include "instance_link.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <charconv>

#include "log_targets.h"

namespace orvel::service {

namespace {

// receive() cuts this prefix off to get the bridge's id back. With its 13 characters and a UUID's
// 36, a channel name has 49.
constexpr std::string_view bridge_channel_prefix = "orvel_bridge_";
constexpr auto reconnect_pause = std::chrono::seconds(1);
// The longest the thread sleeps without looking at its session, so that a
// session that died quietly is noticed and opened again.
constexpr int idle_poll_ms = 1000;

// A bridge's advisory lock key, here and in every instance's check of it:
// 64 bits of the server's own hash of the bridge's id.
constexpr const char* hold_sql = "SELECT pg_advisory_lock_shared(hashtextextended($1, 0))";
constexpr const char* release_sql = "SELECT pg_advisory_unlock_shared(hashtextextended($1, 0))";
// The newest seq is read by the sender at the moment it sends, after the
// change was committed, so a receiver never hears of a line it cannot read.
constexpr const char* announce_sql =
    "SELECT pg_notify($2, $1::text || ' ' || COALESCE((SELECT max(seq) FROM run_lines WHERE "
    "run_key = $1::bigint), 0)::text)";

// Accepts a number that fills the whole text: 12x stops at the x and is refused, as are empty text
// and a value beyond 64 bits. On false, value may still have changed.
bool parse_integer(std::string_view text, std::int64_t& value) {
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
}

}  // namespace

std::string bridge_channel(const std::string& bridge_id) {
    return std::string(bridge_channel_prefix) + bridge_id;
}

Result<std::unique_ptr<InstanceLink>> InstanceLink::start(std::string uri, Handlers handlers) {
    const int wakeup = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeup < 0) {
        return make_error("cannot create the instance link's wake-up descriptor");
    }
    std::unique_ptr<InstanceLink> link(
        new InstanceLink(std::move(uri), std::move(handlers), wakeup));
    auto connected = link->connect();
    if (!connected.ok()) {
        return make_error("the instance link cannot reach the database: " +
                          connected.error().message);
    }
    // Started last, once the session exists, so a failed first connection is returned to the
    // caller. The raw pointer stays valid because the destructor joins the thread.
    link->m_thread = std::thread([raw = link.get()] { raw->run(); });
    return link;
}

InstanceLink::InstanceLink(std::string uri, Handlers handlers, int wakeup)
    : m_uri(std::move(uri)), m_handlers(std::move(handlers)), m_wakeup(wakeup) {}

InstanceLink::~InstanceLink() {
    stop();
    close(m_wakeup);
}

// The thread can sleep in two places: the eventfd ends its poll(), and m_settled ends the
// reconnect pause and frees settle() callers. The session is dropped after the join because the
// thread uses it until then. A handler must not call this, as it runs on the link's thread, which
// would be joining itself.
void InstanceLink::stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    wake();
    m_settled.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_connection.reset();
}

void InstanceLink::wake() const {
    const std::uint64_t one = 1;
    // A full counter already wakes the thread; nothing is lost when it fails.
    [[maybe_unused]] const auto written = write(m_wakeup, &one, sizeof one);
}

void InstanceLink::announce_run(std::int64_t run_key) {
    {
        const std::lock_guard lock(m_mutex);
        m_runs_to_announce.insert(run_key);
    }
    wake();
}

void InstanceLink::send_to_bridge(const std::string& bridge_id, std::string payload) {
    {
        const std::lock_guard lock(m_mutex);
        m_bridge_messages.emplace_back(bridge_channel(bridge_id), std::move(payload));
    }
    wake();
}

void InstanceLink::hold_bridge(const std::string& bridge_id) {
    {
        const std::lock_guard lock(m_mutex);
        m_wanted_bridges.insert(bridge_id);
        // Numbers the request so settle() can tell when it has been applied. A hold and a release
        // made before the thread gets round to them may count as 1 and 2, and one pass covers
        // both.
        ++m_requested_generation;
    }
    wake();
}

void InstanceLink::release_bridge(const std::string& bridge_id) {
    {
        const std::lock_guard lock(m_mutex);
        m_wanted_bridges.erase(bridge_id);
        ++m_requested_generation;
    }
    wake();
}

bool InstanceLink::settle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    const auto wanted = m_requested_generation;
    return m_settled.wait_for(lock, timeout, [&] {
        return m_stopping || (m_server_process != 0 && m_applied_generation >= wanted);
    }) && !m_stopping;
}

int InstanceLink::server_process() const {
    const std::lock_guard lock(m_mutex);
    return m_server_process;
}

Status InstanceLink::connect() {
    auto opened = ORVEL_TRY(DedicatedConnection::open(m_uri));
    m_connection = std::move(opened);
    // Locks and subscriptions belong to a session, so nothing counts as held on a new one and
    // apply_holdings() takes the wanted bridges again.
    m_held_bridges.clear();
    auto channel = ORVEL_TRY(m_connection->quoted_identifier(run_changes_channel));
    ORVEL_TRY(m_connection->query(("LISTEN " + channel).c_str()));
    const std::lock_guard lock(m_mutex);
    m_server_process = m_connection->server_process();
    // The new session holds no bridge yet: until apply_holdings has taken
    // them again, a settle() must not take the old session's holdings for
    // this one's.
    m_applied_generation = 0;
    return Done{};
}

void InstanceLink::disconnect(const std::string& reason) {
    main_log.warn("instance link: {}; connecting again", reason);
    m_connection.reset();
    m_held_bridges.clear();
    const std::lock_guard lock(m_mutex);
    m_server_process = 0;
}

void InstanceLink::run() {
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return;
            }
        }
        if (!m_connection) {
            if (auto connected = connect(); !connected.ok()) {
                m_connection.reset();
                std::unique_lock lock(m_mutex);
                m_settled.wait_for(lock, reconnect_pause, [this] { return m_stopping; });
                continue;
            }
            main_log.info("instance link: connected");
        }
        // Holdings go first, so a hold and a message queued together before this pass reach the
        // server in that order. A failed step drops the session, and the steps after it are
        // skipped because they need one.
        for (auto step :
             {&InstanceLink::apply_holdings, &InstanceLink::send_queued, &InstanceLink::receive}) {
            if (auto done = (this->*step)(); !done.ok()) {
                disconnect(done.error().message);
                break;
            }
        }
        if (m_connection) {
            wait_for_activity();
        }
    }
}

Status InstanceLink::apply_holdings() {
    std::set<std::string> wanted;
    std::uint64_t generation = 0;
    {
        // Copied so that the queries run without the lock and callers, such as the hub under its
        // own lock, do not wait for the database. The generation belongs to this copy: a request
        // made during the queries gets a higher number and is left to the next pass.
        const std::lock_guard lock(m_mutex);
        wanted = m_wanted_bridges;
        generation = m_requested_generation;
    }
    for (const auto& bridge_id : wanted) {
        if (m_held_bridges.contains(bridge_id)) {
            continue;
        }
        const auto channel = ORVEL_TRY(m_connection->quoted_identifier(bridge_channel(bridge_id)));
        // Listening starts before the lock is taken, because a sender that sees the lock may
        // notify at once and the channel must be heard by then. Releasing goes the other way
        // round.
        ORVEL_TRY(m_connection->query(("LISTEN " + channel).c_str()));
        ORVEL_TRY(m_connection->query(hold_sql, {bridge_id}));
        m_held_bridges.insert(bridge_id);
    }
    for (auto held = m_held_bridges.begin(); held != m_held_bridges.end();) {
        if (wanted.contains(*held)) {
            ++held;
            continue;
        }
        const auto channel = ORVEL_TRY(m_connection->quoted_identifier(bridge_channel(*held)));
        ORVEL_TRY(m_connection->query(release_sql, {*held}));
        ORVEL_TRY(m_connection->query(("UNLISTEN " + channel).c_str()));
        held = m_held_bridges.erase(held);
    }
    {
        const std::lock_guard lock(m_mutex);
        m_applied_generation = generation;
    }
    m_settled.notify_all();
    return Done{};
}

Status InstanceLink::send_queued() {
    std::set<std::int64_t> runs;
    std::deque<std::pair<std::string, std::string>> messages;
    {
        const std::lock_guard lock(m_mutex);
        runs.swap(m_runs_to_announce);
        messages.swap(m_bridge_messages);
    }
    for (auto run = runs.begin(); run != runs.end(); run = runs.erase(run)) {
        auto sent = m_connection->query(announce_sql, {std::to_string(*run), run_changes_channel});
        if (!sent.ok()) {
            // Announced again on the next session: a repeated wake-up costs
            // a reader one more look at the database, a missing one a delay.
            const std::lock_guard lock(m_mutex);
            // Runs already sent have been erased from the local set: with 3, 5 and 8 queued and a
            // failure at 5, the runs 5 and 8 go back.
            m_runs_to_announce.insert(runs.begin(), runs.end());
            return sent.error();
        }
    }
    for (; !messages.empty(); messages.pop_front()) {
        const auto& [channel, payload] = messages.front();
        // pg_notify takes the channel as plain text, while LISTEN needs a quoted identifier, since
        // the hyphens in a UUID would not parse bare.
        auto sent = m_connection->query("SELECT pg_notify($1, $2)", {channel, payload});
        if (!sent.ok()) {
            bridges_log.warn("instance link: a message for {} was not sent: {}", channel,
                             sent.error().message);
        }
    }
    return Done{};
}

Status InstanceLink::receive() {
    auto received = ORVEL_TRY(m_connection->take_notifications());
    const int own_process = m_connection->server_process();
    // The handlers run without m_mutex held, so they can call back into the link, as when a
    // disconnect message leads to release_bridge().
    for (const auto& notification : received) {
        // A session hears its own notifications too; this instance has
        // acted on those already.
        if (notification.sender_process == own_process) {
            continue;
        }
        if (notification.channel == run_changes_channel) {
            const std::string_view payload = notification.payload;
            const auto space = payload.find(' ');
            std::int64_t run_key = 0;
            std::int64_t newest_seq = 0;
            // The payload "42 17" means run 42 with newest seq 17; one that does not parse is
            // ignored.
            if (space != std::string_view::npos &&
                parse_integer(payload.substr(0, space), run_key) &&
                parse_integer(payload.substr(space + 1), newest_seq)) {
                m_handlers.run_changed(run_key, newest_seq);
            }
        } else if (notification.channel.starts_with(bridge_channel_prefix)) {
            m_handlers.bridge_message(notification.channel.substr(bridge_channel_prefix.size()),
                                      notification.payload);
        }
    }
    // Checked after the loop, so notifications taken before the session ended are still handled.
    if (!m_connection->usable()) {
        return make_error("the session ended");
    }
    return Done{};
}

void InstanceLink::wait_for_activity() {
    pollfd watched[2] = {
        {.fd = m_connection->socket(), .events = POLLIN, .revents = 0},
        {.fd = m_wakeup, .events = POLLIN, .revents = 0},
    };
    // Socket activity just ends the sleep; receive() reads it on the next pass. The eventfd has to
    // be drained, or poll() would keep returning at once. Callers record a request before waking,
    // so one that comes after the drain ends the next poll().
    if (poll(watched, 2, idle_poll_ms) > 0 && (watched[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto drained = read(m_wakeup, &count, sizeof count);
    }
}

}  // namespace orvel::service
