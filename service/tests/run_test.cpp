// Pack runs from start to end with a scripted bridge: dispatch, output
// streaming, cancel, a lost bridge, and what survives a restart.
#include <gtest/gtest.h>
#include <signal.h>

#include "database.h"
#include "postgresql_backend.h"
#include "protocol_bridge.h"
#include "service_fixture.h"
#include "sqlite_backend.h"

namespace orvel::testing {
namespace {

// The fixture's one account. The constructor creates it and signs it in, the offline bridge is
// registered for it, and the restart test signs in with it again.
constexpr const char* email = "cy@example.org";
constexpr const char* password = "runner-password";

// Builds one output line in the shape a bridge reports. The caller numbers the lines, from 1
// upwards: the service answers 400 to a seq of 0, and the stream hands the number back as the
// event's id.
json line(int seq, const std::string& text, const std::string& stream = "stdout") {
    return json{{"seq", seq}, {"stream", stream}, {"line", text}};
}

// Gives each test its own service process, a signed-in user and a connected bridge of that user,
// on the storage backend the test parameter names.
class RunTest : public ::testing::TestWithParam<Backend> {
  protected:
    // The order matters: the account must exist before it can sign in or own a bridge, and the
    // bridge must be connected before a run starts, since a run for an unconnected bridge is
    // answered with 503.
    RunTest() {
        service.add_user(email, password);
        user.sign_in(email, password);
        bridge = std::make_unique<ProtocolBridge>(service, email);
        bridge->connect();
    }

    // Starts a run and takes its assignment off the bridge's connection.
    std::pair<std::string, json> start_run(const std::string& pack_id,
                                           const std::optional<json>& params = std::nullopt) {
        // Checks here are EXPECT and not ASSERT, because gtest's fatal assertions work only in
        // functions that return void. A test therefore goes on after a failed start, with a null
        // assignment if none came.
        const auto started = user.start_run(pack_id, bridge->id(), params);
        EXPECT_EQ(started.status, 201) << started.text;
        const std::string run_id = started.body["run_id"];
        // Taking the assignment here leaves the connection empty, so a test's next call to
        // next_message gets what came after it, such as a cancel.
        auto assignment = bridge->next_message();
        EXPECT_TRUE(assignment.has_value());
        return {run_id, assignment.value_or(json())};
    }

