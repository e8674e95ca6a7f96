/*
 * Holds a streaming request to the service open, reads commands from it line by line and keeps a
 * session for each run it is told to start. The run loop calls connect_once, which returns when
 * the stream ends, then drops finished runs, pauses and tries again. The stream's callbacks run
 * inside that request, so the map of runs is touched by the thread in run() alone and needs no
 * lock. The mutex guards what stop() shares with that thread: the stopping flag and the pointer to
 * the current connection.
 */
#include "daemon.h"

#include <nlohmann/json.hpp>

#include "log.h"

namespace orvel::bridge {

namespace {

using nlohmann::json;

}  // namespace

Daemon::Daemon(DaemonOptions options) : m_options(std::move(options)) {}

Daemon::~Daemon() {
    stop();
}

// The flag is set under the mutex that pause() and connect_once() check it under, so a stop cannot
// slip in unseen between their check and their wait or their publishing of the connection.
// Stopping the connection ends a request that would otherwise keep run() blocked.
void Daemon::stop() {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
    if (m_connection != nullptr) {
        m_connection->stop();
    }
    m_wakeup.notify_all();
}

void Daemon::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    // The predicate makes a stop end the pause early, even one that came before the wait began,
    // and keeps spurious wake-ups from shortening it.
    m_wakeup.wait_for(lock, duration, [this] { return m_stopping; });
}

DaemonExit Daemon::run() {
    auto backoff = m_options.first_backoff;
    DaemonExit exit = DaemonExit::stopped;
    logging::log(logging::Level::info, daemon_log_target,
                 "bridge " + m_options.credentials.bridge_id + " connecting to " +
                     m_options.credentials.api_url);
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) {
                break;
            }
        }
        // connect_once sets this as soon as the service answers 200, so it stays true after the
        // stream has dropped.
        bool connected = false;
        if (!connect_once(connected)) {
            logging::log(
                logging::Level::error, daemon_log_target,
                "the service refused this bridge's credentials: it was revoked or removed. Enrol "
                "again with `orvel bridge enroll TOKEN`.");
            exit = DaemonExit::revoked;
            break;
        }
        reap_finished_runs();
        // A connection that worked starts the pauses over. With the defaults, failed attempts wait
        // 500, 1000, 2000, 4000, 8000 and then 10000 ms each time.
        if (connected) {
            backoff = m_options.first_backoff;
        }
        pause(backoff);
        backoff = std::min(backoff * 2, m_options.longest_backoff);
    }
    // Both ways out of the loop come here, so runs are told to stop after a revocation as well as
    // after stop().
    for (auto& [run_id, session] : m_runs) {
        session->stop("The bridge daemon was stopped while the pack was running");
    }
    m_runs.clear();
    logging::log(logging::Level::info, daemon_log_target, "bridge stopped");
    return exit;
}

bool Daemon::connect_once(bool& connected) {
    ServiceApi api(m_options.credentials.api_url, m_options.credentials.secret);
    {
        const std::lock_guard lock(m_mutex);
        // True means "not refused": run() then finds the flag set, skips the pause and leaves its
        // loop.
        if (m_stopping) {
            return true;
        }
        m_connection = &api;
    }
    auto headers = api.auth_headers();
    // Tells the service which runs this daemon still holds, so the header has to be built afresh
    // for each connection.
    headers.emplace("X-Orvel-Active-Runs", held_run_ids());
    int status = 0;
    std::string pending;
    auto result = api.client().Get(
        "/v1/bridge/connect", headers,
        [&](const httplib::Response& response) {
            status = response.status;
            if (status == 200) {
                connected = true;
                logging::log(logging::Level::info, daemon_log_target, "connected to the service");
            }
            // Returning false ends the request before any body is read, so an error page is never
            // taken for messages.
            return status == 200;
        },
        [&](const char* data, std::size_t length) {
            // Chunks do not follow message borders. With "a\nb\nc" pending, "a" and "b" are
            // handled and "c" stays until its line feed arrives. Erasing once after the loop
            // avoids moving the rest of the text for each message.
            pending.append(data, length);
            std::size_t start = 0;
            for (auto end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n', start)) {
                handle_message(pending.substr(start, end - start));
                start = end + 1;
            }
            pending.erase(0, start);
            reap_finished_runs();
            return true;
        });
    {
        // The pointer is cleared under the lock before api goes out of scope, so stop() cannot
        // reach a destroyed object.
        const std::lock_guard lock(m_mutex);
        m_connection = nullptr;
    }
    if (connected) {
        logging::log(logging::Level::warn, daemon_log_target,
                     "the connection to the service dropped; reconnecting");
    } else if (!result && status == 0) {
        logging::log(logging::Level::warn, daemon_log_target,
                     "cannot reach the service: " + httplib::to_string(result.error()));
    }
    // Only 401 counts as a refusal of the credentials; any other status, or no answer at all,
    // leads to another attempt.
    return status != 401;
}

