// Reading a plan from its JSON form (the built-in plans are written so).
#pragma once

#include <string_view>

#include "common/error.hpp"
#include <optional>

#include "world/item.hpp"
#include "world/plan_registry.hpp"

namespace morvatel {

// Whole text: also refuses a key given twice in one object.
Result<PlanData> plan_from_json_text(std::string_view text);

// One built-in plan document: the plan and, when it gives one, its category.
struct BundledPlan {
    PlanData plan;
    std::optional<PlanCategory> category;
};
Result<BundledPlan> bundled_plan_from_json_text(std::string_view text);

}  // namespace morvatel
