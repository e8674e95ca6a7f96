#pragma once

#include "orvel/result.h"

namespace orvel {

// The host returns its errors in the result type it shares with the service
// and the bridge daemon. Nothing in the host throws across a callback: every
// fallible operation returns its value or the text that says why it failed,
// read as `error().message`. `ORVEL_TRY` forwards a failure unchanged.
using common::Done;
using common::Error;
using common::make_error;
using common::Result;
using common::Status;

}  // namespace orvel
