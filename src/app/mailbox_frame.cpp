/*
 * Turns the mailbox's unread count and newly arrived texts into notice lines in the chat log,
 * stamped with the current simulation tick.
 */
#include "app/mailbox_frame.hpp"

#include <fmt/format.h>

#include "app/game_state.hpp"
#include "mailbox/mailbox.hpp"

namespace morvatel::mailbox_frame {

// A count of 1 gives "1 message", 2 gives "2 messages"; zero gives an empty string, which
// announce_unread does not post.
std::string unread_line(std::uint64_t unread) {
    if (unread == 0) return {};
    return fmt::format("📬 {} message{} from the makers — /mailbox", unread, unread == 1 ? "" : "s");
}

void announce_unread(GameState& gs) {
    if (auto line = unread_line(native_mailbox::unread_count()); !line.empty())
        gs.hud.screens_ui.chat.push_log({std::move(line), gs.sim.clock.tick_count, ChatKind::Notice});
}

void show_arrivals(GameState& gs) {
    // Only a mutex: cheap enough for every frame.
    for (auto& text : native_mailbox::take_arrivals())
        gs.hud.screens_ui.chat.push_log({std::move(text), gs.sim.clock.tick_count, ChatKind::Notice});
}

}  // namespace morvatel::mailbox_frame
