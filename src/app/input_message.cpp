/*
 * Builds the input packet of a step from a player slot, an intent and the queue of block edits,
 * while remembering which item each run of queued edits was made with. after_step has to follow a
 * step, so that its new edits are counted and the hotbar is kept for the next one. The build that
 * takes EditHands then sends from the front run alone and removes what it sent from both the run
 * and the queue. Run totals and queue length must agree, and build evens them out when they do
 * not.
 */
#include "app/input_message.hpp"
#include "server/hosted_server.hpp"

#include <algorithm>

namespace morvatel::input_message {

namespace {

// An index past the hotbar, an empty slot and an item with no wire form all give a default
// WireItem.
WireItem held_in(const PlayerSlot& slot, std::size_t index) {
    if (index >= HOTBAR_SLOTS) return {};
    const Slot& held = slot.inventory.slots[index];
    if (!held) return {};
    return wire_item(held->item).value_or(WireItem{});
}

}  // namespace

// Edits beyond those the runs already count belong to this step: with runs of 3 and 1 and 6
// pending, 2 are new.
void EditHands::after_step(const PlayerSlot& slot, std::size_t pending) {
    std::size_t counted = 0;
    for (const Run& r : runs) counted += r.edits;
    if (pending > counted) {
        const WireItem held = hotbar_before && slot.hotbar_slot < HOTBAR_SLOTS ? (*hotbar_before)[slot.hotbar_slot]
                                                                               : held_in(slot, slot.hotbar_slot);
        // Only the last run may grow. Joining an older run of the same item would break the match
        // between the order of the runs and the order of the queue.
        if (!runs.empty() && runs.back().held.kind == held.kind && runs.back().held.id == held.id)
            runs.back().edits += pending - counted;
        else
            runs.push_back({pending - counted, held});
    }
    std::array<WireItem, HOTBAR_SLOTS> hotbar{};
    for (std::size_t i = 0; i < HOTBAR_SLOTS; ++i) hotbar[i] = held_in(slot, i);
    hotbar_before = hotbar;
}

InputPacket build(const PlayerSlot& slot, const PlayerIntent& intent, std::uint64_t& sequence,
                  std::vector<BlockChange>& pending, EditHands& hands) {
    // Edits queued before anyone counted them (none, in play) go with the hand as it is.
    std::size_t counted = 0;
    for (const EditHands::Run& r : hands.runs) counted += r.edits;
    // More counted than pending means that the queue shrank without the runs, as when drop_unsent
    // clears it, so the counts no longer fit and are thrown away.
    if (counted > pending.size()) hands.runs.clear(), counted = 0;
    if (counted < pending.size()) hands.runs.push_front({pending.size() - counted, held_in(slot, slot.hotbar_slot)});
    if (hands.runs.empty()) return build(slot, intent, sequence, pending);
    EditHands::Run& run = hands.runs.front();
    // With a limit of four, a run of 6 goes out as 4 and then 2. The next run waits even though
    // the second packet has room.
    const std::size_t n = std::min(run.edits, BLOCK_EDITS_PER_INPUT);
    std::vector<BlockChange> these(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    // The other build fills the held fields from the hand as it is now, so the run's item has to
    // be written over them afterwards.
    InputPacket p = build(slot, intent, sequence, these);
    p.held_kind = run.held.kind;
    p.held_id = run.held.id;
    p.held_block = run.held.kind == WIRE_ITEM_BLOCK ? run.held.id : 0;
    if ((run.edits -= n) == 0) hands.runs.pop_front();
    return p;
}

InputPacket build(const PlayerSlot& slot, const PlayerIntent& intent, std::uint64_t& sequence,
                  std::vector<BlockChange>& pending) {
    InputPacket p;
    p.sequence = ++sequence;
    p.x = slot.position[0];
    p.y = slot.position[1];
    p.z = slot.position[2];
    p.yaw = slot.yaw;
    p.pitch = slot.pitch;
    p.health = slot.health;
    if (slot.hotbar_slot < HOTBAR_SLOTS) {
        if (const Slot& held = slot.inventory.slots[slot.hotbar_slot]) {
            if (auto w = wire_item(held->item)) {
                p.held_kind = w->kind;
                p.held_id = w->id;
                if (w->kind == WIRE_ITEM_BLOCK) p.held_block = w->id;
            }
        }
    }
    p.move_forward = intent.movement[0];
    p.move_right = intent.movement[1];
    p.sprint = intent.sprint;
    p.sneak = intent.sneak;
    p.jump = intent.jump;
    p.toggle_flight = intent.toggle_flight;
    p.primary = intent.primary_held;
    p.secondary = intent.secondary_held;
    p.action_e = intent.toggle_crafting;
    p.action_q = intent.drop_item;
    // A slot picked in this intent wins over the slot's current one. A value past the hotbar
    // leaves p.hotbar at its default.
    std::size_t hotbar = intent.hotbar_slot.value_or(slot.hotbar_slot);
    if (hotbar < HOTBAR_SLOTS) p.hotbar = static_cast<std::uint8_t>(hotbar);
    std::size_t n = std::min(pending.size(), BLOCK_EDITS_PER_INPUT);
    p.block_edits.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    return p;
}

std::vector<std::uint8_t> serialize(const InputPacket& packet) { return serialize_packet(PacketType::Input, packet); }

void drop_unsent(std::vector<BlockChange>& pending, bool online) {
    if (!online) pending.clear();
}

}  // namespace morvatel::input_message
