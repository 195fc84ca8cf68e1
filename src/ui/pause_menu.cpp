/*
 * Builds the pause menu as a flat list of gaps, labels and buttons, then draws that list and
 * reports what was clicked. pause_items derives the list from PauseInputs alone, so the inputs are
 * the menu's whole state. A click goes through click_pause_item, which may change those inputs and
 * returns a code for the caller, and the list is then built again from the new inputs.
 * draw_pause_menu runs once per frame inside an ImGui frame and returns None when nothing was
 * clicked. The measured list height is kept in ImGui's window storage between frames.
 */
#include "ui/pause_menu.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>

#include "ui/gui_integration.hpp"

namespace morvatel::menu {

namespace {

// The size field holds a height here, while for labels and buttons it is the text size.
PauseItem gap(float h) {
    PauseItem i;
    i.kind = PauseItem::Gap;
    i.size = h;
    return i;
}

PauseItem label(std::string text, float size, ui::Rgb colour, bool bold = false) {
    PauseItem i;
    i.kind = PauseItem::Label;
    i.text = std::move(text);
    i.size = size;
    i.colour = colour;
    i.bold = bold;
    return i;
}

// With the default effect a click changes no input and only returns the code. Buttons that merely
// open or close a confirmation do the reverse: they have an effect and the code None.
PauseItem button(std::string text, ui::Rgb colour, PauseAction code, PauseEffect effect = PauseEffect::Code) {
    PauseItem i;
    i.kind = PauseItem::Button;
    i.text = std::move(text);
    i.colour = colour;
    i.code = code;
    i.effect = effect;
    return i;
}

// The Yes button returns a code and leaves the confirm flag set, while Go Back clears the flag and
// returns None. The next listing then shows the normal buttons again.
void confirmation(std::vector<PauseItem>& out, bool quit) {
    if (quit) {
        out.push_back(label("Unsaved progress will be lost!", 15, {220, 140, 140}, true));
        out.push_back(gap(16));
        PauseItem yes = button("Yes, Quit", {255, 120, 120}, pause_code::QuitWithoutSaving);
        yes.fill = {80, 25, 25};
        yes.outline = {120, 40, 40};
        out.push_back(yes);
        out.push_back(gap(4));
        out.push_back(button("Go Back", {150, 150, 150}, pause_code::None, PauseEffect::BackFromQuit));
    } else {
        out.push_back(label("This world will be permanently marked as creative-touched.", 15, {140, 180, 220}, true));
        out.push_back(gap(16));
        PauseItem yes = button("Yes, Switch to Creative", {120, 180, 255}, pause_code::SwitchToCreative);
        yes.fill = {25, 45, 75};
        yes.outline = {60, 90, 140};
        out.push_back(yes);
        out.push_back(gap(4));
        out.push_back(button("Go Back", {150, 150, 150}, pause_code::None, PauseEffect::BackFromCreative));
    }
}

// Graphics, the player's look and the split-screen seats: the same in any world.
void append_look_and_players(std::vector<PauseItem>& out, const PauseInputs& in) {
    PauseItem graphics = button("Graphics", {150, 200, 160}, pause_code::OpenGraphics);
    graphics.outline = {50, 60, 52};
    out.push_back(graphics);
    out.push_back(gap(4));
    out.push_back(button("Your look", {180, 150, 220}, pause_code::OpenLook));
    out.push_back(gap(4));
    if (in.player_count > 1) {
        out.push_back(gap(8));
        out.push_back(label("Split-Screen", 13, {140, 140, 155}));
        out.push_back(gap(4));
        // Player 0 gets no Leave button. The code carries the player number as RemovePlayer + k -
        // 1, so with three players the buttons return 100 for Player 1 and 101 for Player 2.
        for (std::uint32_t k = 1; k < in.player_count; ++k) {
            PauseItem leave = button(fmt::format("Player {}: Leave", k), {200, 160, 100},
                                     pause_code::RemovePlayer + static_cast<PauseAction>(k) - 1);
            leave.size = 14;
            leave.min_h = 36;
            leave.fill = {30, 28, 22};
            leave.outline = {70, 55, 30};
            out.push_back(leave);
            out.push_back(gap(2));
        }
    }
}

// The list below the top gap, before a frame has measured it.
float estimated_list_height(const std::vector<PauseItem>& items) {
    // Needs a current ImGui context, because the style's spacing and padding are part of the sum.
    // Item 0 is left out since the caller sizes the top gap from this result. Buttons with
    // same_row add nothing, as their row was already counted by its first button. A default button
    // with 3 points of frame padding needs 16 * 1.25 + 6 = 26, so its min_h of 42 counts.
    const ImGuiStyle& st = ImGui::GetStyle();
    float h = 0;
    for (std::size_t i = 1; i < items.size(); ++i) {
        const PauseItem& it = items[i];
        if (it.kind == PauseItem::Gap) h += it.size + st.ItemSpacing.y;
        else if (it.kind == PauseItem::Label) h += it.size * 1.25f + st.ItemSpacing.y;
        else if (!it.same_row) h += std::max(it.min_h, it.size * 1.25f + 2 * st.FramePadding.y) + st.ItemSpacing.y;
    }
    return h;
}

}  // namespace

// The kind of game picks the list: a challenge is tested first, then a joined server, and what
// remains is the player's own world with difficulty, stash and saving. The order matters only when
// both flags are set, where the challenge list wins.
std::vector<PauseItem> pause_items(const PauseInputs& in) {
    std::vector<PauseItem> out;
    // This gap must stay the first item: draw_pause_menu shrinks item 0 in a short window and
    // takes its size, 100, as the largest top gap.
    out.push_back(gap(100));
    out.push_back(label("Paused", 36, {220, 220, 220}, true));
    out.push_back(gap(6));
    out.push_back(label(fmt::format("World: {}", in.world_name), 14, {150, 150, 150}));
    out.push_back(gap(16));
    // Adds the open confirmation, if there is one, and returns true so that the caller stops
    // listing. The confirmation thereby replaces the buttons that would follow. If both flags are
    // set, quitting is asked about first.
    auto confirm_pending = [&] {
        if (in.confirm_quit) confirmation(out, true);
        else if (in.confirm_creative) confirmation(out, false);
        else return false;
        return true;
    };
    if (in.challenge) {
        if (confirm_pending()) return out;
        out.push_back(button("Resume", {80, 180, 80}, pause_code::Resume));
        out.push_back(gap(4));
        PauseItem again = button("↻ Try Again", {120, 180, 255}, pause_code::TryAgain);
        again.outline = {50, 60, 80};
        out.push_back(again);
        out.push_back(gap(4));
        PauseItem leave = button("← Leave", {220, 170, 70}, pause_code::Leave);
        leave.outline = {70, 55, 30};
        out.push_back(leave);
        return out;
    }
    // The confirm flags are not looked at here, because this list has no button that sets them.
    if (in.joined) {
        out.push_back(button("Resume", {80, 180, 80}, pause_code::Resume));
        out.push_back(gap(4));
        // Leaving keeps the bag, as Save and Quit does in a world of one's own.
        out.push_back(button("Leave Server", {220, 170, 70}, pause_code::SaveAndQuit));
        out.push_back(gap(4));
        append_look_and_players(out, in);
        return out;
    }
    out.push_back(gap(10));
    out.push_back(label("Difficulty", 13, {140, 140, 155}));
    out.push_back(gap(6));
    static constexpr std::pair<const char*, ui::Rgb> LEVELS[] = {
        {"Peaceful", {120, 200, 120}}, {"Easy", {180, 200, 100}}, {"Normal", {200, 180, 80}}, {"Hard", {220, 100, 80}}};
    for (std::size_t k = 0; k < 4; ++k) {
        auto [name, colour] = LEVELS[k];
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The stored difficulty must be lower case to match. With any other text no level is
        // highlighted and all four buttons stay clickable.
        bool selected = lower == in.difficulty;
        PauseItem b = button(name, selected ? colour : ui::Rgb{90, 90, 90}, pause_code::DifficultyChanged,
                             PauseEffect::SetDifficulty);
        b.size = 12;
        b.min_w = 60;
        b.min_h = 30;
        b.fill = selected ? ui::Rgb{35, 38, 50} : ui::Rgb{22, 25, 32};
        // The first level starts the row and the other three join it; the centring in
        // draw_pause_menu relies on this run of four.
        b.same_row = k > 0;
        // A click on the selected level changes nothing.
        if (selected) b.code = pause_code::None, b.effect = PauseEffect::Code;
        out.push_back(b);
    }
    out.push_back(gap(16));
    // Checked after the difficulty row, so that row stays visible and clickable above a
    // confirmation.
    if (confirm_pending()) return out;
    // The label and colours show the present state, and the click flips it. The Save labels
    // further down follow the same flag.
    PauseItem stash = button(in.stash ? "📦 Stash: ON — marked; this build keeps it on this computer (tap for off)"
                                      : "📦 Stash: OFF — only on this computer (tap for on)",
                             in.stash ? ui::Rgb{140, 210, 140} : ui::Rgb{170, 170, 180}, pause_code::StashToggled,
                             PauseEffect::ToggleStash);
    stash.size = 14;
    stash.min_h = 38;
    if (in.stash) {
        stash.fill = {28, 48, 28};
        stash.outline = {60, 110, 60};
    }
    out.push_back(stash);
    out.push_back(gap(8));
    out.push_back(button("Resume", {80, 180, 80}, pause_code::Resume));
    out.push_back(gap(4));
    out.push_back(button(in.stash ? "Save & Stash" : "Save", {120, 150, 220}, pause_code::Save));
    out.push_back(gap(4));
    out.push_back(button(in.stash ? "Save, Stash & Quit" : "Save and Quit", {220, 170, 70}, pause_code::SaveAndQuit));
    out.push_back(gap(4));
    out.push_back(button("Quit Without Saving", {180, 80, 80}, pause_code::None, PauseEffect::AskQuit));
    out.push_back(gap(4));
    append_look_and_players(out, in);
    // Offered only while the world is not creative and the switch is not locked.
    if (!in.creative && !in.creative_locked) {
        out.push_back(gap(8));
        PauseItem creative = button("Switch to Creative", {106, 176, 199}, pause_code::None, PauseEffect::AskCreative);
        creative.size = 14;
        creative.min_h = 36;
        creative.fill = {22, 30, 40};
        creative.outline = {40, 60, 80};
        out.push_back(creative);
    }
    return out;
}

// The inputs are changed before the code is returned, so a caller that receives DifficultyChanged
// or StashToggled already finds the new value in them. The confirmation effects return None, and
// their only result is the changed flag.
PauseAction click_pause_item(const PauseItem& item, PauseInputs& in) {
    switch (item.effect) {
    case PauseEffect::Code: break;
    case PauseEffect::SetDifficulty:
        // The new value comes from the button's own text, "Hard" becoming "hard", which is the
        // form pause_items compares with. Rewording a level's label would therefore change the
        // stored value too.
        in.difficulty.clear();
        for (char c : item.text) in.difficulty.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        break;
    case PauseEffect::ToggleStash: in.stash = !in.stash; break;
    case PauseEffect::AskQuit: in.confirm_quit = true; break;
    case PauseEffect::AskCreative: in.confirm_creative = true; break;
    case PauseEffect::BackFromQuit: in.confirm_quit = false; break;
    case PauseEffect::BackFromCreative: in.confirm_creative = false; break;
    }
    return item.code;
}

PauseAction draw_pause_menu(GuiIntegration& gui, PauseInputs& in) {
    ui::set_gui(&gui);
    ImGuiViewport* vp = ImGui::GetMainViewport();
    // The background draw list lies behind all windows, and the menu window has no background of
    // its own, so this shade shows between the items.
    ImGui::GetBackgroundDrawList()->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
                                                  IM_COL32(0, 0, 0, 200));
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // A short window cuts the list off at the bottom; the scrollbar shows there is more.
    ImGui::Begin("##pause", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground);
    PauseAction result = pause_code::None;
    // Items are re-listed after a click so a flipped stash relabels the rest at once.
    std::vector<PauseItem> items = pause_items(in);
    // The space above the title gives way first when the window is short, so
    // the last button stays on screen; only then does the list scroll. The
    // list's height is what the last frame measured (an estimate at first).
    ImGuiStorage* store = ImGui::GetStateStorage();
    const ImGuiID measured_key = ImGui::GetID("##list_height");
    const float room = vp->Size.y - 2 * ImGui::GetStyle().WindowPadding.y;
    // GetFloat returns the estimate only until a measured height has been stored under this key.
    const float list_h = store->GetFloat(measured_key, estimated_list_height(items));
    // In a viewport 600 high with 8 points of padding the room is 584. A list of 520 leaves a gap
    // of 64, while a list of 600 would leave -16 and gets the minimum of 12. The upper bound must
    // not fall below that minimum, as std::clamp requires.
    const float top_gap = std::clamp(room - list_h, PAUSE_MIN_TOP_GAP, items.front().size);
    float row_w = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PauseItem& it = items[i];
        if (it.kind == PauseItem::Gap) {
            ui::space(i == 0 ? top_gap : it.size);
            continue;
        }
        if (it.kind == PauseItem::Label) {
            ui::text_centred(it.text, it.size, it.colour, it.bold);
            continue;
        }
        ui::ButtonLook look;
        look.text_size = it.size;
        look.text = it.colour;
        look.fill = it.fill;
        look.stroke = 1;
        look.stroke_colour = it.outline;
        look.radius = 4;
        look.focus_ring = false;
        look.min_w = it.min_w;
        look.min_h = it.min_h;
        if (it.same_row) {
            ImGui::SameLine();
        } else {
            // Centre the row: the difficulty row is four buttons wide.
            row_w = it.min_w;
            // Four buttons of 60 with three spaces of 8 make 264, so in a viewport 800 wide the
            // row starts at 268.
            if (i + 1 < items.size() && items[i + 1].same_row) row_w = 4 * it.min_w + 3 * 8;
            ImGui::SetCursorPosX((vp->Size.x - row_w) / 2);
        }
        // The index is part of the ImGui id, so two buttons with the same text would still be told
        // apart.
        ImGui::PushID(static_cast<int>(i));
        if (ui::button(it.text, look)) {
            result = click_pause_item(it, in);
            // This replaces the vector that "it" refers into, so nothing later in this pass may
            // read "it".
            items = pause_items(in);
        }
        ImGui::PopID();
        // The new list can be shorter than the current index. Quit Without Saving is item 21 in a
        // normal world, but the list that asks for confirmation has only 18 items.
        if (i >= items.size()) break;
    }
    if (!in.error.empty()) {
        ui::space(10);
        ui::text_centred(in.error, 14, {230, 120, 120});
    }
    // Taking off the padding and the gap used in this frame leaves the height of the list alone.
    // If the gap stayed in, each frame's result would feed back into the next one's gap. The error
    // text is included because it is drawn before this point.
    store->SetFloat(measured_key, ImGui::GetCursorPosY() - ImGui::GetStyle().WindowPadding.y - top_gap);
    ImGui::End();
    return result;
}

}  // namespace morvatel::menu
