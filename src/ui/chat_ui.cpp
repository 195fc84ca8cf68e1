/*
 * Holds the chat's typed input, command history and message log, and draws them with Dear ImGui.
 * In a frame, draw_chat asks visible_lines which log rows to show, fades them through line_alpha,
 * gathers the keys into FieldKeys and lets apply_field_keys recall history or turn them into a
 * ChatOutcome. That outcome is a report: drawing neither closes the chat nor records the submitted
 * line, so close and push_history must be called separately. Keyboard focus goes through flags in
 * ChatState: a request raised in one call is honoured by the next draw of the open chat.
 */
#include "ui/chat_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel {

// Drops the recall position too, so the next Up starts at the newest history entry. The keyboard
// is not taken here; focus_request leaves that to draw_chat.
void ChatState::open_with_prefix(std::string prefix) {
    open = true;
    input = std::move(prefix);
    history_cursor.reset();
    focus_request = true;
    field_live = false;
}

void ChatState::type_ahead(std::string_view text) {
    input += text;
    place_cursor = true;
}

void ChatState::close() {
    open = false;
    focus_request = false;
    field_live = false;
    // Unconsumed presses are dropped, or the next opening would act on them in its first draw. Log
    // and history survive closing.
    enter_pressed = escape_pressed = false;
    input.clear();
    history_cursor.reset();
    scroll = 0;
}

void ChatState::scroll_by(std::ptrdiff_t lines) {
    // The limit keeps the window full of lines: with 20 logged it is 20 - 8 = 12, so a scroll of
    // 10 plus 3 stops at 12. With 8 or fewer it is 0.
    const std::size_t window = std::min(log.size(), chat_ui::VISIBLE_LINES);
    const auto most = static_cast<std::ptrdiff_t>(log.size() - window);
    scroll = static_cast<std::size_t>(std::clamp(static_cast<std::ptrdiff_t>(scroll) + lines, std::ptrdiff_t{0}, most));
}

void ChatState::push_history(const std::string& line) {
    if (line.empty()) return;
    // Only a repeat of the newest entry is skipped; the same command further back is stored again.
    if (!history.empty() && history.back() == line) return;
    history.push_back(line);
    while (history.size() > CHAT_HISTORY_MAX) history.pop_front();
}

void ChatState::push_log(ChatLine line) {
    log.push_back(std::move(line));
    while (log.size() > CHAT_LOG_MAX) log.pop_front();
}

void ChatState::extend_log(std::vector<ChatLine> lines) {
    // Going through push_log keeps the size cap: a batch longer than CHAT_LOG_MAX leaves just its
    // last lines.
    for (ChatLine& l : lines) push_log(std::move(l));
}

