#include "keychain/provider_client.h"

#include <libsoup/soup.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "system/glib_handle.h"
#include "system/main_thread.h"

namespace orvel::platform {
namespace {

// Why an exchange was cut short, if it was: the answer's text depends on it.
enum class Ending { answered, timed_out, cancelled };

// One request in flight. It is owned by libsoup's callback, which GLib calls
// exactly once, cancelled or not; everything libsoup and the timer point to
// lives here, so nothing outlives its user.
struct Exchange {
    std::shared_ptr<SoupProviderClient::Outstanding> outstanding;
    std::uint64_t id = 0;
    std::chrono::milliseconds timeout{0};
    vault::ProviderClient::Done done;
    GlibHandle<SoupSession> session;
    GlibHandle<SoupMessage> message;
    GlibHandle<GCancellable> cancellable;
    // Released with the exchange, which takes it off the main context, so
    // it can never fire into an exchange that has gone.
    GlibHandle<GSource> timer;
    Ending ending = Ending::answered;
};

}  // namespace

struct SoupProviderClient::Outstanding {
    // Set when the client goes: a request whose start reaches the main
    // thread after that is cancelled at once.
    bool closed = false;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, Exchange*> exchanges;
};

namespace {

std::string describe_timeout(std::chrono::milliseconds timeout) {
    if (timeout.count() % 1000 == 0) {
        return std::to_string(timeout.count() / 1000) + " s";
    }
    return std::to_string(timeout.count()) + " ms";
}

Result<vault::HttpReply> reply_of(const Exchange& exchange, GBytes* body, const GError* error) {
    if (!body && exchange.ending == Ending::timed_out) {
        return make_error("the provider did not answer within " +
                          describe_timeout(exchange.timeout));
    }
    if (!body && exchange.ending == Ending::cancelled) {
        return make_error("the key test was cancelled because the window closed");
    }
    if (!body) {
        return make_error("the provider could not be reached: " +
                          std::string(error != nullptr ? error->message : "unknown error"));
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    return vault::HttpReply{.status = soup_message_get_status(exchange.message.get()),
                            .body = std::string(data == nullptr ? "" : data, size)};
}

void on_finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Exchange> exchange(static_cast<Exchange*>(data));
    GError* raw_error = nullptr;
    const auto body =
        adopt(soup_session_send_and_read_finish(SOUP_SESSION(source), result, &raw_error));
    const GlibHandle<GError> error(raw_error);
    exchange->outstanding->exchanges.erase(exchange->id);
    auto reply = reply_of(*exchange, body.get(), error.get());
    auto done = std::move(exchange->done);
    // libsoup's objects go before the answer leaves, so the caller never
    // waits on a release.
    exchange.reset();
    done(std::move(reply));
}

gboolean on_timeout(gpointer data) {
    auto* exchange = static_cast<Exchange*>(data);
    exchange->ending = Ending::timed_out;
    // The cancellation may finish the exchange at once, so nothing of it is
    // used after this call.
    g_cancellable_cancel(exchange->cancellable.get());
    return G_SOURCE_REMOVE;
}

// Builds the message, or says why the address cannot be requested.
Result<GlibHandle<SoupMessage>> message_for(const vault::HttpRequest& request) {
    auto message = adopt(soup_message_new("GET", request.url.c_str()));
    if (!message) {
        return make_error("the address cannot be requested: " + request.url);
    }
    // A redirect could carry the key's header to an address nobody checked.
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    auto* headers = soup_message_get_request_headers(message.get());
    for (const auto& [name, value] : request.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    soup_message_headers_append(headers, "Accept", "application/json");
    return message;
}

// Main thread: libsoup's session belongs to the thread that made it, and
// its callbacks come back to the main context.
void begin(const std::shared_ptr<SoupProviderClient::Outstanding>& outstanding,
           const vault::HttpRequest& request, vault::ProviderClient::Done done) {
    if (outstanding->closed) {
        done(make_error("the key test was cancelled because the window closed"));
        return;
    }
    auto message = message_for(request);
    if (!message.ok()) {
        done(make_error(message.error().message));
        return;
    }
    auto exchange = std::make_unique<Exchange>();
    exchange->outstanding = outstanding;
    exchange->id = outstanding->next_id++;
    exchange->timeout = request.timeout;
    exchange->done = std::move(done);
    exchange->session =
        adopt(soup_session_new_with_options("user-agent", "Orvel AI Desktop", nullptr));
    // A key sent in the clear may only go to this machine, so plain HTTP
    // never goes through a proxy, whatever the environment says.
    if (request.url.starts_with("http:")) {
        soup_session_set_proxy_resolver(exchange->session.get(), nullptr);
    }
    exchange->message = std::move(message).value();
    exchange->cancellable = adopt(g_cancellable_new());
    exchange->timer = adopt(g_timeout_source_new(static_cast<guint>(request.timeout.count())));
    g_source_set_callback(exchange->timer.get(), on_timeout, exchange.get(), nullptr);
    g_source_attach(exchange->timer.get(), nullptr);
    outstanding->exchanges.emplace(exchange->id, exchange.get());

    auto* session = exchange->session.get();
    auto* sent = exchange->message.get();
    auto* cancellable = exchange->cancellable.get();
    soup_session_send_and_read_async(session, sent, G_PRIORITY_DEFAULT, cancellable, on_finished,
                                     exchange.release());
}

}  // namespace

SoupProviderClient::SoupProviderClient() : m_outstanding(std::make_shared<Outstanding>()) {}

SoupProviderClient::~SoupProviderClient() {
    m_outstanding->closed = true;
    cancel_all();
}

void SoupProviderClient::start(vault::HttpRequest request, Done done) {
    run_on_main_thread(
        [outstanding = m_outstanding, request = std::move(request),
         done = std::move(done)]() mutable { begin(outstanding, request, std::move(done)); });
}

std::size_t SoupProviderClient::requests_under_way() const {
    return m_outstanding->exchanges.size();
}

void SoupProviderClient::cancel_all() {
    // A cancellation may finish its exchange at once, which takes it out of
    // the table and frees it: the cancellables are held here first.
    std::vector<GlibHandle<GCancellable>> cancellables;
    for (const auto& [id, exchange] : m_outstanding->exchanges) {
        exchange->ending = Ending::cancelled;
        cancellables.push_back(retain(exchange->cancellable.get()));
    }
    for (const auto& cancellable : cancellables) {
        g_cancellable_cancel(cancellable.get());
    }
}

}  // namespace orvel::platform
