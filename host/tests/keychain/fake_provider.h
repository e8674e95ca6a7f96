/*
 * Serves canned answers over real HTTP on a port the system picks, so a client can meet success,
 * refusal, failure and silence. The constructor sets the routes, binds the port and starts the
 * listening thread; handlers run on the server's threads and share a mutex with the test's calls.
 * A held "/slow" request waits for a flag that the destructor sets, so stopping works while one is
 * still open.
 */
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace orvel::testing_support {

// A model provider on the loopback address, for testing keys against: it
// lists two models for the key "sk-good-0123456789", refuses every other key
// with 401, fails with 500 under "/broken", and never answers under "/slow"
// until it is stopped.
class FakeProvider {
  public:
    static constexpr const char* good_key = "sk-good-0123456789";

    FakeProvider() {
        m_server.Get("/v1/models", [this](const httplib::Request& request,
                                          httplib::Response& response) {
            {
                const std::lock_guard lock(m_mutex);
                // Recorded before the key is checked, so refused keys show up too.
                m_authorisations.push_back(request.get_header_value("Authorization"));
            }
            if (request.get_header_value("Authorization") != std::string("Bearer ") + good_key) {
                response.status = 401;
                response.set_content(R"({"error":{"message":"invalid key"}})", "application/json");
                return;
            }
            response.set_content(R"({"object":"list","data":[{"id":"m-small"},{"id":"m-large"}]})",
                                 "application/json");
        });
        m_server.Get("/broken/models", [](const httplib::Request&, httplib::Response& response) {
            response.status = 500;
        });
        m_server.Get("/slow/models", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(m_mutex);
            m_released.wait(lock, [this] { return m_stopping; });
            response.status = 503;
        });
        // Bound and listening here, so requests queue until the thread accepts them.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    // The routes and the thread hold this object's address, so it must stay where it was built.
    FakeProvider(const FakeProvider&) = delete;
    FakeProvider& operator=(const FakeProvider&) = delete;
    FakeProvider(FakeProvider&&) = delete;
    FakeProvider& operator=(FakeProvider&&) = delete;
    ~FakeProvider() {
        {
            const std::lock_guard lock(m_mutex);
            // Set under the mutex, so a handler cannot miss the wake-up between testing the flag
            // and going to sleep.
            m_stopping = true;
        }
        // Must come before the join: the listening thread waits for its workers, and one still
        // asleep would hold it for good.
        m_released.notify_all();
        m_server.stop();
        m_thread.join();
    }

    [[nodiscard]] std::string base_url(const std::string& path = "/v1") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    [[nodiscard]] std::vector<std::string> authorisations() const {
        const std::lock_guard lock(m_mutex);
        return m_authorisations;
    }

  private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_stopping = false;
    std::vector<std::string> m_authorisations;
};

}  // namespace orvel::testing_support
