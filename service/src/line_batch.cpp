/*
 * Turns the body of a batch of output lines into OutputLines or a 400 Failure, from JSON or from
 * the compact binary layout. For JSON, sax_parse walks the text and calls the reader, whose
 * m_place, m_key and m_skipping decide what each event means; an entry is gathered in optionals
 * and appended when its object closes. A handler that returns false ends the parse, and result()
 * then gives the stored failure. The compact parser cuts one header and its text at a time off the
 * front of the body. Both refuse the whole batch at the first bad line.
 */
#include "line_batch.h"

#include <limits>
#include <optional>

#include "orvel/compact_lines.h"
#include "orvel/utf8.h"

namespace orvel::service {

namespace {

// Where in the batch document the parser is.
enum class Place { top, top_value, lines, entry, done };

// After the outer brace m_place is top; a key moves it to top_value, and the end of that key's
// value moves it back. So {"v": 1, "lines": [{...}]} goes through top, top_value, top, top_value,
// lines, entry, lines, top and done.
class BatchReader : public nlohmann::json_sax<json> {
  public:
    bool null() override { return scalar(); }
    bool boolean(bool /*value*/) override { return scalar(); }
    bool number_float(double /*value*/, const string_t& /*text*/) override { return scalar(); }
    bool binary(binary_t& /*value*/) override { return scalar(); }

    bool number_integer(number_integer_t value) override {
        if (m_place == Place::entry && m_key == "seq") {
            m_seq = value;
            return true;
        }
        return scalar();
    }

    // The parser reports integers without a minus sign here, so an ordinary seq of 1 takes this
    // path. A value above the int64_t maximum wraps to a negative one, as 9223372036854775808
    // becomes -9223372036854775808, and finish_entry() then refuses it for being below 1.
    bool number_unsigned(number_unsigned_t value) override {
        return number_integer(static_cast<number_integer_t>(value));
    }

    bool string(string_t& value) override {
        if (m_place == Place::entry && m_key == "stream") {
            m_stream = std::move(value);
            return true;
        }
        if (m_place == Place::entry && m_key == "line") {
            m_line = std::move(value);
            return true;
        }
        return scalar();
    }

    bool start_object(std::size_t /*size*/) override {
        if (m_place == Place::top && !m_started) {
            m_started = true;
            return true;
        }
        if (m_place == Place::lines) {
            m_place = Place::entry;
            // Cleared for each entry, so that a member missing here is not filled by the previous
            // line's value.
            m_seq.reset();
            m_stream.reset();
            m_line.reset();
            return true;
        }
        return skip_nested();
    }

    bool key(string_t& value) override {
        if (m_skipping > 0) {
            return true;
        }
        m_key = std::move(value);
        if (m_place == Place::top) {
            m_place = Place::top_value;
        }
        return true;
    }

    bool end_object() override {
        if (m_skipping > 0) {
            --m_skipping;
            after_value();
            return true;
        }
        if (m_place == Place::entry) {
            m_place = Place::lines;
            return finish_entry();
        }
        m_place = Place::done;
        return true;
    }

    bool start_array(std::size_t /*size*/) override {
        // A second "lines" member does not get in: m_saw_lines sends it on to skip_nested(), which
        // refuses it.
        if (m_place == Place::top_value && m_key == "lines" && !m_saw_lines) {
            m_saw_lines = true;
            m_place = Place::lines;
            return true;
        }
        if (m_place == Place::lines) {
            return fail("Each line must be an object");
        }
        return skip_nested();
    }

    bool end_array() override {
        if (m_skipping > 0) {
            --m_skipping;
            after_value();
            return true;
        }
        m_place = Place::top;
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/) override {
        return fail("The request body is not valid JSON");
    }

    // Meant for one call after the parse, since it moves the lines out of the reader.
    Result<std::vector<OutputLine>, Failure> result() {
        if (m_failure) {
            return *m_failure;
        }
        if (!m_started) {
            return Failure{400, "The request body must be a JSON object"};
        }
        if (!m_saw_lines) {
            return Failure{400, "Expected a list of lines"};
        }
        return std::move(m_lines);
    }

  private:
    // Keeps the first failure only, and returns false, which makes sax_parse stop at the current
    // event.
    bool fail(std::string detail) {
        if (!m_failure) {
            m_failure = Failure{400, std::move(detail)};
        }
        return false;
    }

