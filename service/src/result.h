#pragma once

#include "orvel/result.h"

namespace orvel::service {

using common::Error;
using common::Result;
using common::Unit;

}  // namespace orvel::service
