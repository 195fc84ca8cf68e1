/*
 * Gives a lobby scenario its own world folder and sets the scenario going there. Data runs from
 * plan, which picks folder, seed and launch kind without writing anything, to prepare, which
 * clears the old world or writes metadata, and on to start_from_lobby, which enters the world. The
 * definition then waits in gs.scenario.pending until install_pending takes it, starts it and
 * places its arena around the first player. The experience field in the metadata links one run to
 * the next: prepare writes it and plan looks for it later.
 */
#include "app/experience_world.hpp"

#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "app/game_state.hpp"
#include "app/race_play.hpp"
#include "app/scenario_play.hpp"
#include "commands/builtins.hpp"
#include "commands/parser.hpp"
#include "common/log.hpp"
#include "entities/entity.hpp"
#include "entities/mob.hpp"
#include "save/save.hpp"
#include "save/world_meta.hpp"
#include "save/worlds_folder.hpp"
#include "world/block_ids.hpp"

namespace morvatel::experience_world {

namespace {

auto exp_log() { return log::get("morvatel_engine::scenario"); }

// Past this many numbered folders something is wrong with the worlds folder.
constexpr int MAX_SUFFIX = 999;

std::string_view mode_name(ArenaMode m) {
    switch (m) {
    case ArenaMode::Reuse: return "Reuse";
    case ArenaMode::Resume: return "Resume";
    case ArenaMode::KeepNew: return "KeepNew";
    }
    return "?";
}

std::string_view launch_name(Launch l) {
    switch (l) {
    case Launch::Fresh: return "Fresh { wipe: false }";
    case Launch::FreshWipe: return "Fresh { wipe: true }";
    case Launch::Resume: return "Resume";
    }
    return "?";
}

// A failed lookup counts as present, so plan never mistakes a folder it could not examine for a
// free one.
bool folder_present(const std::string& folder) {
    std::error_code ec;
    return std::filesystem::exists(save::world_dir(folder), ec) || ec;
}

// Unreadable metadata counts as unmarked, which keeps such a folder from being wiped or resumed.
// The mark is the full display name, not the slug, so "Ice Run" and "Ice-Run" share the slug
// "exp-ice-run" yet do not claim each other's worlds.
bool marked_for(const std::string& folder, const std::string& display_name) {
    if (save::world_meta_unreadable(folder)) return false;
    return save::load_world_meta(folder).experience == display_name;
}

// Rounds down rather than toward zero, so -0.5 lands in cell -1, not 0. NaN gives 0 and values
// beyond the 32-bit range are clamped first, because converting them directly would be undefined.
// The comparison is done in double, which holds both limits exactly; float cannot hold INT32_MAX.
std::int32_t floor_to_i32(float v) {
    if (std::isnan(v)) return 0;
    const double f = std::floor(static_cast<double>(v));
    if (f <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (f >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<std::int32_t>(f);
}

// The arena's trader barters one Bread for one stone block, nine times over.
VendorData arena_vendor() {
    VendorData v;
    v.owner = VendorOwner::npub("arena-trader");
    v.mode = VendorMode::Barter;
    v.goods = ItemStack{Item::material(MaterialId::Bread), 1};
    v.barter_request = ItemStack{Item::block(block::STONE), 1};
    v.price = 0;
    v.stock = 9;
    v.escrow = 0;
    v.last_sale_tick = 0;
    v.bundle_size = 1;
    return v;
}

// Offsets in the setup count from the cell holding the first player's position, so without a
// player there is no origin and nothing is placed. An entry whose name does not resolve is logged
// and skipped, and the rest still go in.
void place_arena(GameState& gs, const ArenaSetup& arena) {
    if (gs.players.slots.empty()) return;
    const auto& p = gs.players.slots[0].position;
    const std::array<std::int32_t, 3> origin{floor_to_i32(p[0]), floor_to_i32(p[1]), floor_to_i32(p[2])};
    for (const ArenaBlock& b : arena.blocks) {
        auto stack = commands::give::resolve_item(b.block, 1);
        if (!stack) {
            exp_log()->warn("arena: unknown block '{}'", b.block);
            continue;
        }
        auto id = stack->item.block_id();
        if (!id) {
            exp_log()->warn("arena: '{}' is not a placeable block", b.block);
            continue;
        }
        const BlockPos at{origin[0] + b.at[0], origin[1] + b.at[1], origin[2] + b.at[2]};
        gs.sim.world.set_block(at.x, at.y, at.z, *id);
        // Fluids and vendors need more than the block id: the fluid simulation must be told of its
        // source, and the vendor's goods are stored separately at the same position.
        if (*id == block::WATER) gs.sim.water.add_source(at);
        if (*id == block::LAVA) gs.sim.lava.add_source(at);
        if (*id == block::VENDOR_BLOCK) gs.sim.world.insert_vendor(at, arena_vendor());
        gs.rebuild_chunk_at(at);
    }
    for (const ArenaMob& m : arena.mobs) {
        auto kind = mob_type::from_name(m.mob);
        if (!kind) {
            exp_log()->warn("arena: unknown mob '{}'", m.mob);
            continue;
        }
        // A count of zero or less still spawns one mob. Several stand in a row along x, 0.8 apart,
        // starting from the cell's centre: with origin 10 and offset 2, three mobs get x 12.5,
        // 13.3 and 14.1.
        const int count = std::max<int>(m.count, 1);
        for (int i = 0; i < count; ++i) {
            std::array<float, 3> at{static_cast<float>(origin[0] + m.at[0]) + 0.5f + 0.8f * static_cast<float>(i),
                                    static_cast<float>(origin[1] + m.at[1]) + 0.5f,
                                    static_cast<float>(origin[2] + m.at[2]) + 0.5f};
            gs.sim.entities.insert(spawn_mob(gs.sim.entities, *kind, at), Authored{});
        }
    }
}

}  // namespace

std::string slug(std::string_view display_name) {
    const std::string lower = commands::to_lower(display_name);
    std::string out;
    bool gap = false;
    for (char ch : lower) {
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!keep) {
            gap = true;
            continue;
        }
        // The dash is written only once another kept character follows, so leading and trailing
        // runs leave none: " Ice  Run!" becomes "exp-ice-run".
        if (gap && !out.empty()) out.push_back('-');
        gap = false;
        out.push_back(ch);
    }
    return "exp-" + (out.empty() ? std::string("x") : out);
}

Plan plan(const ScenarioDef& def, std::uint32_t random_seed) {
    Plan p;
    p.seed = def.arena_seed.value_or(random_seed);
    std::string base = slug(def.display_name);
    // The seed becomes part of the name as eight hex digits, so seed 255 adds "-000000ff". The
    // numbered suffix below then matters only if that folder is already there.
    if (def.arena_mode == ArenaMode::KeepNew) base += fmt::format("-{:08x}", p.seed);
    // A KeepNew start never writes over a folder; the others may reuse the
    // scenario's own world but never a folder without its mark.
    for (int n = 1; n <= MAX_SUFFIX; ++n) {
        std::string folder = n == 1 ? base : fmt::format("{}-{}", base, n);
        if (!folder_present(folder)) {
            p.folder = std::move(folder);
            break;
        }
        // Only a marked folder sets exists, and that flag alone leads to a wipe or a resume below.
        // KeepNew skips this test, so it passes over even its own earlier worlds.
        if (def.arena_mode != ArenaMode::KeepNew && marked_for(folder, def.display_name)) {
            p.folder = std::move(folder);
            p.exists = true;
            break;
        }
    }
    if (p.folder.empty()) p.folder = fmt::format("{}-{}", base, MAX_SUFFIX + 1);
    switch (def.arena_mode) {
    case ArenaMode::Reuse: p.launch = p.exists ? Launch::FreshWipe : Launch::Fresh; break;
    case ArenaMode::Resume: p.launch = p.exists ? Launch::Resume : Launch::Fresh; break;
    case ArenaMode::KeepNew: p.launch = Launch::Fresh; break;
    }
    return p;
}

Status prepare(const ScenarioDef& def, const Plan& p) {
    // A resumed world keeps its metadata as saved, including its seed; p.seed is not applied to
    // it.
    if (p.launch == Launch::Resume) return {};
    if (p.launch == Launch::FreshWipe)
        if (auto gone = save::delete_world(p.folder); !gone)
            return fail(fmt::format("Couldn't start \u00ab{}\u00bb: the old world could not be cleared ({})",
                                    def.display_name, gone.error()));
    WorldMeta meta = WorldMeta::create(def.display_name);
    meta.seed = p.seed;
    meta.commands_enabled = true;
    // Settings the definition leaves unset keep the values WorldMeta::create gave them.
    if (def.world_type) meta.world_type = *def.world_type;
    if (def.game_mode) meta.game_mode = *def.game_mode;
    if (def.time_lock) meta.time_lock = *def.time_lock;
    if (def.mobs_enabled) meta.mobs_enabled = *def.mobs_enabled;
    meta.experience = def.display_name;
    if (auto ok = save::save_world_meta(p.folder, meta); !ok) {
        exp_log()->error("experience world meta save failed: {}", ok.error());
        return fail(fmt::format("Couldn't start \u00ab{}\u00bb: {}", def.display_name, ok.error()));
    }
    return {};
}

void start_from_lobby(GameState& gs, const ScenarioDef& def, bool pad_confirm) {
    Plan p = plan(def, save::gen_random_seed());
    exp_log()->info("Zived Odovod: '{}' \u2192 world '{}' (mode {}, exists={}, plan {}, seed {})", def.display_name,
                    p.folder, mode_name(def.arena_mode), p.exists, launch_name(p.launch), p.seed);
    // On failure the lobby is still open, so the message can be shown there and no world is
    // entered.
    if (auto ok = prepare(def, p); !ok) {
        if (gs.hud.ui.lobby) gs.hud.ui.lobby->status = ok.error();
        return;
    }
    gs.hud.ui.lobby.reset();
    gs.enter_world(p.folder, pad_confirm);
    // A resumed world gets no pending definition, so install_pending returns at once and places no
    // second arena over the saved one.
    if (p.launch != Launch::Resume) gs.scenario.pending = def.clone();
}

void install_pending(GameState& gs) {
    if (!gs.scenario.pending) return;
    // Taken out and cleared before anything starts, so later calls find nothing pending and the
    // install happens once.
    ScenarioDef def = std::move(*gs.scenario.pending);
    gs.scenario.pending.reset();
    // Arena and race are copied now because def is moved into start_scenario below.
    std::optional<ArenaSetup> arena = def.arena;
    const std::optional<std::string> race = def.trial_race;
    if (gs.scenario.state) {
        exp_log()->info("Zived Odovod: '{}' already active (resumed) \u2014 skipping fresh install", def.display_name);
    } else {
        exp_log()->info("Zived Odovod: installing '{}' on first play tick (fixed_arena={})", def.display_name,
                        def.arena_seed.has_value());
        scenario_play::start_scenario(gs, std::move(def));
        if (arena) place_arena(gs, *arena);
    }
    // Runs in both cases above, so a trial race starts even when the scenario was already active.
    if (race) race_play::start_trial(gs, *race);
}

}  // namespace experience_world
