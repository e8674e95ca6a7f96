// What a client can hold of the service before it signs in: the size and
// pace of a request head, the size of a body whatever its encoding, its
// connections, and the listen backlog.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <regex>
#include <thread>

#include "crypto.h"
#include "process.h"
#include "raw_connection.h"
#include "server.h"
#include "service_fixture.h"

namespace orvel::service {
namespace {

// A service in this process, so that a test can set its limits.
class InProcessService {
  public:
    explicit InProcessService(const std::function<void(ServiceOptions&)>& adjust = {}) {
        if (!initialise_crypto().ok()) {
            throw std::runtime_error("libsodium did not initialise");
        }
        ServiceOptions options;
        options.port = 0;
        options.data_dir = m_directory.path() / "data";
        if (adjust) {
            adjust(options);
        }
        auto created = Service::create(std::move(options));
        if (!created.ok()) {
            throw std::runtime_error(created.error().message);
        }
        m_service = std::move(created.value());
        auto port = m_service->bind();
        if (!port.ok()) {
            throw std::runtime_error(port.error().message);
        }
        m_port = port.value();
        m_serving = std::thread([this] { m_service->serve(); });
    }

    ~InProcessService() {
        m_service->stop();
        m_serving.join();
    }
    InProcessService(const InProcessService&) = delete;
    InProcessService& operator=(const InProcessService&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  private:
    testing::TempDir m_directory;
    std::unique_ptr<Service> m_service;
    int m_port = 0;
    std::thread m_serving;
};

using testing::RawConnection;

int status_of(const std::string& response) {
    static const std::regex status_line(R"(^HTTP/1\.1 (\d{3}) )");
    std::smatch match;
    return std::regex_search(response, match, status_line) ? std::stoi(match[1]) : 0;
}

std::string headers_lines(int count, std::size_t value_size) {
    std::string text;
    for (int line = 0; line < count; ++line) {
        text += "X-Filler-" + std::to_string(line) + ": " + std::string(value_size, 'v') + "\r\n";
    }
    return text;
}

std::string chunked(std::size_t total) {
    constexpr std::size_t chunk = std::size_t{64} * 1024;
    std::string text;
    for (std::size_t sent = 0; sent < total; sent += chunk) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk);
        text += size + std::string(chunk, ' ') + "\r\n";
    }
    return text + "0\r\n\r\n";
}

// Each of these once reached memory without bound: headers by the million,
// a chunked body of any size, and megabytes sent to a bridge endpoint by a
// client that is no bridge.
TEST(ServiceLimits, HeadsAndBodiesBeyondTheLimitsAreRefusedWhateverTheirEncoding) {
    InProcessService service;
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const std::string sign_in =
        "POST /auth/jwt/login HTTP/1.1\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n";
    const Case cases[] = {
        {"a head within the limits",
         "GET /v1/users/me HTTP/1.1\r\nConnection: close\r\n" + headers_lines(90, 600) + "\r\n",
         401},
        {"more than a hundred headers",
         "GET /v1/users/me HTTP/1.1\r\n" + headers_lines(101, 1) + "\r\n", 431},
        {"a head over 64 KiB in long headers",
         "GET /v1/users/me HTTP/1.1\r\n" + headers_lines(9, 8000) + "\r\n", 431},
        {"a chunked body over 256 KiB to a user endpoint",
         sign_in + "Transfer-Encoding: chunked\r\n\r\n" + chunked(std::size_t{1024} * 1024), 413},
        {"a body over 256 KiB of stated length to a user endpoint",
         sign_in + "Content-Length: 400000\r\n\r\n" + std::string(400000, ' '), 413},
        // Refused before the body is read; only a bridge may send megabytes.
        {"a large chunked body to a bridge endpoint without a secret",
         "POST /v1/bridge/runs/x/lines HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunked(std::size_t{4} * 1024 * 1024),
         401},
    };
    for (const auto& test_case : cases) {
        RawConnection connection(service.port());
        // The service may close before all is sent; its answer still comes.
        (void)connection.send(test_case.request);
        const std::string response = connection.read_to_end(std::chrono::seconds(5));
        EXPECT_EQ(status_of(response), test_case.status)
            << test_case.name << ": " << response.substr(0, 300);
    }
}

// A client that sent its head a byte at a time held a thread for as long as
// it kept sending, since the read timeout began again with every byte.
TEST(ServiceLimits, AHeadThatTricklesInIsCutOffAtItsDeadline) {
    InProcessService service(
        [](ServiceOptions& options) { options.head_deadline = std::chrono::milliseconds(500); });
    RawConnection connection(service.port());
    ASSERT_TRUE(connection.send("GET /v1/users/me HTTP/1.1\r\nX-Slow: "));
    // Twenty seconds of a byte every 50 ms, unless the service ends it.
    bool cut_off = false;
    for (int byte = 0; byte < 400 && !cut_off; ++byte) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cut_off = connection.has_word_from_service() || !connection.send("v");
    }
    EXPECT_TRUE(cut_off);
    EXPECT_EQ(status_of(connection.read_to_end(std::chrono::seconds(1))), 408);

