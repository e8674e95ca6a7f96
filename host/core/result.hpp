#pragma once

#include <string>
#include <utility>

#include "orvel/result.h"

namespace orvel {

// The host returns its errors in the result type it shares with the service
// and the bridge daemon. Nothing in the host throws across a callback: every
// fallible operation returns its value or the text that says why it failed,
// read as `error().message`.
using common::Error;
using common::Result;

inline Error make_error(std::string message) {
    return Error{.message = std::move(message)};
}

// The result of an operation that yields nothing but may fail.
using Done = common::Unit;
using Status = Result<Done>;

}  // namespace orvel
