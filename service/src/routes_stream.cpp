#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context.h"
#include "orvel/json_string.h"

namespace orvel::service {

namespace {

constexpr int lines_per_read = 2000;

// How a reader asked for the lines: one event per line, the form every
// client understands, or the batched form the app asks for by name.
enum class OutputForm { line_events, batch_events };

// The batched form is only ever sent to a reader that asked for it with this
// query parameter, since a reader that does not know it would drop every line.
constexpr std::string_view form_parameter = "form";
constexpr std::string_view batch_form = "batch";

// The event's id is its seq, so a reader that loses the connection can name
// the last line it has and pick up after it.
void append_output_event(std::string& out, const OutputLine& line) {
    const std::string seq = std::to_string(line.seq);
    out += "event: output\nid: ";
    out += seq;
    out += "\ndata: {\"seq\":";
    out += seq;
    out += line.stream == OutputStream::standard_error ? ",\"stream\":\"stderr\",\"line\":"
                                                       : ",\"stream\":\"stdout\",\"line\":";
    // The line is valid UTF-8: the batch it came in was checked on the way in.
    common::append_json_string(out, line.line);
    out += "}\n\n";
}

// One event for lines whose seqs follow one another, a few bytes a line
// instead of about eighty: the first line's seq, the texts in order, and the
// places of the lines that came from the error stream. Its id is the last
// line's seq, so a reader cut off after it re-attaches exactly past the
// whole batch, as it would after that line's own event.
void append_batch_event(std::string& out, std::span<const OutputLine> lines) {
    out += "event: output-batch\nid: ";
    out += std::to_string(lines.back().seq);
    out += "\ndata: {\"seq\":";
    out += std::to_string(lines.front().seq);
    out += ",\"lines\":[";
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) {
            out += ',';
        }
        // The line is valid UTF-8: the batch it came in was checked on the way in.
        common::append_json_string(out, lines[index].line);
    }
    out += "],\"stderr\":[";
    bool first = true;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (lines[index].stream == OutputStream::standard_error) {
            if (!first) {
                out += ',';
            }
            out += std::to_string(index);
            first = false;
        }
    }
    out += "]}\n\n";
}

// A batch names only its first seq, so a gap in the seqs starts a new batch:
// the reader then knows every line's seq exactly.
void append_batch_events(std::string& out, std::span<const OutputLine> lines) {
    std::size_t first = 0;
    for (std::size_t index = 1; index <= lines.size(); ++index) {
        if (index == lines.size() || lines[index].seq != lines[index - 1].seq + 1) {
            append_batch_event(out, lines.subspan(first, index - first));
            first = index;
        }
    }
}

void append_output_events(std::string& out, OutputForm form, const std::vector<OutputLine>& lines) {
    if (form == OutputForm::batch_events) {
        out.reserve(lines.size() * 48);
        append_batch_events(out, lines);
        return;
    }
    out.reserve(lines.size() * 96);
    for (const auto& line : lines) {
        append_output_event(out, line);
    }
}

OutputForm requested_form(const httplib::Request& request) {
    return request.get_param_value(std::string(form_parameter)) == batch_form
               ? OutputForm::batch_events
               : OutputForm::line_events;
}

std::string finished_event(const RunRecord& run) {
    const json payload{
        {"status", run.status},
        {"exit_code", run.exit_code ? json(*run.exit_code) : json(nullptr)},
        {"error", run.error ? json(*run.error) : json(nullptr)},
    };
    return "event: finished\ndata: " + payload.dump() + "\n\n";
}

std::string_view trim_white_space(std::string_view text) {
    constexpr std::string_view white_space = " \t";
    const auto first = text.find_first_not_of(white_space);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(white_space) - first + 1);
}

// The seq after which a re-attaching reader wants the log, from the standard
// Last-Event-ID header. The header comes straight from the client: anything
// but a whole decimal number that fits in 64 bits counts as no header at
// all, since sending the whole log again is the one answer that cannot lose
// a line.
std::optional<std::int64_t> resume_point(const httplib::Request& request) {
    const std::string header = request.get_header_value("Last-Event-ID");
    const std::string_view digits = trim_white_space(header);
    // from_chars would also take a leading minus sign, which is no seq.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t seq = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), seq);
    if (parsed.ec != std::errc()) {
        return std::nullopt;
    }
    return seq;
}

// Streams one run's output as server-sent events: every stored line with a
// seq above `after_seq` in seq order, then each new line as it is stored,
// then `finished`. The run's status is read before its lines, and a bridge
// stores all of a run's lines before it reports the end, so once a terminal
// status has been seen, one more read finds every line there will ever be.
class RunOutputStream final : public ResponseStream {
  public:
    RunOutputStream(ServiceContext& context, std::int64_t run_key, std::int64_t after_seq,
                    OutputForm form)
        : m_context(context), m_run_key(run_key), m_last_seq(after_seq), m_form(form) {}

    Step next(std::string& out) override {
        if (m_context.signals.is_shut_down()) {
            return Step::fail;
        }
        // Noted before the database is read, so that a change made while
        // it is read wakes the stream again.
        m_seen = m_context.signals.observe(m_run_key);
        auto run = load_run(m_context.database, m_run_key);
        auto lines = read_lines(m_context.database, m_run_key, m_last_seq, lines_per_read);
        if (!run.ok() || !lines.ok()) {
            return Step::fail;
        }
        if (!lines->empty()) {
            append_output_events(out, m_form, lines.value());
            m_last_seq = lines->back().seq;
            return Step::wrote;
        }
        if (is_terminal_status(run->status)) {
            out = finished_event(run.value());
            return Step::end;
        }
        return Step::wait;
    }

    void watch(Wakeup wakeup) override {
        m_context.signals.when_changed(m_run_key, m_seen, std::move(wakeup));
    }

    // A comment keeps idle proxies from closing the stream. Nothing changed
    // since the last read, so the database is not read again for it.
    void heartbeat(std::string& out) override { out = ": keep-alive\n\n"; }

    [[nodiscard]] std::chrono::milliseconds heartbeat_interval() const override {
        return m_context.options.heartbeat;
    }

  private:
    ServiceContext& m_context;
    std::int64_t m_run_key;
    std::int64_t m_last_seq;
    OutputForm m_form;
    std::uint64_t m_seen = 0;
};

}  // namespace

void add_stream_routes(Router& router, ServiceContext& context) {
    router.on_get_stream(
        "/v1/pack-runs/([^/]+)/stream",
        [&context](const httplib::Request& request,
                   httplib::Response& response) -> std::shared_ptr<ResponseStream> {
            auto user = require_user(context, request);
            if (reply_if_failed(response, user)) {
                return nullptr;
            }
            auto run = find_run(context.database, user->id, request.matches[1]);
            if (reply_if_failed(response, run)) {
                return nullptr;
            }
            if (!run.value()) {
                reply_error(response, 404, "Run not found");
                return nullptr;
            }
            response.status = 200;
            response.set_header("Cache-Control", "no-store");
            response.set_header("Content-Type", "text/event-stream");
            return std::make_shared<RunOutputStream>(context, run.value()->key,
                                                     resume_point(request).value_or(0),
                                                     requested_form(request));
        });
}

}  // namespace orvel::service
