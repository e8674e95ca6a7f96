/*
 * Drives a key vault through its real parts, a keychain on the Secret Service and an HTTP client,
 * with a fake provider on loopback to answer. The fixture empties the keychain first and has two
 * helpers: one creates a key, the other turns the vault's callback into a return value. A separate
 * test points the keychain at a bus that does not exist, in a child process. The last group is a
 * table of GLib errors, each with the sentence it must become.
 */
#include "keychain/keychain.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "../platform/main_loop.h"
#include "captured_log.h"
#include "fake_provider.h"
#include "keychain/provider_client.h"
#include "vault/key_vault.h"

// These tests run beside a gnome-keyring daemon of their own (see
// with-keyring), so they read and write a real Secret Service.

namespace orvel {
namespace {

using std::chrono::milliseconds;
using testing_support::FakeProvider;

int unused_loopback_port() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The zeroed address asks for port 0, which lets the system pick a free one; getsockname then
    // reads the choice back.
    static_cast<void>(bind(probe, reinterpret_cast<sockaddr*>(&address), length));  // NOLINT
    static_cast<void>(
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length));  // NOLINT
    // The socket never listened, so once it is closed a connection to the port is refused.
    close(probe);
    // The port is kept in network byte order: the bytes 0x1F 0x90 become 8080 on any host.
    return ntohs(address.sin_port);
}

// Tests that share a daemon must not run at the same time, since the constructor of one would
// remove the keys of another.
class KeychainVault : public ::testing::Test {
  protected:
    KeychainVault() {
        // Each test starts from an empty vault, whatever an earlier one left.
        auto records = keychain.list();
        if (records.ok()) {
            for (const auto& record : records.value()) {
                static_cast<void>(keychain.remove(record.id));
            }
        }
    }

    vault::KeyRecord create(const std::string& base_url, const std::string& key) {
        auto record = key_vault.create(vault::NewKey{.label = "Local models",
                                                     .provider = "openai-compatible",
                                                     .base_url = base_url,
                                                     .key = key});
        // ASSERT would return without a value, which a function returning a record cannot do.
        // After a failure the caller therefore goes on with an empty record.
        EXPECT_TRUE(record.ok()) << (record.ok() ? "" : record.error().message);
        return record.ok() ? record.value() : vault::KeyRecord{};
    }

    // Tests the key and runs this thread's main context, where the client
    // answers, until the test has its result.
    Result<vault::KeyTestResult> test_key(const std::string& id) {
        // There are two levels of failure: the outer Result fails when the test could not be
        // carried out, while a key the provider turns down comes back as a value with ok false and
        // a reason. The optional tells "no answer yet" from both.
        std::optional<Result<vault::KeyTestResult>> answer;
        key_vault.test(id, [&answer](Result<vault::KeyTestResult> result) {
            answer.emplace(std::move(result));
        });
        if (!testing_support::run_main_loop_until([&answer] { return answer.has_value(); })) {
            return make_error("the test did not answer");
        }
        return std::move(*answer);
    }

    // Members are built in this order, so the keychain and the client exist before the vault that
    // uses them, and the provider is listening before a test body starts. They are destroyed in
    // reverse, so the provider goes first and releases a request still held under "/slow".
    platform::Keychain keychain;
    platform::SoupProviderClient client;
    // Short, so that a silent provider costs a test half a second. The text "within 500 ms"
    // expected below must change with it.
    vault::KeyVault key_vault{keychain, client, milliseconds(500)};
    FakeProvider provider;
};

TEST_F(KeychainVault, KeepsAKeyAsTheSecretOfAnItemWithTheRecordAsItsAttributes) {
    const auto created = create(provider.base_url(), FakeProvider::good_key);

    const auto listed = key_vault.list();
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    // Stops the test on a wrong count, since the next line indexes the list.
    ASSERT_EQ(listed.value().size(), 1U);
    const auto& record = listed.value()[0];
    EXPECT_EQ(record.id, created.id);
    EXPECT_EQ(record.label, "Local models");
    EXPECT_EQ(record.provider, "openai-compatible");
    // The first four and last four characters of "sk-good-0123456789", with an ellipsis between
    // them.
    EXPECT_EQ(record.key_preview, "sk-g\u20266789");
    EXPECT_EQ(record.base_url, provider.base_url());
    EXPECT_EQ(record.created_at, created.created_at);

    // The listed record shows a preview, so the secret itself is read from the keychain, past the
    // vault.
    const auto stored = keychain.read(created.id);
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    ASSERT_TRUE(stored.value().has_value());
    EXPECT_EQ(stored.value()->key, FakeProvider::good_key);

    ASSERT_TRUE(key_vault.remove(created.id).ok());
    EXPECT_TRUE(key_vault.list().value().empty());
    // A second removal must fail and name the id: removing an unknown key is an error, not a quiet
    // success.
    const auto again = key_vault.remove(created.id);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "unknown API key " + created.id);
}

