// The sign-in throttle: its rules against a clock the test moves, and the
// service's answers with it.
#include "sign_in_throttle.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "accounts.h"
#include "crypto.h"
#include "process.h"
#include "server.h"
#include "service_fixture.h"
#include "work_gate.h"

namespace orvel::service {
namespace {

using std::chrono::seconds;

constexpr std::int64_t start_time = 1'700'000'000'000;

class FakeClock {
  public:
    TimeSource clock() {
        return [this] { return m_now.load(); };
    }
    void advance(std::chrono::milliseconds duration) { m_now += duration.count(); }

  private:
    std::atomic<std::int64_t> m_now = start_time;
};

// Fails one attempt; false when it was refused instead.
bool fail_once(SignInThrottle& throttle, std::string_view account, std::string_view address) {
    auto attempt = throttle.admit(account, address);
    if (!attempt.ok()) {
        return false;
    }
    attempt->failed();
    return true;
}

std::optional<seconds> refused_for(SignInThrottle& throttle, std::string_view account,
                                   std::string_view address) {
    auto attempt = throttle.admit(account, address);
    if (attempt.ok()) {
        return std::nullopt;
    }
    return attempt.error().retry_after;
}

TEST(SignInThrottle, FiveFailuresRefuseTheAccountWithAWaitThatDoublesUpToFiveMinutes) {
    FakeClock time;
    SignInThrottle throttle(time.clock());
    for (int failure = 0; failure < 5; ++failure) {
        ASSERT_TRUE(fail_once(throttle, "ada@example.org", "10.0.0.1")) << failure;
        time.advance(std::chrono::seconds(1));
    }
    // The fifth failure, one second ago, began a wait of 30 seconds. It is
    // refused whatever the address: the account is what is being guessed at.
    EXPECT_EQ(refused_for(throttle, "ada@example.org", "10.0.0.2"), seconds(29));
    time.advance(seconds(29));
    for (const auto wait : {60, 120, 240, 300, 300}) {
        ASSERT_TRUE(fail_once(throttle, "ada@example.org", "10.0.0.3"));
        EXPECT_EQ(refused_for(throttle, "ada@example.org", "10.0.0.4"), seconds(wait));
        time.advance(seconds(wait - 1));
        EXPECT_EQ(refused_for(throttle, "ada@example.org", "10.0.0.4"), seconds(1));
        time.advance(seconds(1));
    }
}

TEST(SignInThrottle, AccountsAreComparedWithoutRegardToTheCaseOfAsciiLetters) {
    FakeClock time;
    SignInThrottle throttle(time.clock());
    const char* spellings[] = {"ada@example.org", "ADA@example.org", "Ada@Example.ORG",
                               "ada@EXAMPLE.org", "aDa@example.org"};
    for (const char* spelling : spellings) {
        ASSERT_TRUE(fail_once(throttle, spelling, "10.0.0.1"));
        time.advance(seconds(1));
    }
    EXPECT_TRUE(refused_for(throttle, "ADA@EXAMPLE.ORG", "10.0.0.9"));
    EXPECT_FALSE(refused_for(throttle,
                             "\xc3\x81"
                             "da@example.org",
                             "10.0.0.9"));
}

// A success once cleared only the account, so an address that had failed
// stayed counted against whoever signed in from it next.
TEST(SignInThrottle, ASuccessClearsTheAccountAndTheAddress) {
    FakeClock time;
    SignInThrottle throttle(time.clock(), ThrottleSettings{.allowed_address_failures = 5});
    for (int failure = 0; failure < 4; ++failure) {
        ASSERT_TRUE(fail_once(throttle, "ada@example.org", "10.0.0.1"));
    }
    {
        auto attempt = throttle.admit("ada@example.org", "10.0.0.1");
        ASSERT_TRUE(attempt.ok());
        attempt->succeeded();
    }
    // Four more failures of the account and of the address are answered as
    // failures; without the success the address would now be refused.
    for (int failure = 0; failure < 4; ++failure) {
        ASSERT_TRUE(fail_once(throttle, "bob@example.org", "10.0.0.1")) << failure;
    }
    EXPECT_FALSE(refused_for(throttle, "carol@example.org", "10.0.0.1"));
    EXPECT_FALSE(refused_for(throttle, "ada@example.org", "10.0.0.2"));
}

// Every local client is 127.0.0.1, so five failures against made-up
// accounts once locked every user out, while 127.0.0.2 was not counted with
// it at all.
TEST(SignInThrottle, TheLoopbackRangeIsOneAddressWithAHundredFailuresAllowed) {
    FakeClock time;
    SignInThrottle throttle(time.clock());
    const char* loopback[] = {"127.0.0.1", "127.0.0.2", "127.255.0.9", "::1", "::ffff:127.0.0.1"};
    for (int failure = 0; failure < 100; ++failure) {
        auto attempt = throttle.admit("nobody" + std::to_string(failure) + "@example.org",
                                      loopback[failure % std::size(loopback)]);
        ASSERT_TRUE(attempt.ok()) << failure;
        attempt->failed_unknown_account();
    }
    for (const char* address : loopback) {
        EXPECT_EQ(refused_for(throttle, "ada@example.org", address), seconds(30)) << address;
    }
    EXPECT_FALSE(refused_for(throttle, "ada@example.org", "10.0.0.1"));
    EXPECT_FALSE(refused_for(throttle, "ada@example.org", "128.0.0.1"));
}

TEST(SignInThrottle, FailuresForAccountsThatDoNotExistCountOnlyForTheAddress) {
    FakeClock time;
    SignInThrottle throttle(time.clock());
    for (int failure = 0; failure < 20; ++failure) {
        auto attempt = throttle.admit("ghost@example.org", "10.0.0." + std::to_string(failure));
        ASSERT_TRUE(attempt.ok()) << failure;
        attempt->failed_unknown_account();
    }
    EXPECT_FALSE(refused_for(throttle, "ghost@example.org", "10.0.1.1"));
    // A wrong password for an account that exists counts for both.
    for (int failure = 0; failure < 5; ++failure) {
        ASSERT_TRUE(fail_once(throttle, "ada@example.org", "10.0.0.50"));
    }
    EXPECT_EQ(refused_for(throttle, "ada@example.org", "10.0.1.1"), seconds(30));
}

TEST(SignInThrottle, FailuresAreForgottenAfterFifteenQuietMinutes) {
    FakeClock time;
    SignInThrottle throttle(time.clock());
    for (int failure = 0; failure < 4; ++failure) {
        ASSERT_TRUE(fail_once(throttle, "ada@example.org", "10.0.0.1"));
    }
    time.advance(std::chrono::minutes(15));
    for (int failure = 0; failure < 4; ++failure) {
        ASSERT_TRUE(fail_once(throttle, "ada@example.org", "10.0.0.1"));
    }
    EXPECT_FALSE(refused_for(throttle, "ada@example.org", "10.0.0.1"));
}

TEST(SignInThrottle, AttemptsUnderWayCountSoParallelGuessesGetNoMoreTries) {
    FakeClock time;
    SignInThrottle throttle(time.clock());
    std::vector<SignInThrottle::Attempt> under_way;
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto admitted = throttle.admit("ada@example.org", "10.0.0.1");
        ASSERT_TRUE(admitted.ok()) << attempt;
        under_way.push_back(std::move(admitted.value()));
    }
    auto sixth = throttle.admit("ada@example.org", "10.0.0.2");
    ASSERT_FALSE(sixth.ok());
    EXPECT_EQ(sixth.error().reason, ThrottleRefusal::Reason::attempts_under_way);
    EXPECT_EQ(sixth.error().retry_after, seconds(1));
    EXPECT_EQ(throttle_detail(sixth.error()),
              "Too many sign-in attempts at once. Try again in 1 second.");
    for (auto& attempt : under_way) {
        attempt.failed();
    }
    EXPECT_EQ(refused_for(throttle, "ada@example.org", "10.0.0.2"), seconds(30));
}

TEST(SignInThrottle, AnAttemptLeftUndecidedCountsAsNoFailure) {
    FakeClock time;
    SignInThrottle throttle(time.clock());
    for (int attempt = 0; attempt < 10; ++attempt) {
        auto admitted = throttle.admit("ada@example.org", "10.0.0.1");
        ASSERT_TRUE(admitted.ok()) << attempt;
    }
    EXPECT_EQ(throttle.size(), 0U);
}

TEST(SignInThrottle, KeepsAtMostItsCapacityDroppingTheOldestFirst) {
    FakeClock time;
    SignInThrottle throttle(time.clock(), ThrottleSettings{.capacity = 100});
    for (int account = 0; account < 1000; ++account) {
        ASSERT_TRUE(fail_once(throttle, "user" + std::to_string(account) + "@example.org",
                              "10.0.0." + std::to_string(account % 250)));
        time.advance(std::chrono::milliseconds(10));
    }
    EXPECT_LE(throttle.size(), 200U);
    // Expired entries make room before any current one is dropped.
    time.advance(std::chrono::minutes(15));
    ASSERT_TRUE(fail_once(throttle, "late@example.org", "10.1.0.1"));
    EXPECT_EQ(throttle.size(), 2U);
}

TEST(SignInThrottle, TheDetailStatesTheWait) {
    using Reason = ThrottleRefusal::Reason;
    EXPECT_EQ(throttle_detail({Reason::failures, seconds(30)}),
              "Too many failed sign-in attempts. Try again in 30 seconds.");
    EXPECT_EQ(throttle_detail({Reason::failures, seconds(119)}),
              "Too many failed sign-in attempts. Try again in 119 seconds.");
    EXPECT_EQ(throttle_detail({Reason::failures, seconds(241)}),
              "Too many failed sign-in attempts. Try again in 5 minutes.");
}

// The service in this process, so that the test can move its clock.
class ThrottledServiceTest : public ::testing::Test {
  protected:
    ThrottledServiceTest() {
        if (!initialise_crypto().ok()) {
            throw std::runtime_error("libsodium did not initialise");
        }
        ServiceOptions options;
        options.port = 0;
        options.data_dir = directory.path() / "data";
        options.clock = time.clock();
        options.sign_in_throttle.allowed_address_failures = 8;
        options.trusted_proxies = {boost::asio::ip::make_address(proxy)};
        auto created = Service::create(std::move(options));
        if (!created.ok()) {
            throw std::runtime_error(created.error().message);
        }
        service = std::move(created.value());
        add_user("ada@example.org", "ada's password");
        add_user("bob@example.org", "bob's password");
        auto port = service->bind();
        if (!port.ok()) {
            throw std::runtime_error(port.error().message);
        }
        url = "http://127.0.0.1:" + std::to_string(port.value());
        serving = std::thread([this] { service->serve(); });
    }

