#pragma once

#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <string_view>

#include "system/glib_handle.h"
#include "vault/key_store.h"

namespace orvel::platform {

// The API keys in the desktop's Secret Service (the system keychain) through
// libsecret: one item per key, of the app's own schema, whose secret is the
// key and whose attributes are the record. Items go to the default
// collection, which the keychain keeps encrypted and the user unlocks with
// their session. Calls other than read_later block on D-Bus and are made from
// worker threads only.
// The sentence the page shows when the keychain refused `doing` (for
// instance "store the key"): what is wrong and what the user can do about it,
// instead of the D-Bus text, which names interfaces rather than a remedy. A
// failure without a known remedy keeps the keychain's own words, without the
// D-Bus error name in front.
std::string keychain_failure_text(std::string_view doing, const GError* error);

class Keychain final : public vault::KeyStore {
  public:
    // `bus_name` names the keychain on the session bus; empty means the
    // desktop's own Secret Service, as it always is outside tests.
    explicit Keychain(std::string bus_name = {});

    Result<std::vector<vault::KeyRecord>> list() override;
    Status store(const vault::KeyRecord& record, const std::string& key) override;
    Result<bool> remove(std::string_view id) override;
    Result<std::optional<vault::StoredKey>> read(std::string_view id) override;
    // Main thread only: the same read through libsecret's asynchronous
    // calls, answered from the main loop, so a key test never blocks a
    // thread on D-Bus (nor on an unlock prompt).
    void read_later(std::string_view id, ReadDone done) override;

    struct ReadConnection;

  private:
    Result<GlibHandle<SecretService>> connect() const;

    std::string m_bus_name;
    std::shared_ptr<ReadConnection> m_reads;
};

}  // namespace orvel::platform
