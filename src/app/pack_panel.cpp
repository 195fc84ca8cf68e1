/*
 * Keeps one player's pack window in step with the animal it belongs to. A use on the animal sets
 * open_pack, draw shows the panel while that is set, and the click goes through apply_action in
 * the same frame. The pack is looked up again from the animal each time, so one that has vanished
 * closes the window.
 */
#include "app/pack_panel.hpp"

#include "app/game_state.hpp"
#include "sim/creatures/packs.hpp"
#include "ui/container_panel.hpp"

namespace morvatel::pack_panel {

bool use(PlayWorld& pw, std::size_t slot) {
    PlayerSlot& s = pw.slots[slot];
    // A slot with no entry counts as not sneaking, and find adds none.
    auto sneak = pw.play.sneaking.find(slot);
    auto used = sim::packs::use_on_pack_animal(pw.sim, s, sneak != pw.play.sneaking.end() && sneak->second);
    if (!used.taken) return false;
    s.use_cooldown = used.cooldown;
    if (used.opened) s.open_pack = used.opened;
    if (used.notice) pw.play.show(used.notice->first, used.notice->second);
    return true;
}

bool apply_action(PlayWorld& pw, std::size_t slot, const chest_ui::Action& action) {
    using K = chest_ui::Action::Kind;
    PlayerSlot& s = pw.slots[slot];
    if (!s.open_pack) return false;
    // Copied out because open_pack may be reset below.
    const Entity animal = s.open_pack->animal;
    ChestData* pack = sim::packs::open_pack_of(pw.sim.entities, animal);
    if (!pack) {
        s.open_pack.reset();
        return false;
    }
    std::vector<Slot> copy = pack->slots;
    const bool changed = chest_ui::apply(action, copy, s.inventory);
    if (changed) pack->slots = std::move(copy);
    // Comes after the write-back, so remove_pack finds the slots as this action left them.
    if (action.kind == K::RemovePack) {
        if (auto notice = sim::packs::remove_pack(pw.sim, s, animal)) pw.play.show(notice->first, notice->second);
        s.open_pack.reset();
    } else if (action.kind == K::Close) {
        s.open_pack.reset();
    }
    // Closing or removing alone reports false when no item moved.
    return changed;
}

bool draw(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    PlayerSlot& s = gs.players.slots[slot];
    if (!s.open_pack) return false;
    const ChestData* pack = sim::packs::open_pack_of(gs.sim.entities, s.open_pack->animal);
    if (!pack) {
        s.open_pack.reset();
        return false;
    }
    auto action = container_panel::draw(*gs.gui, gs.sim.registry, vp, slot, sim::packs::PANEL_TITLE, pack->slots, s.inventory,
                                        s.open_pack->at, true);
    PlayWorld pw{gs.sim, gs.players.slots, gs.hud.play, gs.sim.changes};
    (void)apply_action(pw, slot, action);
    return true;
}

}  // namespace morvatel::pack_panel
