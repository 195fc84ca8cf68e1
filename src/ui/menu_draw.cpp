// Drawing the lobby; the rules it follows live in menu.cpp.
#include <imgui.h>
#include <algorithm>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "common/text.hpp"
#include "identity/varnet/native_signin.hpp"
#include "save/worlds_folder.hpp"
#include "ui/gui_integration.hpp"
#include "ui/menu.hpp"
#include "ui/signin_dialog.hpp"
#include "ui/trial_briefing.hpp"
#include "ui/trials_column.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::menu {

namespace {

using ui::Rgb;

constexpr Rgb SECTION{136, 136, 153};
constexpr Rgb GOLD{212, 160, 68};
// Characters kept for the join dialog's address before its field takes the keyboard.
constexpr std::size_t MAX_EARLY_KEYS = 256;

ui::ButtonLook action_look() {
    ui::ButtonLook l;
    l.text_size = 12;
    l.text = {136, 144, 168};
    l.fill = {37, 40, 56};
    l.stroke = 1;
    l.stroke_colour = {54, 58, 78};
    l.min_h = 34;
    return l;
}

ui::ButtonLook cancel_look() {
    ui::ButtonLook l = action_look();
    l.text_size = 14;
    l.min_h = 42;
    return l;
}

ui::ButtonLook primary_look(Rgb text, Rgb fill, float size = 15, bool bold = true) {
    ui::ButtonLook l;
    l.text_size = size;
    l.bold = bold;
    l.text = text;
    l.fill = fill;
    l.min_w = 200;
    l.min_h = 42;
    return l;
}

// Shows which of several buttons is chosen: the colours given apply to the chosen one, the rest
// share one dark fill. In the dialogs two buttons of 175 leave 10 of the 360 width for the gap
// between them.
ui::ButtonLook choice_look(bool selected, Rgb on_text, Rgb on_fill, float w, float h, float size = 14,
                           Rgb off_text = {100, 100, 100}, float radius = 6) {
    ui::ButtonLook l;
    l.text_size = size;
    l.text = selected ? on_text : off_text;
    l.fill = selected ? on_fill : Rgb{30, 33, 40};
    l.min_w = w;
    l.min_h = h;
    l.radius = radius;
    return l;
}

void section(std::string_view s) { ui::text(s, 11, SECTION, true); }

// The font scale belongs to the window, not to the field: with a 20 px font and a size of 15 it
// becomes 0.75, and it must go back to 1 or everything drawn after it shrinks too. The result is
// true when the text changed or, with EnterReturnsTrue, when Return was pressed.
bool text_field(const char* id, std::string& value, const char* hint, float width, float size,
                ImGuiInputTextFlags flags = 0) {
    ImGui::SetNextItemWidth(width);
    ImGui::SetWindowFontScale(size / ImGui::GetFont()->FontSize);
    bool changed = ImGui::InputTextWithHint(id, hint, &value, flags);
    ImGui::SetWindowFontScale(1.0f);
    return changed;
}

// Two buttons that set rather than toggle, so pressing the lit one changes nothing. Each switch
// has a button labelled OFF in the same window; the pushed id keeps them apart for ImGui.
void on_off(const char* id, bool& field, std::string_view on_label = "ON") {
    ImGui::PushID(id);
    if (ui::button(on_label, choice_look(field, {143, 199, 106}, {35, 60, 25}, 175, 36))) field = true;
    ImGui::SameLine();
    if (ui::button("OFF", choice_look(!field, {199, 143, 106}, {60, 35, 25}, 175, 36))) field = false;
    ImGui::PopID();
}

// The dimmed overlay and the centred panel every lobby dialog sits in.
template <class Body>
void dialog_frame(std::string_view title, Rgb title_colour, Rgb border, Body&& body) {
    // The overlay fills the whole viewport and lies between the background and the panel.
    // NoBringToFrontOnFocus keeps a click on it from raising it over the panel.
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 200 / 255.f));
    ImGui::Begin("##dialog_overlay", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::End();
    ImGui::PopStyleColor();
    // Short screens lose the lift and scroll the panel instead of cutting it.
    static float last_height = 0;
    // The lift raises the panel by up to 40 above the centre but leaves 8 free at the top. On a
    // 720 high screen a 500 high panel has (720 - 500) / 2 - 8 = 102, cut to 40; a 680 high one
    // gets 12. The height is last frame's, since the panel sizes itself while drawing.
    float lift = std::clamp((vp->Size.y - last_height) / 2 - 8, 0.0f, 40.0f);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2 - lift), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // The height limit is 16 below the screen's, 8 for each edge; a taller body scrolls inside the
    // panel.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(vp->Size.x, vp->Size.y - 16));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(26 / 255.f, 29 / 255.f, 37 / 255.f, 1));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(border.r / 255.f, border.g / 255.f, border.b / 255.f, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(28, 28));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::Begin("##dialog_panel", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    // Asked for in each frame, so the panel keeps the focus and stays in front of the overlay.
    ImGui::SetWindowFocus();
    // An empty item of 360 keeps the auto-sized panel from getting narrower than the fields in it.
    ImGui::Dummy(ImVec2(360, 0));
    ui::text_centred(title, 22, title_colour, true);
    body();
    // Must be read before End, while the panel is still the current window; the next frame's lift
    // uses it, also when another dialog follows.
    last_height = ImGui::GetWindowHeight();
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
}

// What was pressed in a dialog this frame. The dialog bodies only report it; draw_main_menu
// closes, saves or deletes after the panel has been drawn.
struct Flags {
    bool primary = false, cancel = false;
};

