// Re-attaching to a run's output stream: each output event carries its seq as
// its id (a batch of lines the last line's seq), and a reader that sends the
// last id it got as Last-Event-ID is sent only the lines after it, in either
// form, also from the app's own origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <sstream>

#include "protocol_bridge.h"
#include "service_fixture.h"

namespace orvel::testing {
namespace {

constexpr const char* email = "gil@example.org";
constexpr const char* password = "resume-password";
constexpr const char* app_origin = "orvel://localhost";

json line(int seq) {
    return json{{"seq", seq},
                {"stream", seq % 2 == 0 ? "stderr" : "stdout"},
                {"line", "line " + std::to_string(seq)}};
}

std::vector<json> lines(int first, int last) {
    std::vector<json> batch;
    for (int seq = first; seq <= last; ++seq) {
        batch.push_back(line(seq));
    }
    return batch;
}

// The two forms a reader may ask for: one event per line, and the batched
// form, which the reader names in the query.
struct Form {
    const char* name;
    const char* query;
};

constexpr Form line_events{"line events", ""};
constexpr Form batch_events{"batch events", "?form=batch"};

// Every line the events carry, in order, each as its own output event would
// carry it, whichever form the events came in.
std::vector<json> output_lines(const std::vector<StreamEvent>& events) {
    std::vector<json> lines;
    for (const auto& event : events) {
        if (event.name == "output") {
            lines.push_back(event.data);
        }
        if (event.name != "output-batch") {
            continue;
        }
        const auto first_seq = event.data["seq"].get<std::int64_t>();
        const auto& texts = event.data["lines"];
        const auto& errors = event.data["stderr"];
        for (std::size_t index = 0; index < texts.size(); ++index) {
            const bool error = std::ranges::find(errors, json(index)) != errors.end();
            lines.push_back(json{{"seq", first_seq + static_cast<std::int64_t>(index)},
                                 {"stream", error ? "stderr" : "stdout"},
                                 {"line", texts[index]}});
        }
    }
    return lines;
}

std::vector<std::int64_t> output_seqs(const std::vector<StreamEvent>& events) {
    std::vector<std::int64_t> seqs;
    for (const auto& line : output_lines(events)) {
        seqs.push_back(line["seq"].get<std::int64_t>());
    }
    return seqs;
}

// The seq the event's id must name: its own line's, or a batch's last line's.
std::string expected_id(const StreamEvent& event) {
    const auto seq = event.data["seq"].get<std::int64_t>();
    if (event.name == "output-batch") {
        return std::to_string(seq + static_cast<std::int64_t>(event.data["lines"].size()) - 1);
    }
    return std::to_string(seq);
}

std::vector<std::int64_t> seq_range(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> seqs;
    for (auto seq = first; seq <= last; ++seq) {
        seqs.push_back(seq);
    }
    return seqs;
}

class StreamResumeTest : public ::testing::TestWithParam<Backend> {
  protected:
    StreamResumeTest() {
        service.add_user(email, password);
        user.sign_in(email, password);
        bridge = std::make_unique<ProtocolBridge>(service, email);
        bridge->connect();
    }

    // A run that the bridge has started, with its assignment taken.
    std::string start_run() {
        const auto started = user.start_run("demo-hello", bridge->id());
        EXPECT_EQ(started.status, 201) << started.text;
        std::string run_id = started.body["run_id"];
        EXPECT_TRUE(bridge->next_message().has_value());
        EXPECT_EQ(bridge->start(run_id), 204);
        return run_id;
    }

    std::string finished_run(int line_count) {
        auto run_id = start_run();
        EXPECT_EQ(bridge->send_lines(run_id, lines(1, line_count)), 204);
        EXPECT_EQ(bridge->end(run_id, {{"status", "finished"}, {"exit_code", 0}}), 204);
        return run_id;
    }

    // Reads a run's stream until the service ends it; with `cut_after_seq`,
    // drops the connection as soon as that line has come, as a lost network
    // would. Gives up after 30 s, so a stream that never sends the line fails
    // the test instead of holding it open.
    std::string read_stream(const std::string& run_id, const httplib::Headers& extra = {},
                            std::optional<std::int64_t> cut_after_seq = std::nullopt,
                            const Form& form = line_events) {
        httplib::Client client(service.url());
        client.set_read_timeout(30);
        httplib::Headers headers = user.cookie_headers(extra);
        headers.emplace("Accept", "text/event-stream");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string text;
        client.Get("/v1/pack-runs/" + run_id + "/stream" + form.query, headers,
                   [&](const char* data, std::size_t length) {
                       text.append(data, length);
                       if (cut_after_seq) {
                           const auto seqs = output_seqs(parse_event_stream(text));
                           if (std::ranges::find(seqs, *cut_after_seq) != seqs.end()) {
                               return false;
                           }
                       }
                       return std::chrono::steady_clock::now() < deadline;
                   });
        return text;
    }

