/*
 * Creates, lists, removes and tests API keys by way of a key store and an HTTP client. A new key
 * is validated, given an id, a preview and a creation time, and then stored. A test runs in two
 * asynchronous steps: the store reads the key, then send_test builds the request and gives it to
 * the client, whose reply becomes the result. The callback moves along this chain, and each branch
 * ends by calling it or passing it on.
 */
#include "vault/key_vault.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <tuple>

#include "base/log_targets.h"
#include "orvel/uuid.h"

namespace orvel::vault {
namespace {

// "2026-04-19T10:00:00.123Z"
std::string utc_now() {
    // Seconds and milliseconds both come from this one reading, so they cannot belong to different
    // moments.
    const auto now = std::chrono::system_clock::now();
    const auto seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm parts{};
    // gmtime_r fills the caller's own struct, where gmtime would share one between threads.
    gmtime_r(&seconds, &parts);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &parts);
    // Padding to three digits turns 7 ms into ".007Z". The fixed width makes the order of the
    // texts the order of the times, which the sort in list relies on.
    return fmt::format("{}.{:03}Z", text.data(), milliseconds);
}

}  // namespace

KeyVault::KeyVault(KeyStore& store, ProviderClient& client, std::chrono::milliseconds test_timeout)
    : m_store(store), m_client(client), m_test_timeout(test_timeout) {}

// Oldest first, so the page shows keys in the order they were added whatever
// order the keychain keeps them in.
Result<std::vector<KeyRecord>> KeyVault::list() {
    auto records = m_store.list();
    if (records.ok()) {
        std::sort(records.value().begin(), records.value().end(),
                  [](const KeyRecord& left, const KeyRecord& right) {
                      // The id settles the order of keys created in the same millisecond, so it
                      // stays the same from one listing to the next.
                      return std::tie(left.created_at, left.id) <
                             std::tie(right.created_at, right.id);
                  });
    }
    return records;
}

Result<KeyRecord> KeyVault::create(const NewKey& key) {
    auto valid = ORVEL_TRY(validate_new_key(key));
    const NewKey& checked = valid;
    // The id is an attribute anyone may read, so it carries nothing but
    // randomness.
    KeyRecord record{.id = common::new_uuid(),
                     .label = checked.label,
                     .provider = checked.provider,
                     .key_preview = key_preview(checked.key),
                     .base_url = checked.base_url,
                     .created_at = utc_now()};
    // validate_new_key changes nothing but the base URL, so this is the very key text that was
    // checked. The record, however, must take its base URL from the checked copy. If the store
    // fails, the function returns here and nothing is logged.
    ORVEL_TRY(m_store.store(record, key.key));
    vault_log.info("Stored API key {} for provider: {}", record.id, record.provider);
    return record;
}

Status KeyVault::remove(std::string_view id) {
    auto removed = ORVEL_TRY(m_store.remove(id));
    // The store reports a missing key as a plain false; callers of the vault get it as an error.
    if (!removed) {
        return make_error("unknown API key " + std::string(id));
    }
    vault_log.info("Deleted API key {}", id);
    return Done{};
}

void KeyVault::test(std::string_view id, TestDone done) {
    // The read may finish after this call has returned, so the id is copied out of the view. The
    // vault itself is captured by pointer and has to outlive a pending read. The lambda is mutable
    // so that `done` can be moved on to send_test.
    m_store.read_later(id, [this, id = std::string(id), done = std::move(done)](
                               Result<std::optional<StoredKey>> stored) mutable {
        if (!stored.ok()) {
            done(make_error(stored.error().message));
            return;
        }
        if (!stored.value()) {
            done(make_error("unknown API key " + id));
            return;
        }
        send_test(*stored.value(), std::move(done));
    });
}

void KeyVault::send_test(const StoredKey& stored, TestDone done) {
    auto request = models_request(stored.record, stored.key, m_test_timeout);
    if (!request.ok()) {
        // Nothing was sent, for instance because the base URL was refused, so the latency is zero.
        // This is a failed test and not an error, unlike a key that could not be read.
        done(KeyTestResult{
            .ok = false, .latency_ms = 0, .models = {}, .error = request.error().message});
        return;
    }
    // The continuation may outlive this call, so it holds only what it
    // reports: the key's id, never the key.
    const auto started = std::chrono::steady_clock::now();
    m_client.start(
        std::move(request).value(),
        [id = stored.record.id, started, done = std::move(done)](const Result<HttpReply>& reply) {
            const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            auto result = interpret_models_reply(reply, latency);
            if (result.ok) {
                vault_log.info("Tested API key {}: ok in {} ms", id, result.latency_ms);
            } else {
                vault_log.info("Tested API key {}: failed: {}", id, result.error.value_or(""));
            }
            done(std::move(result));
        });
}

}  // namespace orvel::vault
