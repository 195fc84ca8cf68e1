/*
 * Draws the wardrobe window, the Minecraft import window above it and the help shown after an
 * export, and supplies the import's error texts and the exported file's name. Each frame
 * draw_skin_panel starts from a None action and every click overwrites it, so one action at most
 * is returned and the last in drawing order wins. The drawing code changes nothing in
 * SkinPanelState but the text being typed, rename_text and mc_name; selecting, renaming, deleting
 * and closing happen only when the caller applies the action. While mc_open is set, the import
 * window is drawn last and keeps the focus.
 */
#include "ui/skin_panel.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::menu {

namespace {

constexpr ui::Rgb BLUE{120, 150, 220};
constexpr ui::Rgb GREEN{120, 200, 120};
constexpr ui::Rgb RED{220, 120, 120};
constexpr ui::Rgb GREY{100, 100, 100};
constexpr ui::Rgb COLOURS[] = {{220, 110, 110}, {120, 200, 120}, {120, 150, 220}, {220, 205, 110}, {220, 140, 220}};

ui::ButtonLook look(float size, ui::Rgb colour) {
    ui::ButtonLook l;
    l.text_size = size;
    l.text = colour;
    return l;
}

// The window is centred and sized to what it holds, so a line that came and
// went would move every button under the pointer: notices and the status
// line get the room of two wrapped lines whether they show or not.
void reserved_lines(const char* id, std::string_view text, ui::Rgb colour) {
    constexpr float SIZE = 13, LINES = 2;
    // 13 × 2 = 26 points high, whatever the text. The child is opened and closed even for empty
    // text, because it is the child that holds the room.
    ImGui::BeginChild(id, ImVec2(420, SIZE * LINES), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoInputs);
    if (!text.empty()) {
        // A wrap position of 0 means the right edge of this child.
        ImGui::PushTextWrapPos(0.0f);
        ui::text(text, SIZE, colour);
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
}

// A card's slot is 96 × 168 and its portrait 88 × 132, which leaves 36 points beneath for the name
// and the import line.
constexpr float CARD_SPACE_W = 96, CARD_SPACE_H = 168, THUMB_W = 88, THUMB_H = 132;

void draw_card(const WardrobeCell& cell, SkinPanelState& state, SkinPanelAction& out) {
    // Every card uses the same labels ("##thumb", "##ok", "##repull"), so the cell's id is what
    // keeps their clicks apart; ids must be unique among the cards.
    ImGui::PushID(static_cast<int>(cell.id));
    // The group makes the whole card one item, so the caller can place the next card beside it.
    ImGui::BeginGroup();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##thumb", ImVec2(THUMB_W, THUMB_H))) out = skin_action::Select{cell.id};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + THUMB_W, at.y + THUMB_H);
    // The portrait is drawn the GL way up: its first row is the bottom.
    if (cell.thumbnail) dl->AddImage(cell.thumbnail, at, end, ImVec2(0, 1), ImVec2(1, 0));
    else dl->AddRectFilled(at, end, IM_COL32(15, 18, 26, 255), 4);
    // An unset selection equals no id, so no card is outlined then. The outline lies 2 points
    // outside the portrait.
    if (state.selected == cell.id)
        dl->AddRect(ImVec2(at.x - 2, at.y - 2), ImVec2(end.x + 2, end.y + 2), ui::packed(BLUE), 4, 0, 2);
    if (state.renaming == cell.id) {
        ImGui::SetNextItemWidth(64);
        const bool enter = ImGui::InputTextWithHint("##rename", "name", &state.rename_text,
                                                    ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        // The button comes first in the condition because `||` stops at the first true: with
        // `enter` first, the button would not be drawn in the frame Enter is pressed. The name is
        // passed on as typed, without trimming.
        if (ui::button("✓##ok", look(12, BLUE)) || enter) out = skin_action::CommitRename{state.rename_text, cell.id};
    } else if (cell.equipped) {
        ui::text(fmt::format("{} ✓", cell.name), 12, BLUE);
    } else {
        ui::text(cell.name, 12, GREY);
    }
    if (cell.mc_handle) {
        ui::text("from Minecraft", 10, GREY);
        ImGui::SameLine();
        if (ui::button("🔄##repull", look(12, ui::Rgb{}))) out = skin_action::RePull{cell.id};
        ui::hover_text(fmt::format("Re-pull {}'s latest skin", cell.name));
    }
    // Moves to the slot's full height however many lines were drawn, so cards with and without the
    // import line take the same room. The empty item that follows makes the group reach down to
    // this point.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + CARD_SPACE_H));
    ImGui::Dummy(ImVec2(CARD_SPACE_W - 8, 0));
    ImGui::EndGroup();
    ImGui::PopID();
}

void draw_bring_in_card(SkinPanelAction& out) {
    ImGui::BeginGroup();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##bring_in", ImVec2(THUMB_W, THUMB_H))) out = skin_action::OpenMcImport{};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRect(at, ImVec2(at.x + THUMB_W, at.y + THUMB_H), ui::packed(GREY), 6, 0, 1.5f);
    // The arrow and the two lines are drawn on top of the button by moving the cursor back, so the
    // place below the frame is kept for later.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + THUMB_W / 2 - ui::text_width("⬇", 28) / 2, at.y + 30));
    ui::text("⬇", 28, GREY);
    for (const char* line : {"Bring in a", "Minecraft skin"}) {
        // Only x is worked out, by centring the line on the frame; y stays where the previous line
        // left it, so the lines stack.
        ImGui::SetCursorScreenPos(ImVec2(at.x + THUMB_W / 2 - ui::text_width(line, 11) / 2, ImGui::GetCursorScreenPos().y));
        ui::text(line, 11, GREY);
    }
    // `after.y` is already below the 132-point frame, so the remaining 168 - 132 = 36 points bring
    // this card to the height of the others.
    ImGui::SetCursorScreenPos(ImVec2(at.x, after.y + CARD_SPACE_H - THUMB_H));
    ImGui::Dummy(ImVec2(CARD_SPACE_W - 8, 0));
    ImGui::EndGroup();
}

// Strips blanks at both ends and keeps those inside. For "  ab " the first kept index is 2 and the
// last 3, giving a length of 2. Text that is all blanks returns empty before the subtraction,
// which relies on a kept character being found.
std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

void draw_mc_window(SkinPanelState& state, SkinPanelAction& out) {
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowContentSize(ImVec2(380, 0));
    // Asked for every frame, so a click on the wardrobe window behind does not bring that one to
    // the front.
    ImGui::SetNextWindowFocus();
    ImGui::Begin("Bring in a Minecraft skin", nullptr,
                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 380);
    // The order of the branches is a priority: an error hides the progress line, and the name form
    // shows only when there is neither an error nor a lookup running.
    if (state.mc_error) {
        ui::text(mc_error_message(*state.mc_error), 13, ui::Rgb{});
        ui::space(8);
        if (ui::button("Cancel", look(14, GREY))) out = skin_action::CloseMcImport{};
        ImGui::SameLine();
        // Asking again cannot help while import is switched off: OK closes the window.
        const bool off = *state.mc_error == MC_IMPORT_SWITCHED_OFF;
        // Code 3, too many lookups, also reads "OK", but it only clears the error as "Try again"
        // does, which leaves the window open. The switched-off code alone closes it.
        const bool ok_only = *state.mc_error == 3 || off;
        if (ui::button(ok_only ? "OK" : "Try again", look(14, BLUE)))
            out = off ? SkinPanelAction{skin_action::CloseMcImport{}} : SkinPanelAction{skin_action::ClearMcError{}};
    } else if (state.mc_busy) {
        ui::text(fmt::format("⟳  Looking up {}…", state.mc_name), 14, ui::Rgb{});
        ui::space(8);
        if (ui::button("Cancel", look(14, GREY))) out = skin_action::CloseMcImport{};
    } else {
        ui::text("🎮 Type a Java Edition username and we'll grab that player's skin for your wardrobe.", 13, ui::Rgb{});
        ui::space(6);
        ImGui::SetNextItemWidth(240);
        const bool enter = ImGui::InputTextWithHint("##mc_name", "e.g. Kestrel_Builds", &state.mc_name,
                                                    ImGuiInputTextFlags_EnterReturnsTrue);
        ui::text("Java Edition only (not Xbox / Bedrock names)", 10, GREY);
        ui::space(8);
        if (ui::button("Cancel", look(14, GREY))) out = skin_action::CloseMcImport{};
        ImGui::SameLine();
        const std::string name = trimmed(state.mc_name);
        // The button is tested before `enter` so that it is drawn every frame. The last check is
        // for Enter, which would otherwise send an empty name. The action carries the trimmed
        // name, while the field keeps what was typed.
        if ((ui::button("Grab their skin!", look(14, BLUE), !name.empty()) || enter) && !name.empty())
            out = skin_action::McImportGrab{name};
    }
    ImGui::PopTextWrapPos();
    ImGui::End();
}

}  // namespace

SkinPanelAction draw_skin_panel(GuiIntegration& gui, SkinPanelState& state, const std::vector<WardrobeCell>& cards) {
    ui::set_gui(&gui);
    SkinPanelAction out = skin_action::None{};
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowContentSize(ImVec2(420, 0));
    ImGui::Begin("Your look", nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);

    // The temporary string lives until the call returns, so the view taken of it stays valid.
    reserved_lines("##notice", state.notice ? *state.notice : std::string(), GREEN);
    ui::space(4);
    // The extra 1 is the bring-in card, and adding per_row - 1 rounds up: 3 skins give 7 / 4 = 1
    // row, 4 skins give 8 / 4 = 2.
    const std::size_t per_row = 4, rows = (cards.size() + 1 + per_row - 1) / per_row;
    // One row takes 176 points; two would take 352, so the list is capped at 320 and scrolls from
    // there on.
    ImGui::BeginChild("##cards", ImVec2(420, std::min(320.0f, (CARD_SPACE_H + 8) * static_cast<float>(rows))));
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (i > 0) ui::same_line_or_wrap(CARD_SPACE_W);
        draw_card(cards[i], state, out);
    }
    // With no skins there is no item before this card to sit beside.
    if (!cards.empty()) ui::same_line_or_wrap(CARD_SPACE_W);
    draw_bring_in_card(out);
    ImGui::EndChild();
    ui::space(8);

    if (state.selected) {
        const std::uint32_t id = *state.selected;
        const WardrobeCell* sel = nullptr;
        for (const WardrobeCell& c : cards)
            if (c.id == id) sel = &c;
        // The selected id may have no card in this frame's list; the row of buttons is then left
        // out.
        if (sel) {
            // A row too wide for the window goes on below rather than out of reach.
            auto next = [](const char* label) {
                // The width of the coming button is its label plus the padding on both sides,
                // worked out beforehand because the choice to wrap is made before it is drawn.
                ui::same_line_or_wrap(ui::text_width(label, 14) + 2 * ImGui::GetStyle().FramePadding.x);
            };
            if (ui::button("Wear", look(14, BLUE))) out = skin_action::Wear{id};
            next("Edit ✎");
            if (ui::button("Edit ✎", look(14, BLUE))) out = skin_action::Paint{id};
            next("Duplicate ⧉");
            if (ui::button("Duplicate ⧉", look(14, BLUE))) out = skin_action::Duplicate{id};
            next("Rename");
            if (ui::button("Rename", look(14, BLUE))) out = skin_action::StartRename{id};
            next("Export ⬇");
            if (ui::button("Export ⬇", look(14, BLUE))) out = skin_action::Export{id};
            next("Delete ✕");
            // The last skin and the one being worn cannot be deleted: with two cards and one
            // equipped, only the other can go.
            const bool can_delete = cards.size() >= 2 && !sel->equipped;
            if (ui::button("Delete ✕", look(14, RED), can_delete)) out = skin_action::Delete{id};
        }
    }

    ui::space(6);
    ImGui::Separator();
    ui::space(6);
    if (ui::button("+ New (blank)", look(14, BLUE))) out = skin_action::NewBlank{};
    ImGui::SameLine();
    // Disabled while a file is already being picked.
    if (ui::button("⬆ Upload PNG", look(14, BLUE), !state.picking)) out = skin_action::ChoosePng{};
    ui::space(4);
    ui::text("New from a colour:", 12, GREY);
    // The count must match COLOURS, and SKIN_COLOUR_NAMES is read with the same index.
    for (std::uint32_t i = 0; i < 5; ++i) {
        ui::ButtonLook l = look(13, COLOURS[i]);
        l.stroke = 1;
        l.stroke_colour = COLOURS[i];
        l.min_w = 56;
        l.min_h = 30;
        if (i > 0) ui::same_line_or_wrap(60);
        // The action numbers the colours from 1, so the first swatch sends 1.
        if (ui::button(SKIN_COLOUR_NAMES[i], l)) out = skin_action::NewFromColour{i + 1};
    }

    ui::space(6);
    // Exactly one branch of this chain runs, and each draws the same strip, so the buttons below
    // stay put when the status changes.
    if (std::holds_alternative<SkinStatusPicking>(state.status)) reserved_lines("##status", "Choose a 64×64 PNG…", ui::Rgb{});
    else if (std::holds_alternative<SkinStatusSaved>(state.status))
        reserved_lines("##status", "Saved on this computer ✓", GREEN);
    else if (auto* m = std::get_if<SkinStatusMessage>(&state.status)) reserved_lines("##status", m->text, RED);
    else reserved_lines("##status", {}, GREEN);
    ui::space(8);
    if (ui::button("Back", look(15, GREY))) out = skin_action::Close{};
    ImGui::End();
    // Drawn after the panel's End because it is a window of its own; an action from it replaces
    // one set above.
    if (state.mc_open) draw_mc_window(state, out);
    return out;
}

bool draw_skin_export_help(GuiIntegration& gui) {
    ui::set_gui(&gui);
    ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot (0.5, 1) places the window by the middle of its bottom edge, 24 points above the
    // viewport's bottom, so it grows upwards.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y - 24), ImGuiCond_Always,
                            ImVec2(0.5f, 1.0f));
    ImGui::SetNextWindowContentSize(ImVec2(440, 0));
    ImGui::Begin("export_help", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    constexpr const char* SITE = "minecraft.net";
    ui::text("✅  Your skin is downloaded!", 17, BLUE);
    ui::space(4);
    ui::text("Now put it on in real Minecraft in 3 steps:", 13, ui::Rgb{});
    ui::space(4);
    ui::text(fmt::format("1.  Go to {} → Log in → Profile", SITE), 13, ui::Rgb{});
    ui::text("2.  Under \"Skin\" tap Browse and pick the file you just saved", 13, ui::Rgb{});
    ui::text("3.  Choose Classic or Alex for the arm shape (try Classic first — it fits most builds)", 13, ui::Rgb{});
    ui::space(4);
    ui::text(fmt::format("Using Minecraft on Xbox or mobile? Go to {} → Profile — same steps", SITE), 11, GREY);
    ui::space(8);
    // The false turns off key repeat, so holding Escape counts once.
    const bool done = ui::button("Got it!", look(14, BLUE)) || ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    ImGui::End();
    return done;
}

// An unknown code gives an empty string rather than null, so the result can always be drawn. The
// texts are literals and need no freeing.
const char* mc_error_message(std::uint8_t code) {
    switch (code) {
    case 0:
        return "We couldn't find anyone by that name. Check the spelling — Minecraft usernames are case-sensitive, and "
               "this is Java Edition only (not Xbox/Bedrock).";
    case 1:
        return "That player is using a default skin (Steve or Alex) — there's no custom skin to grab. Try a different "
               "username!";
    case 2: return "Can't reach Minecraft right now. This might be temporary — try again in a minute!";
    case 3: return "Slow down a bit! We've looked up too many skins just now. Try again in about a minute.";
    case 4: return "That doesn't look like a Minecraft username. Use letters, numbers, and _ (1–16 characters).";
    case 5:
        return "That skin is an unusual size we can't use yet (try a player whose skin is the normal 64×64 size).";
    case MC_IMPORT_SWITCHED_OFF: return "Skin import is switched off on this computer.";
    default: return "";
    }
}

// Keeps ASCII letters, lowered, and digits, and turns each run of anything else into one dash: "My
// Skin!! 2" becomes "morvatel-my-skin-2.png".
std::string export_skin_filename(std::string_view name) {
    std::string out;
    bool prev_kept = false;
    auto put = [&](char c) {
        out.push_back(c);
        prev_kept = true;
    };
    auto other = [&] {
        // A dash is added only right after a kept character, so runs collapse and the name cannot
        // begin with one; a trailing dash is removed after the loop.
        if (prev_kept) out.push_back('-');
        prev_kept = false;
    };
    for (std::size_t i = 0; i < name.size();) {
        // Made unsigned because std::tolower is undefined for negative values, and bytes above
        // 0x7F would be negative where char is signed.
        const auto b = static_cast<unsigned char>(name[i]);
        if (b < 0x80) {
            const char c = static_cast<char>(std::tolower(b));
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) put(c);
            else other();
            ++i;
            continue;
        }
        // The first byte tells how long the UTF-8 character is, so a multi-byte letter counts
        // once. A stray continuation byte counts as 1, which keeps the loop moving, and substr
        // shortens a sequence cut off at the end. "İstanbul" gives "i-stanbul".
        const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        const std::string_view cp = name.substr(i, len);
        i += len;
        // The two letters whose lower case is ASCII.
        if (cp == "\u212A") put('k');                 // Kelvin sign
        else if (cp == "\u0130") { put('i'); other(); } // dotted capital I: i and a combining dot
        else other();
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    // A name with nothing to keep, such as "!!!", still gets a usable file name.
    if (out.empty()) out = "my-skin";
    return fmt::format("morvatel-{}.png", out);
}

}  // namespace morvatel::menu