void Daemon::handle_message(const std::string& line) {
    const json message = json::parse(line, nullptr, false);
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) {
        logging::log(logging::Level::warn, daemon_log_target,
                     "ignoring a malformed message from the service");
        return;
    }
    const std::string type = message["type"];
    if (type == "run") {
        // The whole line is passed on, and start_run parses it again and checks the fields that
        // only a run needs.
        start_run(line);
    } else if (type == "cancel" && message.contains("run_id") && message["run_id"].is_string()) {
        const auto found = m_runs.find(message["run_id"].get<std::string>());
        if (found != m_runs.end()) {
            logging::log(logging::Level::info, daemon_log_target, "cancelling run " + found->first);
            // The session stays in the map after a cancel and is removed by reap_finished_runs
            // once it says it is done.
            found->second->cancel();
        }
    }
}

void Daemon::start_run(const std::string& line) {
    const json message = json::parse(line, nullptr, false);
    // A missing command becomes null, which fails the array check below just as a command of the
    // wrong type does.
    const json& command = message.value("command", json());
    bool valid = message.contains("run_id") && message["run_id"].is_string() &&
                 message.contains("pack_id") && message["pack_id"].is_string() &&
                 command.is_array() && !command.empty();
    // Every argument is checked here because the conversion to a vector of strings further down
    // would throw on anything else.
    for (const auto& argument : command) {
        valid = valid && argument.is_string();
    }
    if (!valid) {
        logging::log(logging::Level::warn, daemon_log_target,
                     "ignoring a malformed run assignment");
        return;
    }
    RunAssignment assignment{
        .run_id = message["run_id"],
        .pack_id = message["pack_id"],
        .command = command.get<std::vector<std::string>>(),
        .params_json = message.value("params", json()).dump(),
    };
    // An assignment can arrive again after a reconnection; the run it names
    // is already in hand.
    if (m_runs.contains(assignment.run_id)) {
        return;
    }
    logging::log(logging::Level::info, daemon_log_target,
                 "starting run " + assignment.run_id + " of " + assignment.pack_id);
    auto session = std::make_unique<RunSession>(
        assignment, SessionSettings{.api_url = m_options.credentials.api_url,
                                    .secret = m_options.credentials.secret,
                                    .kill_grace = m_options.kill_grace});
    session->start();
    m_runs.emplace(assignment.run_id, std::move(session));
}

void Daemon::reap_finished_runs() {
    // Erasing an entry destroys its session, so only those that report themselves done may go.
    std::erase_if(m_runs, [](const auto& entry) { return entry.second->is_done(); });
}

std::string Daemon::held_run_ids() {
    std::string ids;
    for (const auto& [run_id, session] : m_runs) {
        if (!ids.empty()) {
            ids += ',';
        }
        ids += run_id;
    }
    return ids;
}

}  // namespace orvel::bridge
