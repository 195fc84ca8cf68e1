/*
 * A typed chat line is dispatched against a context built from the live game state; the command
 * writes its reply lines and marks through that context and returns a result for work that needs
 * the whole GameState. run_chat_command then passes the result to carry_out_command_result, adds
 * the reply lines to the chat log and saves the world's settings if a mark was set or inventory
 * keeping changed. In a joined game the line first passes a refusal check, and a refused line
 * never reaches dispatch. install_chat_commands must come first, since lookup and dispatch use the
 * registry it fills.
 */
#include "app/scenario_play.hpp"

#include <set>
#include <string_view>

#include "app/race_play.hpp"
#include "app/command_handback.hpp"
#include "app/design_actions.hpp"
#include "app/join_flow.hpp"
#include "app/menu_flow.hpp"
#include "app/wardrobe_frame.hpp"
#include "app/workshop_frame.hpp"

#include <fmt/format.h>

#include "app/game_state.hpp"
#include "sim/state/challenge_notes.hpp"
#include "commands/builtins.hpp"
#include "commands/dispatch.hpp"
#include "commands/parser.hpp"
#include "commands/workshop_desk.hpp"
#include "common/log.hpp"
#include "entities/cart.hpp"
#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "save/world_meta.hpp"
#include "sim/edits/edits.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "world/raycast.hpp"

namespace morvatel {

namespace {

auto commands_log() { return log::get("morvatel_engine::commands"); }

// The kind crosses over by its numeric value, so both ChatKind enums must keep the same kinds in
// the same order; a kind added to one alone would show lines as the wrong kind.
ChatLine to_chat_line(commands::ChatLine line) {
    return ChatLine{std::move(line.text), line.stamp, static_cast<ChatKind>(line.kind)};
}

// Light of every column of the box is worked out again, then every chunk
// the box touches waits for a new mesh.
void region_changed(GameState& gs, BlockPos lo, BlockPos hi) {
    World& world = gs.sim.world;
    // The shift divides by 16 rounding down, also below zero: a box from x = -1 to x = 20 covers
    // columns -1, 0 and 1. Columns that are not loaded are skipped.
    for (std::int64_t cx = lo.x >> 4; cx <= (hi.x >> 4); ++cx)
        for (std::int64_t cz = lo.z >> 4; cz <= (hi.z >> 4); ++cz)
            if (world.is_column_loaded(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cz)))
                lighting::run_initial_pass_for_column(world, static_cast<std::int32_t>(cx),
                                                      static_cast<std::int32_t>(cz), gs.sim.registry);
    // The box may reach above or below the world, so chunk layers outside 0 to WORLD_HEIGHT / 16 -
    // 1 are dropped before they are queued.
    for (ChunkKey key : worldedit::affected_chunks(lo, hi))
        if (key.y >= 0 && key.y < WORLD_HEIGHT / 16) gs.streaming.remesh_chunks.insert(key);
}

// The world's switches a command may turn are its settings, kept at once as
// the mode is: a reload plays by what the player last chose.
void persist_marks(GameState& gs, bool cheats_used, bool ever_creative, bool lost_pure_survival) {
    // The stored meta is loaded and changed rather than built anew, so fields not touched here
    // keep their values. The three marks go one way: a false argument leaves the stored mark as it
    // is and never takes it back. A failed save is only logged, and play goes on with the settings
    // in memory.
    WorldMeta meta = save::load_world_meta(gs.world_session.name);
    if (cheats_used) meta.cheats_used = true;
    if (ever_creative) meta.ever_creative = true;
    if (lost_pure_survival) meta.pure_survival = false;
    meta.game_mode = std::string(play_mode_meta_text(gs.sim.play_mode));
    meta.keep_inventory = gs.sim.world.keep_inventory;
    if (auto st = save::save_world_meta(gs.world_session.name, meta); !st)
        commands_log()->warn("Failed to persist world meta after command: {}", st.error());
}

// The frame's own lines go straight into the log, ahead of the command's echo.
void spawn_cart_at_view(GameState& gs) {
    // Reads the first slot without a check; the caller must make sure there is one.
    const PlayerSlot& s = gs.players.slots[0];
    const std::array<float, 3> eye = {s.position[0], s.position[1] + EYE_HEIGHT, s.position[2]};
    const float reach = s.holds_material(MaterialId::ReachClaw) ? REACH_CLAW_REACH : PICK_REACH;
    const std::uint64_t stamp = gs.sim.clock.tick_count;
    auto hit = cast_ray(eye, edits::look_vector(s.yaw, s.pitch), gs.sim.world, gs.sim.registry, reach);
    if (!hit || gs.sim.world.get_block(hit->position[0], hit->position[1], hit->position[2]) != block::TRACK) {
        gs.hud.screens_ui.chat.push_log({"Look at a rail track to spawn a cart", stamp, ChatKind::Error});
        return;
    }
    cart::spawn_cart_with_hull(gs.sim.entities, {hit->position[0], hit->position[1], hit->position[2]}, Hull::Wood);
    gs.hud.screens_ui.chat.push_log({fmt::format("Spawned cart on track at ({}, {}, {})", hit->position[0],
                                             hit->position[1], hit->position[2]),
                                 stamp, ChatKind::Success});
}

}  // namespace

