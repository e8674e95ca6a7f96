#pragma once

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "postgresql_cluster.h"
#include "process.h"

namespace orvel::testing {

using nlohmann::json;

struct ServiceSettings {
    std::vector<std::string> extra_arguments{};
    std::chrono::milliseconds heartbeat{200};
    std::chrono::milliseconds bridge_grace{1500};
    // Set on top of the test's own environment, e.g. ORVEL_LOG.
    std::map<std::string, std::string> environment{};
    // SQLite in the data directory, or a database of the test's own in the
    // shared throwaway PostgreSQL cluster.
    Backend backend = Backend::sqlite;
    // A PostgreSQL database to share with other instances instead of one of
    // its own.
    std::optional<std::string> database_uri{};
};

// A real orvel-service on a loopback port, with its own data directory (which
// holds its log, and its records when it runs on SQLite).
class ServiceProcess {
  public:
    explicit ServiceProcess(ServiceSettings settings = {});
    ~ServiceProcess();

    void start();
    // SIGTERM, and the exit code once it has gone.
    std::optional<int> stop();
    // Stops and starts again on the same port and data directory.
    void restart();
    // SIGKILL, as a crash would end it, and waits until it has gone.
    void kill();

    [[nodiscard]] std::string url() const;
    [[nodiscard]] int port() const { return m_port; }
    // The running process's id, or -1.
    [[nodiscard]] pid_t pid() const { return m_process ? m_process->pid() : -1; }
    [[nodiscard]] const std::filesystem::path& data_dir() const { return m_data.path(); }
    [[nodiscard]] std::string log() const;
    // The PostgreSQL database's URI; empty on SQLite.
    [[nodiscard]] const std::string& database_uri() const { return m_database_uri; }
    // --data-dir DIR or --database URI, as the service and its subcommands
    // take them.
    [[nodiscard]] std::vector<std::string> storage_arguments() const;

    // orvel-service --data-dir DIR (or --database URI) ARGUMENTS..., run to
    // its end.
    Completed admin(std::vector<std::string> arguments,
                    const std::optional<std::string>& input = std::nullopt) const;
    // Adds a user with the given password and grants every demo pack.
    void add_user(const std::string& email, const std::string& password,
                  const std::string& name = "Demo User") const;
    [[nodiscard]] std::string enrollment_token(const std::string& email) const;

  private:
    ServiceSettings m_settings;
    TempDir m_data;
    std::string m_database_uri;
    int m_port = 0;
    int m_starts = 0;
    std::unique_ptr<Process> m_process;
};

struct Reply {
    int status = 0;
    json body{};
    std::string text{};
    httplib::Headers headers{};
};

// A browser-like client of the service: it keeps the session cookie.
class UserClient {
  public:
    explicit UserClient(const std::string& url);

    // Signs in and keeps the cookie; the reply of the sign-in request.
    Reply sign_in(const std::string& email, const std::string& password);
    Reply get(const std::string& path, const httplib::Headers& headers = {});
    Reply post(const std::string& path, const std::optional<json>& body = std::nullopt,
               const httplib::Headers& headers = {});
    Reply remove(const std::string& path);
    [[nodiscard]] const std::string& cookie() const { return m_cookie; }
    void set_cookie(std::string cookie) { m_cookie = std::move(cookie); }

    // Starts a run of `pack_id` with the user's licence for it on `bridge_id`.
    Reply start_run(const std::string& pack_id, const std::string& bridge_id,
                    const std::optional<json>& params = std::nullopt);
    [[nodiscard]] std::string license_for(const std::string& pack_id);
    // Waits for the run to reach a terminal status and gives its record.
    json wait_for_end(const std::string& run_id,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));
    httplib::Headers cookie_headers(const httplib::Headers& extra = {}) const;

  private:
    Reply finish(const httplib::Result& result);

    std::string m_url;
    httplib::Client m_client;
    std::string m_cookie;
};

Reply to_reply(const httplib::Result& result);

struct StreamEvent {
    std::string name{};
    json data{};
    // The block's own `id` field; empty when it has none.
    std::string id{};
};

// Parses server-sent events as the UI's reader does: blocks end at a blank
// line, `event` names a block, `data` lines are joined with line feeds, `id`
// is kept with its block, and comments are skipped. An unfinished last block
// is dropped.
std::vector<StreamEvent> parse_event_stream(const std::string& text);

// Reads one run's event stream on a thread of its own until the service
// ends it. `extra` headers go with the request, a Last-Event-ID for one.
class StreamReader {
  public:
    StreamReader(const std::string& url, const std::string& cookie, const std::string& run_id,
                 const httplib::Headers& extra = {});
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Waits for the stream to end; false on timeout.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] const std::string& text() const { return m_text; }
    [[nodiscard]] std::vector<StreamEvent> events() const { return parse_event_stream(m_text); }

  private:
    httplib::Client m_client;
    std::thread m_thread;
    std::string m_text;
    std::atomic<int> m_status = 0;
    std::atomic<bool> m_done = false;
};

}  // namespace orvel::testing
