// A building plan as JSON: the bare plan and the bundled document around it.
#include "world/plan_json.hpp"
#include "world/plan_registry.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(plan) {
    auto text = morvatel::fuzz::as_text(data, size);
    (void)morvatel::plan_from_json_text(text);
    (void)morvatel::bundled_plan_from_json_text(text);
    return 0;
}

// The plans the game carries, as it carries them, but for the largest
// houses, to keep the seeds small.
MORVATEL_FUZZ_SEEDS(plan) {
    morvatel::fuzz::Seeds seeds;
    for (const auto& [name, text] : morvatel::plan_registry::bundled_documents())
        if (text.size() <= 10000) seeds.emplace_back(std::string(name), morvatel::fuzz::bytes_of(text));
    return seeds;
}