void install_chat_commands(GameState& gs) {
    commands::builtins::register_all(gs.hud.commands);
    // The lambda captures nothing and works on the state it is handed, so the chat holds no
    // reference to gs through it.
    gs.hud.screens_ui.dispatch = [](GameState& state, const std::string& line) { run_chat_command(state, line); };
}

// Tests the result against one alternative after another and runs the first branch that fits. An
// alternative without a branch, Error among them, changes nothing here.
void carry_out_command_result(GameState& gs, const commands::CommandResult& result) {
    namespace r = commands::result;
    EntityStore& store = gs.sim.entities;
    if (std::holds_alternative<r::KillAllMobs>(result)) {
        // Only health is set to zero; the entities stay in the store at this point. Asking for
        // MobKind as well leaves alone whatever has health but is no mob.
        store.each<const MobKind, Health>([](Entity, const MobKind&, Health& h) { h.current = 0; });
    } else if (const auto* s = std::get_if<r::SpawnMob>(&result)) {
        spawn_mob(store, s->mob, s->pos);
    } else if (const auto* s = std::get_if<r::PlaceAnimal>(&result)) {
        store.insert(spawn_mob(store, s->mob, s->pos), Authored{});
    } else if (std::holds_alternative<r::ClearDroppedItems>(result)) {
        // The items are gathered first and despawned afterwards, so the store is not changed while
        // each is still walking it.
        std::vector<Entity> items;
        store.each<const ItemEntity>([&](Entity e, const ItemEntity&) { items.push_back(e); });
        for (Entity e : items) store.despawn(e);
    } else if (const auto* c = std::get_if<r::RegionChanged>(&result)) {
        region_changed(gs, c->min, c->max);
    } else if (std::holds_alternative<r::SpawnCart>(result) && !gs.players.slots.empty()) {
        spawn_cart_at_view(gs);
    } else if (const auto* s = std::get_if<r::StartScenario>(&result)) {
        // The result is const and still goes back to the caller of run_chat_command, so the
        // scenario gets its own clone of the definition.
        scenario_play::start_scenario(gs, s->def.clone());
    } else if (const auto* t = std::get_if<r::StartTrial>(&result)) {
        race_play::start_trial(gs, t->race);
    } else if (std::holds_alternative<r::StopTrial>(result)) {
        gs.hud.play.show(race_play::stop(gs) ? "Trial cancelled." : "No trial is running.", 2.0);
    } else if (const auto* g = std::get_if<r::StartBuildGuide>(&result)) {
        // Looked up again: an import may have replaced the plan since.
        if (const RegistryEntry* e = gs.sim.world.plans.find_by_plan_name(g->plan))
            gs.plans.build_guide = build_guide::BuildGuide{e->plan.name, e->plan.cells, g->anchor};
    } else if (std::holds_alternative<r::StopBuildGuide>(result)) {
        gs.plans.build_guide.reset();
    } else if (std::holds_alternative<r::ReapplyDesigns>(result)) {
        // The player's designs changed: redraw them and keep the wardrobe.
        design_actions::personal_changed(gs);
    } else if (const auto* s = std::get_if<r::ReshapeBlock>(&result)) {
        design_actions::reshape_block(gs, s->plan, s->block);
    } else if (std::holds_alternative<r::OpenWardrobe>(result)) {
        // Toggling an open wardrobe would close it, so the command acts only on a closed one.
        if (!gs.workshop.wardrobe_open) wardrobe_frame::toggle(gs);
    } else if (const auto* c = std::get_if<r::CommitLockedCell>(&result)) {
        workshop_frame::commit_locked_balloon(gs, c->project);
    } else if (const auto* p = std::get_if<r::PublishDesigns>(&result)) {
        // Nothing is uploaded, but a challenge that asks for a publish counts the try.
        sim::note_challenge(gs.sim, 0, ChallengeEvent::Kind::WorkshopPublish, true);
        gs.hud.play.show(fmt::format("Sharing “{}” is web-only — open the game in your browser to publish.", p->name), 5.0);
    } else if (std::holds_alternative<r::FollowAuthor>(result) || std::holds_alternative<r::ListFollowing>(result) ||
               std::holds_alternative<r::BrowseDesigns>(result) || std::holds_alternative<r::AdoptDesign>(result)) {
        // No published-design service answers offline; say so rather than leave a request hanging.
        gs.hud.play.show("Published redesigns are web-only — nothing is fetched here.", 5.0);
    } else if (const auto* m = std::get_if<r::SetMannequinAnimation>(&result)) {
        gs.workshop.play = m->on;
    } else if (const auto* o = std::get_if<r::OpenPainter>(&result)) {
        workshop_frame::open_painter(gs, o->target_bits);
    }
}

