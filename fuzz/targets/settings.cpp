// settings.json in the working folder, read at every start.
#include "ui/graphics_settings.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(settings) {
    std::string text(morvatel::fuzz::as_text(data, size));
    auto settings = morvatel::GraphicsSettings::parse_json_text(text);
    // What reads is written back when the player changes anything.
    if (settings && !morvatel::GraphicsSettings::parse_json_text(settings->to_json_text())) __builtin_trap();
    return 0;
}
