#include "app/input_message.hpp"
#include "server/hosted_server.hpp"

namespace morvatel::input_message {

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