    // A value the batch does not use: fine at the top level (other members
    // are ignored), wrong where a line or a list of lines belongs.
    bool scalar() {
        if (m_skipping > 0) {
            return true;
        }
        if (m_place == Place::top_value) {
            if (m_key == "lines") {
                return fail("Expected a list of lines");
            }
            m_place = Place::top;
            return true;
        }
        if (m_place == Place::lines) {
            return fail("Each line must be an object");
        }
        if (m_place == Place::entry) {
            return m_key == "seq" || m_key == "stream" || m_key == "line"
                       ? fail("Each line needs a positive seq, a stream and a text line")
                       : true;
        }
        return fail("The request body must be a JSON object");
    }

    bool skip_nested() {
        if (m_skipping == 0 && m_place == Place::top_value && m_key == "lines") {
            return fail("Expected a list of lines");
        }
        if (m_skipping == 0 && m_place == Place::top && m_started) {
            return fail("The request body must be a JSON object");
        }
        if (m_skipping == 0 && !m_started) {
            return fail("The request body must be a JSON object");
        }
        // Counts the open containers: for {"meta": {"a": [1]}} it goes 1, 2, 1, 0, and only at 0
        // does after_value() return the reader to the top level.
        ++m_skipping;
        return true;
    }

    void after_value() {
        if (m_skipping == 0 && m_place == Place::top_value) {
            m_place = Place::top;
        }
    }

    bool finish_entry() {
        if (!m_seq || *m_seq < 1 || !m_stream || !m_line) {
            return fail("Each line needs a positive seq, a stream and a text line");
        }
        if (*m_stream != "stdout" && *m_stream != "stderr") {
            return fail("A line's stream is stdout or stderr");
        }
        m_lines.push_back(OutputLine{
            .seq = *m_seq,
            .stream = *m_stream == "stderr" ? OutputStream::standard_error
                                            : OutputStream::standard_output,
            .line = std::move(*m_line),
        });
        return true;
    }

    Place m_place = Place::top;
    bool m_started = false;
    bool m_saw_lines = false;
    int m_skipping = 0;
    std::string m_key;
    std::optional<std::int64_t> m_seq;
    std::optional<std::string> m_stream;
    std::optional<std::string> m_line;
    std::vector<OutputLine> m_lines;
    std::optional<Failure> m_failure;
};

}  // namespace

// An empty body gives an empty batch, unlike JSON, where "lines" must be present.
Result<std::vector<OutputLine>, Failure> parse_compact_line_batch(std::string_view body) {
    std::vector<OutputLine> lines;
    // Every line takes at least its header, so this never reserves more
    // than the body's size warrants.
    lines.reserve(body.size() / common::compact_line_header_size);
    while (!body.empty()) {
        if (body.size() < common::compact_line_header_size) {
            return Failure{400, "The batch ends inside a line's header"};
        }
        // The header is 8 bytes of seq, 1 of stream and 4 of text length, with the low byte of
        // each number first. Seq 7 on standard error with the text "hi" is 07 and seven zero
        // bytes, 01, 02 00 00 00, then 68 69.
        const std::uint64_t seq = common::read_little_endian(body.substr(0, 8));
        // Unsigned, so that a byte of 0xFF reads as 255 and fails the check below instead of
        // passing as -1.
        const auto stream = static_cast<unsigned char>(body[8]);
        const std::uint64_t length = common::read_little_endian(body.substr(9, 4));
        body.remove_prefix(common::compact_line_header_size);
        if (seq < 1 || seq > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Failure{400, "Each line needs a positive seq, a stream and a text line"};
        }
        if (stream > 1) {
            return Failure{400, "A line's stream is stdout or stderr"};
        }
        // The header is already cut off, so body.size() is what remains for the text. Without this
        // check substr() would quietly return a shorter line.
        if (length > body.size()) {
            return Failure{400, "The batch ends inside a line"};
        }
        const std::string_view text = body.substr(0, length);
        body.remove_prefix(length);
        if (!common::is_valid_utf8(text)) {
            return Failure{400, "A line is not valid UTF-8"};
        }
        lines.push_back(OutputLine{
            .seq = static_cast<std::int64_t>(seq),
            .stream = stream == 1 ? OutputStream::standard_error : OutputStream::standard_output,
            .line = std::string(text),
        });
    }
    return lines;
}

Result<std::vector<OutputLine>, Failure> parse_line_batch(std::string_view body) {
    BatchReader reader;
    // The returned bool is not needed, as a failure has already left its message in the reader.
    // The true refuses text after the document, and the false refuses comments in it.
    json::sax_parse(body, &reader, nlohmann::detail::input_format_t::json, true, false);
    return reader.result();
}

}  // namespace orvel::service
