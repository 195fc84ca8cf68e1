// The input message of one fixed step: the first slot, its intent and the
// block edits made since the last message.
#pragma once

#include <deque>
#include <vector>

#include "app/player_slot.hpp"
#include "net/protocol.hpp"

namespace morvatel::input_message {

// Takes the next sequence number and up to four pending edits; the rest stay
// queued for the following steps.
InputPacket build(const PlayerSlot& slot, const PlayerIntent& intent, std::uint64_t& sequence,
                  std::vector<BlockChange>& pending);

// Message type 1 on the wire.
std::vector<std::uint8_t> serialize(const InputPacket& packet);

// Without a server to send them to, edits are not kept.
void drop_unsent(std::vector<BlockChange>& pending, bool online);

}  // namespace morvatel::input_message