TEST_F(KeychainVault, ListsKeysOldestFirst) {
    const auto first = create(provider.base_url(), "sk-first-0000000");
    const auto second = create(provider.base_url(), "sk-second-000000");
    const auto listed = key_vault.list();
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    ASSERT_EQ(listed.value().size(), 2U);
    // Compared by position, so the order must hold even for two keys made one straight after the
    // other.
    EXPECT_EQ(listed.value()[0].id, first.id);
    EXPECT_EQ(listed.value()[1].id, second.id);
}

TEST_F(KeychainVault, TestsAKeyAgainstItsProvider) {
    // One record for each way the provider behaves. The client asks for "models" below the base
    // URL, so a base ending in "/broken" reaches the route "/broken/models".
    const auto good = create(provider.base_url(), FakeProvider::good_key);
    const auto refused = create(provider.base_url(), "sk-revoked-000000");
    const auto broken = create(provider.base_url("/broken"), FakeProvider::good_key);
    const auto silent = create(provider.base_url("/slow"), FakeProvider::good_key);

    const auto listed = test_key(good.id);
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    EXPECT_TRUE(listed.value().ok) << listed.value().error.value_or("");
    EXPECT_EQ(listed.value().models, (std::vector<std::string>{"m-small", "m-large"}));
    EXPECT_GE(listed.value().latency_ms, 0);
    // Entry 0 belongs to the good key because it is tested first; testing another key under "/v1"
    // before it would shift the entries.
    EXPECT_EQ(provider.authorisations().at(0), std::string("Bearer ") + FakeProvider::good_key);

    const auto unauthorised = test_key(refused.id);
    ASSERT_TRUE(unauthorised.ok()) << unauthorised.error().message;
    EXPECT_FALSE(unauthorised.value().ok);
    EXPECT_EQ(unauthorised.value().error, "the provider refused the key (401)");

    const auto failing = test_key(broken.id);
    ASSERT_TRUE(failing.ok()) << failing.error().message;
    EXPECT_FALSE(failing.value().ok);
    EXPECT_EQ(failing.value().error, "the provider answered with status 500");

    // No reply comes while the test runs, so the vault's own time limit has to end the wait.
    const auto timed_out = test_key(silent.id);
    ASSERT_TRUE(timed_out.ok()) << timed_out.error().message;
    EXPECT_FALSE(timed_out.value().ok);
    EXPECT_EQ(timed_out.value().error, "the provider did not answer within 500 ms");
}

TEST_F(KeychainVault, ReportsAProviderThatCannotBeReached) {
    // A port that was free a moment ago: nothing listens there now.
    const int closed_port = unused_loopback_port();
    // The fixture's provider already holds its own port, so the free one cannot be the same.
    const auto key =
        create("http://127.0.0.1:" + std::to_string(closed_port) + "/v1", FakeProvider::good_key);
    const auto result = test_key(key.id);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_FALSE(result.value().ok);
    // The beginning is compared and the rest left open, as it carries the reason for the failed
    // connection.
    EXPECT_TRUE(result.value().error->starts_with("the provider could not be reached: "))
        << *result.value().error;
}

TEST_F(KeychainVault, NeverSendsAKeyInTheClearOffThisMachine) {
    const auto refused = key_vault.create(vault::NewKey{.label = "Remote",
                                                        .provider = "openai-compatible",
                                                        .base_url = "http://192.0.2.7/v1",
                                                        .key = FakeProvider::good_key});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message,
              "a key is sent only over HTTPS, or over plain HTTP to this machine's loopback "
              "address");
    EXPECT_TRUE(key_vault.list().value().empty());
}