// Edits d in place, which is draw_main_menu's copy of the dialog. World type, ground and time are
// stored as the short strings that create_world_meta copies into the world's meta, so a string
// changed here must be changed wherever it is compared.
Flags draw_create_dialog(CreateWorldDialog& d) {
    Flags f;
    ui::space(20);
    ui::text("Begin a new world in the Age of Diamonds.", 12, {120, 120, 140});
    ui::space(10);
    section("WORLD NAME");
    ui::space(4);
    // Only when the dialog opens: focusing every frame would steal each click on its buttons.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    text_field("##name", d.name, "My New World", 360, 15);
    ui::space(14);
    section("SEED");
    ui::text("(optional — leave blank for random)", 11, {85, 85, 102});
    ui::space(4);
    text_field("##seed", d.seed, "e.g. 12345", 360, 15);
    ui::space(14);
    section("GAME MODE");
    ui::space(4);
    if (ui::button("Survival", choice_look(!d.creative, {143, 199, 106}, {35, 60, 25}, 175, 36))) d.creative = false;
    ImGui::SameLine();
    if (ui::button("Creative", choice_look(d.creative, {106, 176, 199}, {25, 45, 65}, 175, 36))) d.creative = true;
    ui::space(14);
    section("WORLD TYPE");
    ui::space(4);
    if (ui::button("Normal", choice_look(d.world_type == "normal", {143, 199, 106}, {35, 60, 25}, 170, 36)))
        d.world_type = "normal";
    ImGui::SameLine();
    if (ui::button("Blank Canvas", choice_look(d.world_type == "flat", {255, 213, 120}, {60, 50, 20}, 170, 36))) {
        // Blank Canvas starts without mobs; the MOBS switch, shown for this type, can turn them on
        // again afterwards.
        d.world_type = "flat";
        d.mobs = false;
    }
    if (ui::button("🧪 Test Lab", choice_look(d.world_type == "testlab", {120, 200, 255}, {20, 45, 65}, 170, 36)))
        d.world_type = "testlab";
    if (d.world_type == "testlab") {
        ui::space(6);
        // The wrap position is counted from the window's left edge, so the cursor's x is added to
        // the wanted 360. Without it a long line would widen the auto-sized panel.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
        ui::text("Tavrik will ask you to try new features and tap whether they work. Normal terrain + a starter kit.",
                 11, {120, 200, 255});
        ImGui::PopTextWrapPos();
    }
    if (d.world_type == "flat") {
        ui::space(14);
        section("GROUND");
        ui::space(4);
        static constexpr std::pair<const char*, const char*> GROUNDS[] = {
            {"None", "none"}, {"Grass", "grass"}, {"Sand", "sand"}, {"Stone", "stone"},
            {"Dirt", "dirt"}, {"Snow", "snow"}, {"Water", "water"}};
        for (int i = 0; i < 7; ++i) {
            // Starts a new row at the fifth button: indices 0 to 3 fill the first row and 4 to 6
            // the second.
            if (i % 4 != 0) ImGui::SameLine();
            auto [label, value] = GROUNDS[i];
            if (ui::button(label, choice_look(d.ground == value, {255, 213, 120}, {60, 50, 20}, 72, 30, 13,
                                              {160, 160, 160}, 5)))
                d.ground = value;
        }
        if (d.ground == "water") {
            ui::space(10);
            section("WATER DEPTH (blocks)");
            ui::space(4);
            // SliderInt works on an int and water_depth is a byte, so a local goes in between and
            // is written back only when the slider reports a change.
            int depth = d.water_depth;
            ImGui::SetNextItemWidth(360);
            if (ImGui::SliderInt("##depth", &depth, 1, 8)) d.water_depth = static_cast<std::uint8_t>(depth);
        }
        ui::space(14);
        section("TIME");
        ui::space(4);
        static constexpr std::pair<const char*, const char*> TIMES[] = {{"Cycle", "cycle"}, {"Day", "day"}, {"Night", "night"}};
        for (int i = 0; i < 3; ++i) {
            if (i) ImGui::SameLine();
            auto [label, value] = TIMES[i];
            if (ui::button(label, choice_look(d.time == value, {255, 213, 120}, {60, 50, 20}, 112, 30, 13,
                                              {160, 160, 160}, 5)))
                d.time = value;
        }
        ui::space(14);
        section("MOBS");
        ui::space(4);
        on_off("mobs", d.mobs);
    }
    ui::space(14);
    section("COMMANDS");
    ui::space(4);
    on_off("commands", d.commands);
    ui::space(14);
    section("SAVE TO YOUR STASH");
    ui::text(d.cloud_save ? "On — marked for your stash; this build keeps it on this computer" : "Off — this world stays on this computer", 11,
             {85, 85, 102});
    ui::space(4);
    on_off("stash", d.cloud_save, "📦 ON");
    if (d.error) {
        ui::space(10);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
        ui::text(*d.error, 12, {230, 120, 120});
        ImGui::PopTextWrapPos();
    }
    ui::space(20);
    // The same test as in create_world_name, so the label promises an automatic name exactly when
    // one is given.
    bool blank = trim(d.name).empty();
    if (ui::button(blank ? "Create & Play (auto-name)" : "Create & Play", primary_look({184, 232, 184}, {45, 107, 45})))
        f.primary = true;
    ImGui::SameLine();
    if (ui::button("Cancel", cancel_look())) f.cancel = true;
    return f;
}

