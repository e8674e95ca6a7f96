#include "platform/provider_client.hpp"

#include <libsoup/soup.h>

#include <string>

#include "platform/glib_handle.hpp"

namespace orvel::platform {
namespace {

// The main context a request runs in: pushed as this thread's default for
// as long as the request lives, so libsoup's callbacks come back here.
class ThreadContext {
  public:
    ThreadContext() : m_context(g_main_context_new()) {
        g_main_context_push_thread_default(m_context.get());
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
    ThreadContext(ThreadContext&&) = delete;
    ThreadContext& operator=(ThreadContext&&) = delete;
    ~ThreadContext() { g_main_context_pop_thread_default(m_context.get()); }

    [[nodiscard]] GMainContext* get() const { return m_context.get(); }

  private:
    GlibHandle<GMainContext> m_context;
};

struct Exchange {
    bool done = false;
    bool timed_out = false;
    GlibHandle<GBytes> body;
    GlibHandle<GError> error;
};

std::string describe_timeout(std::chrono::milliseconds timeout) {
    if (timeout.count() % 1000 == 0) {
        return std::to_string(timeout.count() / 1000) + " s";
    }
    return std::to_string(timeout.count()) + " ms";
}

}  // namespace

Result<vault::HttpReply> SoupProviderClient::get(const vault::HttpRequest& request) {
    const ThreadContext context;
    // Everything the request owns is declared after the context, so it is
    // released while the context is still this thread's default.
    auto session = adopt(soup_session_new_with_options("user-agent", "Orvel AI Desktop", nullptr));
    // A key sent in the clear may only go to this machine, so plain HTTP
    // never goes through a proxy, whatever the environment says.
    if (request.url.starts_with("http:")) {
        soup_session_set_proxy_resolver(session.get(), nullptr);
    }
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

    auto cancellable = adopt(g_cancellable_new());
    Exchange exchange;
    // Released before the exchange and the cancellable its callback points
    // to, and taken off the context as it goes, so it can never fire late.
    const auto timer = adopt(g_timeout_source_new(static_cast<guint>(request.timeout.count())));
    g_source_set_callback(
        timer.get(),
        [](gpointer data) -> gboolean {
            auto* state = static_cast<std::pair<Exchange*, GCancellable*>*>(data);
            state->first->timed_out = true;
            g_cancellable_cancel(state->second);
            return G_SOURCE_REMOVE;
        },
        new std::pair<Exchange*, GCancellable*>(&exchange, cancellable.get()),
        [](gpointer data) { delete static_cast<std::pair<Exchange*, GCancellable*>*>(data); });
    g_source_attach(timer.get(), context.get());

    soup_session_send_and_read_async(
        session.get(), message.get(), G_PRIORITY_DEFAULT, cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* state = static_cast<Exchange*>(data);
            GError* raw_error = nullptr;
            state->body.reset(
                soup_session_send_and_read_finish(SOUP_SESSION(source), result, &raw_error));
            state->error.reset(raw_error);
            state->done = true;
        },
        &exchange);
    while (!exchange.done) {
        g_main_context_iteration(context.get(), TRUE);
    }

    if (exchange.timed_out && !exchange.body) {
        return make_error("the provider did not answer within " +
                          describe_timeout(request.timeout));
    }
    if (!exchange.body) {
        return make_error("the provider could not be reached: " +
                          std::string(exchange.error ? exchange.error->message : "unknown error"));
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(exchange.body.get(), &size));
    return vault::HttpReply{.status = soup_message_get_status(message.get()),
                            .body = std::string(data == nullptr ? "" : data, size)};
}

}  // namespace orvel::platform