    // Declared first because the user client needs its URL. Members are destroyed in reverse
    // order, so the bridge and the client are gone before the service is.
    ServiceProcess service{ServiceSettings{.backend = GetParam()}};
    UserClient user{service.url()};
    // A pointer, because the bridge can be made only in the constructor's body, once its account
    // exists.
    std::unique_ptr<ProtocolBridge> bridge;
};

TEST_P(RunTest, ARunGoesFromDispatchToFinishedWithItsOutputStreamed) {
    const auto [run_id, assignment] = start_run("demo-echo", json{{"greeting", "hi"}});
    EXPECT_EQ(assignment["type"], "run");
    EXPECT_EQ(assignment["run_id"], run_id);
    EXPECT_EQ(assignment["command"], json::array({"orvel-demo-pack", "echo"}));
    EXPECT_EQ(assignment["params"], json({{"greeting", "hi"}}));
    // Handing the assignment to the bridge does not make the run "running"; only the bridge's
    // start report does.
    EXPECT_EQ(user.get("/v1/pack-runs/" + run_id).body["status"], "dispatching");

    // Created before the run starts, while the next test creates its reader after the end. Both
    // must see the same order: output lines, then one closing event.
    StreamReader stream(service.url(), user.cookie(), run_id);
    ASSERT_EQ(bridge->start(run_id), 204);
    const auto running = user.get("/v1/pack-runs/" + run_id).body;
    EXPECT_EQ(running["status"], "running");
    EXPECT_TRUE(running["started_at"].is_string());

    ASSERT_EQ(bridge->send_lines(run_id, {line(1, "hello"), line(2, "oops \"quoted\"", "stderr")}),
              204);
    // The tab must come out escaped in the event's JSON, while the two UTF-8 bytes of the accented
    // letter must pass through unchanged.
    ASSERT_EQ(bridge->send_lines(run_id, {line(3, "tab\there \xC3\xA9")}), 204);
    // The usage goes into the run's record only: the closing event compared below carries just the
    // error, the exit code and the status.
    ASSERT_EQ(bridge->end(run_id, {{"status", "finished"},
                                   {"exit_code", 0},
                                   {"error", nullptr},
                                   {"usage", {{"tokens", 42}, {"cost_usd", 0.25}}}}),
              204);
    ASSERT_TRUE(stream.wait());

    EXPECT_EQ(stream.status(), 200);
    // Compared as text, because parsed events would hide what matters here: the escaping, the key
    // order (seq, stream, line), the blank line after each event, and that the closing event has
    // no id.
    EXPECT_EQ(
        stream.text(),
        "event: output\nid: 1\ndata: {\"seq\":1,\"stream\":\"stdout\",\"line\":\"hello\"}\n\n"
        "event: output\nid: 2\ndata: {\"seq\":2,\"stream\":\"stderr\",\"line\":\"oops "
        "\\\"quoted\\\"\"}\n\n"
        "event: output\nid: 3\ndata: {\"seq\":3,\"stream\":\"stdout\",\"line\":\"tab\\there "
        "\xC3\xA9\"}\n\n"
        "event: finished\ndata: {\"error\":null,\"exit_code\":0,\"status\":\"finished\"}\n\n");
    const auto record = user.get("/v1/pack-runs/" + run_id).body;
    EXPECT_EQ(record["status"], "finished");
    EXPECT_EQ(record["exit_code"], 0);
    EXPECT_EQ(record["pack_id"], "demo-echo");
    EXPECT_EQ(record["license_id"], user.license_for("demo-echo"));
    EXPECT_EQ(record["usage"]["tokens"], 42);
}

TEST_P(RunTest, ALateSubscriberGetsEveryStoredLineThenTheEnd) {
    const auto [run_id, assignment] = start_run("demo-hello");
    ASSERT_EQ(bridge->start(run_id), 204);
    std::vector<json> lines;
    // All 5000 lines go in one batch. The stream must then give 5001 events, with the line
    // numbered seq at index seq - 1 and the closing event last.
    for (int seq = 1; seq <= 5000; ++seq) {
        lines.push_back(line(seq, "line " + std::to_string(seq)));
    }
    ASSERT_EQ(bridge->send_lines(run_id, lines), 204);
    // The closing event is named "finished" even for a failed run. Its name marks the end of the
    // stream, and the status in its data tells how the run went.
    ASSERT_EQ(bridge->end(run_id, {{"status", "failed"}, {"exit_code", 3}, {"error", "boom"}}),
              204);

    StreamReader stream(service.url(), user.cookie(), run_id);
    ASSERT_TRUE(stream.wait());
    const auto events = stream.events();
    ASSERT_EQ(events.size(), 5001U);
    for (int seq = 1; seq <= 5000; ++seq) {
        // ASSERT stops at the first event out of place, where EXPECT could report thousands.
        ASSERT_EQ(events[seq - 1].name, "output");
        ASSERT_EQ(events[seq - 1].data["seq"], seq);
    }
    EXPECT_EQ(events.back().name, "finished");
    EXPECT_EQ(events.back().data,
              json({{"status", "failed"}, {"exit_code", 3}, {"error", "boom"}}));
}

TEST_P(RunTest, ABatchSentTwiceIsStoredOnce) {
    // A bridge whose reply got lost sends the same batch again; the stream
    // must not show those lines twice.
    const auto [run_id, assignment] = start_run("demo-hello");
    ASSERT_EQ(bridge->start(run_id), 204);
    const std::vector<json> batch = {line(1, "one"), line(2, "two")};
    ASSERT_EQ(bridge->send_lines(run_id, batch), 204);
    // The repeat gets the same 204 as the first sending, so a bridge need not know whether its
    // earlier batch arrived.
    ASSERT_EQ(bridge->send_lines(run_id, batch), 204);
    // Lines are stored many to a statement; a batch that repeats stored
    // lines in the middle of one of those statements keeps them as they were
    // and stores the rest in order.
    std::vector<json> overlapping;
    for (int seq = 1; seq <= 600; ++seq) {
        overlapping.push_back(line(seq, "again " + std::to_string(seq)));
    }
    ASSERT_EQ(bridge->send_lines(run_id, overlapping), 204);
    ASSERT_EQ(bridge->end(run_id, {{"status", "finished"}, {"exit_code", 0}}), 204);
    StreamReader stream(service.url(), user.cookie(), run_id);
    ASSERT_TRUE(stream.wait());
    const auto events = stream.events();
    ASSERT_EQ(events.size(), 601U);
    EXPECT_EQ(events[0].data["line"], "one");
    EXPECT_EQ(events[1].data["line"], "two");
    for (int seq = 3; seq <= 600; ++seq) {
        ASSERT_EQ(events[seq - 1].data["seq"], seq);
        ASSERT_EQ(events[seq - 1].data["line"], "again " + std::to_string(seq));
    }
}

TEST_P(RunTest, RunRequestsAreChecked) {
    service.add_user("dee@example.org", "dee-password");
    UserClient other(service.url());
    other.sign_in("dee@example.org", "dee-password");
    // This bridge never connects, yet its case expects 404 and not 503: whose bridge it is gets
    // settled before whether it is connected.
    ProtocolBridge other_bridge(service, "dee@example.org");
    // Belongs to the fixture's own user, so the missing connection is the only thing wrong with
    // its case.
    ProtocolBridge offline_bridge(service, email);

    // A valid licence for demo-hello, so that each case using it has one other fault. The user's
    // own licence for the wrong pack gives 403, while another user's gives 404, the same answer as
    // for an unknown pack.
    const std::string hello = user.license_for("demo-hello");
    struct Case {
        const char* name;
        std::string path;
        json body;
        int status;
    };
    const Case cases[] = {
        {"unknown pack",
         "/v1/packs/no-such-pack/run",
         {{"license_id", hello}, {"bridge_instance_id", bridge->id()}},
         404},
        {"licence of another pack",
         "/v1/packs/demo-fail/run",
         {{"license_id", hello}, {"bridge_instance_id", bridge->id()}},
         403},
        {"another user's licence",
         "/v1/packs/demo-hello/run",
         {{"license_id", other.license_for("demo-hello")}, {"bridge_instance_id", bridge->id()}},
         404},
        {"another user's bridge",
         "/v1/packs/demo-hello/run",
         {{"license_id", hello}, {"bridge_instance_id", other_bridge.id()}},
         404},
        {"params that are not an object",
         "/v1/packs/demo-hello/run",
         {{"license_id", hello}, {"bridge_instance_id", bridge->id()}, {"params", json::array()}},
         400},
        {"missing bridge", "/v1/packs/demo-hello/run", {{"license_id", hello}}, 400},
        {"bridge not connected",
         "/v1/packs/demo-hello/run",
         {{"license_id", hello}, {"bridge_instance_id", offline_bridge.id()}},
         503},
    };
    for (const auto& test_case : cases) {
        const auto reply = user.post(test_case.path, test_case.body);
        EXPECT_EQ(reply.status, test_case.status) << test_case.name << ": " << reply.text;
        EXPECT_TRUE(reply.body["detail"].is_string()) << test_case.name;
    }
    // A refused request must leave no run behind. This test never calls start_run, so the list has
    // to be empty.
    EXPECT_TRUE(user.get("/v1/pack-runs").body["items"].empty());
    EXPECT_EQ(user.get("/v1/pack-runs/no-such-run").status, 404);
}

TEST_P(RunTest, CancelReachesTheBridgeWhichEndsTheRunCancelled) {
    const auto [run_id, assignment] = start_run("demo-long");
    ASSERT_EQ(bridge->start(run_id), 204);
    StreamReader stream(service.url(), user.cookie(), run_id);

    const auto cancel = user.post("/v1/pack-runs/" + run_id + "/cancel");
    // 202 means the cancel was only passed on: the process is running, so the run ends when the
    // bridge reports it.
    EXPECT_EQ(cancel.status, 202);
    const auto message = bridge->next_message();
    ASSERT_TRUE(message.has_value());
    // The whole message is compared, so a field added to the cancel message fails here.
    EXPECT_EQ(*message, json({{"type", "cancel"}, {"run_id", run_id}}));
    ASSERT_EQ(bridge->end(run_id, {{"status", "cancelled"}, {"exit_code", 143}}), 204);

    ASSERT_TRUE(stream.wait());
    EXPECT_EQ(stream.events().back().data["status"], "cancelled");
    EXPECT_EQ(user.post("/v1/pack-runs/" + run_id + "/cancel").status, 409);
    // Reports after the end are refused, so the bridge knows to stop.
    EXPECT_EQ(bridge->send_lines(run_id, {line(1, "late")}), 409);
}

TEST_P(RunTest, ARunCancelledBeforeItsProcessStartedNeverStarts) {
    const auto [run_id, assignment] = start_run("demo-long");
    const auto cancel = user.post("/v1/pack-runs/" + run_id + "/cancel");
    // With no process to stop, the service settles the cancel itself and answers 200, not 202. The
    // 409 to the later start report is what tells the bridge not to go on.
    EXPECT_EQ(cancel.status, 200);
    EXPECT_EQ(cancel.body["status"], "cancelled");
    EXPECT_EQ(bridge->start(run_id), 409);
}

TEST_P(RunTest, ACancelThatCannotBeStoredIsAnsweredAsAnError) {
    const auto [run_id, assignment] = start_run("demo-long");
    {
        // Another writer holds the database's write lock (SQLite's, or one
        // on the runs table) for longer than the service waits for it, so
        // the cancel cannot be stored.
        std::unique_ptr<service::Connection> other_writer;
        if (GetParam() == Backend::sqlite) {
            other_writer =
                std::make_unique<service::SqliteConnection>(service.data_dir() / "orvel.db");
            // IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would take none before
            // its first write, and the cancel would succeed.
            other_writer->execute("BEGIN IMMEDIATE");
        } else {
            other_writer = service::postgresql_backend(service.database_uri())->connect();
            // EXCLUSIVE mode blocks writes to the table but still lets plain SELECTs read it. LOCK
            // TABLE needs the surrounding transaction, which holds the lock until the ROLLBACK.
            other_writer->execute("BEGIN; LOCK TABLE runs IN EXCLUSIVE MODE");
        }
        const auto cancel = user.post("/v1/pack-runs/" + run_id + "/cancel");
        EXPECT_EQ(cancel.status, 500) << cancel.text;
        EXPECT_EQ(cancel.body["detail"], "Internal server error");
        other_writer->execute("ROLLBACK");
    }
    // The failed cancel must leave no trace in the service's own view of the run. If it did, this
    // status would differ, or the second cancel would be answered 409 instead of 200.
    EXPECT_EQ(user.get("/v1/pack-runs/" + run_id).body["status"], "dispatching");
    const auto cancel = user.post("/v1/pack-runs/" + run_id + "/cancel");
    EXPECT_EQ(cancel.status, 200);
    EXPECT_EQ(cancel.body["status"], "cancelled");
}

TEST_P(RunTest, ARunWhoseBridgeIsLostEndsInErrorAfterTheGracePeriod) {
    const auto [run_id, assignment] = start_run("demo-long");
    ASSERT_EQ(bridge->start(run_id), 204);
    ASSERT_EQ(bridge->send_lines(run_id, {line(1, "tick")}), 204);
    StreamReader stream(service.url(), user.cookie(), run_id);
    // Nobody reports an end after this, so the closing event the reader waits for can come only
    // from the service. Two events are expected: the one line and the end.
    bridge->disconnect();

    ASSERT_TRUE(stream.wait());
    const auto events = stream.events();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events.back().data["status"], "error");
    // Looks only for the word "bridge", so the message may be reworded as long as it still names
    // the cause.
    EXPECT_NE(events.back().data["error"].get<std::string>().find("bridge"), std::string::npos);
    EXPECT_EQ(user.get("/v1/pack-runs/" + run_id).body["status"], "error");
}

TEST_P(RunTest, ABridgeThatReconnectsInTimeKeepsItsRun) {
    const auto [run_id, assignment] = start_run("demo-long");
    ASSERT_EQ(bridge->start(run_id), 204);
    bridge->disconnect();
    // The list names the runs the bridge still holds. Connecting without it would end this run, as
    // the next test shows.
    ASSERT_TRUE(bridge->connect({run_id}));
    // The check proves something only if this wait outlasts the grace period; with a longer grace
    // period the run would still be "running" even if the reconnection had not saved it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(user.get("/v1/pack-runs/" + run_id).body["status"], "running");
    EXPECT_EQ(bridge->end(run_id, {{"status", "finished"}, {"exit_code", 0}}), 204);
}

TEST_P(RunTest, ReconnectionResendsUndeliveredRunsAndEndsRunsTheBridgeForgot) {
    const auto [forgotten, first] = start_run("demo-long");
    ASSERT_EQ(bridge->start(forgotten), 204);
    // Its assignment was taken off the connection but no start was reported, and that makes it
    // undelivered: the service sends it again, while the started run is ended.
    const auto [undelivered, second] = start_run("demo-hello");
    bridge->disconnect();

    // The daemon restarted: it holds no run at all.
    ASSERT_TRUE(bridge->connect());
    const auto resent = bridge->next_message();
    ASSERT_TRUE(resent.has_value());
    EXPECT_EQ((*resent)["run_id"], undelivered);
    // Read without waiting for the grace period: a reconnection that leaves out a started run ends
    // it straight away.
    const auto record = user.get("/v1/pack-runs/" + forgotten).body;
    EXPECT_EQ(record["status"], "error");
    EXPECT_TRUE(record["error"].is_string());
}

TEST_P(RunTest, RevokingABridgeEndsItsRuns) {
    const auto [run_id, assignment] = start_run("demo-long");
    ASSERT_EQ(bridge->start(run_id), 204);
    ASSERT_EQ(user.remove("/v1/bridges/" + bridge->id()).status, 200);
    // Read right after the removal is answered, so the runs must have ended by then, with no grace
    // period.
    EXPECT_EQ(user.get("/v1/pack-runs/" + run_id).body["status"], "error");
    // 401 and not the 409 of an ended run: the bridge's secret is refused before the run's state
    // counts.
    EXPECT_EQ(bridge->send_lines(run_id, {line(1, "after revocation")}), 401);
}

TEST_P(RunTest, ARestartLosesNoUserRunOrLine) {
    const auto [run_id, assignment] = start_run("demo-hello");
    ASSERT_EQ(bridge->start(run_id), 204);
    ASSERT_EQ(bridge->send_lines(run_id, {line(1, "before the restart")}), 204);
    bridge->disconnect();

    // An exit code of 0 shows that the service shut down in order and was not killed.
    EXPECT_EQ(service.stop(), 0);
    service.start();
    // A new client signs in by password, which shows that the account was stored. The bridge
    // object is kept, so its registration must have survived as well.
    UserClient again(service.url());
    ASSERT_EQ(again.sign_in(email, password).status, 204);
    ASSERT_TRUE(bridge->connect({run_id}));
    ASSERT_EQ(bridge->send_lines(run_id, {line(2, "after the restart")}), 204);
    ASSERT_EQ(bridge->end(run_id, {{"status", "finished"}, {"exit_code", 0}}), 204);

    StreamReader stream(service.url(), again.cookie(), run_id);
    ASSERT_TRUE(stream.wait());
    const auto events = stream.events();
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[0].data["line"], "before the restart");
    EXPECT_EQ(events[1].data["line"], "after the restart");
    EXPECT_EQ(events[2].data["status"], "finished");
}

