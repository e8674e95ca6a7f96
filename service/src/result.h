#pragma once

#include "orvel/result.h"

namespace orvel::service {

using common::Done;
using common::Error;
using common::make_error;
using common::Result;
using common::Status;

}  // namespace orvel::service
