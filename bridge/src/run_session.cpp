/*
 * Carries one assigned pack run from its start report to its outcome, on two threads. The pump
 * thread reports the start, spawns the pack, reads its two pipes into batches of numbered lines,
 * and queues those batches followed by one end item; the sender thread posts them in queue order.
 * Cancel, stop and abandon requests meet both threads through state guarded by m_mutex, and
 * m_changed wakes whoever waits on it. The batch being built belongs to the pump thread and needs
 * no lock until it is queued.
 */
#include "run_session.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "line_splitter.h"
#include "orvel/compact_lines.h"
#include "orvel/json_string.h"
#include "service_api.h"

namespace orvel::bridge {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A batch closes at whichever limit comes first. Size is checked after a line is added, so the
// last line can push a batch past 1 MiB; a full queue of 16 therefore holds roughly 16 MiB.
constexpr std::size_t batch_line_limit = 4000;
constexpr std::size_t batch_byte_limit = std::size_t{1024} * 1024;
constexpr std::size_t queue_limit = 16;
constexpr std::size_t read_size = std::size_t{256} * 1024;
constexpr std::chrono::milliseconds kill_deadline_check{10};

// mkdtemp() creates the directory and writes its unique suffix over the X's in place, which is why
// the pattern itself is returned as the path. On failure the result is empty, and pump() goes on
// without a directory.
std::string make_run_directory() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
        "/orvel-run-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

// What the pack reported about its use of a model: {"tokens": N,
// "cost_usd": X} in the file named by ORVEL_USAGE_FILE. A missing or
// malformed file counts as no usage.
json read_usage(const std::string& path) {
    json usage{{"tokens", 0}, {"cost_usd", 0.0}};
    std::ifstream file(path);
    if (!file) {
        return usage;
    }
    std::stringstream text;
    text << file.rdbuf();
    // With exceptions off, malformed text yields a discarded value that fails is_object(). The
    // contains() checks must come first, since operator[] on a const object needs the key to
    // exist. The two fields count together or not at all: {"tokens": 5} alone leaves both at zero.
    const json reported = json::parse(text.str(), nullptr, false);
    if (reported.is_object() && reported.contains("tokens") &&
        reported["tokens"].is_number_integer() && reported["tokens"].get<std::int64_t>() >= 0 &&
        reported.contains("cost_usd") && reported["cost_usd"].is_number() &&
        reported["cost_usd"].get<double>() >= 0) {
        usage["tokens"] = reported["tokens"];
        usage["cost_usd"] = reported["cost_usd"];
    }
    return usage;
}

}  // namespace

RunSession::RunSession(RunAssignment assignment, SessionSettings settings)
    : m_assignment(std::move(assignment)), m_settings(std::move(settings)) {}

// Both threads use this object's members, so they must end before it does. Joining asks nothing of
// the pack: unless cancel(), stop() or abandon() came first, this waits for as long as the run
// lasts.
RunSession::~RunSession() {
    if (m_pump_thread.joinable()) {
        m_pump_thread.join();
    }
    if (m_sender_thread.joinable()) {
        m_sender_thread.join();
    }
}

// Call once: assigning to a std::thread that is still joinable terminates the program.
void RunSession::start() {
    m_sender_thread = std::thread([this] { send(); });
    m_pump_thread = std::thread([this] { pump(); });
}

// Before a process exists this only sets the flag, which pump() and run_process() check. Once a
// deadline is set, a repeated cancel neither sends another SIGTERM nor extends the grace period.
void RunSession::cancel() {
    const std::lock_guard lock(m_mutex);
    m_cancel_requested = true;
    if (m_process_group && !m_kill_deadline) {
        common::signal_process_group(*m_process_group, SIGTERM);
        m_kill_deadline = Clock::now() + m_settings.kill_grace;
    }
    m_changed.notify_all();
}

void RunSession::stop(const std::string& reason) {
    const std::lock_guard lock(m_mutex);
    m_stop_reason = reason;
    if (m_process_group) {
        common::signal_process_group(*m_process_group, SIGTERM);
        // A stop waits two seconds at most and can only bring an earlier deadline forward. With 8
        // s left from a cancel and a 10 s grace, the deadline becomes 2 s from now; with 1 s left
        // it stays.
        const auto deadline =
            Clock::now() + std::min(m_settings.kill_grace, std::chrono::milliseconds(2000));
        m_kill_deadline = m_kill_deadline ? std::min(*m_kill_deadline, deadline) : deadline;
    }
    m_changed.notify_all();
}

