#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"
#include "vault/key_record.h"
#include "vault/models_request.h"

namespace orvel::vault {

// A stored key read back for use: the record and the key text.
struct StoredKey {
    KeyRecord record;
    std::string key;
};

// Where keys are kept: the operating system's keychain. When there is none,
// every operation fails with "the system keychain is not available: …"; an
// implementation never falls back to keeping keys anywhere else.
class KeyStore {
  public:
    KeyStore() = default;
    KeyStore(const KeyStore&) = delete;
    KeyStore& operator=(const KeyStore&) = delete;
    KeyStore(KeyStore&&) = delete;
    KeyStore& operator=(KeyStore&&) = delete;
    virtual ~KeyStore() = default;

    // Every record, without reading a single key.
    virtual Result<std::vector<KeyRecord>> list() = 0;
    virtual Status store(const KeyRecord& record, const std::string& key) = 0;
    // Whether a key of that id was there to be removed.
    virtual Result<bool> remove(std::string_view id) = 0;
    // The record and key of that id, or nothing when there is no such key.
    virtual Result<std::optional<StoredKey>> read(std::string_view id) = 0;

    using ReadDone = std::function<void(Result<std::optional<StoredKey>>)>;

    // The same read, answered through `done`, for callers that must not
    // wait: a store that can answers later without holding the calling
    // thread; by default the read happens at once.
    virtual void read_later(std::string_view id, ReadDone done) {
        const auto answer = std::move(done);
        answer(read(id));
    }
};

// Performs HTTP requests without holding the thread that asks: `start`
// returns at once, and `done` is called exactly once with the whole answer,
// within the request's time limit, on the client's own thread (the host's
// main thread). A network failure or the time limit is an error whose text
// says why, and that never repeats the request's headers.
class ProviderClient {
  public:
    using Done = std::function<void(Result<HttpReply>)>;

    ProviderClient() = default;
    ProviderClient(const ProviderClient&) = delete;
    ProviderClient& operator=(const ProviderClient&) = delete;
    ProviderClient(ProviderClient&&) = delete;
    ProviderClient& operator=(ProviderClient&&) = delete;
    virtual ~ProviderClient() = default;

    // May be called from any thread.
    virtual void start(HttpRequest request, Done done) = 0;
};

}  // namespace orvel::vault
