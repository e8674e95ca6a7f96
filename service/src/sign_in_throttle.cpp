/*
 * Slows password guessing by counting failed sign-ins in two in-memory tables, one keyed by
 * account and one by client address. admit() looks at both entries and, if neither refuses, counts
 * the attempt as under way in both and hands out an Attempt. The caller settles that Attempt with
 * the outcome of the password check, or its destructor settles it as undecided; settle() then
 * takes the under-way count back and records or clears failures. One mutex guards both tables, and
 * all times are milliseconds from the clock given at construction.
 */
#include "sign_in_throttle.h"

#include <algorithm>
#include <utility>

namespace orvel::service {

namespace {

// SQLite's NOCASE, which the users table compares e-mails with, folds ASCII
// letters only.
std::string account_key(std::string_view account) {
    std::string key(account);
    std::transform(key.begin(), key.end(), key.begin(), [](char character) {
        return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                    : character;
    });
    return key;
}

bool is_loopback(std::string_view address) {
    return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}

// Rounds up, so a client that waits the stated time does not come back too early: 30000 ms gives
// 30 seconds, 30001 ms gives 31. The floor of 1 ms keeps the result from being zero.
std::chrono::seconds whole_seconds_until(std::int64_t now, std::int64_t then) {
    const std::int64_t milliseconds = std::max<std::int64_t>(then - now, 1);
    return std::chrono::seconds((milliseconds + 999) / 1000);
}

}  // namespace

SignInThrottle::SignInThrottle(TimeSource clock, ThrottleSettings settings)
    : m_clock(std::move(clock)), m_settings(settings) {}

Result<SignInThrottle::Attempt, ThrottleRefusal> SignInThrottle::admit(std::string_view account,
                                                                       std::string_view address) {
    std::string key = account_key(account);
    std::string client = throttle_address_key(address);
    const std::lock_guard lock(m_mutex);
    // Read while the mutex is held, so the clock must not call back into the throttle.
    const std::int64_t now = m_clock();
    Entry& by_account = entry_for(m_accounts, key, now);
    Entry& by_address = entry_for(m_addresses, client, now);
    // Both refusals are worked out before either counter changes, so a refused attempt leaves
    // nothing under way. The two references stay valid together because they point into separate
    // maps.
    const auto account_refusal = refusal(by_account, now, m_settings.allowed_failures);
    const auto address_refusal = refusal(by_address, now, m_settings.allowed_address_failures);
    if (account_refusal || address_refusal) {
        // The longer wait is the one that counts, as the attempt must pass both checks: 60 seconds
        // for the account and 30 for the address gives 60. A tie reports the account's.
        if (account_refusal && address_refusal) {
            return account_refusal->retry_after >= address_refusal->retry_after ? *account_refusal
                                                                                : *address_refusal;
        }
        return account_refusal ? *account_refusal : *address_refusal;
    }
    ++by_account.under_way;
    ++by_address.under_way;
    return Attempt(*this, std::move(key), std::move(client));
}

std::size_t SignInThrottle::size() {
    const std::lock_guard lock(m_mutex);
    return m_accounts.size() + m_addresses.size();
}

std::optional<ThrottleRefusal> SignInThrottle::refusal(const Entry& entry, std::int64_t now,
                                                       int allowed) {
    if (now < entry.blocked_until) {
        return ThrottleRefusal{.reason = ThrottleRefusal::Reason::failures,
                               .retry_after = whole_seconds_until(now, entry.blocked_until)};
    }
    // Were every attempt under way to fail, the limit would be reached
    // before this one is decided.
    if (entry.failures + entry.under_way >= allowed && entry.under_way > 0) {
        // With a limit of 5, 3 failures and 2 attempts under way turn the next one away. Requiring
        // an attempt under way lets a single one through once a block has run out, although the
        // failures still stand at the limit or above.
        return ThrottleRefusal{.reason = ThrottleRefusal::Reason::attempts_under_way,
                               .retry_after = std::chrono::seconds(1)};
    }
    return std::nullopt;
}

// An entry with an attempt under way must not expire, since settle() still has to find it and
// lower its count.
bool SignInThrottle::is_expired(const Entry& entry, std::int64_t now) const {
    return entry.under_way == 0 && now >= entry.blocked_until &&
           now - entry.last_failure >= m_settings.window.count();
}

SignInThrottle::Entry& SignInThrottle::entry_for(Table& table, const std::string& key,
                                                 std::int64_t now) {
    if (const auto found = table.find(key); found != table.end()) {
        if (is_expired(found->second, now)) {
            found->second = Entry{};
        }
        return found->second;
    }
    if (table.size() >= m_settings.capacity) {
        // The sweep visits the whole table, so it runs only when a new key meets a full one.
        std::erase_if(table, [&](const auto& item) { return is_expired(item.second, now); });
    }
    if (table.size() >= m_settings.capacity) {
        // Entries with attempts under way stay, so the table can outgrow its
        // capacity by at most the number of requests served at once.
        auto oldest = table.end();
        // Entries that never failed have a last_failure of 0 and so count as the oldest.
        for (auto item = table.begin(); item != table.end(); ++item) {
            if (item->second.under_way == 0 &&
                (oldest == table.end() ||
                 item->second.last_failure < oldest->second.last_failure)) {
                oldest = item;
            }
        }
        if (oldest != table.end()) {
            table.erase(oldest);
        }
    }
    return table.emplace(key, Entry{}).first->second;
}

void SignInThrottle::record_failure(Entry& entry, std::int64_t now, int allowed) const {
    ++entry.failures;
    entry.last_failure = now;
    const int beyond = entry.failures - allowed;
    if (beyond < 0) {
        return;
    }
    // With the default settings the 5th failure blocks for 30 seconds, the 6th for 60, the 7th for
    // 120, the 8th for 240, and the 9th would give 480 but is cut to 300. Stopping once the
    // longest wait is reached also keeps the doubling from overflowing after many failures.
    auto wait = m_settings.first_wait;
    for (int doubling = 0; doubling < beyond && wait < m_settings.longest_wait; ++doubling) {
        wait *= 2;
    }
    entry.blocked_until = now + std::min(wait, m_settings.longest_wait).count();
}

void SignInThrottle::settle(const std::string& account, const std::string& address,
                            Outcome outcome) {
    const std::lock_guard lock(m_mutex);
    const std::int64_t now = m_clock();
    // Applies the outcome to one table. The failure flag is passed in because an unknown account
    // counts as failed for the address but not for the account, where it merely ends the attempt.
    const auto settle_in = [&](Table& table, const std::string& key, bool failed, int allowed) {
        const auto found = table.find(key);
        if (found == table.end()) {
            return;
        }
        Entry& entry = found->second;
        --entry.under_way;
        if (failed) {
            record_failure(entry, now, allowed);
        } else if (outcome == Outcome::succeeded) {
            // Only the failures and the block are cleared; other attempts under way still need
            // their count.
            entry.failures = 0;
            entry.blocked_until = 0;
        }
        // Nothing left to remember.
        if (entry.under_way == 0 && entry.failures == 0 && entry.blocked_until <= now) {
            table.erase(found);
        }
    };
    settle_in(m_accounts, account, outcome == Outcome::failed, m_settings.allowed_failures);
    settle_in(m_addresses, address,
              outcome == Outcome::failed || outcome == Outcome::failed_unknown_account,
              m_settings.allowed_address_failures);
}

SignInThrottle::Attempt::Attempt(SignInThrottle& throttle, std::string account, std::string address)
    : m_throttle(&throttle), m_account(std::move(account)), m_address(std::move(address)) {}

// The source loses its pointer, so its destructor settles nothing. admit() relies on this: its
// temporary Attempt is destroyed while the mutex is still held, and settling there would lock it a
// second time.
SignInThrottle::Attempt::Attempt(Attempt&& other) noexcept
    : m_throttle(std::exchange(other.m_throttle, nullptr)),
      m_account(std::move(other.m_account)),
      m_address(std::move(other.m_address)) {}

SignInThrottle::Attempt::~Attempt() {
    settle(Outcome::undecided);
}

void SignInThrottle::Attempt::failed() {
    settle(Outcome::failed);
}

void SignInThrottle::Attempt::failed_unknown_account() {
    settle(Outcome::failed_unknown_account);
}

void SignInThrottle::Attempt::succeeded() {
    settle(Outcome::succeeded);
}

void SignInThrottle::Attempt::settle(Outcome outcome) {
    if (m_throttle != nullptr) {
        // Clearing the pointer first makes the first outcome final: a later call, or the
        // destructor, does nothing. The throttle must outlive its attempts, as this is a plain
        // pointer to it.
        std::exchange(m_throttle, nullptr)->settle(m_account, m_address, outcome);
    }
}

std::string throttle_detail(const ThrottleRefusal& refusal) {
    const auto seconds = refusal.retry_after.count();
    std::string wait;
    if (seconds == 1) {
        wait = "1 second";
    } else if (seconds < 120) {
        wait = std::to_string(seconds) + " seconds";
    } else {
        // Minutes are rounded up too: 120 seconds gives 2, 121 gives 3. They start at 120 seconds,
        // so the plural is always right.
        wait = std::to_string((seconds + 59) / 60) + " minutes";
    }
    if (refusal.reason == ThrottleRefusal::Reason::attempts_under_way) {
        return "Too many sign-in attempts at once. Try again in " + wait + ".";
    }
    return "Too many failed sign-in attempts. Try again in " + wait + ".";
}

std::string throttle_address_key(std::string_view address) {
    return is_loopback(address) ? std::string("loopback") : std::string(address);
}

}  // namespace orvel::service