// Drops what is still queued and skips the SIGTERM grace. The wake-up matters to an enqueue()
// waiting for room, a sender waiting for work and a deliver() sleeping between attempts.
void RunSession::abandon() {
    const std::lock_guard lock(m_mutex);
    m_abandoned = true;
    m_queue.clear();
    if (m_process_group && !m_killed) {
        common::signal_process_group(*m_process_group, SIGKILL);
        m_killed = true;
    }
    m_changed.notify_all();
}

bool RunSession::is_abandoned() {
    const std::lock_guard lock(m_mutex);
    return m_abandoned;
}

// A cancel also signals m_changed but does not end this sleep, because a cancelled run still has
// its lines and outcome to deliver.
void RunSession::sleep_unless_stopping(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, duration, [this] { return m_abandoned || m_stop_reason.has_value(); });
}

// Nothing fires by itself at the deadline, so the pump thread has to call this regularly. m_killed
// keeps SIGKILL from being sent twice.
void RunSession::enforce_kill_deadline() {
    const std::lock_guard lock(m_mutex);
    if (m_kill_deadline && !m_killed && m_process_group && Clock::now() >= *m_kill_deadline) {
        common::signal_process_group(*m_process_group, SIGKILL);
        m_killed = true;
    }
}

// Waiting for room is what slows a noisy pack: the pump stops reading, the pipes fill, and the
// pack blocks on its writes.
void RunSession::enqueue(Item item) {
    std::unique_lock lock(m_mutex);
    while (!m_abandoned && m_queue.size() >= queue_limit) {
        m_changed.wait_for(lock, std::chrono::milliseconds(100));
        // run_process() cannot check the deadline while it is held up here, so this loop does, at
        // least about every 100 ms. The check is repeated inline because enforce_kill_deadline()
        // takes the mutex already held.
        if (m_kill_deadline && !m_killed && m_process_group && Clock::now() >= *m_kill_deadline) {
            common::signal_process_group(*m_process_group, SIGKILL);
            m_killed = true;
        }
    }
    if (m_abandoned) {
        return;
    }
    m_queue.push_back(std::move(item));
    m_changed.notify_all();
}

void RunSession::add_line(bool is_error, std::string_view line) {
    if (m_settings.compact_lines) {
        if (m_batch_lines == 0) {
            m_batch_started = Clock::now();
        }
        // Both streams draw on one sequence, so the numbers record the order in which the pump
        // took the lines, across stdout and stderr.
        common::append_compact_line(m_batch, m_next_seq++, is_error, line);
    } else {
        add_json_line(is_error, line);
    }
    ++m_batch_lines;
    if (m_batch_lines >= batch_line_limit || m_batch.size() >= batch_byte_limit) {
        flush_batch();
    }
}

// The batch is incomplete JSON until flush_batch() appends the closing "]}". A stdout line "hi"
// numbered 7 adds {"seq":7,"stream":"stdout","line":"hi"}.
void RunSession::add_json_line(bool is_error, std::string_view line) {
    if (m_batch_lines == 0) {
        m_batch = "{\"lines\":[";
        m_batch_started = Clock::now();
    } else {
        m_batch += ',';
    }
    m_batch += "{\"seq\":";
    m_batch += std::to_string(m_next_seq++);
    m_batch += is_error ? ",\"stream\":\"stderr\",\"line\":" : ",\"stream\":\"stdout\",\"line\":";
    common::append_json_string(m_batch, line);
    m_batch += '}';
}

void RunSession::flush_batch() {
    if (m_batch_lines == 0) {
        return;
    }
    if (!m_settings.compact_lines) {
        m_batch += "]}";
    }
    m_batch_lines = 0;
    enqueue(Item{.kind = ItemKind::lines, .body = std::move(m_batch)});
    // A moved-from string has unspecified contents, and compact lines are appended without
    // resetting the batch first, so it must be emptied here.
    m_batch.clear();
}

