/*
 * Wraps Dear ImGui's text, button and layout calls so that the menu screens share fonts, colours
 * and symbols. Strings to be shown pass through displayable, which swaps symbols the fonts lack
 * for ones they have, and are drawn at the asked size by scaling whichever font font_for returns.
 * Two file-wide hooks serve tests: record_texts collects the labels drawn, and press_for_test
 * makes a chosen label report a click. The hooks and the GUI pointer are plain globals without
 * locking, and the pointers are not owned, so what they refer to must outlive their use.
 */
#include "ui/ui_kit.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "ui/gui_integration.hpp"

namespace morvatel::ui {

namespace {
GuiIntegration* g_gui = nullptr;
std::vector<std::string>* g_texts = nullptr;

ImFont* font_for(float size, bool bold) {
    // Until set_gui has been called, ImGui's current font stands in, whatever its size; callers
    // correct that through the window font scale.
    if (!g_gui) return ImGui::GetFont();
    return g_gui->font(bold ? FontFace::Bold : FontFace::Regular, size);
}

ImVec4 vec(Rgb c) { return ImVec4(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f); }
}  // namespace

std::uint32_t packed(Rgb c) { return IM_COL32(c.r, c.g, c.b, c.a); }

void set_gui(GuiIntegration* gui) { g_gui = gui; }

std::string displayable(std::string_view text) {
    static const std::pair<std::string_view, std::string_view> SUBST[] = {
        {"🔴", "●"}, {"🟠", "●"}, {"🟢", "●"}, {"👤", "☺"}, {"🎯", "◎"},
        {"🔧", "⚒"}, {"📦", "▣"}, {"🧪", "⚗"}, {"🛡", "◈"},
        {"🏆", "★"}, {"🎒", "▣"}, {"🧙", "☺"}, {"✅", "✓"}, {"⏱", "◷"}, {"⛏", "⚒"}, {"⧉", "◫"},
        {"⬇", "↓"}, {"⬆", "↑"}, {"⟳", "↻"}, {"🔄", "↻"}, {"🏁", "⚑"}, {"🔨", "⚒"}, {"🌱", "⚘"},
        {"🐛", "✱"}, {"💡", "✦"}, {"📬", "✉"}, {"💀", "☠"}, {"📌", "◉"}, {"📍", "◉"}, {"🗑", "✕"}, {"📖", "▤"},
        {"🎮", "▶"}, {"🏗", "⚒"}, {"🏛", "⌂"}, {"🛖", "⌂"}, {"🐾", "❀"}, {"👍", "✓"}, {"💧", "≈"}, {"📐", "◿"},
        {"📜", "▤"}, {"📝", "✎"}, {"🔍", "◎"}, {"🔔", "♪"}, {"😬", "☹"}, {"🪶", "➤"},
        {"⭐", "★"}, {"❌", "✕"}, {"⏹", "■"},
    };
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        bool hit = false;
        // The first entry that matches at the current position wins, and its replacement is not
        // scanned again. "🏆 Done" becomes "★ Done".
        for (const auto& [from, to] : SUBST) {
            if (text.starts_with(from)) {
                out += to;
                text.remove_prefix(from.size());
                hit = true;
                break;
            }
        }
        if (hit) continue;
        auto c = static_cast<unsigned char>(text.front());
        // Any other four-byte sequence lies outside the fonts' plane.
        if (c >= 0xF0 && text.size() >= 4) {
            out += "◆";
            text.remove_prefix(4);
            continue;
        }
        // Everything else is copied byte by byte, which carries shorter UTF-8 sequences through
        // unchanged.
        out.push_back(text.front());
        text.remove_prefix(1);
    }
    return out;
}

// The list is pairs of first and last code point, both included, closed by a zero. It is static
// because ImGui keeps the pointer until the atlas is built. A replacement added to displayable
// must also fall inside one of these ranges, or it has no glyph.
const std::uint16_t* glyph_ranges() {
    // Only the symbols the screens use: the atlas holds every size of both faces.
    static const ImWchar RANGES[] = {
        0x0020, 0x017F,  // Latin-1 and Extended-A
        0x2010, 0x2026,  // dashes, bullet, ellipsis
        0x2212, 0x2212,  // minus
        0x2248, 0x2248,  // almost equal (water)
        0x2265, 0x2265,  // at least
        0x212A, 0x212A,  // Kelvin sign: a typed name may hold one
        0xFFFD, 0xFFFD,  // replacement character: a name that was not UTF-8
        0x2302, 0x2302,  // house
        0x2713, 0x2713,  // check mark
        0x2715, 0x2715,  // cross
        0x2717, 0x2717,  // ballot x: a material still missing
        0x270E, 0x270E,  // pencil
        0x2190, 0x2195,  // arrows
        0x21BB, 0x21BB,  // try again
        0x25A0, 0x25FF,  // shapes: stand-ins for the colour dots
        0x2605, 0x2605, 0x279C, 0x279C, 0x2620, 0x2620, 0x2709, 0x2709, 0x2726, 0x2726, 0x2731, 0x2731,
        0x2639, 0x263A, 0x2665, 0x2665, 0x266A, 0x266A, 0x2740, 0x2740, 0x267B, 0x267B, 0x2691, 0x2692, 0x2694, 0x2694, 0x2697, 0x2698, 0x26A0, 0x26A1, 0x2756, 0x2756, 0x27A4, 0x27A4,
        0,
    };
    return RANGES;
}

void record_texts(std::vector<std::string>* sink) { g_texts = sink; }

