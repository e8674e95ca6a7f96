#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel::testing {

// A stand-in for a load balancer in front of several service instances: it
// listens on a loopback port and passes each connection on to the port it
// currently points at, byte for byte both ways.
class LoopbackForwarder {
  public:
    explicit LoopbackForwarder(int target_port);
    ~LoopbackForwarder();
    LoopbackForwarder(const LoopbackForwarder&) = delete;
    LoopbackForwarder& operator=(const LoopbackForwarder&) = delete;

    [[nodiscard]] std::string url() const;
    // New connections go to `target_port` from now on; open ones are cut,
    // as a balancer cuts those to a backend it took out of service.
    void point_at(int target_port);

  private:
    void accept_loop();
    void pump(int client, int backend);
    void cut_open_connections();

    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_target_port;
    std::atomic<bool> m_stopping = false;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_open;
    std::vector<std::thread> m_pumps;
};

}  // namespace orvel::testing