    ~ThrottledServiceTest() override {
        service->stop();
        serving.join();
    }

    void add_user(const std::string& email, const std::string& password) {
        auto database = Database::open(directory.path() / "data" / "orvel.db");
        if (!database.ok()) {
            throw std::runtime_error(database.error().message);
        }
        auto user = create_user(*database.value(), email, "", password);
        if (!user.ok()) {
            throw std::runtime_error(user.error().message);
        }
    }

    // Signs in from `source`, a loopback address of this machine (another
    // one than 127.0.0.1 stands for another client); no cookie is kept.
    [[nodiscard]] testing::Reply sign_in(const std::string& email, const std::string& password,
                                         const std::string& source = "127.0.0.1",
                                         const httplib::Headers& headers = {}) const {
        httplib::Client client(url);
        client.set_socket_options([source](socket_t socket) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
                ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
                ADD_FAILURE() << "cannot send from " << source;
            }
        });
        return testing::to_reply(
            client.Post("/auth/jwt/login", headers,
                        httplib::Params{{"username", email}, {"password", password}}));
    }

    static void expect_throttled(const testing::Reply& reply, int wait) {
        EXPECT_EQ(reply.status, 429) << reply.text;
        ASSERT_EQ(reply.headers.count("Retry-After"), 1U);
        EXPECT_EQ(reply.headers.find("Retry-After")->second, std::to_string(wait));
        EXPECT_EQ(reply.body["detail"], "Too many failed sign-in attempts. Try again in " +
                                            std::to_string(wait) + " seconds.");
    }

    // The load balancer the service trusts; like every loopback address it
    // is the same client as 127.0.0.1 when it speaks for itself.
    static constexpr const char* proxy = "127.0.0.5";

    FakeClock time;
    testing::TempDir directory;
    std::unique_ptr<Service> service;
    std::string url;
    std::thread serving;
};

