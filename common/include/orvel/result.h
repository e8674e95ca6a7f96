#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orvel::common {

// A failure's text, kept apart from a value so `Result<std::string>` stays
// unambiguous.
struct Error {
    std::string message{};
};

// A value or the reason there is none, the one result type of the host, the
// service and the bridge daemon. Errors travel as values so that no exception
// ever unwinds through an HTTP handler, a GTK callback or a thread boundary. The
// class is [[nodiscard]]: a call whose result is dropped does not compile, so
// no failure can go unseen.
template <typename Value, typename Failure = Error>
class [[nodiscard]] Result {
  public:
    Result(Value value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

    [[nodiscard]] bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    Value& value() & { return std::get<0>(m_state); }
    const Value& value() const& { return std::get<0>(m_state); }
    Value&& value() && { return std::get<0>(std::move(m_state)); }
    Value* operator->() { return &value(); }
    const Value* operator->() const { return &value(); }
    Value& operator*() { return value(); }
    const Value& operator*() const { return value(); }

    const Failure& error() const& { return std::get<1>(m_state); }
    Failure&& error() && { return std::get<1>(std::move(m_state)); }

  private:
    std::variant<Value, Failure> m_state;
};

struct Unit {};

// The value of an operation that yields nothing but may fail, and its result.
using Done = Unit;
using Status = Result<Done>;

inline Error make_error(std::string message) {
    return Error{.message = std::move(message)};
}

}  // namespace orvel::common

// Yields the value of a `Result` or returns its failure from the enclosing
// function, which must return a `Result` with the same kind of failure. It
// replaces the three lines of `if (!x.ok()) { return x.error(); }` that would
// otherwise follow every fallible call. It is a statement expression, which
// both GCC and Clang support; `__extension__` tells them, under -Wpedantic,
// that the extension is meant. The expression is evaluated exactly once.
// Variadic, so that a template argument list's commas stay inside the call.
#define ORVEL_TRY(...)                                  \
    __extension__({                                     \
        auto orvel_try_result = (__VA_ARGS__);          \
        if (!orvel_try_result.ok()) {                   \
            return std::move(orvel_try_result).error(); \
        }                                               \
        std::move(orvel_try_result).value();            \
    })
