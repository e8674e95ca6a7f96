#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::testing {

// A plain TCP connection to the service, for requests no HTTP client would
// send and for clients that misbehave: one that never reads, say.
class RawConnection {
  public:
    // Connects from `source` (any address of 127.0.0.0/8, so that a test
    // can stand for many clients), with a small receive buffer if asked.
    explicit RawConnection(int port, const std::string& source = "127.0.0.1",
                           std::optional<int> receive_buffer = std::nullopt);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False once the service stopped taking what is sent.
    [[nodiscard]] bool send(std::string_view text) const;
    // Everything the service sends until it closes the connection, or until
    // nothing came for `quiet`.
    [[nodiscard]] std::string read_to_end(
        std::chrono::milliseconds quiet = std::chrono::seconds(20)) const;
    // What arrives until `text` has been seen, the connection closes, or
    // nothing came for `quiet`; kept, so that later calls see the rest.
    bool read_until(std::string_view text,
                    std::chrono::milliseconds quiet = std::chrono::seconds(20));
    [[nodiscard]] const std::string& received() const { return m_received; }
    // True when the service has sent something or closed its side.
    [[nodiscard]] bool has_word_from_service() const;
    // True when the service has closed its side.
    [[nodiscard]] bool is_closed_by_service() const;

  private:
    int m_socket;
    std::string m_received;
};

}  // namespace orvel::testing