TEST_F(ThrottledServiceTest, TheSixthAttemptIsRefusedEvenWithTheRightPasswordUntilTheWaitIsOver) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_EQ(sign_in("ada@example.org", "a guess").status, 400) << attempt;
    }
    // The account is refused from any address, in any spelling.
    expect_throttled(sign_in("ADA@example.org", "ada's password", "127.0.0.2"), 30);
    time.advance(seconds(10));
    expect_throttled(sign_in("ada@example.org", "ada's password", "127.0.0.2"), 20);

    time.advance(seconds(20));
    testing::UserClient user(url);
    ASSERT_EQ(user.sign_in("ada@example.org", "ada's password").status, 204);
    EXPECT_EQ(user.get("/v1/users/me").body["email"], "ada@example.org");

    // The success cleared the account's count: four failures are answered
    // as failures, and the right password after them lets her in.
    for (int attempt = 0; attempt < 4; ++attempt) {
        EXPECT_EQ(sign_in("ada@example.org", "another guess", "127.0.0.3").status, 400) << attempt;
    }
    EXPECT_EQ(sign_in("ada@example.org", "ada's password", "127.0.0.3").status, 204);
}

// Five failures against accounts that do not exist locked every local user
// out; now they count for the address alone, whose limit is far higher, and
// the whole loopback range counts as that one address.
TEST_F(ThrottledServiceTest, GuessesAtUnknownAccountsLockNobodyOutUntilTheAddressLimit) {
    for (int attempt = 0; attempt < 7; ++attempt) {
        EXPECT_EQ(sign_in("nobody" + std::to_string(attempt) + "@example.org", "a guess").status,
                  400)
            << attempt;
    }
    EXPECT_EQ(sign_in("bob@example.org", "bob's password").status, 204);
    // Bob's success cleared the address; eight more failures reach its limit
    // of eight, from whichever loopback address they come.
    for (int attempt = 0; attempt < 8; ++attempt) {
        EXPECT_EQ(
            sign_in("nobody@example.org", "a guess", "127.0.1." + std::to_string(attempt)).status,
            400)
            << attempt;
    }
    expect_throttled(sign_in("bob@example.org", "bob's password", "127.9.9.9"), 30);
    time.advance(seconds(30));
    EXPECT_EQ(sign_in("bob@example.org", "bob's password", "127.9.9.9").status, 204);
}

