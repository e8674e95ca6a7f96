#pragma once

#include <string>
#include <utility>
#include <variant>

#include "base/json.h"
#include "result.h"

namespace orvel::command_bridge {

// Why a call produced no value. The command's own failure is kept apart from
// the bridge's refusals, which happen before the command's work starts.
enum class ErrorKind {
    failed,             // The command or operation ran and failed with its own text.
    not_found,          // No command or operation of that name.
    invalid_arguments,  // The arguments could not be decoded.
    not_allowed,        // The permission set or the caller check refused the call.
};

struct CallError {
    ErrorKind kind;
    std::string message;
};

// What the page receives for one call: a JSON value or an error.
class CallOutcome {
  public:
    CallOutcome(Json value) : m_state(std::in_place_index<0>, std::move(value)) {}       // NOLINT
    CallOutcome(CallError error) : m_state(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    static CallOutcome failed(std::string message) {
        return CallError{.kind = ErrorKind::failed, .message = std::move(message)};
    }

    // A command's own Result becomes its outcome: its error text is a failure.
    static CallOutcome from(Result<Json> result) {
        if (!result.ok()) {
            return failed(result.error().message);
        }
        return std::move(result).value();
    }

    [[nodiscard]] bool ok() const { return m_state.index() == 0; }
    [[nodiscard]] const Json& value() const { return std::get<0>(m_state); }
    [[nodiscard]] const CallError& error() const { return std::get<1>(m_state); }

  private:
    std::variant<Json, CallError> m_state;
};

// The wire name of a kind, as the page's bridge script reports it.
std::string_view error_kind_name(ErrorKind kind);

}  // namespace orvel::command_bridge
