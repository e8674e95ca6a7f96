#pragma once

#include <httplib.h>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::service {

using RequestHead = boost::beast::http::request_header<>;

// The request as the handlers see it: the method, the decoded path and the
// query's parameters, every header as sent, and the peer's address.
httplib::Request handler_request(const RequestHead& head);

// How a response's body goes on the wire.
enum class Framing { fixed_length, chunked };

// Adds the headers every response carries, as clients have always had
// them: a Content-Type for a body, its length (or chunked encoding), and
// whether the connection stays open.
void complete_headers(httplib::Response& response, Framing framing, bool keep_alive,
                      std::chrono::seconds idle_timeout, std::size_t requests_left);

// Compresses a text body with brotli or gzip when the request accepts it,
// as clients of the service have always received them. Streams are sent as
// they are, so that every piece reaches the reader at once.
void compress_body(const httplib::Request& request, httplib::Response& response);

// The status line and headers, ending with the blank line.
std::string response_head(const httplib::Response& response);

// One chunk of a chunked body; an empty piece writes nothing, since an
// empty chunk would end the body.
void append_chunk(std::string& out, std::string_view piece);
inline constexpr std::string_view last_chunk = "0\r\n\r\n";

}  // namespace orvel::service