TEST_P(RunTest, MalformedReportsFromABridgeAreRejected) {
    const auto [run_id, assignment] = start_run("demo-hello");
    ASSERT_EQ(bridge->start(run_id), 204);
    struct Case {
        const char* name;
        std::string what;
        json body;
    };
    // The run is started, so a well-formed report would be accepted, and each 400 comes from the
    // body alone.
    const Case cases[] = {
        {"lines not a list", "lines", {{"lines", "nope"}}},
        {"seq below one", "lines", {{"lines", json::array({line(0, "x")})}}},
        {"unknown stream", "lines", {{"lines", json::array({line(1, "x", "stdin")})}}},
        {"end with a running status", "end", {{"status", "running"}}},
        {"end with a text exit code", "end", {{"status", "failed"}, {"exit_code", "2"}}},
        {"negative usage",
         "end",
         {{"status", "finished"}, {"usage", {{"tokens", -1}, {"cost_usd", 0}}}}},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(bridge->report(run_id, test_case.what, test_case.body), 400) << test_case.name;
    }
    // Three of the cases are end reports; none of them may have ended the run.
    EXPECT_EQ(user.get("/v1/pack-runs/" + run_id).body["status"], "running");
}

// Parameters nested some 65,000 levels deep once overflowed a request
// thread's stack and killed the service. Every JSON body, from a user or a
// bridge, is now refused when it nests too deep, and the service lives on.
TEST_P(RunTest, DeeplyNestedJsonIsRefusedAndTheServiceLivesOn) {
    const auto [run_id, assignment] = start_run("demo-hello");
    ASSERT_EQ(bridge->start(run_id), 204);
    // Gives depth opening brackets and as many closing ones: nested(3) is [[[]]].
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // Written as text so that each case controls its exact nesting. The prefix leaves two objects
    // open, the body and params, which the cases close with "}}". So nested(62) makes 64 levels,
    // the deepest allowed, and nested(63) makes 65.
    const std::string run_prefix = R"({"license_id":")" + user.license_for("demo-hello") +
                                   R"(","bridge_instance_id":")" + bridge->id() +
                                   R"(","params":{"z":)";
    const httplib::Headers bridge_headers{{"Authorization", "Bearer " + bridge->secret()}};
    struct Case {
        const char* name;
        std::string path;
        httplib::Headers headers;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"a run's params 65,500 deep", "/v1/packs/demo-hello/run", user.cookie_headers(),
         run_prefix + nested(65500) + "}}", 400},
        {"a body one level deeper than allowed", "/v1/packs/demo-hello/run", user.cookie_headers(),
         run_prefix + nested(63) + "}}", 400},
        {"a body exactly as deep as allowed", "/v1/packs/demo-hello/run", user.cookie_headers(),
         run_prefix + nested(62) + "}}", 201},
        {"a bridge's end report", "/v1/bridge/runs/" + run_id + "/end", bridge_headers,
         R"({"status":"finished","x":)" + nested(65500) + "}", 400},
        {"brackets inside a string count for nothing", "/v1/packs/demo-hello/run",
         user.cookie_headers(), run_prefix + "\"" + std::string(1000, '[') + "\"}}", 201},
    };
    httplib::Client client(service.url());
    for (const auto& test_case : cases) {
        const auto reply = to_reply(
            client.Post(test_case.path, test_case.headers, test_case.body, "application/json"));
        EXPECT_EQ(reply.status, test_case.status) << test_case.name << ": " << reply.text;
        // Checking the message too shows that the depth caused the 400 and not some other fault in
        // the body.
        if (test_case.status == 400) {
            EXPECT_NE(reply.body.value("detail", "").find("nests deeper than 64 levels"),
                      std::string::npos)
                << test_case.name << ": " << reply.text;
        }
    }
    // An answer at all shows that the process is alive, and "running" shows that the refused end
    // report changed nothing.
    EXPECT_EQ(user.get("/v1/pack-runs/" + run_id).body["status"], "running");
}

// Runs every test above once for each backend; without this line gtest would have no parameter to
// run them with.
INSTANTIATE_TEST_SUITE_P(Backends, RunTest, every_backend(), backend_name);

}  // namespace
}  // namespace orvel::testing
