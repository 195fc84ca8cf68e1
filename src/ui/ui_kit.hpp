// The look shared by the lobby, pause menu and HUD: colours, sized text,
// button looks and the keyboard focus ring.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImVec2;

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::ui {

struct Rgb {
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
};
std::uint32_t packed(Rgb c);

struct ButtonLook {
    float text_size = 14;
    bool bold = false;
    Rgb text{136, 144, 168};
    Rgb fill{37, 40, 56};
    float stroke = 0;
    Rgb stroke_colour{};
    float radius = 6;
    float min_w = 0, min_h = 0;
    bool focus_ring = true;
};

inline constexpr Rgb FOCUS_RING{255, 210, 80};

// Glyphs outside the fonts' plane are shown by stand-ins of the same meaning,
// so no text shows an empty box.
std::string displayable(std::string_view text);
// Code point ranges the fonts are built with.
const std::uint16_t* glyph_ranges();

// The kit draws through this bridge's fonts; set once per pass.
void set_gui(GuiIntegration* gui);

void text(std::string_view s, float size, Rgb colour, bool bold = false);
void text_centred(std::string_view s, float size, Rgb colour, bool bold = false);
float text_width(std::string_view s, float size, bool bold = false);
bool button(std::string_view id_label, const ButtonLook& look, bool enabled = true);
void focus_ring_last_item();
void space(float points);
// Continues the row unless an item `next_width` wide would pass the right edge
// (the window's, unless given in screen points).
void same_line_or_wrap(float next_width, float spacing = 8, std::optional<float> right_edge = std::nullopt);
void hover_text(std::string_view s);

// While a sink is set, every text and button label the kit draws is appended
// to it as given (tests read what a screen showed without reading pixels).
void record_texts(std::vector<std::string>* sink);
void note_text(std::string_view s);
// Tests press a button without a mouse: the next button drawn with this label
// (after skipping `skip` of them) reports a click, once.
void press_for_test(std::string_view label, int skip = 0);
// A selectable label that reports the same way as a button.
bool selectable(std::string_view label, bool selected, float size, Rgb colour);

}  // namespace morvatel::ui
