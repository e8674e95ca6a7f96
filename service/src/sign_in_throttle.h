#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "clock.h"
#include "result.h"

namespace orvel::service {

struct ThrottleSettings {
    // Failures of one account that are answered as such; the one after them
    // is refused.
    int allowed_failures = 5;
    // The same for one client address. It is far higher: every program of
    // this machine shares one, and one careless client must not lock the
    // others out.
    int allowed_address_failures = 100;
    // Failures are forgotten once this long passes without a new one.
    std::chrono::milliseconds window{std::chrono::minutes(15)};
    // The wait after the last allowed failure, doubled with each further
    // failure up to `longest_wait`.
    std::chrono::milliseconds first_wait{std::chrono::seconds(30)};
    std::chrono::milliseconds longest_wait{std::chrono::minutes(5)};
    // Entries kept per kind (accounts, addresses); when full, the one whose
    // last failure is oldest goes first.
    std::size_t capacity = 10000;
};

// Why a sign-in attempt was not let through, and when to come back.
struct ThrottleRefusal {
    enum class Reason {
        // The account or the address has failed too often.
        failures,
        // Attempts still being checked could already reach the limit; the
        // client may try again as soon as they are decided.
        attempts_under_way,
    };
    Reason reason = Reason::failures;
    std::chrono::seconds retry_after{1};
};

// Failed sign-ins counted per account and per client address, in memory.
// After `allowed_failures` of an account, or `allowed_address_failures` from
// an address, every attempt of that account or from that address is refused,
// even one with the right password, until the wait has passed; each further
// failure doubles the wait. The whole loopback range (127.0.0.0/8 and ::1)
// counts as one address, since any local program can send from any of it.
// A failure for an account that does not exist counts for the address only,
// so that nobody can lock out an account by guessing at names. A success
// clears both the account's and the address's count. Attempts under way
// count towards the limits, so requests sent side by side cannot try more
// passwords than one after another.
class SignInThrottle {
  public:
    class Attempt;

    explicit SignInThrottle(TimeSource clock, ThrottleSettings settings = {});
    SignInThrottle(const SignInThrottle&) = delete;
    SignInThrottle& operator=(const SignInThrottle&) = delete;

    // Lets an attempt of `account` from `address` through, or says how long
    // to wait. The account is compared as the users table compares e-mails:
    // ASCII letters without regard to case.
    Result<Attempt, ThrottleRefusal> admit(std::string_view account, std::string_view address);

    // How many accounts and addresses are kept.
    [[nodiscard]] std::size_t size();

  private:
    struct Entry {
        int failures = 0;
        int under_way = 0;
        std::int64_t last_failure = 0;
        std::int64_t blocked_until = 0;
    };
    using Table = std::map<std::string, Entry, std::less<>>;

    enum class Outcome { undecided, failed, failed_unknown_account, succeeded };
    void settle(const std::string& account, const std::string& address, Outcome outcome);
    [[nodiscard]] bool is_expired(const Entry& entry, std::int64_t now) const;
    Entry& entry_for(Table& table, const std::string& key, std::int64_t now);
    void record_failure(Entry& entry, std::int64_t now, int allowed) const;
    // The refusal for an entry, if it refuses now.
    [[nodiscard]] static std::optional<ThrottleRefusal> refusal(const Entry& entry,
                                                                std::int64_t now, int allowed);

    TimeSource m_clock;
    ThrottleSettings m_settings;
    std::mutex m_mutex;
    Table m_accounts;
    Table m_addresses;
};

// One admitted attempt. Settle it with failed() or succeeded() once the
// credentials are checked; an attempt dropped unsettled (the check itself
// failed) counts as neither.
class SignInThrottle::Attempt {
  public:
    Attempt(SignInThrottle& throttle, std::string account, std::string address);
    ~Attempt();
    Attempt(Attempt&& other) noexcept;
    Attempt& operator=(Attempt&&) = delete;
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    // The password was wrong for an account that exists.
    void failed();
    // No account has that name: only the address's count grows.
    void failed_unknown_account();
    void succeeded();

  private:
    void settle(Outcome outcome);

    SignInThrottle* m_throttle;
    std::string m_account;
    std::string m_address;
};

// "Too many failed sign-in attempts. Try again in 30 seconds.", the text a
// refusal is answered with.
std::string throttle_detail(const ThrottleRefusal& refusal);

// The key an address is counted under: the loopback range is one client.
std::string throttle_address_key(std::string_view address);

}  // namespace orvel::service
