#include "instance_peers.h"

#include "catalogue.h"
#include "clock.h"
#include "log.h"

namespace orvel::service {

namespace {

// What travels on a bridge's channel: a word for the kind, a line break,
// then the kind's text.
constexpr std::string_view message_kind = "message";
constexpr std::string_view assignment_kind = "run";
constexpr std::string_view disconnect_kind = "disconnect";
// PostgreSQL refuses a payload of 8000 bytes or more.
constexpr std::size_t payload_limit = 7999;
constexpr auto settle_timeout = std::chrono::seconds(2);

// How many sessions other than this instance's link hold the bridge's
// shared lock; the key must be the one the link takes.
constexpr const char* holders_sql =
    "SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND granted AND objsubid = 1 "
    "AND pid <> ?2 AND database = (SELECT oid FROM pg_database WHERE datname = "
    "current_database()) AND classid::bigint = ((hashtextextended(?1, 0) >> 32) & 4294967295) "
    "AND objid::bigint = (hashtextextended(?1, 0) & 4294967295)";

std::string envelope(std::string_view kind, std::string_view text) {
    std::string payload(kind);
    payload += '\n';
    payload += text;
    return payload;
}

Result<std::int64_t> count_holders(Database& database, const std::string& bridge_id,
                                   int own_process) {
    return database.read([&](Connection& connection) -> Result<std::int64_t> {
        auto& query = connection.prepare(holders_sql);
        query.bind(1, bridge_id).bind(2, own_process);
        return query.step() ? query.integer(0) : 0;
    });
}

}  // namespace

Result<std::unique_ptr<InstancePeers>> InstancePeers::start(ServiceContext& context) {
    std::unique_ptr<InstancePeers> peers(new InstancePeers(context));
    auto link = InstanceLink::start(
        *context.options.database_uri,
        InstanceLink::Handlers{
            .run_changed =
                [&context](std::int64_t run_key, std::int64_t /*newest_seq*/) {
                    // The streams read whatever is newer than what they sent,
                    // so the seq itself is not needed to find the lines.
                    context.signals.notify_here(run_key);
                },
            .bridge_message =
                [raw = peers.get()](const std::string& bridge_id, const std::string& payload) {
                    raw->receive_bridge_message(bridge_id, payload);
                },
        });
    if (!link.ok()) {
        return link.error();
    }
    peers->m_link = std::move(link.value());
    context.hub.set_relay(peers.get());
    context.signals.set_relay(peers.get());
    return peers;
}

InstancePeers::~InstancePeers() {
    stop();
}

void InstancePeers::stop() {
    if (m_link) {
        m_link->stop();
    }
}

void InstancePeers::held_here(const std::string& bridge_id) {
    m_link->hold_bridge(bridge_id);
    // The instance the bridge was connected to before may not have noticed
    // yet that the connection is gone (it finds out at its next heartbeat)
    // and would go on handing that dead connection the runs started through
    // it. Sent once the hold is in place; this instance skips its own.
    m_link->send_to_bridge(bridge_id, envelope(disconnect_kind, ""));
}

void InstancePeers::released_here(const std::string& bridge_id) {
    m_link->release_bridge(bridge_id);
}

void InstancePeers::settle() {
    if (!m_link->settle(settle_timeout)) {
        logging::log(logging::Level::warn, bridges_log_target,
                     "other instances may not see this instance's bridges yet: its link to them "
                     "is down");
    }
}

bool InstancePeers::held_elsewhere(const std::string& bridge_id) {
    auto holders = count_holders(m_context.database, bridge_id, m_link->server_process());
    if (!holders.ok()) {
        logging::log(
            logging::Level::warn, bridges_log_target,
            "bridge " + bridge_id + ": other instances not asked: " + holders.error().message);
        return false;
    }
    return holders.value() > 0;
}

std::optional<std::chrono::milliseconds> InstancePeers::unheard_for(const std::string& bridge_id) {
    auto holders = count_holders(m_context.database, bridge_id, m_link->server_process());
    auto last_seen = m_context.database.read([&](Connection& connection) {
        auto& query = connection.prepare("SELECT last_seen_at FROM bridges WHERE id = ?1");
        query.bind(1, bridge_id);
        return Result<std::optional<std::int64_t>>(query.step() ? query.optional_integer(0)
                                                                : std::nullopt);
    });
    // Unknown counts as connected: a run must not end for a failed read.
    if (!holders.ok() || !last_seen.ok()) {
        return std::nullopt;
    }
    if (holders.value() > 0) {
        return std::nullopt;
    }
    if (!last_seen.value()) {
        return std::chrono::milliseconds::max();
    }
    return std::chrono::milliseconds(std::max<std::int64_t>(0, now_ms() - *last_seen.value()));
}

bool InstancePeers::forward(const std::string& bridge_id, const std::string& message) {
    if (!held_elsewhere(bridge_id)) {
        return false;
    }
    // An assignment carries the run's parameters, which may not fit in a
    // notification; the holder reads the run from the database instead.
    const json parsed = json::parse(message, nullptr, false);
    if (parsed.is_object() && parsed.value("type", "") == "run" &&
        parsed.value("run_id", "") != "") {
        m_link->send_to_bridge(bridge_id,
                               envelope(assignment_kind, parsed["run_id"].get<std::string>()));
        return true;
    }
    auto payload = envelope(message_kind, message);
    if (payload.size() > payload_limit) {
        logging::log(logging::Level::warn, bridges_log_target,
                     "bridge " + bridge_id + ": a message too long to pass to another instance");
        return false;
    }
    m_link->send_to_bridge(bridge_id, std::move(payload));
    return true;
}

void InstancePeers::forward_disconnect(const std::string& bridge_id) {
    m_link->send_to_bridge(bridge_id, envelope(disconnect_kind, ""));
}

void InstancePeers::announce(std::int64_t run_key) {
    m_link->announce_run(run_key);
}

// Runs on the link's thread. Another instance's word is trusted only as far
// as its channel: it can make this instance send a bridge what the database
// says, or text that instance would have sent itself, to the bridge the
// channel names.
void InstancePeers::receive_bridge_message(const std::string& bridge_id,
                                           const std::string& payload) {
    const auto line_break = payload.find('\n');
    if (line_break == std::string::npos) {
        return;
    }
    const std::string_view kind = std::string_view(payload).substr(0, line_break);
    std::string text = payload.substr(line_break + 1);
    if (kind == message_kind) {
        m_context.hub.send_here(bridge_id, std::move(text));
    } else if (kind == assignment_kind) {
        deliver_assignment(bridge_id, text);
    } else if (kind == disconnect_kind) {
        m_context.hub.disconnect_here(bridge_id);
    }
}

void InstancePeers::deliver_assignment(const std::string& bridge_id, const std::string& run_id) {
    auto run = find_bridge_run(m_context.database, bridge_id, run_id);
    if (!run.ok() || !run.value() || is_terminal_status(run.value()->status)) {
        return;
    }
    auto pack = find_pack(m_context.database, run.value()->pack_id);
    if (!pack.ok() || !pack.value()) {
        logging::log(
            logging::Level::warn, bridges_log_target,
            "run " + run_id + " could not be passed on to its bridge: its pack is unknown");
        return;
    }
    m_context.hub.send_here(bridge_id, assignment_message(*run.value(), *pack.value()));
}

}  // namespace orvel::service
