// Editing a sign's text: characters are counted, not bytes, and a frame
// whose field did not change leaves the sign alone.
#pragma once

#include <cstddef>
#include <string_view>

#include "world/sign.hpp"

namespace morvatel::sign_ui {

std::size_t char_count(std::string_view utf8);
// Stores the field's text when it differs from the sign's; true when stored.
bool apply_edit(SignData& sign, std::string_view field_text);

}  // namespace morvatel::sign_ui