httplib::Headers forwarded_for(const std::string& value) {
    return {{"X-Forwarded-For", value}};
}

// Behind a load balancer every sign-in came from its address, so eight
// guesses by anyone locked every user out of signing in. Each client it
// forwards for now has its own count, named by the entry the balancer
// appended, not by what the client wrote before it.
TEST_F(ThrottledServiceTest, BehindATrustedProxyEachForwardedClientHasItsOwnCount) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        EXPECT_EQ(sign_in("nobody@example.org", "a guess", proxy,
                          forwarded_for("198.51.100." + std::to_string(attempt) + ", 203.0.113.7"))
                      .status,
                  400)
            << attempt;
    }
    expect_throttled(sign_in("bob@example.org", "bob's password", proxy,
                             forwarded_for("198.51.100.99, 203.0.113.7")),
                     30);
    EXPECT_EQ(
        sign_in("bob@example.org", "bob's password", proxy, forwarded_for("203.0.113.8")).status,
        204);
    EXPECT_EQ(sign_in("bob@example.org", "bob's password").status, 204);
}

// Failures whose header names no other client count for the peer itself,
// which here is the loopback address 127.0.0.1 shares. A direct client that
// wrote a new X-Forwarded-For for every guess once escaped its count.
TEST_F(ThrottledServiceTest, HeadersThatNameNoOtherClientCountForThePeerItself) {
    struct Case {
        const char* name;
        const char* source;
        std::vector<std::string> headers;
    };
    const Case cases[] = {
        {"a direct client's header",
         "127.0.0.1",
         {"203.0.113.1", "203.0.113.2", "203.0.113.3", "203.0.113.4", "203.0.113.5", "203.0.113.6",
          "203.0.113.7", "203.0.113.8"}},
        {"a malformed header from the proxy",
         proxy,
         {"", "unknown", "203.0.113.7, ", "203.0.113.7:4711", "[2001:db8::7]", "203.0.113.300",
          "203.0.113.7 203.0.113.8", "2001:db8::7, _hidden"}},
    };
    for (const auto& [name, source, headers] : cases) {
        for (const auto& header : headers) {
            EXPECT_EQ(
                sign_in("nobody@example.org", "a guess", source, forwarded_for(header)).status, 400)
                << name << ": " << header;
        }
        expect_throttled(sign_in("bob@example.org", "bob's password"), 30);
        // Bob's success after the wait clears the address for the next case.
        time.advance(seconds(30));
        EXPECT_EQ(sign_in("bob@example.org", "bob's password").status, 204) << name;
    }
}

