// The makers' replies in the chat: a reminder when a world is entered, and a
// notice line for each reply that arrives during play.
#pragma once

#include <cstdint>
#include <string>

namespace morvatel {
struct GameState;
}

namespace morvatel::mailbox_frame {

// "📬 2 messages from the makers — /mailbox"; empty for none.
std::string unread_line(std::uint64_t unread);
// At the end of loading.
void announce_unread(GameState& gs);
// The "mailbox arrivals" play phase.
void show_arrivals(GameState& gs);

}  // namespace morvatel::mailbox_frame
