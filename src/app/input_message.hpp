// The input message of one fixed step: the first slot, its intent and the
// block edits made since the last message.
#pragma once

#include <array>
#include <deque>
#include <optional>
#include <vector>

#include "app/player_slot.hpp"
#include "net/protocol.hpp"

namespace morvatel::input_message {

// What the hand held when each run of pending edits was made, oldest first.
// A placement that takes the last of a stack leaves the hand empty, so the
// item is read from the hotbar as it stood before the step that made it.
struct EditHands {
    struct Run {
        std::size_t edits = 0;
        WireItem held;
    };
    std::deque<Run> runs;
    std::optional<std::array<WireItem, HOTBAR_SLOTS>> hotbar_before;

    // The edits made this step (those pending past the runs) took the item the
    // step's hotbar slot held before it; then the hotbar is kept for the next.
    void after_step(const PlayerSlot& slot, std::size_t pending);
};

// Takes the next sequence number and up to four pending edits; the rest stay
// queued for the following steps.
InputPacket build(const PlayerSlot& slot, const PlayerIntent& intent, std::uint64_t& sequence,
                  std::vector<BlockChange>& pending);
// As above, one run at a time: an input's held item is the one its edits
// were made with, and edits made with another wait for the next input.
InputPacket build(const PlayerSlot& slot, const PlayerIntent& intent, std::uint64_t& sequence,
                  std::vector<BlockChange>& pending, EditHands& hands);

// Message type 1 on the wire.
std::vector<std::uint8_t> serialize(const InputPacket& packet);

// Without a server to send them to, edits are not kept.
void drop_unsent(std::vector<BlockChange>& pending, bool online);

}  // namespace morvatel::input_message