// The folder travels along untouched: a new name changes what the card shows, not where the world
// is stored.
Flags draw_edit_dialog(EditWorldDialog& d) {
    Flags f;
    ui::space(20);
    section("NAME");
    ui::space(4);
    text_field("##name", d.name, "", 360, 15);
    ui::space(14);
    section("DESCRIPTION");
    ui::text("(optional)", 11, {85, 85, 102});
    ui::space(4);
    ImGui::InputTextMultiline("##desc", &d.description, ImVec2(360, ImGui::GetTextLineHeight() * 3 + 8));
    ui::space(20);
    if (ui::button("Save", primary_look({168, 200, 232}, {45, 74, 107}))) f.primary = true;
    ImGui::SameLine();
    if (ui::button("Cancel", cancel_look())) f.cancel = true;
    return f;
}

// Besides the address this looks after the keys typed before the field is ready. Until
// field_took_keys is set they are collected in early_keys; the first frame after that puts them
// back into ImGui's queue ahead of the newer ones.
Flags draw_join_dialog(JoinGameDialog& d, bool signed_in) {
    Flags f;
    ui::space(20);
    section("SERVER ADDRESS");
    ui::space(4);
    // The field takes the keyboard a frame or two after it asks, and reads no
    // characters in the frame it takes it: at a few frames a second the first
    // keys come before that. They are kept, and handed to it ahead of what
    // came since in the first frame it already has the keyboard.
    ImGuiIO& io = ImGui::GetIO();
    if (d.field_took_keys) {
        // The queue is emptied first, then refilled in typing order: with "19" kept and "2" just
        // typed the field reads "192". Clearing early_keys afterwards makes later frames pass the
        // queue through unchanged.
        ImVector<ImWchar> since;
        since.swap(io.InputQueueCharacters);
        for (std::uint32_t c : d.early_keys) io.InputQueueCharacters.push_back(static_cast<ImWchar>(c));
        for (ImWchar c : since) io.InputQueueCharacters.push_back(c);
        d.early_keys.clear();
    } else {
        for (ImWchar c : io.InputQueueCharacters)
            if (d.early_keys.size() < MAX_EARLY_KEYS) d.early_keys.push_back(c);
        // Emptied so that a key already kept cannot also be read by the field in this frame, which
        // would enter it twice.
        io.InputQueueCharacters.resize(0);
    }
    // Asked for again each frame until something is active. A button held down is the active item,
    // so the field does not take the click away from it.
    if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    // The example is only a hint: a Connect without an address typed dials
    // nobody. Taking the keyboard selects the whole address, so typing replaces it.
    // Return in the field connects, as the button does.
    const bool entered = text_field("##addr", d.address, std::string(DEFAULT_JOIN_ADDRESS).c_str(), 360, 15,
                                    ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
    // Set after the field was drawn, so the kept keys are handed over at the top of the next
    // frame, before the field reads the queue.
    if (ImGui::IsItemActive()) d.field_took_keys = true;
    // A server knows a player again only by their key.
    ui::space(12);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
    ImGui::TextUnformatted(
        signed_in ? "Signed in: the server keeps your place and health, this computer keeps your things for that "
                    "server's world. If the world goes back to an earlier save, your things go back with it."
                  : "Joining as a guest: you start afresh each time. Sign in to be known again: the server keeps "
                    "your place and health, this computer keeps your things for that server.");
    ImGui::PopTextWrapPos();
    ui::space(20);
    // Spaces and tabs alone count as no address. The same flag guards both ways in, the button and
    // Return, so neither sends a blank address.
    const bool typed = d.address.find_first_not_of(" \t") != std::string::npos;
    if (ui::button("Connect", primary_look({184, 212, 255}, {30, 60, 120}), typed) || (entered && typed))
        f.primary = true;
    ImGui::SameLine();
    if (ui::button("Cancel", cancel_look())) f.cancel = true;
    return f;
}

Flags draw_delete_dialog(DeleteWorldDialog& d, std::string_view display_name) {
    Flags f;
    ui::space(20);
    ui::text_centred(fmt::format("This will permanently delete \"{}\" and all its data.", display_name), 14,
                     {170, 170, 170});
    ui::text_centred("This cannot be undone.", 14, {170, 170, 170}, true);
    ui::space(16);
    ui::text("Type ", 12, SECTION);
    ImGui::SameLine(0, 0);
    // The rectangle needs its place and width before the name is drawn, because later draw calls
    // lie on top: drawn after, it would hide the name. The width is measured in the same size and
    // weight as the text.
    ImVec2 p = ImGui::GetCursorScreenPos();
    float w = ui::text_width(display_name, 12, true);
    ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + w, p.y + 16), IM_COL32(42, 24, 24, 255));
    ui::text(display_name, 12, {232, 160, 160}, true);
    ImGui::SameLine(0, 0);
    ui::text(" to confirm", 12, SECTION);
    ui::space(6);
    text_field("##confirm", d.confirm_text, "", 360, 15);
    ui::space(20);
    bool matches = delete_name_matches(d.confirm_text, display_name);
    ui::ButtonLook del = primary_look(matches ? Rgb{255, 180, 180} : Rgb{100, 68, 68},
                                      matches ? Rgb{140, 30, 30} : Rgb{58, 24, 24}, 15, false);
    // The button is drawn in dull colours but not disabled, so a click on it must be checked
    // against matches.
    if (ui::button("Delete Forever", del) && matches) f.primary = true;
    ImGui::SameLine();
    if (ui::button("Cancel", cancel_look())) f.cancel = true;
    if (!matches) {
        ui::space(8);
        ui::text_centred("Button enables when the name matches exactly", 11, {85, 68, 68});
    }
    return f;
}

