#pragma once

#include "orvel/result.h"

namespace orvel::bridge {

using common::Error;
using common::Result;
using common::Unit;

}  // namespace orvel::bridge
