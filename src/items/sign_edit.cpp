/*
 * Counts UTF-8 characters and stores edited sign text.
 */
#include "items/sign_edit.hpp"

namespace morvatel::sign_ui {

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx; skipping them makes the two bytes of é count
    // once.
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

bool apply_edit(SignData& sign, std::string_view field_text) {
    if (field_text == sign.text) return false;
    sign.set_text(field_text);
    return true;
}

}  // namespace morvatel::sign_ui