// Reserves the space with a Dummy and paints over it by hand, since draw list calls do not move
// the layout. The label is centred by its measured width: 50 wide in a badge of 68, it starts 9
// in. It is copied to a string because AddText needs a terminating zero, which a view does not
// promise.
void draw_badge(std::string_view label, float w, float h, float size, Rgb text, Rgb fill) {
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(w, h));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), ui::packed(fill), 10);
    float tw = ui::text_width(label, size);
    ImGui::PushFont(ImGui::GetFont());
    dl->AddText(nullptr, size, ImVec2(p.x + (w - tw) / 2, p.y + (h - size) / 2 - 1), ui::packed(text),
                std::string(label).c_str());
    ImGui::PopFont();
}

}  // namespace

void draw_game_mode_badge(std::string_view mode) {
    if (mode == "creative") draw_badge("CREATIVE", 68, 18, 10, {106, 176, 199}, {30, 58, 90});
    else draw_badge("SURVIVAL", 68, 18, 10, {143, 199, 106}, {45, 90, 30});
}

void draw_publish_badge(std::uint8_t state) {
    if (state == 1) draw_badge("PUBLISHED", 96, 18, 9.5f, {150, 224, 160}, {28, 64, 38});
    else if (state == 2) draw_badge("EDITS PENDING", 96, 18, 9.5f, {232, 206, 130}, {74, 60, 24});
}

// Draws one card and reports at most one action, which the caller applies after the whole grid is
// drawn. A trouble text hides Play and Host. An unselected card has no buttons of its own and acts
// as one big button.
CardAction draw_world_card(const save::WorldEntry& e, bool selected, bool file_dialog_pending, float width,
                           std::string_view trouble, std::string_view kept_notice) {
    CardAction result = CardAction::None;
    ImGui::PushID(e.folder.c_str());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The background's height is known only after the content is laid out. Content goes to channel
    // 1, the frame is added to channel 0 later, and the merge puts channel 0 underneath.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(width, 14));
    ImGui::Indent(14);
    // Wraps 14 short of the right edge, as wide as the indent on the left: a card of 320 leaves
    // 292 for text.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 28);
    ui::text(e.meta.display_name, 17, {220, 220, 220}, true);
    // The number is the width of what comes next, here the 68 of the game mode badge, so the
    // helper can tell whether it still fits on the line. A wider badge needs the number changed in
    // both places.
    ui::same_line_or_wrap(68);
    draw_game_mode_badge(e.meta.game_mode);
    if (e.meta.version != 0) {
        ui::same_line_or_wrap(24);
        ui::text(fmt::format("v{}", e.meta.version), 11, {100, 100, 120});
    }
    if (std::uint8_t ps = publish_state(e.meta)) {
        ui::same_line_or_wrap(96);
        draw_publish_badge(ps);
    }
    if (!e.from_stash) {
        ui::same_line_or_wrap(14);
        if (e.meta.cloud_save) ui::text("🟠", 12, {225, 175, 90});
        else ui::text("🔴", 12, {200, 110, 110});
    }
    ui::space(2);
    if (!e.meta.description.empty()) ui::text(e.meta.description, 12, {120, 120, 120});
    else ui::text("No description", 12, {85, 85, 85});
    // One notice at most, in this order: a world that cannot be opened, then a record that starts
    // afresh, then the kept damaged copies.
    if (!trouble.empty()) {
        ui::space(4);
        ui::text(fmt::format("\u26a0 Couldn't be opened: {}", trouble), 12, {230, 120, 110});
    } else if (!e.starts_afresh.empty()) {
        ui::space(4);
        ui::text(fmt::format("\u26a0 {}", e.starts_afresh), 12, {230, 180, 90});
    } else if (!kept_notice.empty()) {
        ui::space(4);
        ui::text(fmt::format("\u26a0 {}", kept_notice), 12, {230, 180, 90});
        if (selected) {
            ui::ButtonLook dismiss = action_look();
            dismiss.focus_ring = false;
            if (ui::button("Dismiss", dismiss)) result = CardAction::DismissKept;
        }
    }
    ui::space(4);
    ui::text(fmt::format("Last played: {}", relative_time(save::unix_now() - e.modified.secs)), 11, {85, 85, 102});
    ImGui::SameLine();
    ui::text(size_text(e.size_bytes), 11, {85, 85, 102});
    ImGui::PopTextWrapPos();
    if (selected) {
        ui::space(10);
        ImGui::Separator();
        ui::space(6);
        ui::ButtonLook play;
        play.text_size = 14;
        play.bold = true;
        play.text = {184, 232, 184};
        play.fill = {45, 107, 45};
        play.min_w = 84;
        play.min_h = 34;
        auto wrap = [](float next_w) { ui::same_line_or_wrap(next_w); };
        // A world that cannot be opened is not offered for play.
        if (trouble.empty()) {
            if (ui::button(e.from_stash ? "▶ Play (from Stash)" : "▶ Play", play)) result = CardAction::Play;
            if (e.from_stash) ui::hover_text("Download this world from your Stash and play it");
            wrap(50);
            if (ui::button("Host", action_look())) result = CardAction::Host;
            wrap(50);
        }
        // Edit, Fork, the exports and Delete do not depend on trouble, so they are offered for a
        // world that cannot be opened too.
        if (ui::button("Edit", action_look())) result = CardAction::Edit;
        wrap(50);
        if (ui::button("Fork", action_look())) result = CardAction::Fork;
        ui::ButtonLook exp = action_look();
        exp.focus_ring = false;
        wrap(70);
        if (ui::button("Export…", exp, !file_dialog_pending)) result = CardAction::Export;
        wrap(120);
        if (ui::button("Export to folder", exp, !file_dialog_pending)) result = CardAction::ExportToFolder;
        if (!e.from_stash) {
            ui::ButtonLook st = action_look();
            st.focus_ring = false;
            if (e.meta.cloud_save) {
                st.text = {230, 190, 120};
                st.fill = {52, 42, 22};
                st.stroke_colour = {150, 115, 50};
            } else {
                st.text = {210, 150, 150};
                st.fill = {48, 28, 28};
                st.stroke_colour = {120, 60, 60};
            }
            wrap(110);
            if (ui::button(e.meta.cloud_save ? "🟠 Stash: On…" : "🔴 Stash: Off", st)) result = CardAction::ToggleStash;
            ui::hover_text(e.meta.cloud_save
                               ? "On — not in your Stash yet. Save the world (with a Stash sign-in) to upload it."
                               : "Off — this world stays on this computer. Click to start stashing it.");
        }
        ui::ButtonLook del = action_look();
        del.focus_ring = false;
        del.text = {220, 80, 80};
        del.fill = {46, 31, 31};
        del.stroke_colour = {74, 40, 40};
        wrap(60);
        if (ui::button("Delete", del)) result = CardAction::Delete;
    }
    ImGui::Unindent(14);
    ImGui::Dummy(ImVec2(width, 14));
    // The closed group counts as the last item, so its lower edge gives the card's height. The
    // right edge comes from width instead, which keeps the cards of a row equally wide whatever
    // they contain.
    ImGui::EndGroup();
    ImVec2 bottom(top.x + width, ImGui::GetItemRectMax().y);
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(top, bottom, IM_COL32(24, 27, 36, 255), 8);
    dl->AddRect(top, bottom, selected ? IM_COL32(74, 122, 212, 255) : IM_COL32(42, 45, 58, 255), 8, 0,
                selected ? 2.0f : 1.0f);
    // Has to come before the next card, which splits the same draw list again.
    dl->ChannelsMerge();
    // Goes back to the card's top corner and lays an invisible button of exactly its size over it,
    // so the layout continues where the card ended. A selected card gets none, as it would compete
    // with the real buttons.
    if (!selected) {
        ImGui::SetCursorScreenPos(top);
        if (ImGui::InvisibleButton("##card", ImVec2(width, bottom.y - top.y))) result = CardAction::Select;
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) result = CardAction::Open;
        }
        ui::focus_ring_last_item();
    }
    ImGui::PopID();
    return result;
}