// The returned result has already been carried out; a caller that passed it to
// carry_out_command_result again would, for example, spawn a second mob.
commands::CommandResult run_chat_command(GameState& gs, const std::string& line) {
    std::uint64_t stamp = gs.sim.clock.tick_count;
    ChatState& chat = gs.hud.screens_ui.chat;
    // A joined server keeps its own rules: nothing typed here may change them.
    if (gs.hud.screens_ui.remote) {
        auto parsed = commands::parser::parse(line);
        std::optional<std::string> refusal;
        if (!parsed) {
            refusal = std::string(commands::parse_error_text(parsed.error()));
        } else {
            // The lookup gives null for an unknown name, hence the cmd checks below. Scenario and
            // trial are matched on the command's own name, whatever spelling the lookup accepted.
            // For trial the first argument decides: "trial list" or a bare "trial" does not count
            // as starting one, while any first word outside the set does.
            const commands::Command* cmd = gs.hud.commands.lookup(parsed->name);
            // A scenario's kit would land in a copy of an inventory the server owns.
            const bool scenario = cmd && cmd->name() == "scenario";
            // A race or challenge would move the player in a copy of the server's world.
            const bool trial = cmd && cmd->name() == "trial" && !parsed->args.empty() &&
                               !std::set<std::string_view>{"ls", "list", "off", "stop", "cancel"}.contains(parsed->args[0]);
            refusal = joined_server_refusal(scenario ? std::string("scenario") : trial ? std::string("trial") : parsed->name,
                                            cmd && (cmd->is_cheat() || scenario || trial), true);
        }
        // The refusal is copied into the log before it is moved into the returned error; the other
        // way round the log could show an empty line.
        if (refusal) {
            chat.push_log({line, stamp, ChatKind::Echo});
            chat.push_log({*refusal, stamp, ChatKind::Error});
            return commands::result::Error{std::move(*refusal)};
        }
    }

    // These entries point into gs.players.slots, so that vector must not grow or shrink while the
    // command runs.
    std::vector<commands::CommandSlot> slots;
    for (PlayerSlot& s : gs.players.slots) slots.push_back({&s, &s.world_edit, s.pick_target, s.pick_normal});
    std::vector<commands::ChatLine> lines;
    bool creative = gs.sim.play_mode == PlayMode::Creative;
    bool cheats_used = false, ever_creative = false, lost_pure_survival = false;
    // Remembered before dispatch because no mark reports a change of this switch; comparing it
    // afterwards is how the change is noticed.
    const bool kept_inventory = gs.sim.world.keep_inventory;
    // The values are matched to the context's fields by position. The three marks are neighbouring
    // bools, so swapping two would still compile and save the wrong mark.
    commands::CommandContext ctx{gs.sim.world,
                                 gs.sim.clock.time_of_day,
                                 gs.sim.clock.time_step,
                                 creative,
                                 gs.sim.play_mode,
                                 slots,
                                 lines,
                                 gs.hud.commands,
                                 cheats_used,
                                 ever_creative,
                                 lost_pure_survival,
                                 0,
                                 stamp,
                                 gs.sim.biomes.seed,
                                 1,
                                 &gs.sim.exhibits};
    // The context only points at the desk, so the desk has to live until dispatch returns.
    commands::WorkshopDesk desk{gs.sim.workshop_projects, gs.workshop.pending_publish, gs.workshop.browse_entries};
    ctx.workshop = &desk;
    commands::CommandResult result = commands::dispatch::dispatch(line, ctx, gs.hud.commands);
    carry_out_command_result(gs, result);
    std::vector<ChatLine> out;
    for (auto& l : lines) out.push_back(to_chat_line(std::move(l)));
    chat.extend_log(std::move(out));
    // Most lines change none of this and leave the save untouched; setting keep_inventory to the
    // value it already had does not write either.
    if (cheats_used || ever_creative || lost_pure_survival || gs.sim.world.keep_inventory != kept_inventory)
        persist_marks(gs, cheats_used, ever_creative, lost_pure_survival);
    return result;
}

}  // namespace morvatel