    ServiceProcess service{ServiceSettings{.backend = GetParam()}};
    UserClient user{service.url()};
    std::unique_ptr<ProtocolBridge> bridge;
};

TEST_P(StreamResumeTest, AReaderThatReattachesWithTheLastIdGetsEveryLineOnceInOrder) {
    for (const auto& form : {line_events, batch_events}) {
        SCOPED_TRACE(form.name);
        const auto run_id = start_run();
        ASSERT_EQ(bridge->send_lines(run_id, lines(1, 3)), 204);
        const auto before = parse_event_stream(read_stream(run_id, {}, 3, form));
        ASSERT_EQ(output_seqs(before), seq_range(1, 3));
        for (const auto& event : before) {
            EXPECT_EQ(event.id, expected_id(event));
        }

        // The reader names the id of the last event it got, as a browser's
        // would, and is attached while the rest of the lines arrive.
        auto after = std::async(std::launch::async, [&] {
            return read_stream(run_id, {{"Last-Event-ID", before.back().id}}, std::nullopt, form);
        });
        ASSERT_EQ(bridge->send_lines(run_id, lines(4, 5)), 204);
        ASSERT_EQ(bridge->send_lines(run_id, lines(6, 6)), 204);
        ASSERT_EQ(bridge->end(run_id, {{"status", "finished"}, {"exit_code", 0}}), 204);

        auto events = before;
        std::ranges::copy(parse_event_stream(after.get()), std::back_inserter(events));
        const auto received = output_lines(events);
        ASSERT_EQ(received.size(), 6U);
        for (std::size_t index = 0; index < 6; ++index) {
            EXPECT_EQ(received[index], line(static_cast<int>(index) + 1)) << index;
        }
        EXPECT_EQ(events.back().name, "finished");
        EXPECT_EQ(events.back().data["status"], "finished");
        EXPECT_TRUE(events.back().id.empty());
    }
}

TEST_P(StreamResumeTest, ALastEventIdSendsOnlyTheLinesAfterIt) {
    const auto run_id = finished_run(5);
    struct Case {
        const char* header;
        std::vector<std::int64_t> seqs;
    };
    const Case cases[] = {
        {"0", seq_range(1, 5)},
        {"2", seq_range(3, 5)},
        {"4", {5}},
        {"5", {}},
        {"40", {}},
        {"002", seq_range(3, 5)},
        {" \t3 \t", seq_range(4, 5)},
        {"9223372036854775807", {}},
    };
    for (const auto& form : {line_events, batch_events}) {
        for (const auto& test_case : cases) {
            SCOPED_TRACE(std::string(form.name) + " after \"" + test_case.header + '"');
            const auto events = parse_event_stream(
                read_stream(run_id, {{"Last-Event-ID", test_case.header}}, std::nullopt, form));
            EXPECT_EQ(output_seqs(events), test_case.seqs);
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back().name, "finished");
        }
    }
}

TEST_P(StreamResumeTest, ALastEventIdThatIsNoWholeNumberIsIgnored) {
    const auto run_id = finished_run(5);
    const char* const headers[] = {
        "",
        "  ",
        "abc",
        "-1",
        "-0",
        "+2",
        "2.0",
        "2 3",
        "0x2",
        "3a",
        "1e3",
        "٣",
        "9223372036854775808",
        "18446744073709551617",
    };
    for (const char* header : headers) {
        const auto events = parse_event_stream(read_stream(run_id, {{"Last-Event-ID", header}}));
        EXPECT_EQ(output_seqs(events), seq_range(1, 5)) << '"' << header << '"';
        ASSERT_FALSE(events.empty()) << '"' << header << '"';
        EXPECT_EQ(events.back().name, "finished") << '"' << header << '"';
    }
}

// Other readers rely on the line events exactly as they are, so only a reader
// that names the batched form gets it. A batch covers lines whose seqs follow
// one another, so a gap starts a new one, and a batch's id is its last seq.
TEST_P(StreamResumeTest, EachFormIsWrittenExactlyAndOnlyTheBatchedOneWhenAskedFor) {
    const auto run_id = start_run();
    ASSERT_EQ(bridge->send_lines(run_id, {json{{"seq", 1}, {"stream", "stdout"}, {"line", "one"}},
                                          json{{"seq", 2},
                                               {"stream", "stderr"},
                                               {"line", "two \"quoted\"\tand \u00fcml\u00e4ut"}},
                                          json{{"seq", 3}, {"stream", "stdout"}, {"line", ""}}}),
              204);
    ASSERT_EQ(bridge->send_lines(run_id, {json{{"seq", 5}, {"stream", "stderr"}, {"line", "five"}},
                                          json{{"seq", 6}, {"stream", "stdout"}, {"line", "six"}}}),
              204);
    ASSERT_EQ(bridge->end(run_id, {{"status", "finished"}, {"exit_code", 0}}), 204);

    const std::string finished =
        "event: finished\ndata: {\"error\":null,\"exit_code\":0,\"status\":\"finished\"}\n\n";
    const std::string line_text =
        "event: output\nid: 1\ndata: {\"seq\":1,\"stream\":\"stdout\",\"line\":\"one\"}\n\n"
        "event: output\nid: 2\ndata: {\"seq\":2,\"stream\":\"stderr\",\"line\":"
        "\"two \\\"quoted\\\"\\tand \u00fcml\u00e4ut\"}\n\n"
        "event: output\nid: 3\ndata: {\"seq\":3,\"stream\":\"stdout\",\"line\":\"\"}\n\n"
        "event: output\nid: 5\ndata: {\"seq\":5,\"stream\":\"stderr\",\"line\":\"five\"}\n\n"
        "event: output\nid: 6\ndata: {\"seq\":6,\"stream\":\"stdout\",\"line\":\"six\"}\n\n" +
        finished;
    const std::string batch_text =
        "event: output-batch\nid: 3\ndata: {\"seq\":1,\"lines\":[\"one\","
        "\"two \\\"quoted\\\"\\tand \u00fcml\u00e4ut\",\"\"],\"stderr\":[1]}\n\n"
        "event: output-batch\nid: 6\ndata: {\"seq\":5,\"lines\":[\"five\",\"six\"],"
        "\"stderr\":[0]}\n\n" +
        finished;
    struct Case {
        const char* query;
        const std::string& text;
    };
    const Case cases[] = {
        {"", line_text},
        {"?form=batch", batch_text},
        {"?form=Batch", line_text},
        {"?form=lines", line_text},
        {"?format=batch", line_text},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.query);
        EXPECT_EQ(read_stream(run_id, {}, std::nullopt, Form{"", test_case.query}), test_case.text);
    }
}

