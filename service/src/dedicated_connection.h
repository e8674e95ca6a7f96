#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "result.h"

namespace orvel::service {

// One notification received on a LISTENed channel.
struct ReceivedNotification {
    std::string channel;
    std::string payload;
    // The server process of the session that sent it, which tells a
    // session's own notifications from everyone else's.
    int sender_process = 0;
};

// A PostgreSQL session of its own, outside the database layer's pool, for
// what must live exactly as long as one session does: LISTEN subscriptions
// and session-level advisory locks. The server drops both when the session
// ends, which is how other instances learn that this one has gone. Used by
// one thread at a time.
class DedicatedConnection {
  public:
    static Result<std::unique_ptr<DedicatedConnection>> open(const std::string& uri);
    ~DedicatedConnection();
    DedicatedConnection(const DedicatedConnection&) = delete;
    DedicatedConnection& operator=(const DedicatedConnection&) = delete;
    DedicatedConnection(DedicatedConnection&&) = delete;
    DedicatedConnection& operator=(DedicatedConnection&&) = delete;

    // Runs one statement with text parameters and gives the first column of
    // its first row, or an empty text when it yields none.
    Result<std::string> query(const char* sql, const std::vector<std::string>& parameters = {});
    // A channel name made safe to write into LISTEN and UNLISTEN, which take
    // no parameters.
    Result<std::string> quoted_identifier(const std::string& name);
    // Reads what the server sent without waiting and gives the notifications
    // that arrived, including any a query took in along the way.
    Result<std::vector<ReceivedNotification>> take_notifications();

    [[nodiscard]] int socket() const { return PQsocket(m_handle); }
    [[nodiscard]] int server_process() const { return PQbackendPID(m_handle); }
    [[nodiscard]] bool usable() const { return PQstatus(m_handle) == CONNECTION_OK; }

  private:
    explicit DedicatedConnection(PGconn* handle) : m_handle(handle) {}
    [[nodiscard]] std::string last_error() const;

    PGconn* m_handle;
};

}  // namespace orvel::service