namespace {

// Buttons that need a dialog only set s.dialog; draw_main_menu shows it in the next frame. Others
// write the frame's action or start an import at once. same_line_or_wrap is given the width of the
// next button, so the row breaks in narrow windows.
void draw_action_row(MenuState& s, MenuAction& action) {
    ui::ButtonLook create = primary_look({184, 232, 184}, {45, 107, 45});
    create.min_h = 40;
    if (ui::button("+ Create New World", create)) s.dialog = CreateWorldDialog{};
    ui::same_line_or_wrap(180);
    ui::ButtonLook ws = primary_look({255, 224, 178}, {150, 92, 22});
    ws.min_w = 180;
    ws.min_h = 40;
    if (ui::button("🔧 The Workshop", ws)) action = menu_action::EnterWorkshop{};
    ui::same_line_or_wrap(ui::text_width("♻ Reset", 13) + 24);
    ui::ButtonLook reset;
    reset.text_size = 13;
    reset.text = {255, 200, 160};
    reset.fill = {60, 34, 12, 240};
    reset.stroke = 1;
    reset.stroke_colour = {120, 74, 30};
    reset.min_h = 40;
    reset.focus_ring = false;
    if (ui::button("♻ Reset", reset)) s.dialog = ConfirmWorkshopResetDialog{};
    ui::hover_text("Clear everything built in The Workshop, back to an empty floor. Keeps your saved skins.");
    ui::same_line_or_wrap(ui::text_width("Join Game", 14) + 24);
    ui::ButtonLook join;
    join.text_size = 14;
    join.text = {120, 150, 220};
    join.fill = {20, 23, 31, 240};
    join.stroke = 1;
    join.stroke_colour = {42, 48, 72};
    join.min_h = 40;
    if (ui::button("Join Game", join)) {
        // The dialog is first drawn in the next frame: keys typed with the
        // click are its earliest, ahead of any it gathers itself.
        JoinGameDialog d;
        for (ImWchar c : ImGui::GetIO().InputQueueCharacters)
            if (d.early_keys.size() < MAX_EARLY_KEYS) d.early_keys.push_back(c);
        s.dialog = std::move(d);
    }
    ui::same_line_or_wrap(ui::text_width("Import world…", 14) + 24);
    ui::ButtonLook imp = join;
    imp.focus_ring = false;
    // file_dialog is set from the opening of a picker until its result is taken, and both import
    // buttons are disabled for that time.
    bool can_import = !s.file_dialog;
    if (ui::button("Import world…", imp, can_import)) {
        s.status = "Opening the file picker…";
        s.file_dialog.reset();
        s.file_dialog = native_file_dialog::spawn_dialog(native_file_dialog::OpenWorld{});
    }
    ui::hover_text("Open a single .morworld file from anywhere on your computer");
    ui::same_line_or_wrap(ui::text_width("Import from folder", 13) + 24);
    ui::ButtonLook folder = imp;
    folder.text_size = 13;
    folder.fill.a = 220;
    folder.min_h = 36;
    if (ui::button("Import from folder", folder, can_import)) import_from_folder(s);
    ui::hover_text("Reads every *.morworld file in the world-transfer/ folder and imports each one");
    ui::same_line_or_wrap(ui::text_width("Spawn:", 13) + 8 + 220, 16);
    ui::text("Spawn:", 13, {170, 170, 200});
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220);
    std::string current(spawn_pref_label(s.spawn_pref));
    if (ImGui::BeginCombo("##spawn", current.c_str())) {
        // Counts through the enum by number, which relies on its values running from 0 to 8
        // without gaps.
        for (std::uint32_t i = 0; i < SPAWN_PREF_COUNT; ++i) {
            auto pref = static_cast<SpawnPref>(i);
            std::string label(spawn_pref_label(pref));
            if (ImGui::Selectable(label.c_str(), pref == s.spawn_pref)) s.spawn_pref = pref;
        }
        ImGui::EndCombo();
    }
}