// The browser sends the preflight before a fetch from the app's page that
// carries Last-Event-ID; the re-attached stream must then be readable there.
TEST_P(StreamResumeTest, TheAppsOriginMayReattachAcrossOrigins) {
    const auto run_id = finished_run(3);
    httplib::Client client(service.url());
    const auto preflight = to_reply(
        client.Options("/v1/pack-runs/" + run_id + "/stream",
                       httplib::Headers{{"Origin", app_origin},
                                        {"Access-Control-Request-Method", "GET"},
                                        {"Access-Control-Request-Headers", "last-event-id"}}));
    ASSERT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.headers.find("Access-Control-Allow-Origin")->second, app_origin);
    std::string allowed = preflight.headers.find("Access-Control-Allow-Headers")->second;
    std::ranges::transform(allowed, allowed.begin(),
                           [](unsigned char letter) { return std::tolower(letter); });
    std::vector<std::string> names;
    std::istringstream list(allowed);
    for (std::string name; std::getline(list >> std::ws, name, ',');) {
        names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    }
    EXPECT_NE(std::ranges::find(names, "last-event-id"), names.end()) << allowed;

    httplib::Headers headers = user.cookie_headers({{"Origin", app_origin}});
    headers.emplace("Last-Event-ID", "1");
    const auto stream = client.Get("/v1/pack-runs/" + run_id + "/stream", headers);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->status, 200);
    EXPECT_EQ(stream->get_header_value("Access-Control-Allow-Origin"), app_origin);
    EXPECT_EQ(stream->get_header_value("Access-Control-Allow-Credentials"), "true");
    EXPECT_EQ(output_seqs(parse_event_stream(stream->body)), seq_range(2, 3));
}

INSTANTIATE_TEST_SUITE_P(Backends, StreamResumeTest, every_backend(), backend_name);

}  // namespace
}  // namespace orvel::testing
