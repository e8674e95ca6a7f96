#include "loopback_forwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace orvel::testing {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int connect_to(int port) {
    const int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = loopback(port);
    if (connect(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(socket_fd);
        return -1;
    }
    return socket_fd;
}

// Copies what is waiting on `from` to `to`; false once either side is done.
bool copy_once(int from, int to) {
    std::array<char, 16384> buffer{};
    const auto count = read(from, buffer.data(), buffer.size());
    if (count <= 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < static_cast<std::size_t>(count)) {
        // send may take only a part: if 10000 of 16384 bytes go out, the next call starts at
        // offset 10000 with 6384 left. MSG_NOSIGNAL makes a closed peer an error here instead of a
        // SIGPIPE that could end the process.
        const auto sent = send(to, buffer.data() + written,
                               static_cast<std::size_t>(count) - written, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

LoopbackForwarder::LoopbackForwarder(int target_port) : m_target_port(target_port) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, which getsockname then writes back into the
    // address.
    auto address = loopback(0);
    socklen_t length = sizeof address;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 64) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(m_listener);
        throw std::runtime_error("the forwarder cannot listen on loopback");
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

LoopbackForwarder::~LoopbackForwarder() {
    m_stopping = true;
    shutdown(m_listener, SHUT_RDWR);
    // Joined before the cut, so no new pair can appear after it. The pumps poll without a timeout
    // and need the cut to end.
    m_acceptor.join();
    close(m_listener);
    cut_open_connections();
    for (auto& pump : m_pumps) {
        pump.join();
    }
}

std::string LoopbackForwarder::url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void LoopbackForwarder::point_at(int target_port) {
    // Set before the cut, so a client that reconnects at once reaches the new target.
    m_target_port = target_port;
    cut_open_connections();
}

void LoopbackForwarder::cut_open_connections() {
    const std::lock_guard lock(m_mutex);
    for (const int socket_fd : m_open) {
        // Only shuts down: this wakes the pump, which closes both sockets itself.
        shutdown(socket_fd, SHUT_RDWR);
    }
}

void LoopbackForwarder::accept_loop() {
    while (!m_stopping) {
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        const int backend = connect_to(m_target_port);
        if (backend < 0) {
            close(client);
            continue;
        }
        const std::lock_guard lock(m_mutex);
        m_open.push_back(client);
        m_open.push_back(backend);
        m_pumps.emplace_back([this, client, backend] { pump(client, backend); });
    }
}

void LoopbackForwarder::pump(int client, int backend) {
    std::array<pollfd, 2> watched{{{client, POLLIN, 0}, {backend, POLLIN, 0}}};
    for (;;) {
        if (poll(watched.data(), watched.size(), -1) <= 0) {
            break;
        }
        // Hang-ups and errors count too: the read then returns 0 or less and ends the pump.
        if (watched[0].revents != 0 && !copy_once(client, backend)) {
            break;
        }
        if (watched[1].revents != 0 && !copy_once(backend, client)) {
            break;
        }
    }
    // Unlisting and closing under one lock keeps a cut from hitting a descriptor number that has
    // been reused.
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_open,
                  [&](int socket_fd) { return socket_fd == client || socket_fd == backend; });
    shutdown(client, SHUT_RDWR);
    shutdown(backend, SHUT_RDWR);
    close(client);
    close(backend);
}

}  // namespace orvel::testing
