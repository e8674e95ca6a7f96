#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pack_process.h"

namespace orvel::bridge {

struct RunAssignment {
    std::string run_id{};
    std::string pack_id{};
    std::vector<std::string> command{};
    // The run's parameters as JSON text ("null" when there are none).
    std::string params_json = "null";
};

struct SessionSettings {
    std::string api_url{};
    std::string secret{};
    // How long a cancelled pack has between SIGTERM and SIGKILL.
    std::chrono::milliseconds kill_grace{5000};
    // Lines wait at most this long before they are sent.
    std::chrono::milliseconds batch_delay{20};
    // Send lines in the compact encoding rather than as JSON; only for a
    // service that offered it.
    bool compact_lines = false;
};

// One run on this bridge: its process and two threads. The pump reads the
// process's output and cuts it into batches of lines; the sender posts the
// batches and finally the run's end to the service, in order, retrying
// until the service has them. The order matters: the service counts on every
// line being stored before the run's end arrives.
class RunSession {
  public:
    RunSession(RunAssignment assignment, SessionSettings settings);
    ~RunSession();
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    void start();
    // Stops the pack (SIGTERM, then SIGKILL after the grace period); the run
    // ends `cancelled`.
    void cancel();
    // Stops the pack because the daemon is stopping; the run ends `error`
    // with `reason`, reported once without retrying.
    void stop(const std::string& reason);
    [[nodiscard]] bool is_done() const { return m_pump_done && m_sender_done; }
    [[nodiscard]] const std::string& run_id() const { return m_assignment.run_id; }

  private:
    enum class ItemKind { lines, end };
    struct Item {
        ItemKind kind = ItemKind::lines;
        std::string body{};
    };

    void pump();
    void run_process(PackProcess& process);
    void send();
    bool deliver(class ServiceApi& api, const std::string& path, const std::string& body,
                 std::string_view content_type = "application/json");
    // Queues an item for the sender, waiting while the queue is full.
    void enqueue(Item item);
    void flush_batch();
    void add_line(bool is_error, std::string_view line);
    void add_json_line(bool is_error, std::string_view line);
    void enforce_kill_deadline();
    void finish_pump();
    std::string outcome_body(const std::optional<int>& exit_code, const std::optional<int>& signal,
                             const std::string& spawn_error, const std::string& usage_path);
    void abandon();
    [[nodiscard]] bool is_abandoned();
    void sleep_unless_stopping(std::chrono::milliseconds duration);

    RunAssignment m_assignment;
    SessionSettings m_settings;
    std::thread m_pump_thread;
    std::thread m_sender_thread;
    std::atomic<bool> m_pump_done = false;
    std::atomic<bool> m_sender_done = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    bool m_cancel_requested = false;
    std::optional<std::string> m_stop_reason;
    bool m_abandoned = false;
    bool m_killed = false;
    std::optional<std::chrono::steady_clock::time_point> m_kill_deadline;
    std::optional<pid_t> m_process_group;

    // Pump-only state: the batch being filled.
    std::string m_batch;
    std::size_t m_batch_lines = 0;
    std::chrono::steady_clock::time_point m_batch_started;
    std::int64_t m_next_seq = 1;
};

}  // namespace orvel::bridge