template <class Draw>
void side_panel(const char* id, float width, Rgb fill, float margin, Draw draw) {
    // A child window of fixed width and the full remaining height, into which draw puts its
    // content. Without a border ImGui would leave out the padding, hence AlwaysUseWindowPadding.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(fill.r / 255.f, fill.g / 255.f, fill.b / 255.f, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
    ImGui::BeginChild(id, ImVec2(width, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    draw();
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

// The My Servers column folded above the worlds, closed at first.
void draw_my_servers_strip(MenuState& s, float screen_h, MenuAction& action) {
    ui::ButtonLook look;
    look.text_size = 14;
    look.text = {200, 200, 210};
    look.fill = {16, 19, 26};
    const std::string count = s.my_servers.entries.empty() ? "" : fmt::format(" ({})", s.my_servers.entries.size());
    const std::string label =
        fmt::format("{}  My Servers{}##servers_strip", s.my_servers_strip_open ? "v" : ">", count);
    if (ui::button(label, look)) s.my_servers_strip_open = !s.my_servers_strip_open;
    if (s.my_servers_strip_open) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(16 / 255.f, 19 / 255.f, 26 / 255.f, 1));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 4));
        // As tall as its rows, up to a share of the screen; the rest scrolls.
        const float rows_h = 150.0f + 100.0f * static_cast<float>(s.my_servers.entries.size());
        // The smallest limit holds: one server asks for 150 + 100 = 250, two ask for 350 and get
        // 320, and on a 600 high screen 600 * 0.4 = 240 is the most.
        ImGui::BeginChild("##servers_strip", ImVec2(0, std::min({rows_h, 320.0f, screen_h * 0.4f})), false,
                          ImGuiWindowFlags_AlwaysUseWindowPadding);
        draw_my_servers_column(s, action, false);
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
    }
    ui::space(8);
}

void draw_version_line(const update_check::UpdateState& state) {
    ui::text(version_line(state), 11, {120, 124, 140});
    if (const auto* newer = std::get_if<update_check::Available>(&state)) {
        ImGui::SameLine(0, 4);
        ui::ButtonLook link;
        link.text_size = 11;
        link.bold = true;
        link.text = GOLD;
        link.fill = {0, 0, 0, 0};
        link.focus_ring = false;
        // Without frame padding the button is only as tall as its text and sits level with the
        // version beside it.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
        const bool clicked = ui::button(newer_version_link(newer->version), link);
        ImGui::PopStyleVar();
        if (clicked) update_check::open_download_page();
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
}

void draw_world_grid(MenuState& s, MenuAction& action) {
    float avail = ImGui::GetContentRegionAvail().x;
    // grid_columns gives at least 1, so the division below cannot be by zero: 650 wide gives 2
    // columns of (650 - 10) / 2 = 320.
    int n = grid_columns(avail);
    float gap = 10;
    float w = (avail - gap * static_cast<float>(n - 1)) / static_cast<float>(n);
    // Index-free: the list may change under an action, so act after drawing.
    std::optional<std::pair<std::string, CardAction>> fired;
    for (std::size_t i = 0; i < s.worlds.size(); ++i) {
        const auto& e = s.worlds[i];
        if (i % static_cast<std::size_t>(n) != 0) ImGui::SameLine(0, gap);
        ImGui::PushID("world_card");
        bool selected = s.selected_world && *s.selected_world == e.folder;
        const std::string_view trouble = unopenable_reason(s, e);
        // kept_damaged_notice returns a temporary string that lives until the end of this
        // statement, long enough for the view the card takes of it.
        CardAction a = draw_world_card(e, selected, s.file_dialog.has_value(), w, trouble, kept_damaged_notice(s, e));
        ImGui::PopID();
        if (a != CardAction::None) fired = {e.folder, a};
    }
    if (fired) {
        if (const auto* e = s.find(fired->first)) {
            // apply_card_action may change the list while it still reads the entry, so it gets a
            // copy and not a reference into s.worlds.
            save::WorldEntry copy = *e;
            MenuAction a = apply_card_action(s, copy, fired->second);
            // None is not passed on, so a button pressed in the action row above keeps its action.
            if (!std::holds_alternative<menu_action::None>(a)) action = std::move(a);
        }
    }
}

}  // namespace

