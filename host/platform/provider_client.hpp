#pragma once

#include "vault/key_store.hpp"

namespace orvel::platform {

// The HTTP client that tests keys against their providers, on libsoup (the
// web engine's own HTTP stack). Each request runs on the calling worker
// thread in a main context of its own, so it never touches the main thread,
// and the request's time limit covers the whole exchange, connecting
// included.
class SoupProviderClient final : public vault::ProviderClient {
  public:
    Result<vault::HttpReply> get(const vault::HttpRequest& request) override;
};

}  // namespace orvel::platform
