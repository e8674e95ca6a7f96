#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orvel {

// A failure's text, kept apart from a value so `Result<std::string>` stays unambiguous.
struct Error {
    std::string message;
};

inline Error make_error(std::string message) {
    return Error{.message = std::move(message)};
}

// Errors are values: every fallible operation returns either its value or the
// text that says why it failed. Nothing in the host throws across a callback.
template <typename Value>
class [[nodiscard]] Result {
  public:
    Result(Value value) : m_state(std::in_place_index<0>, std::move(value)) {}  // NOLINT
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    [[nodiscard]] bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    Value& value() & { return std::get<0>(m_state); }
    const Value& value() const& { return std::get<0>(m_state); }
    Value&& value() && { return std::get<0>(std::move(m_state)); }
    [[nodiscard]] const std::string& error() const { return std::get<1>(m_state).message; }

  private:
    std::variant<Value, Error> m_state;
};

// The result of an operation that yields nothing but may fail.
struct Done {};
using Status = Result<Done>;

}  // namespace orvel