TEST_F(KeychainVault, WritesNoKeyIntoTheLog) {
    // Opened before the key is created, so that the lines of all four vault calls are caught.
    const testing_support::CapturedLog log("trace");
    // The provider refuses this key, so the log of a failed key test is covered as well.
    const std::string secret = "sk-revoked-logged-never";
    const auto key = create(provider.base_url(), secret);
    static_cast<void>(key_vault.list());
    static_cast<void>(test_key(key.id));
    static_cast<void>(key_vault.remove(key.id));
    // An empty log would pass the loop below, so the count is checked first. It is exact: a new
    // log line in one of these calls must be added here.
    ASSERT_EQ(log.lines().size(), 3U);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

// Runs every keychain call without a session bus and prints what each
// answered, on one line.
[[noreturn]] void call_keychain_without_bus() {
    // Must come before the first bus call in this process, because GLib looks the address up when
    // it connects. TRUE replaces the address that the child inherits.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", TRUE);
    platform::Keychain missing;
    const vault::KeyRecord record{.id = "x",
                                  .label = "x",
                                  .provider = "openai",
                                  .key_preview = "\u2026",
                                  .base_url = std::nullopt,
                                  .created_at = "2026-01-01T00:00:00.000Z"};
    const auto listed = missing.list();
    const auto stored = missing.store(record, "sk-1");
    const auto removed = missing.remove("x");
    const auto read = missing.read("x");
    // Goes to standard error because that is the stream a death test matches its pattern against.
    std::fprintf(stderr, "list: %s; store: %s; remove: %s; read: %s\n",
                 listed.ok() ? "ok" : listed.error().message.c_str(),
                 stored.ok() ? "ok" : stored.error().message.c_str(),
                 removed.ok() ? "ok" : removed.error().message.c_str(),
                 read.ok() ? "ok" : read.error().message.c_str());
    // Ends the child with the code the test expects; returning from here would fail EXPECT_EXIT.
    std::exit(0);
}

// Without a session bus there is no keychain to reach. The calls run in a
// child process of their own, since this process may already be connected
// to the test's keychain, and GLib keeps its bus connection for good.
TEST(KeychainWithoutService, FailsEveryCallWithTheReason) {
    // In this style the child is a fresh start of the test program, not a plain fork of the
    // running one, so it inherits no open bus connection.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each [^;]+ stops at a semicolon, so every call must give a reason of its own; a single "ok"
    // breaks the match.
    EXPECT_EXIT(call_keychain_without_bus(), ::testing::ExitedWithCode(0),
                "list: The system keychain could not be reached: [^;]+; "
                "store: The system keychain could not be reached: [^;]+; "
                "remove: The system keychain could not be reached: [^;]+; "
                "read: The system keychain could not be reached: [^;]+");
}

// The error is given as a function, so it is made inside the test that uses it and not while the
// table is built. Lambdas without captures convert to this plain pointer.
struct FailureCase {
    std::string_view name;
    GError* (*make)();
    std::string_view text;
};

class KeychainFailureText : public ::testing::TestWithParam<FailureCase> {};

// Regression: keychain failures reached the page as D-Bus text, which names
// interfaces instead of what the user can do.
TEST_P(KeychainFailureText, SaysWhatTheUserCanDo) {
    const platform::GlibHandle<GError> error(GetParam().make());
    // The action passed in shows up in the last case alone, as "could not store the key: the disk
    // is full"; the other texts do not depend on it.
    EXPECT_EQ(platform::keychain_failure_text("store the key", error.get()), GetParam().text);
}

// Used by two cases, since the same condition can arrive under its D-Bus name or as libsecret's
// own code, and both must read the same.
constexpr std::string_view no_collection =
    "The system keychain has no login collection: create or unlock it in your desktop's "
    "password manager";
constexpr std::string_view locked =
    "The system keychain is locked: unlock it in your desktop's password manager, then try again";

INSTANTIATE_TEST_SUITE_P(
    Failures, KeychainFailureText,
    ::testing::Values(
        FailureCase{"no collection as a D-Bus error",
                    [] {
                        return g_dbus_error_new_for_dbus_error(
                            "org.freedesktop.Secret.Error.NoSuchObject", "No such collection");
                    },
                    no_collection},
        FailureCase{"no collection as libsecret's error",
                    [] {
                        return g_error_new_literal(SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT,
                                                   "No such object");
                    },
                    no_collection},
        FailureCase{"locked as a D-Bus error",
                    [] {
                        return g_dbus_error_new_for_dbus_error(
                            "org.freedesktop.Secret.Error.IsLocked", "Cannot create an item");
                    },
                    locked},
        FailureCase{
            "locked as libsecret's error",
            [] { return g_error_new_literal(SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "Locked"); },
            locked},
        FailureCase{"nothing owns the name",
                    [] {
                        return g_dbus_error_new_for_dbus_error(
                            "org.freedesktop.DBus.Error.ServiceUnknown", "not provided");
                    },
                    "No system keychain is running: start your desktop's password manager, or "
                    "install one that offers the Secret Service"},
        FailureCase{"no answer",
                    [] {
                        return g_error_new_literal(G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY,
                                                   "Timeout was reached");
                    },
                    "The system keychain did not answer: it may be waiting for you to unlock it "
                    "in your desktop's password manager"},
        FailureCase{"a dismissed prompt",
                    [] {
                        return g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED,
                                                   "Operation was cancelled");
                    },
                    "The system keychain was not unlocked: the request was dismissed"},
        FailureCase{"anything else, without its D-Bus name",
                    [] {
                        // GLib puts the D-Bus name in front of the message, as in
                        // "GDBus.Error:org.example.Keyring.Error.Odd: the disk is full", and the
                        // text must drop that prefix.
                        return g_dbus_error_new_for_dbus_error("org.example.Keyring.Error.Odd",
                                                               "the disk is full");
                    },
                    "The system keychain could not store the key: the disk is full"}),
    [](const auto& info) {
        std::string name(info.param.name);
        // GoogleTest accepts letters, digits and underscores here, and the results must stay
        // unique: "locked as a D-Bus error" becomes "locked_as_a_D_Bus_error".
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

}  // namespace
}  // namespace orvel
