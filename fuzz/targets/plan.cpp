// A building plan as JSON: the bare plan and the bundled document around it.
#include "world/plan_json.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(plan) {
    auto text = morvatel::fuzz::as_text(data, size);
    (void)morvatel::plan_from_json_text(text);
    (void)morvatel::bundled_plan_from_json_text(text);
    return 0;
}
