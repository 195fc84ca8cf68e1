// exhibits.json: the world's exhibit list as pretty JSON beside world.dat, for
// tools and people outside the game.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "world/exhibit.hpp"

namespace morvatel::save {

// Two-space indented, one key per line, keys in field order, "Wall" or
// "Standing", floats in their shortest exact text, absent options as null.
std::string exhibits_json_text(const std::vector<Exhibit>& exhibits);

// The same form back. Refuses what the binary reader refuses (unknown
// presentation, sizes or yaw that are not finite numbers) and anything
// nested deeper than the game reads.
Result<std::vector<Exhibit>> exhibits_from_json_text(std::string_view text);

}  // namespace morvatel::save
