#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bridge_test_support.h"
#include "captured_log.h"
#include "vault/key_vault.h"
#include "vault/models_request.h"

namespace orvel {
namespace {

using std::chrono::milliseconds;
using testing_support::describe;

struct PreviewCase {
    std::string_view key;
    std::string_view preview;
};

class KeyPreview : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(KeyPreview, ShowsOnlyTheEndsOfTheKey) {
    EXPECT_EQ(vault::key_preview(GetParam().key), GetParam().preview);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, KeyPreview,
    ::testing::Values(PreviewCase{"sk-ant-api03-abcdefWXYZ", "sk-a\u2026WXYZ"},
                      PreviewCase{"123456789012", "1234\u20269012"},
                      // Under 12 characters the first four would be a third of the key.
                      PreviewCase{"12345678901", "\u202601"}, PreviewCase{"12345678", "\u202678"},
                      // Under 8 characters even the last two would be a quarter.
                      PreviewCase{"1234567", "\u2026"}, PreviewCase{"ab", "\u2026"}));

struct ValidationCase {
    std::string_view name;
    vault::NewKey key;
    std::string_view error;  // Empty when the key is accepted.
};

class NewKeyValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(NewKeyValidation, AcceptsOnlyKeysThatCanBeStoredAndSent) {
    const auto checked = vault::validate_new_key(GetParam().key);
    EXPECT_EQ(checked.ok() ? std::string() : checked.error().message, GetParam().error);
}

vault::NewKey new_key(std::string provider, std::optional<std::string> base_url = std::nullopt,
                      std::string label = "Mine", std::string key = "sk-test-1234567890") {
    return vault::NewKey{.label = std::move(label),
                         .provider = std::move(provider),
                         .base_url = std::move(base_url),
                         .key = std::move(key)};
}

INSTANTIATE_TEST_SUITE_P(
    Rules, NewKeyValidation,
    ::testing::Values(
        ValidationCase{"known provider", new_key("anthropic"), ""},
        ValidationCase{"https base url", new_key("openai-compatible", "https://llm.example/v1"),
                       ""},
        ValidationCase{"loopback http", new_key("openai-compatible", "http://127.0.0.1:9/v1"), ""},
        ValidationCase{"ipv6 loopback", new_key("openai-compatible", "http://[::1]:9/v1"), ""},
        ValidationCase{"localhost", new_key("openai-compatible", "http://localhost:9"), ""},
        ValidationCase{"empty base url is none", new_key("groq", ""), ""},
        ValidationCase{"unknown provider", new_key("acme"), "unknown provider: acme"},
        ValidationCase{"blank label", new_key("openai", std::nullopt, "  \t"),
                       "Label and API key are required."},
        ValidationCase{"blank key", new_key("openai", std::nullopt, "Mine", "   "),
                       "Label and API key are required."},
        ValidationCase{"label in other scripts", new_key("openai", std::nullopt, "Ключ é 🔑"), ""},
        // Regression: a NUL cut the label where the keychain stored it.
        ValidationCase{"label with a NUL",
                       new_key("openai", std::nullopt, std::string("Mine\0hidden", 11)),
                       "the label may not hold control characters such as line breaks or tabs"},
        ValidationCase{"label with a line break", new_key("openai", std::nullopt, "Mine\nX"),
                       "the label may not hold control characters such as line breaks or tabs"},
        ValidationCase{"label with a tab", new_key("openai", std::nullopt, "Mine\tX"),
                       "the label may not hold control characters such as line breaks or tabs"},
        ValidationCase{"label with an escape", new_key("openai", std::nullopt, "Mine\x1b[2J"),
                       "the label may not hold control characters such as line breaks or tabs"},
        ValidationCase{"label with DEL", new_key("openai", std::nullopt, "Mine\x7f"),
                       "the label may not hold control characters such as line breaks or tabs"},
        ValidationCase{"label with a C1 control", new_key("openai", std::nullopt, "Mine\u0085X"),
                       "the label may not hold control characters such as line breaks or tabs"},
        // A line break in the key would start a header of its own on the wire.
        ValidationCase{"key with a line break",
                       new_key("openai", std::nullopt, "Mine", "sk-1\r\nX-Evil: 1"),
                       "the API key may hold only printable ASCII characters, without spaces"},
        ValidationCase{"key with a space", new_key("openai", std::nullopt, "Mine", "sk 1"),
                       "the API key may hold only printable ASCII characters, without spaces"},
        ValidationCase{"compatible without base url", new_key("openai-compatible"),
                       "an OpenAI-compatible key needs a base URL"},
        ValidationCase{"relative base url", new_key("openai-compatible", "/v1"),
                       "the base URL is not an absolute http or https URL: /v1"},
        ValidationCase{"ftp base url", new_key("openai-compatible", "ftp://llm.example/v1"),
                       "the base URL is not an absolute http or https URL: ftp://llm.example/v1"},
        ValidationCase{"query", new_key("openai-compatible", "https://llm.example/v1?a=1"),
                       "the base URL must not have a query or a fragment"},
        ValidationCase{"credentials", new_key("openai-compatible", "https://u:p@llm.example/v1"),
                       "the base URL must not hold a user name or password"},
        ValidationCase{"plain http elsewhere", new_key("openai-compatible", "http://llm.example"),
                       "a key is sent only over HTTPS, or over plain HTTP to this machine's "
                       "loopback address"},
        // A name that merely starts like a loopback address is somebody's host.
        ValidationCase{"loopback-looking name",
                       new_key("openai-compatible", "http://127.0.0.1.example.com/v1"),
                       "a key is sent only over HTTPS, or over plain HTTP to this machine's "
                       "loopback address"}),
    [](const auto& info) {
        std::string name(info.param.name);
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

struct SerialisedBaseUrlCase {
    std::string_view typed;
    std::string_view stored;
};

class SerialisedBaseUrl : public ::testing::TestWithParam<SerialisedBaseUrlCase> {};

// Regression: the base URL was kept as typed, so the vault showed one address
// while its requests went to the one the URL parser made of it.
TEST_P(SerialisedBaseUrl, IsKeptAsTheAddressRequestsGoTo) {
    const auto checked =
        vault::validate_new_key(new_key("openai-compatible", std::string(GetParam().typed)));
    ASSERT_TRUE(checked.ok()) << checked.error().message;
    ASSERT_TRUE(checked.value().base_url.has_value());
    EXPECT_EQ(*checked.value().base_url, GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SerialisedBaseUrl,
    ::testing::Values(SerialisedBaseUrlCase{"http://0x7f.1:8765", "http://127.0.0.1:8765/"},
                      SerialisedBaseUrlCase{"http://2130706433/v1", "http://127.0.0.1/v1"},
                      SerialisedBaseUrlCase{"https://llm.example/v\r\n1", "https://llm.example/v1"},
                      SerialisedBaseUrlCase{"  HTTPS://LLM.Example:443/a/../v1  ",
                                            "https://llm.example/v1"},
                      SerialisedBaseUrlCase{"https://llm.example/v1", "https://llm.example/v1"}));

TEST(NewKeyBaseUrl, AnEmptyOneBecomesNone) {
    const auto checked = vault::validate_new_key(new_key("groq", ""));
    ASSERT_TRUE(checked.ok()) << checked.error().message;
    EXPECT_FALSE(checked.value().base_url.has_value());
}

vault::KeyRecord record(std::string provider, std::optional<std::string> base_url = {}) {
    return vault::KeyRecord{.id = "k1",
                            .label = "Mine",
                            .provider = std::move(provider),
                            .key_preview = "\u2026",
                            .base_url = std::move(base_url),
                            .created_at = "2026-04-19T10:00:00.000Z"};
}

TEST(ModelsRequest, GoesToTheProvidersAddressWithItsHeader) {
    const auto anthropic = vault::models_request(record("anthropic"), "sk-ant-1", milliseconds(10));
    ASSERT_TRUE(anthropic.ok());
    EXPECT_EQ(anthropic.value().url, "https://api.anthropic.com/v1/models");
    EXPECT_EQ(anthropic.value().headers,
              (std::vector<std::pair<std::string, std::string>>{
                  {"x-api-key", "sk-ant-1"}, {"anthropic-version", "2023-06-01"}}));

    const auto groq = vault::models_request(record("groq"), "gsk_1", milliseconds(10));
    ASSERT_TRUE(groq.ok());
    EXPECT_EQ(groq.value().url, "https://api.groq.com/openai/v1/models");
    EXPECT_EQ(
        groq.value().headers,
        (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer gsk_1"}}));
}

TEST(ModelsRequest, GoesToTheKeysOwnBaseUrlWhenItHasOne) {
    const auto request = vault::models_request(
        record("openai-compatible", "http://127.0.0.1:8080/v1/"), "k", milliseconds(10));
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(request.value().url, "http://127.0.0.1:8080/v1/models");
    // Any key with a base URL is tested there, not at its provider's address.
    const auto openai = vault::models_request(record("openai", "https://proxy.example/openai"), "k",
                                              milliseconds(10));
    ASSERT_TRUE(openai.ok());
    EXPECT_EQ(openai.value().url, "https://proxy.example/openai/models");
}

// Items in the keychain are not only ours to write: a record that reaches
// the test with an unsafe base URL must still not take the key there.
TEST(ModelsRequest, RefusesToSendAKeyInTheClearOffThisMachine) {
    const auto request = vault::models_request(record("openai-compatible", "http://10.0.0.5/v1"),
                                               "k", milliseconds(10));
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error().message,
              "a key is sent only over HTTPS, or over plain HTTP to this machine's loopback "
              "address");
}

struct ReplyCase {
    std::string_view name;
    Result<vault::HttpReply> reply;
    std::string_view expected;
};

class ModelsReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ModelsReply, BecomesATestResult) {
    EXPECT_EQ(dump_json(vault::to_json(
                  vault::interpret_models_reply(GetParam().reply, milliseconds(42)))),
              GetParam().expected);
}

vault::HttpReply http(unsigned status, std::string body = "") {
    return vault::HttpReply{.status = status, .body = std::move(body)};
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ModelsReply,
    ::testing::Values(
        ReplyCase{"models", http(200, R"({"data":[{"id":"a"},{"id":"b","x":1}],"object":"list"})"),
                  R"({"ok":true,"latencyMs":42,"models":["a","b"]})"},
        ReplyCase{"no models", http(200, R"({"data":[]})"),
                  R"({"ok":true,"latencyMs":42,"models":[]})"},
        ReplyCase{
            "unauthorised", http(401, R"({"error":"bad key"})"),
            R"json({"ok":false,"latencyMs":42,"error":"the provider refused the key (401)"})json"},
        ReplyCase{
            "forbidden", http(403),
            R"json({"ok":false,"latencyMs":42,"error":"the provider refused the key (403)"})json"},
        ReplyCase{"server error", http(500),
                  R"({"ok":false,"latencyMs":42,"error":"the provider answered with status 500"})"},
        ReplyCase{"redirect", http(301),
                  R"({"ok":false,"latencyMs":42,"error":"the provider answered with status 301"})"},
        ReplyCase{
            "not json", http(200, "<html>"),
            R"({"ok":false,"latencyMs":42,"error":"the provider's answer is not a model list"})"},
        ReplyCase{
            "network", make_error("the provider could not be reached: refused"),
            R"({"ok":false,"latencyMs":42,"error":"the provider could not be reached: refused"})"}),
    [](const auto& info) {
        std::string name(info.param.name);
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// A key store in memory and a client that answers from a table, so the
// vault's own rules can be watched without a keychain or a network.
class MemoryKeyStore final : public vault::KeyStore {
  public:
    Result<std::vector<vault::KeyRecord>> list() override {
        std::vector<vault::KeyRecord> records;
        for (const auto& [id, stored] : keys) {
            records.push_back(stored.record);
        }
        return records;
    }
    Status store(const vault::KeyRecord& record, const std::string& key) override {
        keys[record.id] = vault::StoredKey{.record = record, .key = key};
        return Done{};
    }
    Result<bool> remove(std::string_view id) override { return keys.erase(std::string(id)) > 0; }
    Result<std::optional<vault::StoredKey>> read(std::string_view id) override {
        const auto found = keys.find(std::string(id));
        if (found == keys.end()) {
            return std::optional<vault::StoredKey>{};
        }
        return std::optional<vault::StoredKey>(found->second);
    }

    std::map<std::string, vault::StoredKey> keys;
};

// Answers each request at once with `reply`, or, while `holding`, keeps it
// unanswered as a provider that stalls would.
class ScriptedClient final : public vault::ProviderClient {
  public:
    void start(vault::HttpRequest request, Done done) override {
        requests.push_back(std::move(request));
        if (holding) {
            held.push_back(std::move(done));
            return;
        }
        done(reply);
    }

    Result<vault::HttpReply> reply = http(200, R"({"data":[{"id":"m1"},{"id":"m2"}]})");
    std::vector<vault::HttpRequest> requests;
    bool holding = false;
    std::vector<Done> held;
};

struct VaultHost {
    std::string call(std::string_view name, std::string_view body) {
        command_bridge::CommandContext context{
            .handles = bridge_host.handles, .events = nullptr, .key_vault = &key_vault};
        return describe(command_bridge::dispatch_now(
            bridge_host.router, context, testing_support::main_window_caller(), name, body));
    }

    MemoryKeyStore store;
    ScriptedClient client;
    vault::KeyVault key_vault{store, client};
    testing_support::HostBridge bridge_host;
};

TEST(VaultCommands, CreateListTestAndDeleteAKey) {
    VaultHost host;
    const auto created = host.call(
        "vault_create",
        R"({"label":"Local","provider":"openai-compatible","baseUrl":"http://127.0.0.1:9/v1",)"
        R"("key":"sk-local-0123456789"})");
    ASSERT_TRUE(created.starts_with("value:")) << created;
    const auto record = Json::parse(created.substr(6));
    const auto id = record["id"].get<std::string>();
    EXPECT_EQ(id.size(), 36U);
    EXPECT_EQ(record["keyPreview"], "sk-l\u20266789");
    EXPECT_EQ(record["baseUrl"], "http://127.0.0.1:9/v1");
    EXPECT_EQ(host.store.keys.at(id).key, "sk-local-0123456789");

    EXPECT_EQ(host.call("vault_list", "{}"), "value:[" + record.dump() + "]");
    EXPECT_EQ(host.call("vault_test", R"({"id":")" + id + R"("})").substr(0, 17),
              R"(value:{"ok":true,)");
    ASSERT_EQ(host.client.requests.size(), 1U);
    EXPECT_EQ(host.client.requests[0].url, "http://127.0.0.1:9/v1/models");
    EXPECT_EQ(host.client.requests[0].timeout, milliseconds(10'000));

    EXPECT_EQ(host.call("vault_delete", R"({"id":")" + id + R"("})"), "value:null");
    EXPECT_EQ(host.call("vault_list", "{}"), "value:[]");
    EXPECT_EQ(host.call("vault_delete", R"({"id":")" + id + R"("})"),
              "failed:unknown API key " + id);
}

TEST(VaultCommands, StoreAndTestTheBaseUrlInItsSerialisedForm) {
    VaultHost host;
    const auto created = host.call(
        "vault_create",
        R"({"label":"Local","provider":"openai-compatible","baseUrl":"http://0x7f.1:8765/v\r\n1",)"
        R"("key":"sk-local-0123456789"})");
    ASSERT_TRUE(created.starts_with("value:")) << created;
    const auto record = Json::parse(created.substr(6));
    EXPECT_EQ(record["baseUrl"], "http://127.0.0.1:8765/v1");
    EXPECT_EQ(host.store.keys.at(record["id"].get<std::string>()).record.base_url,
              "http://127.0.0.1:8765/v1");
    host.call("vault_test", R"({"id":")" + record["id"].get<std::string>() + R"("})");
    ASSERT_EQ(host.client.requests.size(), 1U);
    EXPECT_EQ(host.client.requests[0].url, "http://127.0.0.1:8765/v1/models");
}

TEST(VaultCommands, KeepTheKeyOutOfEveryReplyAndLogLine) {
    const testing_support::CapturedLog log("trace");
    VaultHost host;
    const std::string key = "sk-secret-never-shown-42";
    std::vector<std::string> replies;
    replies.push_back(
        host.call("vault_create", R"({"label":"A","provider":"openai","key":")" + key + R"("})"));
    const auto id = Json::parse(replies[0].substr(6))["id"].get<std::string>();
    replies.push_back(host.call("vault_list", "{}"));
    replies.push_back(host.call("vault_test", R"({"id":")" + id + R"("})"));
    host.client.reply = http(401);
    replies.push_back(host.call("vault_test", R"({"id":")" + id + R"("})"));
    host.client.reply = make_error("the provider could not be reached: timed out");
    replies.push_back(host.call("vault_test", R"({"id":")" + id + R"("})"));
    replies.push_back(host.call("vault_delete", R"({"id":")" + id + R"("})"));

    ASSERT_FALSE(log.lines().empty());
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(key), std::string::npos) << line;
    }
    for (const auto& reply : replies) {
        EXPECT_EQ(reply.find(key), std::string::npos) << reply;
    }
    EXPECT_NE(replies[3].find(R"json("error":"the provider refused the key (401)")json"),
              std::string::npos)
        << replies[3];
}

// Regression: a key test waited for its provider inside the command, so
// tests against a provider that stalls held every worker the host's commands
// share. The command now returns at once and answers when the provider does.
TEST(VaultCommands, TestAnswersWhenTheProviderDoesNotWhenTheCommandReturns) {
    VaultHost host;
    const auto created =
        host.call("vault_create", R"({"label":"A","provider":"openai","key":"sk-1234567890"})");
    const auto id = Json::parse(created.substr(6))["id"].get<std::string>();
    host.client.holding = true;
    std::vector<std::string> answers;
    command_bridge::CommandContext context{
        .handles = host.bridge_host.handles, .events = nullptr, .key_vault = &host.key_vault};
    const auto test_key = [&] {
        command_bridge::run_route(
            host.bridge_host.router.route(testing_support::main_window_caller(), "vault_test"),
            "vault_test", Json{{"id", id}}, testing_support::main_window_caller(), context,
            [&answers](const command_bridge::CallOutcome& outcome) {
                answers.push_back(describe(outcome));
            });
    };
    test_key();
    test_key();
    EXPECT_TRUE(answers.empty());
    ASSERT_EQ(host.client.held.size(), 2U);

    host.client.held[1](http(401));
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_NE(answers[0].find(R"json("error":"the provider refused the key (401)")json"),
              std::string::npos)
        << answers[0];
    // A client that goes away with a request unanswered still answers the page.
    host.client.held.clear();
    ASSERT_EQ(answers.size(), 2U);
    EXPECT_EQ(answers[1], "failed:internal error: `vault_test` ended without replying");
}

TEST(VaultCommands, RefuseAnInvalidKeyWithoutStoringIt) {
    VaultHost host;
    EXPECT_EQ(host.call("vault_create", R"({"label":" ","provider":"openai","key":"sk-1"})"),
              "failed:Label and API key are required.");
    EXPECT_EQ(host.call("vault_create", R"({"label":"A","provider":"openai"})"),
              "invalid-arguments:invalid args `key` for command `vault_create`: command "
              "vault_create missing required key key");
    EXPECT_EQ(host.call("vault_create", R"({"label":"A\u0000B","provider":"openai","key":"sk-1"})"),
              "failed:the label may not hold control characters such as line breaks or tabs");
    EXPECT_TRUE(host.store.keys.empty());
    EXPECT_EQ(host.call("vault_test", R"({"id":"nope"})"), "failed:unknown API key nope");
    EXPECT_TRUE(host.client.requests.empty());
}

TEST(VaultCommands, SayThereIsNoKeychainWhenTheHostHasNone) {
    testing_support::HostBridge host;
    for (const auto* name : {"vault_list", "vault_create", "vault_delete", "vault_test"}) {
        const auto body = std::string_view(name) == "vault_create"
                              ? R"({"label":"A","provider":"openai","key":"sk-1"})"
                              : R"({"id":"x"})";
        EXPECT_EQ(describe(host.call(name, body)),
                  "failed:the system keychain is not available: this host has none");
    }
}

}  // namespace
}  // namespace orvel
