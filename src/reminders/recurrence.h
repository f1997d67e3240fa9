#pragma once
// How a recurring reminder moves on after it has fired.
#include <optional>

#include "common/time.h"
#include "shell_core/records.h"

namespace q7 {

// The next fire time after `previous` (always the stored fire time, never the time
// it fired at); none for a one-time rule, i.e. any frequency that does not repeat.
std::optional<UtcTime> next_fire_time(const RecurrenceRule& rule, UtcTime previous);

}  // namespace q7
