/*
 * Sends more key tests than there are workers to a provider that never answers, and checks that
 * another command still gets through. Each call goes from the dispatcher through the router to the
 * key vault, which reads the key from a store in memory and has the client send the request.
 * Answers come back while the test runs the main loop on its own thread. Cancelling the client's
 * requests then has to bring an answer to each waiting call.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_context.h"
#include "commands/host_commands.h"
#include "keychain/provider_client.h"
#include "main_loop.h"
#include "permissions/permission_set.h"
#include "transport/call_dispatcher.h"
#include "vault/key_vault.h"

namespace orvel::platform {
namespace {

using testing_support::run_main_loop_until;

// A provider that stalls: its socket listens on the loopback address and
// never accepts, so a request connects (or waits to) and never hears back.
class StalledProvider {
  public:
    // The port stays zero in the cleared address, so the system picks a free one and tests need no
    // fixed port. The kernel completes connections for a listening socket by itself, which is why
    // a client can connect though nothing accepts.
    StalledProvider() : m_socket(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        auto* generic = reinterpret_cast<sockaddr*>(&address);  // NOLINT: the socket API's cast
        EXPECT_EQ(bind(m_socket, generic, length), 0);
        // The backlog of 64 leaves ample room for the six requests that the test makes.
        EXPECT_EQ(listen(m_socket, 64), 0);
        // Reads back the address with the port that was chosen; length is both input and output
        // here. The port arrives in network byte order, hence the conversion below.
        EXPECT_EQ(getsockname(m_socket, generic, &length), 0);
        m_port = ntohs(address.sin_port);
    }
    StalledProvider(const StalledProvider&) = delete;
    StalledProvider& operator=(const StalledProvider&) = delete;
    StalledProvider(StalledProvider&&) = delete;
    StalledProvider& operator=(StalledProvider&&) = delete;
    ~StalledProvider() { close(m_socket); }

    [[nodiscard]] std::string base_url() const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/v1";
    }

  private:
    int m_socket;
    int m_port = 0;
};

// Keeps keys in a map for the vault. Only storing and reading work; list and remove return an
// error, so a test that came to depend on them would notice.
class MemoryKeyStore final : public vault::KeyStore {
  public:
    Result<std::vector<vault::KeyRecord>> list() override { return make_error("not used"); }
    Status store(const vault::KeyRecord& record, const std::string& key) override {
        // Storing under an id that is already present replaces its record and key.
        m_keys.insert_or_assign(record.id, vault::StoredKey{.record = record, .key = key});
        return Done{};
    }
    Result<bool> remove(std::string_view /*id*/) override { return make_error("not used"); }
    Result<std::optional<vault::StoredKey>> read(std::string_view id) override {
        const auto found = m_keys.find(std::string(id));
        if (found == m_keys.end()) {
            // An unknown id is a successful read of nothing, distinct from a store that failed.
            return std::optional<vault::StoredKey>{};
        }
        return std::optional<vault::StoredKey>(found->second);
    }

  private:
    std::map<std::string, vault::StoredKey, std::less<>> m_keys;
};

// One call's answer. The text is written before the atomic flag, so a reader that has seen
// finished may read the text.
struct Answer {
    std::atomic<bool> finished{false};
    std::string text;
};

Caller main_window() {
    return Caller{.window_label = "main",
                  .web_view_label = "main",
                  .origin = "orvel://localhost",
                  .content = ContentOrigin::local};
}

// The host's command dispatch with a key vault whose keys all point at a
// provider that stalls. The time limit of a test is far longer than any
// test here waits, so only a cancellation ends one.
struct StalledKeyTests : ::testing::Test {
    StalledKeyTests() {
        // GLib lets another thread acquire a context that nobody owns and run its work there.
        // Holding it keeps that work on this thread, until the destructor releases it on the same
        // one.
        g_main_context_acquire(g_main_context_default());
        router.install_host_commands(commands::host_commands());
        // Runs after all members are built, so the provider already listens and its base URL
        // carries the real port.
        EXPECT_TRUE(store
                        .store(vault::KeyRecord{.id = "stalled",
                                                .label = "Stalled",
                                                .provider = "openai-compatible",
                                                .key_preview = "\u2026",
                                                .base_url = provider.base_url(),
                                                .created_at = "2026-01-01T00:00:00.000Z"},
                               "sk-stalled-0123456789")
                        .ok());
    }
    StalledKeyTests(const StalledKeyTests&) = delete;
    StalledKeyTests& operator=(const StalledKeyTests&) = delete;
    StalledKeyTests(StalledKeyTests&&) = delete;
    StalledKeyTests& operator=(StalledKeyTests&&) = delete;
    ~StalledKeyTests() override { g_main_context_release(g_main_context_default()); }