// Draws one frame of the lobby and returns one action, or None, for the caller to carry out. With
// a dialog open only the dialog is handled and the function returns early; otherwise come the
// trials, the central panel and the side columns, in that order since each column is placed to the
// right of the last.
MenuAction draw_main_menu(GuiIntegration& gui, MenuState& s) {
    ui::set_gui(&gui);
    MenuAction action = menu_action::None{};
    // Stands before the dialog branch, so a picker's result is taken and timed messages run out
    // while a dialog is open as well.
    take_file_dialog_result(s);
    expire_status(s, std::chrono::steady_clock::now());
    ImGuiViewport* vp = ImGui::GetMainViewport();
    // The background list lies behind the windows, so this colour shows under the dialogs' overlay
    // and through the transparent lobby window.
    ImGui::GetBackgroundDrawList()->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
                                                  IM_COL32(13, 18, 28, 255));

    if (!std::holds_alternative<NoDialog>(s.dialog)) {
        // Escape drops the dialog and its edits, also while a field has the keyboard.
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
            s.dialog = NoDialog{};
            return action;
        }
        Flags f;
        if (auto* d = std::get_if<CreateWorldDialog>(&s.dialog)) {
            // The body edits a copy, which goes back into the variant if no button was pressed.
            // The operations below assign s.dialog, and that destroys the object d points to, so d
            // must not be used after them.
            CreateWorldDialog copy = *d;
            dialog_frame("Create New World", GOLD, {42, 45, 58}, [&] { f = draw_create_dialog(copy); });
            if (f.primary) {
                action = create_world(s, copy);
                // After a failed write the create dialog is still there and takes the copy with
                // its error text; after success the variant holds NoDialog and get_if gives null.
                if (auto* still = std::get_if<CreateWorldDialog>(&s.dialog)) *still = copy;
            } else if (f.cancel) {
                s.dialog = NoDialog{};
            } else {
                *d = copy;
            }
        } else if (auto* d = std::get_if<EditWorldDialog>(&s.dialog)) {
            EditWorldDialog copy = *d;
            dialog_frame("Edit World", GOLD, {42, 45, 58}, [&] { f = draw_edit_dialog(copy); });
            if (f.primary) action = save_edit(s, copy);
            else if (f.cancel) s.dialog = NoDialog{};
            else *d = copy;
        } else if (auto* d = std::get_if<DeleteWorldDialog>(&s.dialog)) {
            DeleteWorldDialog copy = *d;
            const auto* e = s.find(copy.folder);
            // A world that has left the list gives an empty name; confirm_delete looks for the
            // folder once more and deletes nothing then.
            std::string name = e ? e->meta.display_name : std::string();
            dialog_frame("⚠ Delete World", {220, 80, 80}, {90, 40, 40}, [&] { f = draw_delete_dialog(copy, name); });
            if (f.primary) action = confirm_delete(s, copy);
            else if (f.cancel) s.dialog = NoDialog{};
            else *d = copy;
        } else if (auto* d = std::get_if<JoinGameDialog>(&s.dialog)) {
            JoinGameDialog copy = *d;
            dialog_frame("Join Game", {120, 150, 220}, {42, 45, 58}, [&] { f = draw_join_dialog(copy, s.signed_in.has_value()); });
            if (f.primary) {
                action = menu_action::JoinServer{copy.address};
                s.dialog = NoDialog{};
            } else if (f.cancel) {
                s.dialog = NoDialog{};
            } else {
                *d = copy;
            }
        } else if (auto* d = std::get_if<ForkWorldDialog>(&s.dialog)) {
            ForkWorldDialog copy = *d;
            action = run_fork(s, copy);
        } else if (std::holds_alternative<ConfirmWorkshopResetDialog>(s.dialog)) {
            ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                                    ImVec2(0.5f, 0.5f));
            ImGui::Begin("Reset The Workshop?", nullptr,
                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
            ImGui::Dummy(ImVec2(380, 0));
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 380);
            ImGui::TextUnformatted(
                "This clears everything you've built in The Workshop and returns it to an empty floor.");
            ImGui::PopTextWrapPos();
            ui::space(6);
            ui::text("Your saved skins and redesigns are kept.", 14, {160, 220, 160});
            ui::space(14);
            ui::ButtonLook red;
            red.bold = true;
            red.text = {255, 255, 255};
            red.fill = {150, 60, 30};
            if (ui::button("Reset Workshop", red)) {
                action = menu_action::ResetWorkshop{};
                s.dialog = NoDialog{};
            }
            ImGui::SameLine();
            if (ui::button("Cancel", ui::ButtonLook{})) s.dialog = NoDialog{};
            ImGui::End();
        } else if (std::holds_alternative<SignInDialog>(s.dialog)) {
            ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                                    ImVec2(0.5f, 0.5f));
            ImGui::Begin("Sign in with Varnet", nullptr,
                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
            // A reference into the variant, so the pasted text is kept between frames. Closing
            // destroys what d refers to; that happens only after draw_signin_body has returned,
            // and d is not used again.
            auto& d = std::get<SignInDialog>(s.dialog);
            if (ui::draw_signin_body(d.paste_link, d.show_paste)) s.dialog = NoDialog{};
            ImGui::End();
        }
        return action;
    }

    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
    ImGui::Begin("##lobby", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    LobbyColumns cols = lobby_columns(vp->Size.x);
    if (cols.trials_strip) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(15 / 255.f, 17 / 255.f, 24 / 255.f, 1));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
        // Closed, the strip is 44 high, for its button alone. Open, it takes 45 % of the height up
        // to 360: on 600 high that is 270, and from 800 on it stays 360.
        const float strip_h = s.trials_strip_open ? std::min(360.0f, vp->Size.y * 0.45f) : 44.0f;
        ImGui::BeginChild("##trials_strip", ImVec2(0, strip_h), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
        ui::ButtonLook strip_look;
        strip_look.text_size = 16;
        strip_look.text = {200, 200, 210};
        strip_look.fill = {15, 17, 24};
        if (ui::button(s.trials_strip_open ? "v  🎯  Trials##strip" : ">  🎯  Trials##strip", strip_look))
            s.trials_strip_open = !s.trials_strip_open;
        if (s.trials_strip_open) draw_trials_column(s, action);
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
    }
    if (cols.trials) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(15 / 255.f, 17 / 255.f, 24 / 255.f, 1));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 14));
        ImGui::BeginChild("##trials", ImVec2(272, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
        draw_trials_column(s, action);
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
        ImGui::SameLine(0, 0);
    }
    // These widths must equal the ones given to side_panel below, since the central panel takes
    // what they leave. A window 1400 wide shows all columns: 1400 - 272 - 812 = 316.
    float side = (cols.feedback ? 300.f : 0.f) + (cols.stash ? 264.f : 0.f) + (cols.my_servers ? 248.f : 0.f);
    float central_w = ImGui::GetContentRegionAvail().x - side;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 16));
    ImGui::BeginChild("##central", ImVec2(central_w, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    // Header: title block on the left, buttons from the right edge.
    ImGui::BeginGroup();
    ui::text("MORVATEL", 30, GOLD, true);
    draw_version_line(update_check::state());
    ui::text("Your Worlds", 14, {150, 150, 150});
    ImGui::EndGroup();
    // Remembered because the buttons are placed back up at the right; the cursor returns here
    // afterwards and the rest goes below the title.
    float header_bottom = ImGui::GetCursorPosY();
    ui::ButtonLook hb;
    hb.text_size = 13;
    hb.text = {100, 100, 100};
    hb.fill = {20, 23, 31, 200};
    hb.stroke = 1;
    hb.stroke_colour = {42, 48, 72};
    hb.min_h = 32;
    float right = ImGui::GetWindowContentRegionMax().x;
    // A sign-in finished on its worker, or a sign-out, shows on the next frame.
    s.signed_in = signed_in_npub();
    const SignButton sign = sign_button(s.signed_in.has_value());
    float quit_w = ui::text_width("Quit", 13) + 24, sign_w = ui::text_width(sign.label, 13) + 24;
    // Placed by counting back from the right edge: both button widths, each its text plus 24, and
    // the gap of 8 between them.
    ImGui::SetCursorPos(ImVec2(right - quit_w - sign_w - 8, 16));
    if (ui::button(sign.label, hb)) {
        // Either way a finished or pending attempt's status is dropped.
        varnet::signin::reset();
        if (s.signed_in) {
            // Cleared at once so the identity line below already speaks to a guest. The key itself
            // is not touched here; forgetting it is left to the handling of the SignOut action.
            s.signed_in.reset();
            action = menu_action::SignOut{};
        } else {
            s.dialog = SignInDialog{};
        }
    }
    // Belongs to the sign button, the last item drawn, so it must come before Quit.
    ui::hover_text(sign.hover);
    ImGui::SameLine();
    // Ends the process right here, so no action reaches the caller.
    if (ui::button("Quit", hb)) std::exit(0);
    ImGui::SetCursorPosY(header_bottom);
    ui::space(2);
    ui::text(identity_line(s.signed_in), 12, s.signed_in ? Rgb{150, 200, 150} : Rgb{150, 150, 150});
    if (s.signed_in) ui::hover_text("Signed in with Varnet — the servers you join know you by your key");
    ui::space(10);
    draw_action_row(s, action);
    if (s.status) {
        ui::space(6);
        ImGui::PushTextWrapPos(0);
        ui::text(*s.status, 13, {170, 190, 150});
        ImGui::PopTextWrapPos();
    }
    ui::space(10);
    ImGui::Separator();
    ui::space(8);
    // The columns sit right of the central panel but count as drawn before
    // it: a card's action wins over a column's in the same frame.
    MenuAction column_action = menu_action::None{};
    if (cols.my_servers_strip) draw_my_servers_strip(s, vp->Size.y, column_action);
    if (!s.worlds.empty()) {
        // A child of its own, so the cards scroll while the header and the buttons stay in place.
        ImGui::BeginChild("##worlds", ImVec2(0, 0));
        draw_world_grid(s, action);
        ImGui::EndChild();
    } else {
        ui::space(40);
        ui::text_centred("No worlds yet", 18, {150, 150, 150});
        ui::space(6);
        ui::text_centred("Tap \"+ Create New World\" to begin.", 13, {100, 100, 100});
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    if (cols.my_servers) {
        ImGui::SameLine(0, 0);
        side_panel("##servers", 248, {16, 19, 26}, 14, [&] { draw_my_servers_column(s, column_action); });
    }
    if (cols.stash) {
        ImGui::SameLine(0, 0);
        side_panel("##stash", 264, {18, 20, 28}, 14, [&] { draw_stash_column(s, column_action); });
    }
    if (cols.feedback) {
        ImGui::SameLine(0, 0);
        side_panel("##feedback", 300, {16, 18, 26}, 16, [&] { draw_feedback_panel(s); });
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    if (std::holds_alternative<menu_action::None>(action)) action = std::move(column_action);
    // Runs last, after the lobby window has ended, and gets the action settled above by reference,
    // so it comes after the choice between card and column.
    run_trial_briefing(s, action);
    return action;
}

}  // namespace morvatel::menu
