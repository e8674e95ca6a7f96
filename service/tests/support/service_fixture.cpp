/*
 * Runs the service binary as a child process and gives tests the clients to talk to it.
 * ServiceProcess settles the storage once, starts the program, learns its port from the log and
 * runs admin commands on the same storage; a restart reuses both storage and port, so an URL
 * handed out earlier stays valid. UserClient keeps the cookie from sign_in and adds it to later
 * requests. StreamReader gathers a run's event stream in a background thread, and
 * parse_event_stream turns such text into events.
 */
#include "service_fixture.h"

#include <signal.h>

#include <regex>
#include <stdexcept>

namespace orvel::testing {

ServiceProcess::ServiceProcess(ServiceSettings settings) : m_settings(std::move(settings)) {
    // A given URI wins over the backend setting. With neither a URI nor PostgreSQL the member
    // stays empty, which storage_arguments takes as the sign to use the data folder.
    if (m_settings.database_uri) {
        m_database_uri = *m_settings.database_uri;
    } else if (m_settings.backend == Backend::postgresql) {
        m_database_uri = PostgresqlCluster::shared().create_database();
    }
    start();
}

std::vector<std::string> ServiceProcess::storage_arguments() const {
    if (m_database_uri.empty()) {
        return {"--data-dir", m_data.path().string()};
    }
    return {"--database", m_database_uri};
}

ServiceProcess::~ServiceProcess() {
    stop();
}

void ServiceProcess::start() {
    ++m_starts;
    std::vector<std::string> arguments{ORVEL_SERVICE_BINARY};
    const auto storage = storage_arguments();
    arguments.insert(arguments.end(), storage.begin(), storage.end());
    // After the first start m_port holds the port read from the log, so a later start asks for
    // that one again.
    arguments.insert(arguments.end(), {"--listen", "127.0.0.1:" + std::to_string(m_port)});
    arguments.insert(arguments.end(), m_settings.extra_arguments.begin(),
                     m_settings.extra_arguments.end());
    // Each start gets a log of its own. In a shared one the search below would find the line of an
    // earlier start and report readiness too soon.
    const auto log_path = m_data.path() / ("service-" + std::to_string(m_starts) + ".log");
    auto environment = m_settings.environment;
    // Set after the copy, so the two settings replace entries of the same name in the given
    // environment.
    environment["ORVEL_HEARTBEAT_MS"] = std::to_string(m_settings.heartbeat.count());
    environment["ORVEL_BRIDGE_GRACE_MS"] = std::to_string(m_settings.bridge_grace.count());
    m_process = std::make_unique<Process>(ProcessOptions{
        .arguments = arguments,
        .environment = std::move(environment),
        .output_file = log_path,
        .error_file = log_path,
    });
    const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+))");
    // The match holds iterators into text, so text is declared outside the lambda and stays
    // unchanged once the search has succeeded.
    std::smatch match;
    std::string text;
    const bool ready = wait_until([&] {
        text = read_file(log_path);
        return std::regex_search(text, match, listening);
    });
    if (!ready) {
        // The log goes into the message. When this leaves the constructor, m_process is still
        // destroyed, which kills the child.
        throw std::runtime_error("orvel-service did not start: " + text);
    }
    m_port = std::stoi(match[1]);
}

std::optional<int> ServiceProcess::stop() {
    if (!m_process) {
        return std::nullopt;
    }
    m_process->signal(SIGTERM);
    // Without an exit within 20 seconds the code is empty, and the reset below kills the process.
    auto code = m_process->wait(std::chrono::seconds(20));
    m_process.reset();
    return code;
}

void ServiceProcess::kill() {
    if (m_process) {
        m_process->signal(SIGKILL);
        // Waits until the process is reaped, so a start() that follows does not meet the old one
        // still holding the port.
        m_process->wait();
        m_process.reset();
    }
}

void ServiceProcess::restart() {
    stop();
    start();
}

std::string ServiceProcess::url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string ServiceProcess::log() const {
    std::string text;
    // Starts are numbered from 1, so the logs are joined in the order the processes ran.
    for (int start = 1; start <= m_starts; ++start) {
        text += read_file(m_data.path() / ("service-" + std::to_string(start) + ".log"));
    }
    return text;
}