namespace chat_ui {

std::optional<std::uint8_t> line_alpha(const ChatLine& line, std::uint64_t now, bool open) {
    if (open) return 255;
    // The subtraction is unsigned, so a stamp ahead of `now` counts as age 0 instead of wrapping
    // to a huge age.
    std::uint64_t age = now > line.stamp ? now - line.stamp : 0;
    if (age > FADE_TICKS) return std::nullopt;
    // Linear fade with a floor: age 40 gives 120/160 * 255 = 191, and from age 135 the clamp holds
    // it at 40. At age 161 the line is gone rather than dimmer.
    float a = static_cast<float>(FADE_TICKS - age) / static_cast<float>(FADE_TICKS) * 255.0f;
    return static_cast<std::uint8_t>(std::clamp(a, 40.0f, 255.0f));
}

std::vector<std::size_t> visible_lines(const ChatState& chat, std::uint64_t now) {
    std::vector<std::size_t> out;
    const std::size_t skip = chat.open ? std::min(chat.scroll, chat.log.size()) : 0;
    // Walks from the newest unskipped line backwards, then reverses. With 20 lines, open and
    // scrolled by 3, it collects 16 down to 9 and returns 9 to 16. Faded lines are passed over
    // without using up a row.
    for (std::size_t i = chat.log.size() - skip; i-- > 0 && out.size() < VISIBLE_LINES;)
        if (line_alpha(chat.log[i], now, chat.open)) out.push_back(i);
    std::reverse(out.begin(), out.end());
    return out;
}

ChatOutcome apply_field_keys(ChatState& chat, const FieldKeys& keys) {
    ChatOutcome out = Nothing{};
    if (keys.enter) {
        std::string line = std::move(chat.input);
        // A moved-from string has an unspecified value, so the input is emptied explicitly.
        chat.input.clear();
        bool blank = line.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
        if (blank) out = Close{};
        else out = Submit{std::move(line)};
    }
    // Checked after Enter, so Escape wins when both arrive in one frame; the input has been
    // cleared by then.
    if (keys.escape) out = Close{};
    if (keys.focused && keys.up && !chat.history.empty()) {
        // With three entries, Up goes to index 2, then 1, then 0 and stays there. Down climbs
        // back, and past index 2 it ends the recall with an empty field.
        std::size_t at = chat.history_cursor ? (*chat.history_cursor == 0 ? 0 : *chat.history_cursor - 1)
                                             : chat.history.size() - 1;
        chat.history_cursor = at;
        chat.input = chat.history[at];
    }
    if (keys.focused && keys.down) {
        if (chat.history_cursor && *chat.history_cursor + 1 < chat.history.size()) {
            chat.history_cursor = *chat.history_cursor + 1;
            chat.input = chat.history[*chat.history_cursor];
        } else {
            chat.history_cursor.reset();
            chat.input.clear();
        }
    }
    return out;
}

namespace {

ImU32 kind_colour(ChatKind kind, std::uint8_t a) {
    switch (kind) {
    case ChatKind::Echo: return IM_COL32(150, 150, 165, a);
    case ChatKind::Success: return IM_COL32(140, 220, 140, a);
    case ChatKind::Error: return IM_COL32(232, 120, 120, a);
    case ChatKind::Notice: return IM_COL32(212, 160, 68, a);
    case ChatKind::Info: break;
    }
    return IM_COL32(196, 196, 212, a);
}

// A field focused from code starts with its text selected: the prefix would
// be typed over. The cursor goes after it instead, once.
int cursor_to_end(ImGuiInputTextCallbackData* data) {
    // Points at chat.place_cursor. The callback runs on each frame the field is active, so
    // resetting the flag keeps it from pinning the cursor to the end.
    auto* pending = static_cast<bool*>(data->UserData);
    if (*pending) {
        data->ClearSelection();
        data->CursorPos = data->BufTextLen;
        *pending = false;
    }
    return 0;
}

// A key the platform maps; an unmapped key is never pressed.
bool key_pressed(ImGuiKey key) {
    int index = ImGui::GetKeyIndex(key);
    // The false turns off key repeat: holding Up recalls one entry per press.
    return index >= 0 && ImGui::IsKeyPressed(index, false);
}

}  // namespace

ChatOutcome draw_chat(GuiIntegration& gui, ChatState& chat, std::uint64_t now, std::span<const float> keep_above) {
    if (chat.open) {
        // The wheel pages through what the 8 lines cannot hold (Page Up/Down come from the window).
        const float wheel = ImGui::GetIO().MouseWheel;
        if (wheel > 0) chat.scroll_by(3);
        else if (wheel < 0) chat.scroll_by(-3);
    }
    std::vector<std::size_t> shown = visible_lines(chat, now);
    // Leaves before any ImGui push or Begin, so there is nothing to unwind. An open chat goes on
    // even with an empty log, since the field must be drawn.
    if (shown.empty() && !chat.open) return Nothing{};
    ui::set_gui(&gui);
    ImVec2 display = ImGui::GetIO().DisplaySize;
    const float foot = display.y - LINES_FOOT;
    // With a display 720 high the foot is 600: a piece with its top at 560 lifts the lines to 554,
    // one at 400 is ignored.
    float floor = foot;
    // Only a piece within the lines' own band moves them; one higher up leaves them be.
    for (float top : keep_above)
        if (top < foot && top > foot - 160) floor = std::min(floor, top - 6);
    // The pivot (0, 1) makes this the bottom left corner, so the auto-sized window grows upwards.
    ImGui::SetNextWindowPos(ImVec2(LINES_LEFT, floor), ImGuiCond_Always, ImVec2(0, 1));
    ImGui::SetNextWindowSize(ImVec2(LINES_WIDTH, 0));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing |
                             ImGuiWindowFlags_NoNav;
    if (!chat.open) flags |= ImGuiWindowFlags_NoInputs;
    ChatOutcome out = Nothing{};
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 0));
    ImFont* mono = gui.font(FontFace::Mono, 13);
    if (ImGui::Begin("##chat", nullptr, flags)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (std::size_t i : shown) {
            const ChatLine& line = chat.log[i];
            // Has a value here: visible_lines kept just the lines with an alpha for the same `now`
            // and open state.
            std::uint8_t a = *line_alpha(line, now, chat.open);
            ImVec2 at = ImGui::GetCursorScreenPos();
            std::string text = ui::displayable(line.text);
            ImVec2 sz = mono->CalcTextSizeA(13, 544, 544, text.c_str());
            ImVec2 end(at.x + std::max(sz.x + 16, 1.0f), at.y + sz.y + 4);
            // The box stays 30 fainter than the text; the test keeps the subtraction from going
            // below zero.
            if (a > 30) dl->AddRectFilled(at, end, IM_COL32(15, 18, 28, a - 30));
            dl->AddText(mono, 13, ImVec2(at.x + 8, at.y + 2), kind_colour(line.kind, a), text.c_str(), nullptr, 544);
            ui::note_text(line.text);
            // Draw list calls take no layout space, so this moves the cursor on and gives the
            // window its height.
            ImGui::Dummy(ImVec2(end.x - at.x, end.y - at.y));
        }
        if (chat.open) {
            ui::space(4);
            ImVec2 at = ImGui::GetCursorScreenPos();
            ImVec2 end(at.x + 560, at.y + 13 + 12 + 6);
            dl->AddRectFilled(at, end, IM_COL32(8, 10, 18, 240));
            dl->AddRect(at, end, IM_COL32(60, 70, 100, 255), 0, 0, 1.0f);
            ImGui::SetCursorScreenPos(ImVec2(at.x + 10, at.y + 6));
            ImGui::PushFont(mono);
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(212 / 255.f, 160 / 255.f, 68 / 255.f, 1));
            ImGui::TextUnformatted(">");
            ImGui::PopStyleColor();
            ImGui::SameLine(0, 6);
            ImGui::SetNextItemWidth(520);
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
            ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
            if (chat.focus_request) {
                // The field would otherwise take up its last edit, not the new input.
                ImGuiID field = ImGui::GetID("##chat_input");
                if (ImGui::GetActiveID() == field) ImGui::ClearActiveID();
                if (ImGuiInputTextState* st = ImGui::GetInputTextState(field)) st->ID = 0;
                // Applies to the next item submitted, so no other widget may come between this and
                // the InputText.
                ImGui::SetKeyboardFocusHere();
                chat.focus_request = false;
                chat.place_cursor = true;
            }
            FieldKeys keys;
            // InputText stands first in the || so that the field is still submitted when
            // enter_pressed is already set.
            keys.enter = ImGui::InputText("##chat_input", &chat.input,
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways,
                                          cursor_to_end, &chat.place_cursor) ||
                         chat.enter_pressed;
            // Asks about the last item, so it must directly follow the field.
            keys.focused = chat.field_live = ImGui::IsItemActive();
            keys.escape = key_pressed(ImGuiKey_Escape) || chat.escape_pressed;
            chat.enter_pressed = chat.escape_pressed = false;
            keys.up = key_pressed(ImGuiKey_UpArrow);
            keys.down = key_pressed(ImGuiKey_DownArrow);
            ImGui::PopStyleColor();
            ImGui::PopStyleVar();
            ImGui::PopFont();
            ui::space(6);
            bool recalled = keys.focused && (keys.up || keys.down);
            out = apply_field_keys(chat, keys);
            // The active field edits its own copy of the text: a recalled line
            // shows once the field is taken up again in the next frame.
            if (recalled) {
                ImGui::ClearActiveID();
                chat.focus_request = true;
                chat.field_live = false;
            }
        }
    }
    // End is required even when Begin returned false, and the two style vars pushed before Begin
    // are popped on both paths.
    ImGui::End();
    ImGui::PopStyleVar(2);
    return out;
}

}  // namespace chat_ui
}  // namespace morvatel
