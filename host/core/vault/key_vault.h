#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "result.h"
#include "vault/key_record.h"
#include "vault/key_store.h"
#include "vault/models_request.h"
#include "vault/new_key.h"

namespace orvel::vault {

// The rules of the API key vault over a key store and an HTTP client: what
// may be stored, what a record shows, and how a key is tested. Safe to use
// from several worker threads at once as long as the store and the client
// are. The key text goes only to the store and, when testing, into the
// request's header; never into a record, a log line or an error.
class KeyVault {
  public:
    static constexpr std::chrono::milliseconds default_test_timeout{10'000};

    KeyVault(KeyStore& store, ProviderClient& client,
             std::chrono::milliseconds test_timeout = default_test_timeout);

    Result<std::vector<KeyRecord>> list();
    Result<KeyRecord> create(const NewKey& key);
    Status remove(std::string_view id);
    using TestDone = std::function<void(Result<KeyTestResult>)>;

    // Reads the key through the store's `read_later` and hands the request
    // to the client, waiting for neither: `done` is called once, when the
    // key cannot be read or with the provider's answer, on the thread that
    // finished that step (the host's main thread). A failed test is a result
    // (`ok` false, with the reason); only a key that cannot be read is an
    // error.
    void test(std::string_view id, TestDone done);

  private:
    void send_test(const StoredKey& stored, TestDone done);

    KeyStore& m_store;
    ProviderClient& m_client;
    std::chrono::milliseconds m_test_timeout;
};

}  // namespace orvel::vault