Completed ServiceProcess::admin(std::vector<std::string> arguments,
                                const std::optional<std::string>& input) const {
    const auto storage = storage_arguments();
    // Both inserts go to the front, so the later one ends up first: binary, storage arguments,
    // then the command, as in "--data-dir", folder, "adduser".
    arguments.insert(arguments.begin(), storage.begin(), storage.end());
    arguments.insert(arguments.begin(), ORVEL_SERVICE_BINARY);
    return run_program(std::move(arguments), {}, input);
}

void ServiceProcess::add_user(const std::string& email, const std::string& password,
                              const std::string& name) const {
    // The password goes through standard input, ended by a line break, and so stays out of the
    // argument list.
    const auto added =
        admin({"adduser", email, "--name", name, "--password-stdin"}, password + "\n");
    if (added.exit_code != 0) {
        throw std::runtime_error("adduser failed: " + added.error);
    }
    for (const char* pack : {"demo-hello", "demo-fail", "demo-long", "demo-flood", "demo-echo"}) {
        const auto granted = admin({"grant", email, pack});
        if (granted.exit_code != 0) {
            throw std::runtime_error("grant failed: " + granted.error);
        }
    }
}

std::string ServiceProcess::enrollment_token(const std::string& email) const {
    const auto issued = admin({"enroll-token", email});
    if (issued.exit_code != 0) {
        throw std::runtime_error("enroll-token failed: " + issued.error);
    }
    // Takes the first line only, without its line break.
    return issued.output.substr(0, issued.output.find('\n'));
}

Reply to_reply(const httplib::Result& result) {
    Reply reply;
    if (!result) {
        // A request that got no response gives a default Reply instead of an exception.
        return reply;
    }
    reply.status = result->status;
    reply.text = result->body;
    reply.headers = result->headers;
    // The last argument turns exceptions off: a body that is not JSON becomes a discarded value,
    // and its raw form stays in text.
    reply.body = json::parse(result->body, nullptr, false);
    return reply;
}

UserClient::UserClient(const std::string& url) : m_url(url), m_client(url) {
    m_client.set_read_timeout(30);
}

httplib::Headers UserClient::cookie_headers(const httplib::Headers& extra) const {
    httplib::Headers headers = extra;
    if (!m_cookie.empty()) {
        headers.emplace("Cookie", m_cookie);
    }
    return headers;
}

Reply UserClient::finish(const httplib::Result& result) {
    return to_reply(result);
}

Reply UserClient::sign_in(const std::string& email, const std::string& password) {
    const httplib::Params form{{"username", email}, {"password", password}};
    auto reply = to_reply(m_client.Post("/auth/jwt/login", form));
    const auto cookie = reply.headers.find("Set-Cookie");
    if (reply.status == 204 && cookie != reply.headers.end()) {
        // Keeps the name and value and drops the attributes: "session=abc; Path=/" becomes
        // "session=abc". A failed sign-in leaves an earlier cookie in place.
        m_cookie = cookie->second.substr(0, cookie->second.find(';'));
    }
    return reply;
}

Reply UserClient::get(const std::string& path, const httplib::Headers& headers) {
    return finish(m_client.Get(path, cookie_headers(headers)));
}

Reply UserClient::post(const std::string& path, const std::optional<json>& body,
                       const httplib::Headers& headers) {
    // No body means an empty one; a JSON null would be sent as the word null.
    if (!body) {
        return finish(m_client.Post(path, cookie_headers(headers), "", "application/json"));
    }
    return finish(m_client.Post(path, cookie_headers(headers), body->dump(), "application/json"));
}

Reply UserClient::remove(const std::string& path) {
    return finish(m_client.Delete(path, cookie_headers()));
}

std::string UserClient::license_for(const std::string& pack_id) {
    const auto licenses = get("/v1/licenses");
    for (const auto& license : licenses.body) {
        if (license["pack"]["id"] == pack_id) {
            return license["id"];
        }
    }
    throw std::runtime_error("no licence for " + pack_id);
}