void RunSession::pump() {
    ServiceApi api(m_settings.api_url, m_settings.secret);
    const std::string run_path = "/v1/bridge/runs/" + m_assignment.run_id;
    // The service moves the run to `running` for exactly one start report,
    // so an assignment that arrived twice starts one process.
    if (!deliver(api, run_path + "/start", "{}")) {
        abandon();
        finish_pump();
        return;
    }
    const std::string directory = make_run_directory();
    const std::string usage_path = directory.empty() ? std::string() : directory + "/usage.json";
    std::optional<int> exit_code;
    std::optional<int> signal;
    std::string spawn_error;
    bool skip = false;
    {
        const std::lock_guard lock(m_mutex);
        // A run cancelled or stopped this early never starts a process, yet still reports an
        // outcome, with a null exit code.
        skip = m_cancel_requested || m_stop_reason.has_value();
    }
    if (!skip) {
        auto process = PackProcess::spawn(ProcessRequest{
            .command = m_assignment.command,
            .environment = {"ORVEL_RUN_ID=" + m_assignment.run_id,
                            "ORVEL_PACK_ID=" + m_assignment.pack_id,
                            "ORVEL_PACK_PARAMS=" + m_assignment.params_json,
                            "ORVEL_USAGE_FILE=" + usage_path},
        });
        if (process.ok()) {
            run_process(process.value());
            // run_process() returns only after the process was reaped, so this reads the stored
            // exit code.
            exit_code = process->poll_exit();
            signal = process->terminating_signal();
        } else {
            spawn_error = "The bridge could not start the pack: " + process.error().message;
        }
    }
    // The usage file lies in the run directory, so the outcome must be built before that directory
    // is removed.
    const std::string body = outcome_body(exit_code, signal, spawn_error, usage_path);
    if (!directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    // run_process() has flushed its last batch by now, so the end item follows every line.
    // finish_pump() must come after this: the sender quits once the queue is empty and the pump is
    // done.
    enqueue(Item{.kind = ItemKind::end, .body = body});
    finish_pump();
}

void RunSession::finish_pump() {
    const std::lock_guard lock(m_mutex);
    m_pump_done = true;
    m_changed.notify_all();
}

void RunSession::run_process(PackProcess& process) {
    bool cancel_now = false;
    {
        // Publishing the group and reading the flags under one lock leaves no gap: a request made
        // earlier is seen here, and a later one finds the group and signals it itself.
        const std::lock_guard lock(m_mutex);
        m_process_group = process.pid();
        cancel_now = m_cancel_requested || m_stop_reason.has_value();
    }
    if (cancel_now) {
        // This also marks a stopped run as cancelled, which is harmless because outcome_body()
        // looks at the stop reason first.
        cancel();
    }
    std::array<LineSplitter, 2> splitters;
    std::array<pollfd, 2> watched{pollfd{process.standard_output().get(), POLLIN, 0},
                                  pollfd{process.standard_error().get(), POLLIN, 0}};
    std::string buffer(read_size, '\0');
    // A pipe ends only when its last writer closes it, so a child of the pack that keeps stdout
    // open keeps this loop going after the pack itself has exited.
    while (watched[0].fd >= 0 || watched[1].fd >= 0) {
        int timeout = 100;
        if (m_batch_lines > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                m_batch_started + m_settings.batch_delay - Clock::now());
            // With a 200 ms delay and a batch begun 150 ms ago, poll() waits 50 ms. An overdue
            // batch must give 0, as a negative timeout would wait without limit.
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        const int ready = ::poll(watched.data(), watched.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t stream = 0; stream < watched.size(); ++stream) {
            auto& entry = watched[stream];
            if (entry.fd < 0 || (entry.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const auto count = ::read(entry.fd, buffer.data(), buffer.size());
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            const bool is_error = stream == 1;
            // Asked once a read rather than once a line: an abandoned run's
            // queue takes nothing more anyway.
            const bool abandoned = is_abandoned();
            const auto sink = [this, is_error, abandoned](std::string_view line) {
                if (!abandoned) {
                    add_line(is_error, line);
                }
            };
            // End of file and a real read error are treated alike. poll() ignores negative
            // descriptors, so -1 retires this stream while the other continues.
            if (count <= 0) {
                splitters[stream].finish(sink);
                entry.fd = -1;
                continue;
            }
            splitters[stream].feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)),
                                   sink);
        }
        if (m_batch_lines > 0 && Clock::now() >= m_batch_started + m_settings.batch_delay) {
            flush_batch();
        }
        enforce_kill_deadline();
    }
    flush_batch();
    // If poll() failed, the pack may still be writing; with the read ends closed, its writes fail
    // instead of blocking on a full pipe.
    process.standard_output().reset();
    process.standard_error().reset();
    // The pidfd wakes this thread as soon as the pack ends; the timeout only
    // bounds how late a kill deadline that a cancel sets meanwhile is kept.
    while (!process.poll_exit()) {
        static_cast<void>(process.wait_for_end(kill_deadline_check));
        enforce_kill_deadline();
    }
    const std::lock_guard lock(m_mutex);
    // Once the process is reaped its id can be reused, so later requests must no longer find a
    // group to signal.
    m_process_group.reset();
}

