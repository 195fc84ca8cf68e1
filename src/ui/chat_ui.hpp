// The chat overlay: the line for typing commands and the short log of their
// answers and of game notices. There is no chat between players.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvatel {

class GuiIntegration;

enum class ChatKind : std::uint8_t { Info = 0, Echo = 1, Success = 2, Error = 3, Notice = 4 };

struct ChatLine {
    std::string text;
    std::uint64_t stamp = 0;  // tick count when it was made
    ChatKind kind = ChatKind::Info;
};

inline constexpr std::size_t CHAT_HISTORY_MAX = 64;
inline constexpr std::size_t CHAT_LOG_MAX = 256;

struct ChatState {
    bool open = false;
    bool focus_request = false;
    std::string input;
    std::deque<std::string> history;  // oldest first
    std::optional<std::size_t> history_cursor;
    std::deque<ChatLine> log;  // oldest first
    // Enter and Escape as the window saw them since the last draw: a press and
    // release inside one slow frame would otherwise never reach the field.
    bool enter_pressed = false;
    bool place_cursor = false;  // the field puts its cursor after the text when it takes the keyboard
    // The field held the keyboard in the last frame; until it does, typed text waits in `input`.
    bool field_live = false;
    bool escape_pressed = false;
    // While open, how many of the newest lines the log window is scrolled back past.
    std::size_t scroll = 0;

    void open_with_prefix(std::string prefix);
    void close();
    // Text typed while the field does not hold the keyboard yet, kept in order.
    void type_ahead(std::string_view text);
    void push_history(const std::string& line);
    void push_log(ChatLine line);
    void extend_log(std::vector<ChatLine> lines);
    // Scrolls the open log: positive goes back to older lines; kept within the log.
    void scroll_by(std::ptrdiff_t lines);
};

namespace chat_ui {

struct Nothing {};
struct Submit {
    std::string line;
};
struct Close {};
using ChatOutcome = std::variant<Nothing, Submit, Close>;

inline constexpr std::uint64_t FADE_TICKS = 160;
inline constexpr std::size_t VISIBLE_LINES = 8;

// A line's alpha at `now`; none once it has faded out of a closed chat.
std::optional<std::uint8_t> line_alpha(const ChatLine& line, std::uint64_t now, bool open);
// Indices into the log of the lines shown, oldest first.
std::vector<std::size_t> visible_lines(const ChatState& chat, std::uint64_t now);

// The keys of one frame as the input field saw them.
struct FieldKeys {
    bool focused = false;
    bool enter = false;
    bool escape = false;
    bool up = false;
    bool down = false;
};
// What the field does with this frame's keys: submit, close, or step the history.
ChatOutcome apply_field_keys(ChatState& chat, const FieldKeys& keys);

// Where the lines stand: from the window's left, this wide, their foot this far above its bottom.
inline constexpr float LINES_LEFT = 12, LINES_WIDTH = 576, LINES_FOOT = 120;
// `keep_above`: the tops of pieces in the chat's column (a badge in its
// corner, a notice reaching into it); the lines rise above those in their band.
ChatOutcome draw_chat(GuiIntegration& gui, ChatState& chat, std::uint64_t now, std::span<const float> keep_above = {});

}  // namespace chat_ui
}  // namespace morvatel