// Each password check holds tens of megabytes; beyond the checks under way
// and those waiting for one, a sign-in is told to come back.
TEST(WorkGate, LetsAFewWorkAFewWaitAndTurnsTheRestAway) {
    WorkGate gate(2, 1);
    auto first = gate.enter();
    auto second = gate.enter();
    ASSERT_TRUE(first && second);
    std::atomic<bool> waited = false;
    std::thread waiting([&] {
        auto pass = gate.enter();
        waited = pass.has_value();
    });
    // The third waits; while it does, a fourth is turned away.
    ASSERT_TRUE(testing::wait_until([&] { return gate.waiting() == 1; }));
    EXPECT_FALSE(gate.enter().has_value());
    EXPECT_FALSE(waited);
    first.reset();
    waiting.join();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(gate.enter().has_value());
}

TEST(WorkGate, ASignInBeyondThePasswordChecksGets503WithRetryAfter) {
    testing::TempDir directory;
    ServiceOptions options;
    options.port = 0;
    options.data_dir = directory.path() / "data";
    options.password_checks = 0;
    options.password_checks_waiting = 0;
    ASSERT_TRUE(initialise_crypto().ok());
    auto service = Service::create(std::move(options));
    ASSERT_TRUE(service.ok()) << service.error().message;
    auto port = service.value()->bind();
    ASSERT_TRUE(port.ok());
    std::thread serving([&] { service.value()->serve(); });
    testing::UserClient user("http://127.0.0.1:" + std::to_string(port.value()));
    const auto reply = user.sign_in("ada@example.org", "a guess");
    service.value()->stop();
    serving.join();
    EXPECT_EQ(reply.status, 503) << reply.text;
    ASSERT_EQ(reply.headers.count("Retry-After"), 1U);
    EXPECT_EQ(reply.headers.find("Retry-After")->second, "1");
    EXPECT_TRUE(reply.body["detail"].is_string());
}

}  // namespace
}  // namespace orvel::service
