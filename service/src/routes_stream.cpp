#include "context.h"
#include "orvel/json_string.h"

namespace orvel::service {

namespace {

constexpr int lines_per_read = 2000;

void append_output_event(std::string& out, const OutputLine& line) {
    out += "event: output\ndata: {\"seq\":";
    out += std::to_string(line.seq);
    out += line.stream == OutputStream::standard_error ? ",\"stream\":\"stderr\",\"line\":"
                                                       : ",\"stream\":\"stdout\",\"line\":";
    // The line is valid UTF-8: JSON parsing checked it on the way in.
    common::append_json_string(out, line.line);
    out += "}\n\n";
}

std::string finished_event(const RunRecord& run) {
    const json payload{
        {"status", run.status},
        {"exit_code", run.exit_code ? json(*run.exit_code) : json(nullptr)},
        {"error", run.error ? json(*run.error) : json(nullptr)},
    };
    return "event: finished\ndata: " + payload.dump() + "\n\n";
}

// Streams one run's output as server-sent events: every stored line in seq
// order, then each new line as it is stored, then `finished`. The run's
// status is read before its lines, and a bridge stores all of a run's lines
// before it reports the end, so once a terminal status has been seen, one
// more read finds every line there will ever be.
class RunOutputStream {
  public:
    RunOutputStream(ServiceContext& context, std::int64_t run_key)
        : m_context(context), m_run_key(run_key) {}

    bool operator()(std::size_t /*offset*/, httplib::DataSink& sink) {
        if (m_context.signals.is_shut_down()) {
            return false;
        }
        const auto seen = m_context.signals.observe(m_run_key);
        auto run = load_run(m_context.database, m_run_key);
        auto lines = read_lines(m_context.database, m_run_key, m_last_seq, lines_per_read);
        if (!run.ok() || !lines.ok()) {
            return false;
        }
        std::string out;
        if (!lines->empty()) {
            out.reserve(lines->size() * 96);
            for (const auto& line : lines.value()) {
                append_output_event(out, line);
            }
            m_last_seq = lines->back().seq;
            return sink.write(out.data(), out.size());
        }
        if (is_terminal_status(run->status)) {
            out = finished_event(run.value());
            if (!sink.write(out.data(), out.size())) {
                return false;
            }
            sink.done();
            return true;
        }
        if (!m_context.signals.wait(m_run_key, seen, m_context.options.heartbeat)) {
            // A comment keeps idle proxies from closing the stream and shows
            // soon enough when the subscriber has gone away.
            out = ": keep-alive\n\n";
            return sink.write(out.data(), out.size());
        }
        return true;
    }

  private:
    ServiceContext& m_context;
    std::int64_t m_run_key;
    std::int64_t m_last_seq = 0;
};

}  // namespace

void add_stream_routes(httplib::Server& server, ServiceContext& context) {
    server.Get("/v1/pack-runs/([^/]+)/stream",
               [&context](const httplib::Request& request, httplib::Response& response) {
                   auto user = require_user(context, request);
                   if (!user.ok()) {
                       reply_failure(response, user.error());
                       return;
                   }
                   auto run = find_run(context.database, user->id, request.matches[1]);
                   if (!run.ok()) {
                       reply_internal_error(response, run.error());
                       return;
                   }
                   if (!run.value()) {
                       reply_error(response, 404, "Run not found");
                       return;
                   }
                   auto stream = std::make_shared<RunOutputStream>(context, run.value()->key);
                   response.set_header("Cache-Control", "no-store");
                   response.set_chunked_content_provider(
                       "text/event-stream", [stream](std::size_t offset, httplib::DataSink& sink) {
                           return (*stream)(offset, sink);
                       });
               });
}

}  // namespace orvel::service
