/*
 * Calls host commands by name with a JSON body and compares the outcome, flattened to one line of
 * text by describe, with the exact text expected. The first table covers calls that reach their
 * command, including those the command itself turns down; the second covers mostly calls stopped
 * earlier by an unknown name or unsuitable arguments. Each table case gets a new HostBridge, so no
 * state passes between them. The remaining tests keep one host across several calls, because they
 * check the handle counter that spawn_agent_terminal advances.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge_test_support.h"
#include "captured_log.h"

namespace orvel {
namespace {

using testing_support::describe;
using testing_support::HostBridge;

// One call and its outcome. All three members are views, so they must refer to text that outlives
// the test run, as the string literals in the tables do.
struct CommandCase {
    std::string_view name;
    // The arguments as raw text, not parsed JSON, so a case can also pass a malformed body or
    // none. An empty body counts as no arguments, as the get_runtime_status case with "" shows,
    // whereas the text null is refused because it is not an object.
    std::string_view body;
    // Starts with the kind of outcome: "value:" and the JSON result, "failed:" and the command's
    // own message, "invalid-arguments:" or "not-found:". The comparison is on text, so the order
    // of members in a JSON result matters as well as their values.
    std::string_view expected;
};

class HostCommandsAnswer : public ::testing::TestWithParam<CommandCase> {};

// A new host is built for every case, which is why the spawn_agent_terminal case in the table can
// expect id 1 wherever it stands in the list.
TEST_P(HostCommandsAnswer, WithTheirResultOrError) {
    HostBridge host;
    EXPECT_EQ(describe(host.call(GetParam().name, GetParam().body)), GetParam().expected);
}

// These calls have acceptable arguments, and the expected text records what the command makes of
// them. An error can take two forms: install_pack_from_file answers an empty path with a value
// whose success is false, while store_api_key answers an empty key with a failure. Only a truly
// empty path is turned down; three spaces pass. The scheme of a URL is matched without regard to
// case, so HTTPS is accepted. The largest numbers allowed, 65535 for cols and rows and 4294967295
// for a handle, are included, as is zero.
INSTANTIATE_TEST_SUITE_P(
    Results, HostCommandsAnswer,
    ::testing::Values(
        CommandCase{"load_packs", "{}",
                    R"(value:[{"id":"hello-world","name":"hello-world","display_name":"Hello )"
                    R"(World Pack","version":"1.0.0","description":"Demo pack","author":{"name":)"
                    R"("Orvel AI","email":"support@orvel.ai"},"installed_at":"2026-04-19T00:00:00)"
                    R"(Z","pack_dir":"~/.orvel/packs/hello-world/","agents":[{"id":"agent-hello",)"
                    R"("pack_id":"hello-world","display_name":"Hello World Agent","status":"live",)"
                    R"("provider":"anthropic","model":"claude-haiku-4-5","system_prompt_tokens":)"
                    R"(42}]}])"},
        CommandCase{"install_pack_from_url", R"({"url":"https://hub.orvel.ai/packs/a.zip"})",
                    R"(value:{"success":true,"pack_id":"stub-pack"})"},
        CommandCase{"install_pack_from_url", R"({"url":"HTTPS://EXAMPLE.COM/pack"})",
                    R"(value:{"success":true,"pack_id":"stub-pack"})"},
        CommandCase{"install_pack_from_url", R"({"url":"http://127.0.0.1:8000/p"})",
                    R"(value:{"success":true,"pack_id":"stub-pack"})"},
        CommandCase{"install_pack_from_url", R"({"url":"ftp://example.com/pack.zip"})",
                    "failed:Only http/https URLs allowed"},
        CommandCase{"install_pack_from_url", R"({"url":"file:///etc/passwd"})",
                    "failed:Only http/https URLs allowed"},
        CommandCase{"install_pack_from_url", R"({"url":"mailto:someone@example.com"})",
                    "failed:Only http/https URLs allowed"},
        CommandCase{"install_pack_from_url", R"({"url":"not a url"})", "failed:Invalid URL"},
        CommandCase{"install_pack_from_url", R"({"url":""})", "failed:Invalid URL"},
        // The URL Standard refuses an empty host for http and https itself,
        // so these fail as unparsable before the host check is reached.
        CommandCase{"install_pack_from_url", R"({"url":"http://"})", "failed:Invalid URL"},
        CommandCase{"install_pack_from_url", R"({"url":"https://:443/x"})", "failed:Invalid URL"},
        CommandCase{"install_pack_from_file", R"({"path":""})",
                    R"(value:{"success":false,"error":"Path must not be empty"})"},
        CommandCase{"install_pack_from_file", R"({"path":"   "})",
                    R"(value:{"success":true,"pack_id":"stub-pack"})"},
        CommandCase{"install_pack_from_file", R"({"path":"/nowhere/pack.zip"})",
                    R"(value:{"success":true,"pack_id":"stub-pack"})"},
        CommandCase{"uninstall_pack", R"({"packId":"hello-world"})", "value:null"},
        CommandCase{"spawn_agent_terminal", R"({"agentId":"agent-hello"})", R"(value:{"id":1})"},
        CommandCase{"send_pty_input", R"({"handleId":7,"data":"ls\n"})", "value:null"},
        CommandCase{"resize_pty", R"({"handleId":7,"cols":120,"rows":40})", "value:null"},
        CommandCase{"resize_pty", R"({"handleId":0,"cols":0,"rows":65535})", "value:null"},
        CommandCase{"kill_pty", R"({"handleId":4294967295})", "value:null"},
        CommandCase{"get_api_keys_metadata", "{}",
                    R"(value:[{"provider":"anthropic","label":"Anthropic API Key","has_key":true,)"
                    R"("last_used_at":"2026-04-19T10:00:00Z","created_at":"2026-04-15T00:00:00Z")"
                    R"(},{"provider":"openai","label":"OpenAI API Key","has_key":false,)"
                    R"("last_used_at":null,"created_at":"2026-04-15T00:00:00Z"}])"},
        CommandCase{"store_api_key", R"({"provider":"anthropic","key":"sk-1"})", "value:null"},
        CommandCase{"store_api_key", R"({"provider":"","key":"sk-1"})", "value:null"},
        CommandCase{"store_api_key", R"({"provider":"anthropic","key":""})",
                    "failed:API key must not be empty"},
        CommandCase{"delete_api_key", R"({"provider":"openai"})", "value:null"},
        CommandCase{"get_runtime_status", "",
                    R"(value:{"running":true,"port":8765,"healthy":true,"version":"1.0.0-dev.1",)"
                    R"("pid":12345,"uptime_secs":127})"},
        CommandCase{"restart_runtime", "{}", "value:null"},
        // Members the command does not know are ignored.
        CommandCase{"uninstall_pack", R"({"packId":"p","force":true})", "value:null"}));

// Numbers just outside a range pair with the limits accepted above: 65536 for cols, 4294967296 and
// -1 for a handle. An integer out of range is reported as an invalid value, but 1.5 or the string
// "7" as an invalid type, since no conversion is attempted. Arguments are checked before the
// command runs: pty_spawn without a command reports the missing key, while pty_write with good
// arguments gets as far as the missing terminal sessions. Names must match in case too, and an
// empty name leaves two spaces in its message.
INSTANTIATE_TEST_SUITE_P(
    Refusals, HostCommandsAnswer,
    ::testing::Values(
        // The terminal commands are served; a host without terminal sessions
        // (as here) says so instead of pretending to run anything.
        CommandCase{"pty_spawn", "{}",
                    "invalid-arguments:invalid args `command` for command `pty_spawn`: "
                    "command pty_spawn missing required key command"},
        CommandCase{"pty_write", R"({"sessionId":1,"data":"ls\n"})",
                    "failed:terminal sessions are not available in this host"},
        CommandCase{"pty_resize", R"({"sessionId":1,"rows":24,"cols":-1})",
                    "invalid-arguments:invalid args `cols` for command `pty_resize`: invalid "
                    "value: integer `-1`, expected an integer from 0 to 65535"},
        CommandCase{"pty_kill", R"({"sessionId":"7"})",
                    "invalid-arguments:invalid args `sessionId` for command `pty_kill`: invalid "
                    "type: string \"7\", expected an integer from 0 to 18446744073709551615"},
        CommandCase{"vault_list", "{}",
                    "failed:the system keychain is not available: this host has none"},
        CommandCase{"vault_create", "{}",
                    "invalid-arguments:invalid args `label` for command `vault_create`: "
                    "command vault_create missing required key label"},
        CommandCase{"Load_Packs", "{}", "not-found:Command Load_Packs not found"},
        CommandCase{"", "{}", "not-found:Command  not found"},
        CommandCase{"install_pack_from_url", R"({"url":5})",
                    "invalid-arguments:invalid args `url` for command `install_pack_from_url`: "
                    "invalid type: integer `5`, expected a string"},
        CommandCase{"install_pack_from_url", R"({"url":null})",
                    "invalid-arguments:invalid args `url` for command `install_pack_from_url`: "
                    "invalid type: null, expected a string"},
        CommandCase{"install_pack_from_file", R"({"path":["a"]})",
                    "invalid-arguments:invalid args `path` for command `install_pack_from_file`: "
                    "invalid type: array, expected a string"},
        CommandCase{"uninstall_pack", R"({"packId":{"id":"p"}})",
                    "invalid-arguments:invalid args `packId` for command `uninstall_pack`: "
                    "invalid type: object, expected a string"},
        CommandCase{"spawn_agent_terminal", R"({"agentId":true})",
                    "invalid-arguments:invalid args `agentId` for command `spawn_agent_terminal`: "
                    "invalid type: boolean `true`, expected a string"},
        CommandCase{"kill_pty", R"({"handleId":-1})",
                    "invalid-arguments:invalid args `handleId` for command `kill_pty`: "
                    "invalid value: integer `-1`, expected an integer from 0 to 4294967295"},
        CommandCase{"kill_pty", R"({"handleId":4294967296})",
                    "invalid-arguments:invalid args `handleId` for command `kill_pty`: "
                    "invalid value: integer `4294967296`, expected an integer from 0 to "
                    "4294967295"},
        CommandCase{"kill_pty", R"({"handleId":1.5})",
                    "invalid-arguments:invalid args `handleId` for command `kill_pty`: "
                    "invalid type: floating point `1.5`, expected an integer from 0 to "
                    "4294967295"},
        CommandCase{"kill_pty", R"({"handleId":"7"})",
                    "invalid-arguments:invalid args `handleId` for command `kill_pty`: "
                    "invalid type: string \"7\", expected an integer from 0 to 4294967295"},
        CommandCase{"send_pty_input", R"({"handleId":1,"data":7})",
                    "invalid-arguments:invalid args `data` for command `send_pty_input`: "
                    "invalid type: integer `7`, expected a string"},
        CommandCase{"resize_pty", R"({"handleId":1,"cols":65536,"rows":40})",
                    "invalid-arguments:invalid args `cols` for command `resize_pty`: "
                    "invalid value: integer `65536`, expected an integer from 0 to 65535"},
        CommandCase{"resize_pty", R"({"handleId":1,"cols":80,"rows":-3})",
                    "invalid-arguments:invalid args `rows` for command `resize_pty`: "
                    "invalid value: integer `-3`, expected an integer from 0 to 65535"},
        CommandCase{"uninstall_pack", "{}",
                    "invalid-arguments:invalid args `packId` for command `uninstall_pack`: "
                    "command uninstall_pack missing required key packId"},
        // Argument names are case-sensitive.
        CommandCase{"uninstall_pack", R"({"packid":"p"})",
                    "invalid-arguments:invalid args `packId` for command `uninstall_pack`: "
                    "command uninstall_pack missing required key packId"},
        CommandCase{"store_api_key", R"({"provider":"anthropic"})",
                    "invalid-arguments:invalid args `key` for command `store_api_key`: "
                    "command store_api_key missing required key key"},
        CommandCase{"resize_pty", R"({"handleId":1,"cols":80})",
                    "invalid-arguments:invalid args `rows` for command `resize_pty`: "
                    "command resize_pty missing required key rows"},
        // Arguments that are not an object were once read as no arguments,
        // so a string body ran a command that takes none.
        CommandCase{"install_pack_from_url", "[]",
                    "invalid-arguments:invalid args for command `install_pack_from_url`: "
                    "invalid type: array, expected an object"},
        CommandCase{"get_runtime_status", R"("open")",
                    "invalid-arguments:invalid args for command `get_runtime_status`: "
                    "invalid type: string \"open\", expected an object"},
        CommandCase{"get_runtime_status", "null",
                    "invalid-arguments:invalid args for command `get_runtime_status`: "
                    "invalid type: null, expected an object"},
        CommandCase{"install_pack_from_url", "{\"url\":",
                    "invalid-arguments:invalid args for command `install_pack_from_url`: the "
                    "arguments are not valid JSON"}));

// The same host serves all four calls, so the second successful spawn shows whether the two
// refused ones in between moved the counter. If either had taken a handle, the last id would be 3
// or more instead of 2.
TEST(HandleCounter, CountsFromOneAndMovesOnlyOnSuccess) {
    HostBridge host;
    EXPECT_EQ(describe(host.call("spawn_agent_terminal", R"({"agentId":"a"})")),
              R"(value:{"id":1})");
    // Refused calls never reach the command, so they take no handle.
    EXPECT_FALSE(host.call("spawn_agent_terminal", R"({"agentId":1})").ok());
    // The call above has an agentId of the wrong type and this one has none, so both ways of
    // failing the argument check are covered.
    EXPECT_FALSE(host.call("spawn_agent_terminal", "{}").ok());
    EXPECT_EQ(describe(host.call("spawn_agent_terminal", R"({"agentId":"b"})")),
              R"(value:{"id":2})");
}

TEST(HandleCounter, WrapsToZeroAfterTheLargestHandle) {
    // The constructor argument sets the next handle to give out, here the largest 32-bit unsigned
    // value, so the wrap is reached without four billion calls.
    HostBridge host(4294967295U);
    EXPECT_EQ(describe(host.call("spawn_agent_terminal", R"({"agentId":"a"})")),
              R"(value:{"id":4294967295})");
    // Adding one to 4294967295 in 32 unsigned bits gives 0. Zero is handed out like any other
    // handle, not skipped, and the next call carries on with 1.
    EXPECT_EQ(describe(host.call("spawn_agent_terminal", R"({"agentId":"a"})")),
              R"(value:{"id":0})");
    EXPECT_EQ(describe(host.call("spawn_agent_terminal", R"({"agentId":"a"})")),
              R"(value:{"id":1})");
}

// Eight threads spawn from one host at the same time, 2000 calls each, so 16000 handles are taken.
// If reading and advancing the counter were not a single atomic step, two threads could be given
// the same number.
TEST(HandleCounter, ConcurrentSpawnsNeverShareAHandle) {
    constexpr int threads = 8;
    constexpr int calls_per_thread = 2000;
    HostBridge host;
    // One list per thread, with the outer vector at its full size before any thread starts. Each
    // worker appends to its own list, so the test needs no lock that might hide a race in the
    // host.
    std::vector<std::vector<std::uint32_t>> taken(threads);
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (int thread = 0; thread < threads; ++thread) {
        // The index is captured by value because the loop variable changes while the workers run;
        // the host and the lists are shared by reference and outlive the threads.
        workers.emplace_back([&host, &taken, thread] {
            for (int call = 0; call < calls_per_thread; ++call) {
                const auto outcome = host.call("spawn_agent_terminal", R"({"agentId":"a"})");
                taken[thread].push_back(outcome.value().at("id").get<std::uint32_t>());
            }
        });
    }
    // All workers must finish before their lists are read. Joining is also required before the
    // vector is destroyed, since destroying a thread that is still joinable ends the program.
    for (auto& worker : workers) {
        worker.join();
    }
    // A set drops duplicates, so a handle given out twice leaves it smaller than the number of
    // calls.
    std::set<std::uint32_t> unique;
    for (const auto& handles : taken) {
        unique.insert(handles.begin(), handles.end());
    }
    // 16000 distinct handles are expected. Together with the smallest being 1 and the largest
    // 16000, this proves that no number was skipped either: there are exactly 16000 integers in
    // that range.
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(threads * calls_per_thread));
    EXPECT_EQ(*unique.begin(), 1U);
    EXPECT_EQ(*unique.rbegin(), static_cast<std::uint32_t>(threads * calls_per_thread));
}

}  // namespace
}  // namespace orvel
