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

    const Failure& error() const { return std::get<1>(m_state); }

  private:
    std::variant<Value, Failure> m_state;
};

struct Unit {};

}  // namespace orvel::common
