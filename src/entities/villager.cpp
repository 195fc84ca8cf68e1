/*
 * Converts professions to and from JSON text through one name table, indexed by enum value in both
 * directions.
 */
#include "entities/villager.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace morvatel {

namespace {
// Same order as the Profession enum, since lookups cast between index and value: "Cook" sits at 3.
constexpr std::array<std::string_view, 10> NAMES = {"None",      "Farmer",  "Blacksmith", "Cook",  "Scribe",
                                                    "Carpenter", "Builder", "Miller",     "Baker", "Brewer"};
}

std::string_view profession_name(Profession p) { return NAMES[static_cast<std::size_t>(p) % NAMES.size()]; }

std::string profession_to_json(Profession p) { return nlohmann::json(std::string(profession_name(p))).dump(); }

Result<Profession> profession_from_json(std::string_view json_text) {
    // With exceptions off, bad text becomes a discarded value, neither string nor object, and ends
    // in the first error. An object passes with one key holding null, as {"Cook":null}.
    auto j = nlohmann::json::parse(json_text, nullptr, false);
    std::string name;
    if (j.is_string()) name = j.get<std::string>();
    else if (j.is_object() && j.size() == 1 && j.begin().value().is_null()) name = j.begin().key();
    else return fail("profession json", "expected a profession name");
    for (std::size_t i = 0; i < NAMES.size(); ++i)
        if (NAMES[i] == name) return static_cast<Profession>(i);
    std::string known;
    for (std::size_t i = 0; i < NAMES.size(); ++i) known += fmt::format("{}`{}`", i ? ", " : "", NAMES[i]);
    return fail("profession json", fmt::format("unknown variant `{}`, expected one of {}", name, known));
}

}  // namespace morvatel