    // Starts a call and returns its answer, usually still pending. The callback keeps a reference
    // to it, so answers must stay in a container that does not move its elements, as a deque does
    // when it grows at the end.
    Answer& call(const std::string& name, std::string body) {
        auto& answer = answers.emplace_back();
        const auto size = body.size();
        dispatcher.dispatch(IncomingCall{.caller = main_window(),
                                         .name = name,
                                         .body_size = size,
                                         .read_body = [body = std::move(body)] { return body; },
                                         .finish =
                                             [&answer](const command_bridge::CallOutcome& outcome) {
                                                 answer.text = outcome.ok()
                                                                   ? dump_json(outcome.value())
                                                                   : outcome.error().message;
                                                 answer.finished = true;
                                             }});
        return answer;
    }

    static constexpr int workers_in_pool = 2;
    // Three tests for each worker, six against two: if a test held its worker, two would fill the
    // pool and the remaining four would queue.
    static constexpr int key_tests = 3 * workers_in_pool;

    // Members are built in this order and refer to earlier ones: the vault to the store and
    // client, the context to the vault, the dispatcher to router, context and workers. Moving one
    // above what it uses would hand over an object that is not built yet.
    StalledProvider provider;
    MemoryKeyStore store;
    SoupProviderClient client;
    vault::KeyVault key_vault{store, client, std::chrono::minutes(10)};
    commands::HandleCounter handles;
    command_bridge::Router router{permissions::ui_permission_set()};
    command_bridge::CommandContext context{
        .handles = handles, .events = nullptr, .key_vault = &key_vault};
    WorkerPool workers{workers_in_pool};
    CallDispatcher dispatcher{router, context, workers};
    std::deque<Answer> answers;
};

// Regression: each key test waited for its provider on a worker, so nine
// tests against a provider that stalled held all eight workers, and every
// other command (the terminal's input among them) waited behind them.
TEST_F(StalledKeyTests, HoldNoWorkerWhileTheProviderStalls) {
    std::vector<Answer*> tests;
    tests.reserve(key_tests);
    for (int index = 0; index < key_tests; ++index) {
        tests.push_back(&call("vault_test", R"({"id":"stalled"})"));
    }
    // Sent after all the key tests, so it would be stuck behind them if they occupied the workers.
    auto& quick = call("get_runtime_status", "{}");
    // Six requests under way at once with two workers shows that the workers were given back while
    // their requests were pending; with blocked workers the count would stop at two.
    ASSERT_TRUE(run_main_loop_until(
        [&] { return quick.finished && client.requests_under_way() == key_tests; }));
    EXPECT_EQ(Json::parse(quick.text)["running"], true) << quick.text;
    for (const auto* test : tests) {
        // Guards against a test that ended early, for instance on a refused connection, which
        // would leave nothing stalled to prove the point.
        EXPECT_FALSE(test->finished);
    }

    // Closing the window cancels them, and each still answers its call.
    client.cancel_all();
    // The loop must run again, since the cancelled calls deliver their answers on this thread.
    ASSERT_TRUE(run_main_loop_until([&] {
        return std::all_of(tests.begin(), tests.end(),
                           [](const Answer* test) { return test->finished.load(); });
    }));
    EXPECT_EQ(client.requests_under_way(), 0U);
    for (const auto* test : tests) {
        // A cancelled test is still a successful call: its outcome is a JSON result with ok set to
        // false and a reason, not a command error, whose bare message would not parse here.
        const auto result = Json::parse(test->text);
        EXPECT_EQ(result["ok"], false) << test->text;
        EXPECT_EQ(result["error"], "the key test was cancelled because the window closed");
    }
}

}  // namespace
}  // namespace orvel::platform
