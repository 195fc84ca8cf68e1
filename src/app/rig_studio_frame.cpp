/*
 * Runs the rig window for the first player. handle_keys flips the open flag, draw shows the window
 * while the flag is set and hands its answer straight to apply, which edits the studio and can add
 * the finished rig to the world's displays. Opening and closing here both go through toggle, so
 * the pointer stays in step with the flag.
 */
#include "app/rig_studio_frame.hpp"

#include <cmath>
#include <numbers>

#include "app/game_state.hpp"
#include "items/item_info.hpp"

namespace morvatel::rig_studio_frame {

void handle_keys(GameState& gs) {
    if (!gs.hud.play.input.rig_studio_pressed || gs.hud.screens_ui.chat.open || gs.replay.director.active) return;
    toggle(gs);
}

void toggle(GameState& gs) {
    gs.rig_studio.open = !gs.rig_studio.open;
    if (gs.rig_studio.open) gs.release_cursor();
    else gs.capture_cursor();
}

bool close(GameState& gs) {
    if (!gs.rig_studio.open) return false;
    toggle(gs);
    return true;
}

std::optional<std::uint16_t> held_block(const GameState& gs) {
    if (gs.players.slots.empty()) return std::nullopt;
    const PlayerSlot& s = gs.players.slots[0];
    // The hotbar slot indexes the inventory directly, so its range is checked first.
    if (s.hotbar_slot >= HOTBAR_SLOTS) return std::nullopt;
    const auto& stack = s.inventory.slots[s.hotbar_slot];
    if (!stack) return std::nullopt;
    if (auto b = stack->item.block_id()) return *b;
    if (auto m = stack->item.material_id()) return material_as_placeable_block(*m);
    return std::nullopt;
}

void apply(GameState& gs, const rig_studio_ui::RigStudioResponse& response) {
    RigStudioState& studio = gs.rig_studio.studio;
    if (response.new_skeleton) studio.choose_skeleton(*response.new_skeleton);
    // An empty hand or a part index past the end changes nothing. The index is checked against the
    // blocks as they stand after any skeleton choice above.
    if (response.assign_part)
        if (auto held = held_block(gs); held && *response.assign_part < studio.blocks.size())
            studio.blocks[*response.assign_part] = *held;
    if (response.spawn) {
        if (auto rig = studio.to_rig(); rig && !gs.players.slots.empty()) {
            const PlayerSlot& s = gs.players.slots[0];
            // Two blocks ahead along the view's level part, so looking
            // straight down puts it at the player's feet.
            const float reach = 2.0f * std::cos(s.pitch);
            RigDisplay d;
            // At yaw 0 and pitch 0 this is two blocks toward negative z, at the player's own
            // height.
            d.pos = {s.position[0] - reach * std::sin(s.yaw), s.position[1], s.position[2] - reach * std::cos(s.yaw)};
            // Half a turn from the player's yaw.
            d.yaw = s.yaw + std::numbers::pi_v<float>;
            d.rig = std::move(*rig);
            gs.sim.world.rig_displays.push_back(std::move(d));
            gs.hud.play.show(SPAWNED, 3.0);
        }
        // A spawn answer closes the window even when to_rig gave nothing; only the message is
        // missing then.
        close(gs);
        return;
    }
    if (response.close) close(gs);
}

void draw(GameState& gs) {
    if (!gs.rig_studio.open || !gs.gui) return;
    std::optional<std::string> held;
    if (auto b = held_block(gs)) held = item_name(Item::block(*b), gs.sim.registry);
    apply(gs, rig_studio_ui::show_rig_studio(*gs.gui, gs.rig_studio.studio, gs.sim.registry, held));
}

}  // namespace morvatel::rig_studio_frame
