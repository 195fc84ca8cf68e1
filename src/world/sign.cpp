/*
 * Cuts sign text by counting UTF-8 lead bytes, so the limit falls between characters.
 */
#include "world/sign.hpp"
#include "common/read_text.hpp"

namespace morvatel {

namespace {

bool continues_sequence(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void SignData::set_text(std::string_view new_text) {
    std::size_t chars = 0;
    std::size_t end = new_text.size();
    for (std::size_t i = 0; i < new_text.size(); ++i) {
        if (continues_sequence(new_text[i])) continue;
        // Tested on the lead byte of character 121, so the last kept character retains its
        // continuation bytes.
        if (chars == SIGN_TEXT_MAX_CHARS) {
            end = i;
            break;
        }
        ++chars;
    }
    text.assign(new_text.substr(0, end));
}

}  // namespace morvatel
