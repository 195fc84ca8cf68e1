// Reading a plan from its JSON form (the built-in plans are written so).
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/error.hpp"
#include "world/item.hpp"

namespace morvatel {

// Whole text: also refuses a key given twice in one object.
Result<PlanData> plan_from_json_text(std::string_view text);
// An already parsed value (duplicate keys are gone by then).
Result<PlanData> plan_from_json(const nlohmann::json& value);

}  // namespace morvatel