namespace {
std::optional<std::string> g_press;
int g_press_skip = 0;

bool pressed_for_test(std::string_view label) {
    if (!g_press || *g_press != label) return false;
    // Each matching label uses up one skip. With skip = 1 the first match is passed over and the
    // second one fires.
    if (g_press_skip-- > 0) return false;
    // Cleared before reporting, so one request gives one click.
    g_press.reset();
    return true;
}
}  // namespace

void press_for_test(std::string_view label, int skip) {
    g_press = std::string(label);
    g_press_skip = skip;
}

bool selectable(std::string_view label, bool selected, float size, Rgb colour) {
    note_text(label);
    std::string shown = displayable(label);
    ImGui::PushFont(font_for(size, false));
    // The font may be baked at another size than asked: 13 from a 26-pixel font gives a scale of
    // 0.5. The font must be pushed first, because GetFont reads the current one.
    ImGui::SetWindowFontScale(size / ImGui::GetFont()->FontSize);
    ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
    // Passing true leaves out anything after "##", so the clickable width fits the visible label.
    ImVec2 w = ImGui::CalcTextSize(shown.c_str(), nullptr, true);
    bool clicked = ImGui::Selectable(shown.c_str(), selected, 0, ImVec2(w.x, 0));
    ImGui::PopStyleColor();
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
    return clicked || pressed_for_test(label);
}

void note_text(std::string_view s) {
    if (g_texts) g_texts->emplace_back(s);
}

void text(std::string_view s, float size, Rgb colour, bool bold) {
    note_text(s);
    std::string shown = displayable(s);
    ImGui::PushFont(font_for(size, bold));
    ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
    ImGui::SetWindowFontScale(size / ImGui::GetFont()->FontSize);
    // Drawn unformatted, so a percent sign in a name is printed as it is.
    ImGui::TextUnformatted(shown.c_str());
    // The scale belongs to the window, not to the font stack, so leaving it set would resize
    // whatever is drawn next.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

float text_width(std::string_view s, float size, bool bold) {
    std::string shown = displayable(s);
    ImFont* f = font_for(size, bold);
    // Measures at the given size directly, independent of the window's scale, and the huge width
    // limit prevents wrapping.
    return f->CalcTextSizeA(size, 1e9f, 0.0f, shown.c_str()).x;
}

void text_centred(std::string_view s, float size, Rgb colour, bool bold) {
    float avail = ImGui::GetContentRegionAvail().x;
    float w = text_width(s, size, bold);
    // Text wider than the space left stays at the current cursor position instead of starting left
    // of it.
    if (w < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) / 2);
    text(s, size, colour, bold);
}

void focus_ring_last_item() {
    // This looks at the item submitted last, so it must be called right after the widget it
    // belongs to.
    if (!ImGui::IsItemFocused() || !ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) return;
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), packed(FOCUS_RING), 6.0f, 0,
                                        2.0f);
}

bool button(std::string_view id_label, const ButtonLook& look, bool enabled) {
    // Only the part before "##" is recorded and matched for tests, so "Play##trial_briefing"
    // answers to "Play". ImGui still gets the full string, which keeps equal labels apart.
    note_text(id_label.substr(0, id_label.find("##")));
    std::string shown = displayable(id_label);
    ImGui::PushFont(font_for(look.text_size, look.bold));
    float scale = look.text_size / ImGui::GetFont()->FontSize;
    ImGui::SetWindowFontScale(scale);
    ImGui::PushStyleColor(ImGuiCol_Text, vec(look.text));
    ImGui::PushStyleColor(ImGuiCol_Button, vec(look.fill));
    // The sums are done in int and capped at 255 before narrowing, so a bright channel of 240
    // becomes 255 and does not wrap round.
    Rgb hover{static_cast<std::uint8_t>(std::min(255, look.fill.r + 18)),
              static_cast<std::uint8_t>(std::min(255, look.fill.g + 18)),
              static_cast<std::uint8_t>(std::min(255, look.fill.b + 18)), look.fill.a};
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, vec(hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, vec(hover));
    ImGui::PushStyleColor(ImGuiCol_Border, vec(look.stroke_colour));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, look.radius);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, look.stroke);
    ImVec2 label = ImGui::CalcTextSize(shown.c_str(), nullptr, true);
    ImVec2 pad = ImGui::GetStyle().FramePadding;
    // The label sets the size unless the look asks for more: a 60-wide label with padding 4 needs
    // 76, so a min_w of 96 wins.
    ImVec2 size(std::max(look.min_w, label.x + pad.x * 2 + 8), std::max(look.min_h, label.y + pad.y * 2));
    if (!enabled) ImGui::BeginDisabled();
    bool pressed = ImGui::Button(shown.c_str(), size);
    if (!enabled) ImGui::EndDisabled();
    // The counts must match the two style variables and five colours pushed above.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
    if (look.focus_ring && enabled) focus_ring_last_item();
    // A disabled button does not use up a pending test press, because enabled is checked first.
    if (enabled && pressed_for_test(id_label.substr(0, id_label.find("##")))) pressed = true;
    return pressed && enabled;
}

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

void same_line_or_wrap(float next_width, float spacing, std::optional<float> right_edge) {
    // Both edges are in screen coordinates, and a right_edge passed in has to be as well.
    float right = right_edge.value_or(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x);
    float after = ImGui::GetItemRectMax().x + spacing;
    // Doing nothing lets the next item start a new line. An item ending at 300 with spacing 8 and
    // a next width of 90 reaches 398, which still fits an edge at 400.
    if (after + next_width <= right) ImGui::SameLine(0, spacing);
}

void hover_text(std::string_view s) {
    // The flag lets disabled controls show their explanation too.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        std::string shown = displayable(s);
        ImGui::SetTooltip("%s", shown.c_str());
    }
}

}  // namespace morvatel::ui
