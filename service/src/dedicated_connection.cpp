/*
 * Wraps one libpq session: open() connects and hands the handle to an object whose destructor
 * finishes it, and the other methods work on that handle. Failures come back as error values
 * carrying libpq's own message, and results are copied into strings before libpq's memory is
 * freed.
 */
#include "dedicated_connection.h"

namespace orvel::service {

namespace {

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using ResultHandle = std::unique_ptr<PGresult, ResultDeleter>;

void ignore_notice(void* /*context*/, const char* /*message*/) {
    // UNLISTEN of a channel never listened to and the like are not worth a
    // line in the service's log.
}

}  // namespace

Result<std::unique_ptr<DedicatedConnection>> DedicatedConnection::open(const std::string& uri) {
    PGconn* handle = PQconnectdb(uri.c_str());
    // Null means only that libpq could not allocate the handle. A refused or failed connection
    // still yields one, which carries the error text and must be finished too.
    if (handle == nullptr) {
        return make_error("connect: out of memory");
    }
    // Owned from here on, so that every way out closes it.
    std::unique_ptr<DedicatedConnection> connection(new DedicatedConnection(handle));
    if (!connection->usable()) {
        return make_error("connect: " + connection->last_error());
    }
    PQsetNoticeProcessor(handle, ignore_notice, nullptr);
    return connection;
}

DedicatedConnection::~DedicatedConnection() {
    PQfinish(m_handle);
}

// libpq ends its messages with a newline, which is trimmed so that the text fits inside a longer
// error.
std::string DedicatedConnection::last_error() const {
    std::string message = PQerrorMessage(m_handle);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

Result<std::string> DedicatedConnection::query(const char* sql,
                                               const std::vector<std::string>& parameters) {
    // These pointers borrow from `parameters`, which outlives the call. Each value is read as a C
    // string, so it ends at its first zero byte.
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const auto& parameter : parameters) {
        values.push_back(parameter.c_str());
    }
    const ResultHandle result(PQexecParams(m_handle, sql, static_cast<int>(values.size()), nullptr,
                                           values.data(), nullptr, nullptr, 0));
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        return make_error(last_error());
    }
    // No rows, an SQL NULL and an empty value all look the same to the caller.
    if (status == PGRES_COMMAND_OK || PQntuples(result.get()) == 0 ||
        PQgetisnull(result.get(), 0, 0) != 0) {
        return std::string();
    }
    return std::string(PQgetvalue(result.get(), 0, 0));
}

Result<std::string> DedicatedConnection::quoted_identifier(const std::string& name) {
    // Adds the surrounding double quotes and doubles any inside: a"b becomes "a""b".
    char* quoted = PQescapeIdentifier(m_handle, name.data(), name.size());
    if (quoted == nullptr) {
        return make_error(last_error());
    }
    std::string text(quoted);
    PQfreemem(quoted);
    return text;
}

Result<std::vector<ReceivedNotification>> DedicatedConnection::take_notifications() {
    if (PQconsumeInput(m_handle) == 0) {
        return make_error(last_error());
    }
    std::vector<ReceivedNotification> received;
    // Each call takes one notification off libpq's queue, until null says it is empty.
    while (PGnotify* notification = PQnotifies(m_handle)) {
        received.push_back(ReceivedNotification{
            .channel = notification->relname,
            .payload = notification->extra,
            .sender_process = notification->be_pid,
        });
        PQfreemem(notification);
    }
    return received;
}

}  // namespace orvel::service
