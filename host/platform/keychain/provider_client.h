#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "vault/key_store.h"

namespace orvel::platform {

// The HTTP client that tests keys against their providers, on libsoup (the
// web engine's own HTTP stack), asynchronously on the main thread's event
// loop: a request waiting for a provider that never answers holds no thread.
// Each request has a session of its own, so requests to one provider never
// queue behind each other, and the request's time limit covers the whole
// exchange, connecting included.
class SoupProviderClient final : public vault::ProviderClient {
  public:
    // The requests under way, looked at on the main thread only. Each
    // request in flight shares it, so one that finishes after the client has
    // gone still finds it.
    struct Outstanding;

    SoupProviderClient();
    SoupProviderClient(const SoupProviderClient&) = delete;
    SoupProviderClient& operator=(const SoupProviderClient&) = delete;
    SoupProviderClient(SoupProviderClient&&) = delete;
    SoupProviderClient& operator=(SoupProviderClient&&) = delete;
    // Cancels the requests under way. Main thread only.
    ~SoupProviderClient() override;

    // From any thread: the request begins on the main thread.
    void start(vault::HttpRequest request, Done done) override;

    // Cancels every request under way, for instance when the window that
    // asked for them closes; each answers that it was cancelled. Requests
    // started later run as usual. Main thread only.
    void cancel_all();

    // How many requests have begun and not yet answered. Main thread only.
    [[nodiscard]] std::size_t requests_under_way() const;

  private:
    std::shared_ptr<Outstanding> m_outstanding;
};

}  // namespace orvel::platform
