// Which encoding the daemon sends a run's lines in: the compact one only to a
// service whose greeting offers it, JSON to every other, since a service
// from before the compact encoding refuses it and the run's output would
// never arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "daemon.h"
#include "orvel/compact_lines.h"

namespace orvel::bridge {
namespace {

using nlohmann::json;

// One request body as it arrived, kept with its Content-Type because read_batch picks its decoder
// by that header.
struct Posted {
    std::string content_type;
    std::string body;
};

// A service that greets the daemon with `hello`, assigns it one run that
// prints two lines, and keeps every batch of lines the daemon posts.
class FakeService {
  public:
    explicit FakeService(json hello) : m_hello(std::move(hello)) {
        m_server.Get("/v1/bridge/connect", [this](const httplib::Request& /*request*/,
                                                  httplib::Response& response) {
            // The server calls this provider again and again for one response, and `offset` is the
            // number of bytes sent so far. Zero therefore marks the first call, which writes the
            // greeting and the run together, one JSON object per line.
            response.set_chunked_content_provider(
                "application/x-ndjson", [this](std::size_t offset, httplib::DataSink& sink) {
                    if (offset == 0) {
                        // The doubled backslashes reach printf as a backslash and an n, which
                        // printf itself turns into line feeds. The quotes and the two-byte
                        // character make the text differ between JSON, which must escape the
                        // quotes, and the compact form, which carries it raw.
                        const json run{{"type", "run"},
                                       {"run_id", "r1"},
                                       {"pack_id", "demo-echo"},
                                       {"command", {"printf", "one\\ncaf\xC3\xA9 \"two\"\\n"}}};
                        const std::string messages = m_hello.dump() + "\n" + run.dump() + "\n";
                        return sink.write(messages.data(), messages.size());
                    }
                    // Later calls write nothing and hold the stream open, pausing so that the loop
                    // does not spin. Returning false, once m_stopping is set, ends the response.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return !m_stopping.load();
                });
        });
        m_server.Post("/v1/bridge/runs/r1/(start|lines|end)", [this](
                                                                  const httplib::Request& request,
                                                                  httplib::Response& response) {
            // Handlers run on the server's own threads while the test thread polls ended() and
            // batches(), so the record is shared under this lock.
            const std::lock_guard lock(m_mutex);
            if (request.matches[1] == "lines") {
                m_batches.push_back(Posted{request.get_header_value("Content-Type"), request.body});
            } else if (request.matches[1] == "end") {
                m_ended = true;
            }
            response.status = 204;
        });
        // Binding happens before the thread starts, so url() already has the real port when the
        // constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_serving = std::thread([this] { m_server.listen_after_bind(); });
    }

    // The flag goes up first so that an open connect stream ends; stop() then makes
    // listen_after_bind return, which the join waits for.
    ~FakeService() {
        m_stopping = true;
        m_server.stop();
        m_serving.join();
    }
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    bool ended() {
        const std::lock_guard lock(m_mutex);
        return m_ended;
    }

    // Returns a copy made under the lock, so the caller can walk it while further posts arrive.
    std::vector<Posted> batches() {
        const std::lock_guard lock(m_mutex);
        return m_batches;
    }

    void stop_streams() { m_stopping = true; }

  private:
    json m_hello;
    httplib::Server m_server;
    std::thread m_serving;
    int m_port = 0;
    std::atomic<bool> m_stopping = false;
    std::mutex m_mutex;
    std::vector<Posted> m_batches;
    bool m_ended = false;
};

// "seq stream line" for each line of a batch in either encoding.
std::vector<std::string> read_batch(const Posted& batch) {
    std::vector<std::string> lines;
    if (batch.content_type == "application/json") {
        const json parsed = json::parse(batch.body);
        for (const auto& line : parsed["lines"]) {
            lines.push_back(std::to_string(line["seq"].get<int>()) + " " +
                            line["stream"].get<std::string>() + " " +
                            line["line"].get<std::string>());
        }
        return lines;
    }
    std::string_view body = batch.body;
    while (body.size() >= common::compact_line_header_size) {
        // The length sits in header bytes 9 to 12, after the seq in 0 to 7 and the stream in 8.
        // For "one" it reads 3, so the line takes 13 + 3 = 16 bytes and the next header starts at
        // offset 16.
        const auto length = common::read_little_endian(body.substr(9, 4));
        lines.push_back(std::to_string(common::read_little_endian(body.substr(0, 8))) +
                        (body[8] == '\1' ? " stderr " : " stdout ") +
                        std::string(body.substr(common::compact_line_header_size, length)));
        body.remove_prefix(common::compact_line_header_size + length);
    }
    // Fewer than 13 bytes cannot hold a header, so a remainder here means the batch was not made
    // of whole lines.
    EXPECT_TRUE(body.empty()) << "a batch ends inside a line";
    return lines;
}

TEST(LineEncoding, TheDaemonSendsTheCompactEncodingOnlyToAServiceThatOffersIt) {
    const struct {
        const char* name;
        json hello;
        std::string content_type;
    } cases[] = {
        {"a service from before the compact encoding",
         {{"type", "hello"}, {"bridge_id", "b1"}, {"heartbeat_ms", 15000}},
         "application/json"},
        {"a service that takes other types only",
         {{"type", "hello"}, {"line_batch_types", {"application/x-other"}}},
         "application/json"},
        {"a service that offers it",
         {{"type", "hello"}, {"line_batch_types", {"application/x-orvel-lines"}}},
         "application/x-orvel-lines"},
    };
    for (const auto& [name, hello, content_type] : cases) {
        FakeService service(hello);
        Daemon daemon(DaemonOptions{.credentials = {.api_url = service.url(),
                                                    .bridge_id = "b1",
                                                    .secret = "secret",
                                                    .hostname = "host"}});
        std::thread running([&] { daemon.run(); });
        // The run's end report is the sign that its output has been posted. The deadline keeps a
        // daemon that never reports it from hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!service.ended() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        service.stop_streams();
        daemon.stop();
        running.join();

        // Checked after the join, because a failed ASSERT returns from the test at once, and
        // destroying a thread that is still joinable terminates the process.
        ASSERT_TRUE(service.ended()) << name;
        std::vector<std::string> lines;
        for (const auto& batch : service.batches()) {
            EXPECT_EQ(batch.content_type, content_type) << name;
            for (auto& line : read_batch(batch)) {
                lines.push_back(std::move(line));
            }
        }
        // Lines are gathered over all batches, so the result does not depend on how the daemon
        // grouped them. Both encodings must give the same text, numbered from 1.
        EXPECT_EQ(lines, (std::vector<std::string>{"1 stdout one", "2 stdout caf\xC3\xA9 \"two\""}))
            << name;
    }
}

}  // namespace
}  // namespace orvel::bridge