    // A prompt client on the same service is served as ever.
    testing::UserClient user(service.url());
    EXPECT_EQ(user.get("/v1/users/me").status, 401);
}

// One client address that opened connection after connection and sent
// nothing held every thread of the service. At its cap, its oldest idle
// connection makes room for the new one.
TEST(ServiceLimits, AnAddressAtItsConnectionCapGivesUpItsOldestIdleConnection) {
    InProcessService service([](ServiceOptions& options) {
        options.connections_per_address = 4;
        options.idle_timeout = std::chrono::hours(1);
        options.head_deadline = std::chrono::hours(1);
    });
    std::vector<std::unique_ptr<RawConnection>> silent;
    silent.reserve(4);
    for (int index = 0; index < 4; ++index) {
        silent.push_back(std::make_unique<RawConnection>(service.port()));
    }
    RawConnection prompt(service.port());
    ASSERT_TRUE(prompt.send("GET /v1/users/me HTTP/1.1\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(status_of(prompt.read_to_end()), 401);
    ASSERT_TRUE(testing::wait_until([&] {
        return std::count_if(silent.begin(), silent.end(), [](const auto& connection) {
                   return connection->is_closed_by_service();
               }) == 1;
    }));
    EXPECT_TRUE(silent.front()->is_closed_by_service());
}

// Behind a load balancer every connection came from the balancer's address,
// so the 129th bridge or output stream through it was refused. The
// balancer's own connections are not capped; any other address still is.
TEST(ServiceLimits, ATrustedProxyIsNotCappedWhileAnyOtherAddressStillIs) {
    InProcessService service([](ServiceOptions& options) {
        options.connections_per_address = 4;
        options.idle_timeout = std::chrono::hours(1);
        options.head_deadline = std::chrono::hours(1);
        options.trusted_proxies = {boost::asio::ip::make_address("127.0.0.2")};
    });
    struct Case {
        const char* source;
        std::ptrdiff_t closed_by_service;
    };
    // Five silent connections and one that asks, against a cap of four.
    const Case cases[] = {{"127.0.0.2", 0}, {"127.0.0.3", 2}};
    std::vector<std::vector<std::unique_ptr<RawConnection>>> silent(std::size(cases));
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        for (int connection = 0; connection < 5; ++connection) {
            silent[index].push_back(
                std::make_unique<RawConnection>(service.port(), cases[index].source));
        }
        RawConnection prompt(service.port(), cases[index].source);
        ASSERT_TRUE(prompt.send("GET /v1/users/me HTTP/1.1\r\nConnection: close\r\n\r\n"));
        EXPECT_EQ(status_of(prompt.read_to_end()), 401) << cases[index].source;
    }
    const auto closed = [&](std::size_t index) {
        return std::count_if(
            silent[index].begin(), silent[index].end(),
            [](const auto& connection) { return connection->is_closed_by_service(); });
    };
    // The capped address's evictions are asked for as its connections
    // arrive, before the proxy's prompt was answered; once they show, any
    // eviction of the proxy's would have shown too.
    ASSERT_TRUE(testing::wait_until([&] { return closed(1) == cases[1].closed_by_service; }));
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        EXPECT_EQ(closed(index), cases[index].closed_by_service) << cases[index].source;
    }
    EXPECT_TRUE(silent[1][0]->is_closed_by_service());
    EXPECT_TRUE(silent[1][1]->is_closed_by_service());
}

// The listening socket had a backlog of five, so a burst of connections was
// partly reset; later it was the size of the thread pool. Connections no
// longer wait for a thread, so the backlog only has to hold a burst, such as
// every bridge coming back after a restart.
TEST(ServiceLimits, TheListenBacklogHoldsABurstOfConnections) {
    InProcessService service([](ServiceOptions& options) { options.threads = 48; });
    const auto listed =
        testing::run_program({"ss", "-Hltn", "sport = :" + std::to_string(service.port())});
    ASSERT_EQ(listed.exit_code, 0) << listed.error;
    // "LISTEN 0 4096 127.0.0.1:PORT 0.0.0.0:*": for a listening socket the
    // third column is its backlog.
    static const std::regex columns(R"(LISTEN\s+\d+\s+(\d+)\s)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(listed.output, match, columns)) << listed.output;
    EXPECT_GE(std::stoi(match[1]), 1024);
}

}  // namespace
}  // namespace orvel::service
