/*
 * Plays a bridge against the service: it registers over HTTP, then holds a streaming GET open in a
 * reader thread. That thread cuts the stream into JSON lines, queues the messages and sets the
 * flags under m_mutex, and wakes connect and next_message through m_changed. Reports go out on
 * clients of their own, so they do not wait for the open stream.
 */
#include "protocol_bridge.h"

#include <stdexcept>

namespace orvel::testing {

ProtocolBridge::ProtocolBridge(const ServiceProcess& service, const std::string& email,
                               const std::string& hostname)
    : m_url(service.url()) {
    httplib::Client client(m_url);
    const json body{{"token", service.enrollment_token(email)}, {"hostname", hostname}};
    const auto reply =
        to_reply(client.Post("/v1/bridge/register", body.dump(), "application/json"));
    if (reply.status != 201) {
        throw std::runtime_error("registration failed: " + reply.text);
    }
    m_bridge_id = reply.body["bridge_id"];
    m_secret = reply.body["secret"];
}

ProtocolBridge::~ProtocolBridge() {
    disconnect();
}

bool ProtocolBridge::connect(const std::vector<std::string>& held_runs) {
    // The old reader must be gone before the state is reset, or it could still write to it.
    // Assigning a new thread to m_reader while the old one is joinable would also end the program.
    disconnect();
    {
        const std::lock_guard lock(m_mutex);
        m_greeted = false;
        m_refused = false;
        m_messages.clear();
    }
    std::string held;
    for (const auto& run : held_runs) {
        // The runs "a" and "b" become "a,b"; without runs the header is empty.
        held += (held.empty() ? "" : ",") + run;
    }
    m_stream_client = std::make_unique<httplib::Client>(m_url);
    m_stream_client->set_read_timeout(30);
    // held is captured by copy because the thread outlives this call.
    m_reader = std::thread([this, held] {
        std::string pending;
        m_stream_client->Get(
            "/v1/bridge/connect",
            httplib::Headers{{"Authorization", "Bearer " + m_secret},
                             {"X-Orvel-Active-Runs", held}},
            [this](const httplib::Response& response) {
                if (response.status != 200) {
                    const std::lock_guard lock(m_mutex);
                    m_refused = true;
                    m_changed.notify_all();
                    // Returning false makes the client give up the request without reading the
                    // body.
                    return false;
                }
                return true;
            },
            [this, &pending](const char* data, std::size_t length) {
                // Chunks do not follow line ends: a hello may arrive as {"type":"he and then llo"}
                // with its line break. The unfinished rest stays in pending for the next chunk.
                pending.append(data, length);
                std::size_t start = 0;
                for (auto end = pending.find('\n'); end != std::string::npos;
                     end = pending.find('\n', start)) {
                    const json message = json::parse(pending.substr(start, end - start));
                    start = end + 1;
                    const std::lock_guard lock(m_mutex);
                    if (message["type"] == "hello") {
                        m_greeted = true;
                        m_connected = true;
                    } else if (message["type"] != "ping") {
                        m_messages.push_back(message);
                    }
                    m_changed.notify_all();
                }
                pending.erase(0, start);
                return true;
            });
        const std::lock_guard lock(m_mutex);
        // Reached however the request ended. A stream that ended before the hello counts as
        // refused, so connect need not sit out its 10 seconds.
        m_connected = false;
        m_refused = m_refused || !m_greeted;
        m_changed.notify_all();
    });
    std::unique_lock lock(m_mutex);
    // Also false when neither hello nor refusal came in time; the reader then runs on until the
    // next connect or disconnect.
    m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_greeted || m_refused; });
    return m_greeted;
}

void ProtocolBridge::disconnect() {
    if (m_stream_client) {
        // Stopping the client makes the blocked Get return, so that the join can finish. The
        // client is destroyed only after that, since the reader uses it.
        m_stream_client->stop();
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
    m_stream_client.reset();
    m_connected = false;
}

std::optional<json> ProtocolBridge::next_message(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [this] { return !m_messages.empty(); })) {
        return std::nullopt;
    }
    // Messages queued before a disconnect can still be taken; connect is what clears them.
    json message = m_messages.front();
    m_messages.pop_front();
    return message;
}

int ProtocolBridge::report(const std::string& run_id, const std::string& what, const json& body) {
    httplib::Client client(m_url);
    const auto result = client.Post("/v1/bridge/runs/" + run_id + "/" + what,
                                    httplib::Headers{{"Authorization", "Bearer " + m_secret}},
                                    body.dump(), "application/json");
    // Zero stands for no response at all, which no HTTP status can be.
    return result ? result->status : 0;
}

int ProtocolBridge::send_lines(const std::string& run_id, const std::vector<json>& lines) {
    return report(run_id, "lines", json{{"lines", json(lines)}});
}

}  // namespace orvel::testing
