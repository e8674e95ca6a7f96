/*
 * Converts a parsed request head into the request type handlers use, and turns their responses
 * into the text sent on the connection. For a response the order matters: compress_body changes
 * the body's size, so it has to run before complete_headers derives Content-Length, and
 * response_head writes out whatever headers are set by then. A chunked body follows its head as
 * append_chunk pieces and ends with last_chunk.
 */
#include "http_wire.h"

#include <boost/beast/http/status.hpp>
#include <cstdio>
#include <memory>

namespace orvel::service {

namespace http = boost::beast::http;

httplib::Request handler_request(const RequestHead& head) {
    httplib::Request request;
    request.method = std::string(head.method_string());
    request.target = std::string(head.target());
    request.version = head.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    const auto query = request.target.find('?');
    // The query is cut off before decoding, so an escaped "%3F" stays in the path. The false
    // leaves plus signs alone: "/a+b%20c?x=1" gives the path "/a+b c" and the parameter x=1, while
    // target keeps the raw text.
    request.path = httplib::detail::decode_url(request.target.substr(0, query), false);
    if (query != std::string::npos) {
        httplib::detail::parse_query_text(request.target.substr(query + 1), request.params);
    }
    for (const auto& field : head) {
        // The header map allows repeated names, so several Cookie lines all survive for
        // find_cookies.
        request.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    }
    return request;
}

void complete_headers(httplib::Response& response, Framing framing, bool keep_alive,
                      std::chrono::seconds idle_timeout, std::size_t requests_left) {
    if (keep_alive) {
        response.set_header("Keep-Alive", "timeout=" + std::to_string(idle_timeout.count()) +
                                              ", max=" + std::to_string(requests_left));
    } else {
        // HTTP/1.1 connections persist by default, so only closing has to be announced.
        response.set_header("Connection", "close");
    }
    // A chunked body is sent piece by piece and counts as a body even while response.body is
    // empty.
    const bool has_body = framing == Framing::chunked || !response.body.empty();
    if (has_body && !response.has_header("Content-Type")) {
        response.set_header("Content-Type", "text/plain");
    }
    if (framing == Framing::chunked) {
        response.set_header("Transfer-Encoding", "chunked");
    } else if (!response.has_header("Content-Length")) {
        // An empty body still gets a length of 0, which tells the client that the answer is over
        // while the connection stays open. A length already set is kept.
        response.set_header("Content-Length", std::to_string(response.body.size()));
    }
}

namespace {

bool is_compressible(const std::string& content_type) {
    // Text types match by prefix, the others only exactly, so "application/json; charset=utf-8" is
    // not compressed.
    return (content_type.starts_with("text/") && content_type != "text/event-stream") ||
           content_type == "image/svg+xml" || content_type == "application/javascript" ||
           content_type == "application/json" || content_type == "application/xml" ||
           content_type == "application/xhtml+xml";
}

}  // namespace

void compress_body(const httplib::Request& request, httplib::Response& response) {
    // A body that already has an encoding is left alone, and so is one without a Content-Type,
    // because the text/plain default is only added in complete_headers.
    if (response.body.empty() || response.has_header("Content-Encoding") ||
        !is_compressible(response.get_header_value("Content-Type"))) {
        return;
    }
    const std::string accepted = request.get_header_value("Accept-Encoding");
    std::unique_ptr<httplib::detail::compressor> compressor;
    std::string encoding;
    // Brotli is tried first, so "gzip, deflate, br" gets br whatever the order in the header.
    if (accepted.find("br") != std::string::npos) {
        compressor = std::make_unique<httplib::detail::brotli_compressor>();
        encoding = "br";
    } else if (accepted.find("gzip") != std::string::npos) {
        compressor = std::make_unique<httplib::detail::gzip_compressor>();
        encoding = "gzip";
    } else {
        return;
    }
    std::string compressed;
    // The whole body goes in as one final block, hence the true; the callback collects the output,
    // which may come in several parts.
    const bool done = compressor->compress(response.body.data(), response.body.size(), true,
                                           [&compressed](const char* data, std::size_t size) {
                                               compressed.append(data, size);
                                               return true;
                                           });
    // Sent as it is when it cannot be compressed: the answer matters more.
    if (done) {
        response.body.swap(compressed);
        response.set_header("Content-Encoding", encoding);
    }
}

std::string response_head(const httplib::Response& response) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " ";
    // Gives the standard phrase for the status, as in "HTTP/1.1 404 Not Found".
    const auto reason = http::obsolete_reason(static_cast<http::status>(response.status));
    head.append(reason.data(), reason.size());
    head += "\r\n";
    for (const auto& [name, value] : response.headers) {
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    head += "\r\n";
    return head;
}

void append_chunk(std::string& out, std::string_view piece) {
    if (piece.empty()) {
        return;
    }
    // Room for 16 hex digits, the line break and the terminating null, 19 in all. A piece of 26
    // bytes is announced as "1a"; the size excludes both line breaks.
    char size[20];
    const int length = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out.append(size, static_cast<std::size_t>(length));
    out += piece;
    out += "\r\n";
}

}  // namespace orvel::service
