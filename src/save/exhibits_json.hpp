// exhibits.json: the world's exhibit list as pretty JSON beside world.dat, for
// tools and people outside the game; the game itself never reads it back.
#pragma once

#include <string>
#include <vector>

#include "world/exhibit.hpp"

namespace morvatel::save {

// Two-space indented, one key per line, keys in field order, "Wall" or
// "Standing", floats in their shortest exact text, absent options as null.
std::string exhibits_json_text(const std::vector<Exhibit>& exhibits);

}  // namespace morvatel::save
