/*
 * Handles a player's use of plan tools, paper and prints on a targeted cell. Each handler first
 * checks the held item or the cell and returns an empty result when the use is not its own;
 * otherwise it acts and returns taken with a cooldown. Handlers that change a block follow the
 * edit with a light update, a BlockChange record, a redraw and a relight, and these four belong
 * together.
 */
#include "sim/plans/plan_uses.hpp"

#include <string>
#include <variant>

#include "common/cell_centre.hpp"
#include "sim/plans/latent_print.hpp"
#include "world/lighting.hpp"
#include "world/block_ids.hpp"

namespace morvatel::edits {

namespace {

constexpr std::uint32_t REFUSED_COOLDOWN = 4;
constexpr std::uint32_t USE_COOLDOWN = 8;

// A refusal still counts as taken, so the press ends here, with half the cooldown of a finished
// use.
StampResult refuse(EditContext& ctx, std::size_t slot, std::string_view text) {
    ctx.tell(slot, std::string(text), 3.0);
    return {{true, REFUSED_COOLDOWN}, std::nullopt};
}

}  // namespace

StampResult use_drafting_stamp(EditContext& ctx, std::size_t slot, BlockPos cell) {
    PlayerRecord& s = *ctx.players[slot];
    auto tool = s.held_tool();
    if (!tool || tool->tool_type != ToolType::DraftingStamp) return {};
    auto paper = blueprint_attach::paper_tile_under(ctx.sim.world, cell);
    if (!paper) return refuse(ctx, slot, NO_BLUEPRINT_TEXT);
    // fresh_plan compares this string exactly; "creative" is what makes a captured building start
    // developed.
    const char* mode = ctx.sim.play_mode == PlayMode::Creative ? "creative" : "survival";
    auto captured = plan::capture(ctx.sim.world, *paper, mode);
    if (auto* e = std::get_if<plan::CaptureError>(&captured)) return refuse(ctx, slot, plan::capture_error_text(*e));
    // Paper is spent and the plan added only later, in commit_capture.
    auto pending = plan::make_pending(std::move(std::get<plan::CaptureCandidate>(captured)), s.inventory);
    return {{true, USE_COOLDOWN}, std::move(pending)};
}

UseResult use_eraser(EditContext& ctx, std::size_t slot, BlockPos cell) {
    PlayerRecord& s = *ctx.players[slot];
    auto tool = s.held_tool();
    if (!tool || tool->tool_type != ToolType::Eraser || !may_build_in_mode(ctx.sim.play_mode)) return {};
    World& w = ctx.sim.world;
    // Paper comes in two forms: a block of its own, or a sheet attached to the top of another
    // block. Each is removed differently below.
    const bool paper_block = w.get_block(cell.x, cell.y, cell.z) == block::BLUEPRINT_PAPER;
    if (!paper_block && !blueprint_attach::is_paper(w, cell)) return {};
    // Wear comes after the paper check, so rubbing at nothing costs the eraser nothing.
    if (auto wear = s.inventory.use_hotbar_tool(s.hotbar_slot); wear) ctx.worn(slot, *wear);
    if (paper_block) {
        w.set_block(cell.x, cell.y, cell.z, block::AIR);
        (void)w.remove_face_attachments_at(cell);
        // Runs after set_block and is handed the old id, since the cell itself no longer holds it.
        lighting::update_for_block_change(w, cell, block::BLUEPRINT_PAPER, block::AIR, ctx.sim.registry);
        ctx.changes.push_back(BlockChange{cell.x, cell.y, cell.z, block::AIR, 0});
        ctx.relight(cell);
    } else {
        (void)w.remove_face_attachment(cell, blueprint_attach::TOP_FACE);
    }
    // Both forms change what is seen at the cell; only the removed block also needs light and a
    // BlockChange.
    ctx.redraw(cell);
    // Rubbed-out paper leaves a sheet of papyrus; without room it is gone.
    (void)s.inventory.add_item(ItemStack{Item::material(MaterialId::PapyrusSheet), 1});
    emit_effect(ctx.sim.effects, {SimEffect::Kind::BreakNoise, cell_centre(cell), ctx.sim.clock.tick_count, 0});
    return {true, USE_COOLDOWN};
}

// Nothing is spent until the print is in the inventory. The paper leaves the hotbar last, so the
// slot freed by a last sheet does not count as room for the print.
UseResult capture_picture(EditContext& ctx, std::size_t slot, BlockPos cell, std::array<std::int32_t, 3> normal) {
    PlayerRecord& s = *ctx.players[slot];
    if (s.hotbar_slot >= HOTBAR_SLOTS || !s.inventory.slots[s.hotbar_slot] ||
        s.inventory.slots[s.hotbar_slot]->item != Item::block(block::BLUEPRINT_PAPER))
        return {};
    // capture_art rejects only a non-zero y, so an all-zero normal is stopped here; it would be
    // read as a wall along x.
    if (normal[1] != 0 || (normal[0] == 0 && normal[2] == 0)) return {};
    const char* mode = ctx.sim.play_mode == PlayMode::Creative ? "creative" : "survival";
    auto captured = plan::capture_art(ctx.sim.world, cell, normal, mode);
    auto* picture = std::get_if<plan::CaptureCandidate>(&captured);
    if (!picture) return {};
    // A print that finds no room is let go and the paper kept.
    if (s.inventory.add_item(ItemStack{Item::plan(std::move(picture->plan)), 1})) return {};
    (void)s.inventory.take_one_from_hotbar(s.hotbar_slot);
    emit_effect(ctx.sim.effects, {SimEffect::Kind::UseTone, cell_centre(cell), ctx.sim.clock.tick_count, 0});
    return {true, USE_COOLDOWN};
}

UseResult use_latent_print(EditContext& ctx, std::size_t slot, BlockPos cell) {
    World& w = ctx.sim.world;
    if (w.get_block(cell.x, cell.y, cell.z) != block::LATENT_PRINT) return {};
    PlayerRecord& s = *ctx.players[slot];
    auto got = latent_print::retrieve_print(w, s.inventory, cell);
    if (got.outcome == latent_print::Retrieved::InventoryFull) ctx.tell(slot, latent_print::INVENTORY_FULL_TEXT, 2.0);
    // No set_block is called here: reporting the cell as air relies on retrieve_print having
    // removed the block.
    if (got.outcome == latent_print::Retrieved::Taken) {
        // What lay on the print comes back as breaking it would give it.
        for (ItemStack& item : got.recovered)
            give_or_drop(ctx.sim, s.inventory, std::move(item), cell_centre(cell),
                         static_cast<std::uint32_t>(ctx.sim.clock.tick_count));
        lighting::update_for_block_change(w, cell, block::LATENT_PRINT, block::AIR, ctx.sim.registry);
        ctx.changes.push_back(BlockChange{cell.x, cell.y, cell.z, 0, 0});
        ctx.redraw(cell);
        ctx.relight(cell);
    }
    // Taken even when the inventory was full, so the press does not go on to something else.
    return {true, USE_COOLDOWN};
}

UseResult use_held_plan(EditContext& ctx, std::size_t slot, BlockPos cell, std::array<std::int32_t, 3> normal) {
    PlayerRecord& s = *ctx.players[slot];
    if (s.hotbar_slot >= HOTBAR_SLOTS || !s.inventory.slots[s.hotbar_slot]) return {};
    // Points into the hotbar slot, so it must not be used after take_one_from_hotbar.
    const PlanData* plan = s.inventory.slots[s.hotbar_slot]->item.as_plan();
    if (!plan) return {};
    World& w = ctx.sim.world;
    const bool may_build = ctx.sim.play_mode == PlayMode::Survival || ctx.sim.play_mode == PlayMode::Creative;
    if (plan->develop_state.latent) {
        if (!may_build) return {true, USE_COOLDOWN};
        auto laid = blueprint_attach::lay_blueprint_on_floor(w, ctx.sim.registry, cell, normal, *plan);
        if (laid.ok) {
            (void)s.inventory.take_one_from_hotbar(s.hotbar_slot);
            // Paper or a sheet under the new one comes back rather than vanishing.
            if (laid.replaced)
                give_or_drop(ctx.sim, s.inventory, blueprint_attach::recovered_item_for(*laid.replaced),
                             cell_centre(BlockPos{cell.x, cell.y + 1, cell.z}), static_cast<std::uint32_t>(ctx.sim.clock.tick_count));
            ctx.redraw(cell);
        }
        return {true, USE_COOLDOWN};
    }
    if (normal[1] != 0 || !may_build) return {};
    // The cell in front of the clicked face: block (10, 64, 5) with normal (-1, 0, 0) gives (9,
    // 64, 5).
    const BlockPos t{cell.x + normal[0], cell.y, cell.z + normal[2]};
    const std::uint16_t there = w.get_block(t.x, t.y, t.z);
    // Water gives way to the print; its id is kept because the light update needs the old block
    // after placing.
    if (there != block::AIR && there != block::WATER) return {};
    w.place_player_block(t.x, t.y, t.z, block::CYANOTYPE_PRINT);
    lighting::update_for_block_change(w, t, there, block::CYANOTYPE_PRINT, ctx.sim.registry);
    (void)s.inventory.take_one_from_hotbar(s.hotbar_slot);
    ctx.changes.push_back(BlockChange{t.x, t.y, t.z, block::CYANOTYPE_PRINT, 0});
    ctx.redraw(t);
    ctx.relight(t);
    emit_effect(ctx.sim.effects, {SimEffect::Kind::UseTone, cell_centre(t), ctx.sim.clock.tick_count, 0});
    return {true, USE_COOLDOWN};
}

}  // namespace morvatel::edits