// The order of the cases decides the status: a pack that exits with 0 after a cancel is still
// "cancelled". A pack killed by SIGKILL on its own is "failed" with exit code 137 (128 + 9) and an
// error naming signal 9.
std::string RunSession::outcome_body(const std::optional<int>& exit_code,
                                     const std::optional<int>& signal,
                                     const std::string& spawn_error,
                                     const std::string& usage_path) {
    json outcome{{"exit_code", exit_code ? json(*exit_code) : json(nullptr)},
                 {"error", nullptr},
                 {"usage", read_usage(usage_path)}};
    const std::lock_guard lock(m_mutex);
    if (!spawn_error.empty()) {
        outcome["status"] = "error";
        outcome["error"] = spawn_error;
    } else if (m_stop_reason) {
        outcome["status"] = "error";
        outcome["error"] = *m_stop_reason;
    } else if (m_cancel_requested) {
        outcome["status"] = "cancelled";
    } else if (exit_code == 0) {
        outcome["status"] = "finished";
    } else {
        outcome["status"] = "failed";
        if (signal) {
            outcome["error"] = "The pack was ended by signal " + std::to_string(*signal);
        }
    }
    // By default dump() throws on invalid UTF-8, which would end the pump thread and the program
    // with it; bad bytes are replaced instead.
    return outcome.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Retries until accepted, waiting 100, 200, 400 ms and so on up to 5 s. A refusal abandons the
// whole run, process included. Both threads call this, each with its own ServiceApi.
bool RunSession::deliver(ServiceApi& api, const std::string& path, const std::string& body,
                         std::string_view content_type) {
    auto backoff = std::chrono::milliseconds(100);
    for (int attempt = 1;; ++attempt) {
        if (is_abandoned()) {
            return false;
        }
        switch (api.post(path, body, content_type)) {
            case Delivery::accepted:
                return true;
            case Delivery::refused:
                abandon();
                return false;
            case Delivery::retry:
                break;
        }
        {
            const std::lock_guard lock(m_mutex);
            // A stopping daemon makes one more attempt, then gives up.
            if (m_stop_reason && attempt >= 2) {
                return false;
            }
        }
        sleep_unless_stopping(backoff);
        backoff = std::min(backoff * 2, std::chrono::milliseconds(5000));
    }
}

void RunSession::send() {
    ServiceApi api(m_settings.api_url, m_settings.secret);
    const std::string run_path = "/v1/bridge/runs/" + m_assignment.run_id;
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_abandoned || !m_queue.empty() || m_pump_done; });
            if (m_abandoned || m_queue.empty()) {
                break;
            }
            item = std::move(m_queue.front());
            m_queue.pop_front();
            // Tells a pump waiting in enqueue() that there is room. The lock is released before
            // posting, since deliver() takes it and may retry for long.
            m_changed.notify_all();
        }
        const bool is_end = item.kind == ItemKind::end;
        const std::string_view type = !is_end && m_settings.compact_lines
                                          ? common::compact_lines_type
                                          : std::string_view("application/json");
        // The first item that cannot be delivered ends the sender, so later batches are never sent
        // past a gap.
        if (!deliver(api, run_path + (is_end ? "/end" : "/lines"), item.body, type) || is_end) {
            break;
        }
    }
    m_sender_done = true;
}

}  // namespace orvel::bridge
