// Reading a plan from its JSON form (the built-in plans are written so).
#pragma once

#include <string_view>

#include "common/error.hpp"
#include "world/item.hpp"

namespace morvatel {

// Whole text: also refuses a key given twice in one object.
Result<PlanData> plan_from_json_text(std::string_view text);

}  // namespace morvatel