Reply UserClient::start_run(const std::string& pack_id, const std::string& bridge_id,
                            const std::optional<json>& params) {
    // Throws before anything is posted when the user has no licence for the pack. Parameters that
    // were not given are left out of the body.
    json body{{"license_id", license_for(pack_id)}, {"bridge_instance_id", bridge_id}};
    if (params) {
        body["params"] = *params;
    }
    return post("/v1/packs/" + pack_id + "/run", body);
}

json UserClient::wait_for_end(const std::string& run_id, std::chrono::milliseconds timeout) {
    json record;
    wait_until(
        [&] {
            record = get("/v1/pack-runs/" + run_id).body;
            const auto status = record.value("status", "");
            return status == "finished" || status == "failed" || status == "cancelled" ||
                   status == "error";
        },
        timeout);
    // After a timeout this is the last record seen, so a caller that needs a finished run must
    // check its status.
    return record;
}

std::vector<StreamEvent> parse_event_stream(const std::string& text) {
    std::vector<StreamEvent> events;
    std::string name = "message";
    std::string id;
    std::vector<std::string> data;
    std::size_t start = 0;
    // Only lines closed by a line break are read, and an event counts only after its blank line,
    // so text cut off in the middle loses just the unfinished event. For example "event: line",
    // "data: 5", "id: 7" and a blank line give one event with the name "line", the data 5 and the
    // id "7".
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            // A blank line without data before it adds no event but still resets the fields.
            if (!data.empty()) {
                std::string joined;
                for (std::size_t index = 0; index < data.size(); ++index) {
                    // Several data lines form one value: "[1," and "2]" are joined with a line
                    // break and parsed as one array.
                    joined += (index == 0 ? "" : "\n") + data[index];
                }
                events.push_back(StreamEvent{
                    .name = name, .data = json::parse(joined, nullptr, false), .id = id});
            }
            name = "message";
            // Cleared for each event, so an id is reported only on the event that carried it.
            id.clear();
            data.clear();
            continue;
        }
        // A leading colon marks a comment in an event stream, which carries no field.
        if (line.front() == ':') {
            continue;
        }
        const auto colon = line.find(':');
        const std::string field = line.substr(0, colon);
        // A line without a colon is a field name with an empty value. Below, one space after the
        // colon is dropped and further ones belong to the value.
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') {
            value.erase(0, 1);
        }
        if (field == "event") {
            name = value;
        } else if (field == "data") {
            data.push_back(value);
        } else if (field == "id") {
            id = value;
        }
    }
    return events;
}

StreamReader::StreamReader(const std::string& url, const std::string& cookie,
                           const std::string& run_id, const httplib::Headers& extra)
    : m_client(url) {
    m_client.set_read_timeout(60);
    httplib::Headers headers = extra;
    headers.emplace("Cookie", cookie);
    headers.emplace("Accept", "text/event-stream");
    // headers and run_id are captured by copy, since the thread outlives the constructor.
    m_thread = std::thread([this, headers, run_id] {
        auto result = m_client.Get(
            "/v1/pack-runs/" + run_id + "/stream", headers,
            [this](const httplib::Response& response) {
                m_status = response.status;
                // Accepts any status, so the body of a refusal is collected in m_text as well.
                return true;
            },
            [this](const char* data, std::size_t length) {
                // No lock is taken here; a reader of m_text relies on wait() having returned true,
                // after which the thread is joined.
                m_text.append(data, length);
                return true;
            });
        if (result && m_status == 0) {
            m_status = result->status;
        }
        // Set last, and also after a failed request, so wait() does not hang on one.
        m_done = true;
    });
}

StreamReader::~StreamReader() {
    // Ends a Get that is still reading, without which the join could last as long as the stream.
    m_client.stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool StreamReader::wait(std::chrono::milliseconds timeout) {
    const bool ended = wait_until([this] { return m_done.load(); }, timeout);
    // The thread may have been joined by an earlier call, and after a timeout it runs on, so
    // wait() can be called repeatedly.
    if (ended && m_thread.joinable()) {
        m_thread.join();
    }
    return ended;
}

}  // namespace orvel::testing
