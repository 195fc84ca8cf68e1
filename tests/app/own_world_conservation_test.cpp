// A seeded play of a world of one's own (the desktop game's local world, run
// headless) through the ways a player's things can go astray, counting every
// item after each step: the stock blocks around the player, what every chest,
// furnace and grave holds, what lies on the ground, the player's bag and
// armour, the crafting grid and the stack on the cursor must add up to the
// count at the start, material by material. Nothing is counted afresh: what a
// rule removes is named in a ledger, and a world gone back to a save takes the
// ledgers it held then back with it.
//
// Every step goes through the game's own code: the interaction of a frame
// (aim, attack, use, drop), the crafting panel's clicks and its Escape, the
// chest and furnace panels' clicks, the tick's deaths and respawns, the
// autosave of the tick, the pause menu's Save, Save and Quit and Quit
// Without Saving, the window's close, and the lobby's Play.
//
// A furnace's input, fuel and output are counted as they stand, and what its
// burning changes goes by one rule, checked at every tick: a smelt takes one
// item of the input and adds one of its result to the output, and a burn
// takes one item of fuel. The ledgers name what went in and what came out;
// any other change in a furnace is a failure.
//
// A new seam is one more row of the action table below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include <fmt/format.h>

#include "app/block_panels.hpp"
#include "app/crafting_frame.hpp"
#include "app/gamepad_play.hpp"
#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "app/menu_flow.hpp"
#include "app/play_frame.hpp"
#include "app/seeded_script.hpp"
#include "entities/entity.hpp"
#include "items/furnace.hpp"
#include "items/mining.hpp"
#include "save/save.hpp"
#include "save/world_meta.hpp"
#include "sim/edits/edits.hpp"
#include "sim/step/streaming.hpp"
#include "sim/villages/deaths.hpp"
#include "temp_worlds.hpp"
#include "virtual_pads.hpp"
#include "world/block_ids.hpp"

namespace morvatel::own_world {
namespace {

namespace pc = menu::pause_code;
using K = ClickTarget::Kind;

constexpr std::uint16_t STOCK[] = {block::OAK_PLANKS, block::COBBLESTONE, block::CHEST, block::FURNACE};
// The cells counted around the stock, higher than any cell a step reaches.
constexpr std::int32_t SPAN = 12, HEIGHT = 9;
// Where the player may stand, around the centre, and how near a cell must be to be worked.
constexpr std::int32_t ROAM = 5;
constexpr float NEAR = 4.5f;
const std::string FOLDER = "own";
constexpr int RENDER_DISTANCE = 2;

// What the store chests hold, a small stack of each: nothing a use of the hand eats, plants or pours.
constexpr MaterialId STORE[] = {
    MaterialId::Leather,     MaterialId::Feather,  MaterialId::Bone,      MaterialId::String,   MaterialId::Coal,
    MaterialId::RawIron,     MaterialId::Diamond,  MaterialId::IronIngot, MaterialId::Flint,    MaterialId::Copper,
    MaterialId::Tin,         MaterialId::Sulphur,  MaterialId::Amethyst,  MaterialId::CopperIngot, MaterialId::TinIngot,
    MaterialId::BronzeIngot, MaterialId::Sugar,    MaterialId::Salt,      MaterialId::Rubber,   MaterialId::Cotton,
    MaterialId::HempFibre,   MaterialId::Magnesium, MaterialId::Lead,     MaterialId::Cloth,    MaterialId::Canvas,
    MaterialId::Saltpetre,   MaterialId::SharkTooth, MaterialId::RedDye,  MaterialId::BlueDye,  MaterialId::YellowDye,
    MaterialId::GreenDye,    MaterialId::WhiteDye,   MaterialId::Stick,   MaterialId::Wool,     MaterialId::Rope,
    MaterialId::PurpleDye,   MaterialId::PinkDye,    MaterialId::LimeDye, MaterialId::GreyDye,  MaterialId::BrownDye,
};

// A furnace burning shows as its lit twin, and is one furnace still.
std::uint16_t unlit(std::uint16_t b) { return b == block::FURNACE_LIT ? block::FURNACE : b; }
bool is_stock(std::uint16_t b) { return std::ranges::find(STOCK, unlit(b)) != std::end(STOCK); }

// One material of the count: its kind and identity, never its wear.
std::string key(const Item& item) {
    if (auto b = item.block_id()) return fmt::format("block {}", *b);
    if (auto m = item.material_id()) return fmt::format("material {}", static_cast<int>(*m));
    if (const Tool* t = item.as_tool())
        return fmt::format("tool {}/{}", static_cast<int>(t->tool_type), static_cast<int>(t->material));
    if (const ArmourItem* a = item.as_armour())
        return fmt::format("armour {}/{}", static_cast<int>(a->slot), static_cast<int>(a->material));
    return "plan";
}

using Tally = std::map<std::string, std::int64_t>;
void add(Tally& t, const ItemStack& s, std::int64_t sign = 1) { t[key(s.item)] += sign * s.count; }
void add(Tally& t, const Slot& s) {
    if (s) add(t, *s);
}
template <class Slots>
void add_all(Tally& t, const Slots& slots) {
    for (const Slot& s : slots) add(t, s);
}
void add(Tally& t, const Tally& more, std::int64_t sign = 1) {
    for (const auto& [k, n] : more) t[k] += sign * n;
}
bool empty(const Tally& t) {
    return std::ranges::all_of(t, [](const auto& e) { return e.second == 0; });
}
// The items a ledger took (a smelting ledger also gives some back).
std::int64_t items(const Tally& t) {
    std::int64_t n = 0;
    for (const auto& [k, v] : t) n += std::max<std::int64_t>(v, 0);
    return n;
}
std::string show(const Tally& t) {
    std::string out;
    for (const auto& [k, n] : t)
        if (n != 0) out += fmt::format("{}{} x{}", out.empty() ? "" : ", ", k, n);
    return out.empty() ? "nothing" : out;
}

// The ledgers of what leaves the count by a named way, never counted afresh.
constexpr std::string_view LIFETIME = "lay out their lifetime";
constexpr std::string_view GROUND_AT_STOP = "lay on the ground at a save the world went back to";
constexpr std::string_view NO_TOOL = "were broken without the tool that harvests them";
constexpr std::string_view SMELTED = "were smelted (less what the smelting made)";
constexpr std::string_view BURNED = "burned as a furnace's fuel";
constexpr std::string_view SET_DOWN = "were auction blocks a step set down (less their drop when broken)";
using Ledgers = std::map<std::string_view, Tally>;

using seeded_script::Step;

struct Outcome {
    bool ok = true;
    std::size_t at = 0;  // the step that went out of balance
    std::string what;
    std::size_t carried_out = 0;                 // ways out with the grid or cursor holding things
    Ledgers ledgers;                             // at the end
    std::map<std::string, std::size_t> effects;  // steps of each row that did what the row is for
};

// What a save kept: the ledgers, what lay on the ground (no save keeps it),
// and the world's clock.
struct Mark {
    Ledgers ledgers;
    Tally ground;
    std::uint32_t time_of_day = 0;
};

// One world of one's own and the game playing it.
class Play {
public:
    explicit Play(std::uint32_t seed) : seed_(seed) {}

    // ---- the game --------------------------------------------------------------------------

    // The game started afresh on the lobby, as the program starts.
    void start_game() {
        gs_ = GameState::create(nullptr);
        gs_->display.settings.render_distance = RENDER_DISTANCE;
        gs_->display.screens = {Screen{0, 0, 1280, 720, 0}};
        gs_->trial.profile_dir = worlds_.dir() / "profile";
        return_to_lobby_with(*gs_, std::nullopt);
    }
    // The lobby's Play on the world's card, and its load run to the end.
    void play_from_lobby() {
        carry_out_menu_action(*gs_, menu_action::PlayWorld{FOLDER});
        gs_->begin_load();
        while (gs_->step_load(64) > 0) {
        }
        gs_->mode = PlayingMode{};
        gs_->display.screens = {Screen{0, 0, 1280, 720, 0}};
    }
    PlayerSlot& me() { return gs_->players.slots[0]; }

    // One 50 ms step of the game, as the frame runs it. Items lying out their
    // whole lifetime go, by rule, and furnaces burn by theirs. The tick's own
    // autosave, when its counter comes round, is noted as it is gathered:
    // early in the tick, before its pickups, lifetimes and furnaces, so what
    // lay on the ground then is what lay there before the tick.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            std::optional<Mark> due;
            if (gs_->world_session.autosave_counter >= 5999) due = mark();
            std::map<BlockPos, FurnaceData> furnaces;
            for (const auto& [cell, rec] : gs_->sim.world.block_entities)
                if (const auto* f = rec.get_if<FurnaceData>()) furnaces.emplace(cell, *f);
            std::map<Entity, ItemStack> ending;
            gs_->sim.entities.each<ItemEntity>([&](Entity e, ItemEntity& item) {
                if (const auto* life = gs_->sim.entities.get<Lifetime>(e); life && life->ticks <= 1)
                    ending.emplace(e, item.stack);
            });
            gs_->tick();
            play_frame::after_step(*gs_);
            for (const auto& [e, stack] : ending)
                if (!gs_->sim.entities.get<ItemEntity>(e)) add(ledgers_[LIFETIME], stack);
            for (const auto& [cell, was] : furnaces)
                if (const FurnaceData* now = gs_->sim.world.furnace_at(cell)) burned(cell, was, *now);
            if (due && gs_->world_session.autosave_counter == 0) {
                due->time_of_day = gs_->sim.clock.time_of_day % 24000;
                autosaved_ = due;
            }
        }
    }
    // What one tick's burning did to a furnace, by the rule: each smelt one
    // input item for one of its result, each burn one fuel item.
    void burned(BlockPos cell, const FurnaceData& was, const FurnaceData& now) {
        auto n = [](const Slot& x) { return static_cast<int>(x ? x->count : 0); };
        const int in = n(was.input) - n(now.input), fuel = n(was.fuel) - n(now.fuel), out = n(now.output) - n(was.output);
        if (in == 0 && fuel == 0 && out == 0) return;
        const auto made = was.input ? furnace::smelt_result(was.input->item) : std::nullopt;
        const bool smelt_ok = in == out && in >= 0 &&
                              (in == 0 || (made && now.output && now.output->item == Item::material(*made) &&
                                           (!now.input || now.input->item == was.input->item)));
        const bool fuel_ok = fuel >= 0 && (fuel == 0 || (was.fuel && furnace::fuel_value(was.fuel->item) &&
                                                         (!now.fuel || now.fuel->item == was.fuel->item)));
        if (!smelt_ok || !fuel_ok)
            return fault(fmt::format("the furnace at {},{},{} went from input {} fuel {} output {} to {} {} {}", cell.x,
                                     cell.y, cell.z, n(was.input), n(was.fuel), n(was.output), n(now.input),
                                     n(now.fuel), n(now.output)));
        if (in > 0) {
            add(ledgers_[SMELTED], ItemStack{was.input->item, static_cast<std::uint8_t>(in)});
            add(ledgers_[SMELTED], ItemStack{now.output->item, static_cast<std::uint8_t>(out)}, -1);
        }
        if (fuel > 0) add(ledgers_[BURNED], ItemStack{was.fuel->item, static_cast<std::uint8_t>(fuel)});
    }
    // One frame of the first player's interaction after a step.
    void frame(const PlayerIntent& intent) {
        tick();
        PlayWorld pw = play_frame::world_of(*gs_);
        pw.steps_this_frame = 1;
        interaction::run_slot(pw, 0, intent, 0.0f);
    }
    static PlayerIntent live() {
        PlayerIntent in;
        in.cursor_captured = true;
        return in;
    }

    // ---- the count -------------------------------------------------------------------------

    Tally ground() {
        Tally t;
        gs_->sim.entities.each<ItemEntity>([&](Entity, ItemEntity& item) { add(t, item.stack); });
        return t;
    }
    Tally holdings() {
        Tally t;
        World& w = gs_->sim.world;
        for (std::int32_t x = centre_.x - SPAN; x <= centre_.x + SPAN; ++x)
            for (std::int32_t z = centre_.z - SPAN; z <= centre_.z + SPAN; ++z)
                for (std::int32_t y = ground_ + 1; y <= ground_ + HEIGHT; ++y)
                    if (const std::uint16_t b = w.get_block(x, y, z); is_stock(b)) ++t[key(Item::block(unlit(b)))];
        for (const auto& [cell, rec] : w.block_entities) {
            if (const auto* chest = rec.get_if<ChestData>()) add_all(t, chest->slots);
            if (const auto* grave = rec.get_if<GraveData>()) add_all(t, grave->slots);
            if (const auto* f = rec.get_if<FurnaceData>()) add(t, f->input), add(t, f->fuel), add(t, f->output);
        }
        add(t, ground());
        for (const PlayerSlot& s : gs_->players.slots) {
            add_all(t, s.inventory.slots);
            for (const auto& a : s.armour)
                if (a) add(t, ItemStack{Item{*a}, 1});
            add_all(t, s.crafting.grid);
            add(t, s.crafting.held);
        }
        return t;
    }
    Tally count() {
        Tally t = holdings();
        for (const auto& [name, l] : ledgers_) add(t, l);
        return t;
    }
    Mark mark() { return {ledgers_, ground(), gs_->sim.clock.time_of_day % 24000}; }
    // The world gone back to a save: its ledgers, and what lay on the ground then is gone.
    void went_back_to(const Mark& m) {
        ledgers_ = m.ledgers;
        add(ledgers_[GROUND_AT_STOP], m.ground);
    }

    // ---- the world -------------------------------------------------------------------------

    // A flat world (every third one keeping inventories at death) with the
    // stock beside the spawn: walls of planks and cobblestone, two chests
    // holding some, two stores, a furnace at work, and a player holding a
    // pickaxe, blocks and a helmet. Saved, and the count taken.
    std::optional<std::string> open() {
        WorldMeta meta = WorldMeta::create_at("Own", 0, seed_);
        meta.world_type = "flat";
        meta.mobs_enabled = false;
        // Every third seed plays a world that keeps inventories at death.
        meta.keep_inventory = seed_ % 3 == 2;
        if (auto ok = save::save_world_meta(FOLDER, meta); !ok) return ok.error();
        start_game();
        play_from_lobby();
        World& w = gs_->sim.world;
        const auto at = me().position;
        centre_ = {static_cast<std::int32_t>(std::floor(at[0])), 0, static_cast<std::int32_t>(std::floor(at[2]))};
        for (std::int32_t y = WORLD_HEIGHT - 1; y > 0; --y)
            if (w.get_block(centre_.x, y, centre_.z) != block::AIR) {
                ground_ = y;
                break;
            }
        int n = 0;
        for (std::int32_t dx = -4; dx <= 4; ++dx)
            for (std::int32_t dy = 1; dy <= 2; ++dy)
                for (std::int32_t dz : {-3, 3}) w.set_block(centre_.x + dx, ground_ + dy, centre_.z + dz, STOCK[n++ % 2]);
        for (std::int32_t dx : {-2, 2}) {
            const BlockPos c{centre_.x + dx, ground_ + 1, centre_.z - 5};
            w.set_block(c.x, c.y, c.z, block::CHEST);
            ChestData chest = ChestData::for_tier(ChestTier::Basic);
            chest.slots[0] = ItemStack{Item::block(block::OAK_PLANKS), 6};
            chest.slots[1] = ItemStack{Item::block(block::COBBLESTONE), 5};
            w.block_entities[c] = BlockEntityData{chest};
        }
        // The stores: two chests of many small stacks of things with no use
        // in the hand, enough to fill the bag, each with room to spare.
        for (std::size_t k = 0; k < 2; ++k) {
            const BlockPos c{centre_.x + (k ? 4 : -4), ground_ + 1, centre_.z + 5};
            w.set_block(c.x, c.y, c.z, block::CHEST);
            ChestData chest = ChestData::for_tier(ChestTier::Basic);
            for (std::size_t i = k; i < std::size(STORE); i += 2)
                chest.slots[i / 2] = ItemStack{Item::material(STORE[i]), static_cast<std::uint8_t>(1 + i % 3)};
            w.block_entities[c] = BlockEntityData{chest};
        }
        const BlockPos f{centre_.x, ground_ + 1, centre_.z + 5};
        w.set_block(f.x, f.y, f.z, block::FURNACE);
        FurnaceData furnace;
        furnace.input = ItemStack{Item::material(MaterialId::RawIron), 3};
        furnace.fuel = ItemStack{Item::block(block::OAK_PLANKS), 3};
        w.block_entities[f] = BlockEntityData{furnace};
        PlayerSlot& s = me();
        s.position = s.spawn_point = {centre_.x + 0.5f, static_cast<float>(ground_ + 1), centre_.z + 0.5f};
        s.inventory.slots[0] = ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Diamond), 1};
        s.inventory.slots[1] = ItemStack{Item::block(block::OAK_PLANKS), 8};
        s.inventory.slots[2] = ItemStack{Item::block(block::COBBLESTONE), 8};
        s.inventory.slots[12] = ItemStack{Item::block(block::CHEST), 1};
        s.armour[0] = ArmourItem{ArmourSlot::Helmet, ArmourMaterial::Iron, 100};
        tick(4);
        if (auto saved = gs_->save_current_world(); !saved) return saved.error();
        saved_ = mark();
        start_ = count();
        return std::nullopt;
    }

    // The cell of a position.
    static BlockPos cell_of(std::array<float, 3> p) {
        return {static_cast<std::int32_t>(std::floor(p[0])), static_cast<std::int32_t>(std::floor(p[1])),
                static_cast<std::int32_t>(std::floor(p[2]))};
    }
    static float reach_of(std::array<float, 3> at, BlockPos c) {
        const float dx = c.x + 0.5f - at[0], dy = c.y + 0.5f - (at[1] + EYE_HEIGHT), dz = c.z + 0.5f - at[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // The player turns to look at the cell's centre; whether the look picks it.
    bool aim(BlockPos c) {
        PlayerSlot& s = me();
        const float dx = c.x + 0.5f - s.position[0], dy = c.y + 0.5f - (s.position[1] + EYE_HEIGHT),
                    dz = c.z + 0.5f - s.position[2];
        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (len < 0.01f) return false;
        s.yaw = std::atan2(-dx, -dz);
        s.pitch = std::asin(dy / len);
        PlayWorld pw = play_frame::world_of(*gs_);
        interaction::pick(pw, s);
        return s.pick_target == c;
    }
    // The player walks to a spot on the floor near the centre where feet and
    // head are free: the walk itself is no part of what is counted.
    bool walk() {
        World& w = gs_->sim.world;
        std::vector<BlockPos> spots;
        for (std::int32_t x = centre_.x - ROAM; x <= centre_.x + ROAM; ++x)
            for (std::int32_t z = centre_.z - ROAM; z <= centre_.z + ROAM; ++z)
                if (w.get_block(x, ground_ + 1, z) == block::AIR && w.get_block(x, ground_ + 2, z) == block::AIR &&
                    w.get_block(x, ground_, z) != block::AIR && w.get_block(x, ground_, z) != block::WATER)
                    spots.push_back({x, ground_ + 1, z});
        if (spots.empty()) return false;
        const BlockPos c = spots[pick(spots.size())];
        stand(c);
        return true;
    }
    // Back at the stock, once every column of the counted span is in play again.
    void walk_home() {
        stand({centre_.x, ground_ + 1, centre_.z});
        auto home = [&] {
            for (std::int32_t x = centre_.x - SPAN; x <= centre_.x + SPAN; x += 4)
                for (std::int32_t z = centre_.z - SPAN; z <= centre_.z + SPAN; z += 4)
                    if (!gs_->sim.world.loaded_columns.contains(sim::column_of(x + 0.5f, z + 0.5f))) return false;
            return true;
        };
        for (int i = 0; i < 40 && !home(); ++i) gs_->stream_chunks(), tick();
        if (!home()) fault("the stock's columns did not come back into play");
        walk();
    }
    void stand(BlockPos c, std::size_t who = 0) {
        PlayerSlot& s = gs_->players.slots[who];
        s.position = {c.x + 0.5f, static_cast<float>(c.y), c.z + 0.5f};
        s.velocity = {0, 0, 0};
    }
    // Cells within reach that the player's look picks, of those the filter keeps.
    std::vector<BlockPos> aimable(const std::function<bool(BlockPos, std::uint16_t)>& keep) {
        std::vector<BlockPos> out;
        World& w = gs_->sim.world;
        const BlockPos at = cell_of(me().position);
        for (std::int32_t x = at.x - 5; x <= at.x + 5; ++x)
            for (std::int32_t z = at.z - 5; z <= at.z + 5; ++z)
                for (std::int32_t y = at.y - 2; y <= at.y + 5; ++y)
                    if (BlockPos c{x, y, z}; reach_of(me().position, c) < NEAR && keep(c, w.get_block(x, y, z)) && aim(c))
                        out.push_back(c);
        return out;
    }
    // The player picks one of the cells: after walking up to one when none is in sight.
    std::optional<BlockPos> find(const std::function<bool(BlockPos, std::uint16_t)>& keep) {
        for (int tries = 0; tries < 4; ++tries) {
            if (auto cs = aimable(keep); !cs.empty()) {
                const BlockPos c = cs[pick(cs.size())];
                aim(c);
                return c;
            }
            if (!walk_to(keep)) break;
        }
        return std::nullopt;
    }
    // A walk to a spot within reach of a cell the filter keeps, else anywhere.
    bool walk_to(const std::function<bool(BlockPos, std::uint16_t)>& keep) {
        World& w = gs_->sim.world;
        std::vector<BlockPos> targets;
        for (std::int32_t x = centre_.x - SPAN; x <= centre_.x + SPAN; ++x)
            for (std::int32_t z = centre_.z - SPAN; z <= centre_.z + SPAN; ++z)
                for (std::int32_t y = ground_; y <= ground_ + HEIGHT; ++y)
                    if (BlockPos c{x, y, z}; keep(c, w.get_block(x, y, z))) targets.push_back(c);
        if (targets.empty()) return walk();
        const BlockPos t = targets[pick(targets.size())];
        std::vector<BlockPos> spots;
        for (std::int32_t x = t.x - 3; x <= t.x + 3; ++x)
            for (std::int32_t z = t.z - 3; z <= t.z + 3; ++z)
                if (BlockPos c{x, ground_ + 1, z};
                    w.get_block(x, c.y, z) == block::AIR && w.get_block(x, c.y + 1, z) == block::AIR &&
                    w.get_block(x, ground_, z) != block::WATER &&
                    reach_of({x + 0.5f, static_cast<float>(c.y), z + 0.5f}, t) < NEAR)
                    spots.push_back(c);
        if (spots.empty()) return walk();
        stand(spots[pick(spots.size())]);
        return true;
    }
    // A few items taken out of a chest (the fullest) and laid at the
    // player's feet, for their body to pick up; none when the chests are empty.
    bool drop_at_feet(std::size_t who = 0) {
        ChestData* from = nullptr;
        std::size_t most = 0;
        for (auto& [cell, rec] : gs_->sim.world.block_entities)
            if (auto* chest = rec.get_if<ChestData>()) {
                const auto n = static_cast<std::size_t>(
                    std::ranges::count_if(chest->slots, [](const Slot& x) { return x.has_value(); }));
                if (n > most) most = n, from = chest;
            }
        if (!from) return false;
        for (Slot& x : from->slots)
            if (x) {
                spawn_item(gs_->sim.entities, gs_->players.slots[who].position, *x, static_cast<std::uint32_t>(rng()));
                x.reset();
                return true;
            }
        return false;
    }
    // The crafting grid or the cursor holds something.
    bool carries_outside() {
        const auto& held = gs_->carried_outside_bags();
        return std::ranges::any_of(held, [](const auto& v) { return !v.empty(); });
    }
    // A way out taken: how often one was taken with the grid or the cursor holding things.
    void leaving() { carried_out_ += carries_outside(); }
    // Back from the death screen before anything else.
    void alive() {
        if (!me().dead) return;
        me().respawn_asked = true;
        tick();
    }
    // A world step needs the pointer back: the crafting panel and any block
    // panel go by the Escape path first.
    // False when the crafting panel stays open (a full bag cannot take its grid back).
    bool to_world() {
        alive();
        for (int i = 0; i < 4 && (crafting_frame::escape(*gs_) || block_panels::escape(*gs_)); ++i) {
        }
        return !me().crafting.open;
    }
    std::optional<std::size_t> hotbar_with(const std::function<bool(const Slot&)>& keep) {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < HOTBAR_SLOTS; ++i)
            if (keep(me().inventory.slots[i])) out.push_back(i);
        if (out.empty()) return std::nullopt;
        return out[pick(out.size())];
    }

    // ---- a run -----------------------------------------------------------------------------

    Outcome run(const std::vector<Step>& steps, std::ostream* log = nullptr);

    ~Play() {
        gs_.reset();
        if (pad_) pad_->detach();
    }
    // A second player's pad on the shared screen, plugged in when first asked for.
    std::optional<test::VirtualPad> pad_;
    bool second_player_drops_in() {
        if (!gs_->players.gamepads) return false;
        if (!pad_) pad_ = test::attach_pad("Sofa pad"), gs_->players.gamepads->update();
        if (pad_->device < 0) return false;
        pad_->tap(SDL_CONTROLLER_BUTTON_A);
        SDL_JoystickUpdate();
        gs_->players.gamepads->update();
        gamepad_play::drop_in(*gs_);
        return gs_->players.slots.size() == 2;
    }

    // The folder goes last: the game may write into it as it goes.
    test::TempWorlds worlds_;
    std::unique_ptr<GameState> gs_;
    std::uint32_t seed_;
    std::mt19937_64 rng;
    BlockPos centre_{};
    std::int32_t ground_ = 0;
    Tally start_;
    Ledgers ledgers_;
    Mark saved_;                  // the last save of the world's own files
    std::optional<Mark> autosaved_;  // the autosave beside them, while there is one
    std::string fault_;  // what a row found wrong beyond the count
    bool effect_ = false;
    std::size_t carried_out_ = 0;

    void hit() { effect_ = true; }
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
    void fault(std::string what) {
        if (fault_.empty()) fault_ = std::move(what);
    }

    // ---- the ways out and back in ----------------------------------------------------------

    // The autosave of the tick, as its counter comes round; the writer's
    // thread is let finish, so the autosave is on disk.
    void autosave() {
        gs_->world_session.autosave_counter = 6000;
        autosaved_.reset();
        tick();
        (void)gs_->finish_saves();
        if (!autosaved_ || !save::has_autosave(FOLDER)) return fault("the autosave is not on disk");
    }
    // The world loaded again from the lobby, where the save it should come back
    // from left it: its clock and count say whether it did.
    void back_in(const Mark& m) {
        play_from_lobby();
        went_back_to(m);
        if (const auto t = gs_->sim.clock.time_of_day % 24000; t != m.time_of_day)
            fault(fmt::format("the world's clock came back at {}, not the save's {}", t, m.time_of_day));
    }
};

// ---- the action table -------------------------------------------------------------------

struct Action {
    std::string_view name;
    std::function<void(Play&)> run;
};

// Mines the picked cell with the held pickaxe until it breaks.
bool mine(Play& p, BlockPos c) {
    const std::uint16_t was = p.gs_->sim.world.get_block(c.x, c.y, c.z);
    if (auto pickaxe = p.hotbar_with([](const Slot& s) { return s && s->item.as_tool(); })) p.me().hotbar_slot = *pickaxe;
    PlayerIntent in = Play::live();
    in.primary_held = true;
    // A player whose pickaxe lies in a grave breaks stone by hand, for nothing, by rule.
    const bool harvests = crafting::can_harvest(was, p.me().held_tool());
    for (int i = 0; i < 200 && p.gs_->sim.world.get_block(c.x, c.y, c.z) == was; ++i) {
        if (!p.aim(c)) return false;
        p.frame(in);
    }
    p.frame(Play::live());
    if (p.gs_->sim.world.get_block(c.x, c.y, c.z) == was) return false;
    if (!harvests) add(p.ledgers_[NO_TOOL], ItemStack{Item::block(was), 1});
    return true;
}

// Uses the picked cell (the right button), one frame.
void use(Play& p, BlockPos c) {
    for (int i = 0; i < 12 && p.me().use_cooldown != 0; ++i) p.frame(Play::live());
    PlayerIntent in = Play::live();
    in.secondary_held = true;
    p.aim(c);
    p.frame(in);
    p.frame(Play::live());
}

bool open_panel(Play& p, std::uint16_t block, std::optional<BlockPos> PlayerSlot::*panel) {
    auto c = p.find([&](BlockPos, std::uint16_t b) { return b == block; });
    if (!c) return false;
    use(p, *c);
    return p.me().*panel == *c;
}

// A death where the player stands now: the grave goes where grave_cell says,
// with the bag, the grid and the cursor; the armour stays worn.
void die(Play& p, std::string_view cause) {
    PlayerSlot& s = p.me();
    World& w = p.gs_->sim.world;
    // A world that keeps inventories lays only what the grid could not give back.
    bool carries = false;
    if (w.keep_inventory) {
        CraftingUi grid = s.crafting;
        Inventory bag = s.inventory;
        carries = !grid.close_handing_back(bag).empty();
    } else {
        for (const Slot& x : s.inventory.slots) carries |= x.has_value();
        for (const Slot& x : s.crafting.grid) carries |= x.has_value();
        carries |= s.crafting.held.has_value();
    }
    const auto expected = deaths::grave_cell(w, s.position);
    std::set<BlockPos> graves;
    for (const auto& [cell, rec] : w.block_entities)
        if (rec.get_if<GraveData>()) graves.insert(cell);
    if (!s.take_damage_unarmoured(1000.0f, cause)) return;
    p.tick();
    std::vector<BlockPos> fresh;
    for (const auto& [cell, rec] : w.block_entities)
        if (rec.get_if<GraveData>() && !graves.contains(cell)) fresh.push_back(cell);
    if (!s.dead) return p.fault("the player did not die");
    if (carries && (fresh.size() != 1 || !expected || fresh[0] != *expected))
        return p.fault(fmt::format("the grave of a death at {:.1f},{:.1f},{:.1f} is not where grave_cell puts it "
                                   "({} new graves)",
                                   s.position[0], s.position[1], s.position[2], fresh.size()));
    p.hit();
}

// A column beside the player walled in stone, and what fills the player's cells.
bool bury(Play& p, std::uint16_t fill) {
    World& w = p.gs_->sim.world;
    std::vector<BlockPos> spots;
    for (std::int32_t x = p.centre_.x - ROAM; x <= p.centre_.x + ROAM; ++x)
        for (std::int32_t z = p.centre_.z - ROAM; z <= p.centre_.z + ROAM; ++z) {
            if (x == p.centre_.x && z == p.centre_.z) continue;
            bool clear = true;
            for (std::int32_t dx = -1; dx <= 1 && clear; ++dx)
                for (std::int32_t dz = -1; dz <= 1 && clear; ++dz)
                    for (std::int32_t y = p.ground_ + 1; y <= p.ground_ + 3 && clear; ++y)
                        clear = w.get_block(x + dx, y, z + dz) == block::AIR &&
                                !w.block_entities.contains(BlockPos{x + dx, y, z + dz});
            if (clear) spots.push_back({x, p.ground_ + 1, z});
        }
    if (spots.empty()) return false;
    const BlockPos c = spots[p.pick(spots.size())];
    for (std::int32_t dx = -1; dx <= 1; ++dx)
        for (std::int32_t dz = -1; dz <= 1; ++dz)
            for (std::int32_t y = c.y; y <= c.y + 2; ++y)
                w.set_block(c.x + dx, y, c.z + dz, dx == 0 && dz == 0 ? fill : block::STONE);
    p.stand(c);
    return true;
}

// A stack picked up from the bag, then a few clicks on the bag, the grid and
// the armour cell; whether the panel was open for them.
bool crafting_clicks(Play& p) {
    p.alive();
    PlayerSlot& s = p.me();
    if (!s.crafting.open) play_frame::toggle_crafting(*p.gs_, 0);
    if (!s.crafting.open) return false;
    crafting_frame::Requests r;
    auto cell = [](std::size_t i) { return static_cast<std::uint32_t>(i); };
    std::vector<std::size_t> full;
    for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i)
        if (s.inventory.slots[i]) full.push_back(i);
    if (!s.crafting.held && !full.empty())
        r.clicks.emplace_back(0, ClickTarget{K::InventoryCell, p.pick(3) == 0, cell(full[p.pick(full.size())]), 0});
    for (std::size_t n = 1 + p.pick(4); n-- > 0;) {
        const bool secondary = p.pick(3) == 0;
        switch (p.pick(5)) {
        case 0: r.clicks.emplace_back(0, ClickTarget{K::InventoryCell, secondary, cell(p.pick(INVENTORY_SLOTS)), 0}); break;
        case 1:
        case 2:
        case 3: r.clicks.emplace_back(0, ClickTarget{K::GridCell, secondary, cell(p.pick(2)), cell(p.pick(2))}); break;
        default: r.clicks.emplace_back(0, ClickTarget{K::ArmourCell, false, cell(p.pick(4)), 0});
        }
    }
    crafting_frame::apply(p.gs_->players.slots, p.gs_->hud.play, p.gs_->sim.registry, r);
    return true;
}

const Action* action_named(std::string_view name);

const std::vector<Action>& actions() {
    static const std::vector<Action> table = {
        {"break", [](Play& p) {
             if (!p.to_world()) return;
             auto c = p.find([](BlockPos, std::uint16_t b) { return is_stock(b); });
             if (c && mine(p, *c)) p.hit();
         }},
        {"place", [](Play& p) {
             if (!p.to_world()) return;
             auto held =
                 p.hotbar_with([](const Slot& s) { return s && s->item.block_id() && is_stock(*s->item.block_id()); });
             if (!held) return;
             p.me().hotbar_slot = *held;
             const std::uint16_t b = *p.me().inventory.slots[*held]->item.block_id();
             // A face of a plain block, opening on a free cell of the counted span beside the player.
             World& w = p.gs_->sim.world;
             const BlockPos at = Play::cell_of(p.me().position);
             auto c = p.find([&](BlockPos c, std::uint16_t here) {
                 if (here == block::AIR || here == block::WATER || here == block::CHEST || here == block::FURNACE ||
                     here == block::GRAVE || here == block::CRAFTING_TABLE)
                     return false;
                 if (!p.aim(c)) return false;
                 const BlockPos to{c.x + p.me().pick_normal[0], c.y + p.me().pick_normal[1], c.z + p.me().pick_normal[2]};
                 return w.get_block(to.x, to.y, to.z) == block::AIR && to.y > p.ground_ && to.y < p.ground_ + HEIGHT &&
                        std::abs(to.x - p.centre_.x) < SPAN && std::abs(to.z - p.centre_.z) < SPAN &&
                        !(to.x == at.x && to.z == at.z) && !(to.x == p.centre_.x && to.z == p.centre_.z);
             });
             if (!c) return;
             const BlockPos to{c->x + p.me().pick_normal[0], c->y + p.me().pick_normal[1], c->z + p.me().pick_normal[2]};
             use(p, *c);
             if (w.get_block(to.x, to.y, to.z) == b) p.hit();
         }},
        {"drop an item", [](Play& p) {
             if (!p.to_world()) return;
             auto held = p.hotbar_with([](const Slot& s) { return s && !s->item.as_tool(); });
             if (!held) return;
             p.me().hotbar_slot = *held;
             PlayerIntent in = Play::live();
             in.drop_item = true;
             const Tally before = p.ground();
             p.frame(in);
             if (p.ground() != before) p.hit();
         }},
        // Clicks on the crafting panel: the bag, the grid and the armour
        // cell, never the result, so nothing is crafted. Then Escape, or the
        // panel stays open with what it holds into the next step.
        {"crafting grid and cursor, then closed", [](Play& p) {
             if (crafting_clicks(p)) p.hit();
             // Escape, or the inventory key that opened it.
             if (p.pick(2) == 0) (void)crafting_frame::escape(*p.gs_);
             else play_frame::toggle_crafting(*p.gs_, 0);
             p.tick();
         }},
        {"crafting grid and cursor, left open", [](Play& p) {
             if (crafting_clicks(p) && p.carries_outside()) p.hit();
             p.tick();
         }},
        // The seam of a full bag: everything the stores hold taken, a stack
        // put in the crafting grid, and while the panel is open the player
        // picks up what lies at their feet (a few things taken out of a chest
        // and laid there), so the bag has no room for the grid any more.
        {"full bag with the crafting grid open", [](Play& p) {
             if (!p.to_world()) return;
             PlayerSlot& s = p.me();
             const World& w = p.gs_->sim.world;
             auto holding = [&](BlockPos c, std::uint16_t b) {
                 const ChestData* chest = b == block::CHEST ? w.chest_at(c) : nullptr;
                 return chest && std::ranges::any_of(chest->slots, [](const Slot& x) { return x.has_value(); });
             };
             auto room = [&] { return std::ranges::any_of(s.inventory.slots, [](const Slot& x) { return !x; }); };
             for (int tries = 0; tries < 4 && room(); ++tries) {
                 auto c = p.find(holding);
                 if (!c) break;
                 use(p, *c);
                 (void)block_panels::apply_container_action(*p.gs_, 0, {chest_ui::Action::Kind::TakeAll});
                 (void)block_panels::apply_container_action(*p.gs_, 0, {chest_ui::Action::Kind::Close});
             }
             play_frame::toggle_crafting(*p.gs_, 0);
             if (!s.crafting.open) return;
             std::vector<std::uint32_t> full;
             for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i)
                 if (s.inventory.slots[i] && !s.inventory.slots[i]->item.as_tool())
                     full.push_back(static_cast<std::uint32_t>(i));
             if (full.empty()) return;
             crafting_frame::Requests r;
             r.clicks.emplace_back(0, ClickTarget{K::InventoryCell, false, full[p.pick(full.size())], 0});
             const auto row = static_cast<std::uint32_t>(p.pick(2)), col = static_cast<std::uint32_t>(p.pick(2));
             r.clicks.emplace_back(0, ClickTarget{K::GridCell, false, row, col});
             crafting_frame::apply(p.gs_->players.slots, p.gs_->hud.play, p.gs_->sim.registry, r);
             if (!p.drop_at_feet()) return;
             p.tick(12);
             if (p.carries_outside() && !room()) p.hit();
         }},
        {"chest", [](Play& p) {
             if (!p.to_world()) return;
             if (!open_panel(p, block::CHEST, &PlayerSlot::chest_panel)) return;
             PlayerSlot& s = p.me();
             const auto* chest = p.gs_->sim.world.chest_at(*s.chest_panel);
             std::vector<std::uint32_t> in_chest, in_bag;
             for (std::size_t i = 0; i < chest->slots.size(); ++i)
                 if (chest->slots[i]) in_chest.push_back(static_cast<std::uint32_t>(i));
             for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i)
                 if (s.inventory.slots[i] && !s.inventory.slots[i]->item.as_tool())
                     in_bag.push_back(static_cast<std::uint32_t>(i));
             chest_ui::Action a;
             a.whole = p.pick(2) == 0;
             if (p.pick(4) == 0)
                 a.kind = chest_ui::Action::Kind::TakeAll;
             else if (!in_chest.empty() && (in_bag.empty() || p.pick(2) == 0))
                 a.kind = chest_ui::Action::Kind::Withdraw, a.index = in_chest[p.pick(in_chest.size())];
             else if (!in_bag.empty())
                 a.kind = chest_ui::Action::Kind::Deposit, a.index = in_bag[p.pick(in_bag.size())];
             if (block_panels::apply_container_action(*p.gs_, 0, a)) p.hit();
             if (p.pick(2) == 0) (void)block_panels::apply_container_action(*p.gs_, 0, {chest_ui::Action::Kind::Close});
             p.tick();
         }},
        // What the furnace takes into its input or fuel slot, or a slot
        // (the output too) emptied into the bag by an empty hand.
        {"furnace", [](Play& p) {
             if (!p.to_world()) return;
             if (!open_panel(p, block::FURNACE, &PlayerSlot::furnace_panel) &&
                 !open_panel(p, block::FURNACE_LIT, &PlayerSlot::furnace_panel))
                 return;
             PlayerSlot& s = p.me();
             const FurnaceData before = *p.gs_->sim.world.furnace_at(*s.furnace_panel);
             std::vector<std::pair<std::size_t, std::size_t>> moves;  // furnace slot, hotbar slot
             auto hand = [&](auto keep) { return p.hotbar_with(keep); };
             if (auto h = hand([](const Slot& x) { return x && furnace::smelt_result(x->item); })) moves.emplace_back(0, *h);
             if (auto h = hand([](const Slot& x) { return x && furnace::fuel_value(x->item); })) moves.emplace_back(1, *h);
             if (auto empty_hand = hand([](const Slot& x) { return !x.has_value(); })) {
                 if (before.input) moves.emplace_back(0, *empty_hand);
                 if (before.fuel) moves.emplace_back(1, *empty_hand);
                 if (before.output) moves.emplace_back(2, *empty_hand);
             }
             if (!moves.empty()) {
                 const auto [slot, hotbar] = moves[p.pick(moves.size())];
                 s.hotbar_slot = hotbar;
                 block_panels::apply_furnace_click(*p.gs_, 0, slot, p.pick(2) == 0);
                 if (*p.gs_->sim.world.furnace_at(*s.furnace_panel) != before) p.hit();
             }
             if (p.pick(2) == 0) (void)block_panels::escape(*p.gs_);
             p.tick();
         }},
        {"die on land", [](Play& p) {
             p.alive();
             p.walk();
             die(p, "Fell");
         }},
        // Under water in a stone well, or walled in stone with no air beside.
        {"die under water or walled in", [](Play& p) {
             p.alive();
             if (!bury(p, p.pick(2) ? block::WATER : block::STONE)) return;
             p.tick();
             die(p, "Drowned");
         }},
        // A column solid to the top of the world in a block of rock: no
        // open cell from bottom to top, nor beside the feet, so the grave
        // goes where grave_cell puts it, in the nearest column with room.
        {"die in a column with no open cell to the top", [](Play& p) {
             p.alive();
             World& w = p.gs_->sim.world;
             const BlockPos shaft{p.centre_.x - SPAN - 5, p.ground_ + 1, p.centre_.z};
             for (std::int32_t dx = -3; dx <= 3; ++dx)
                 for (std::int32_t dz = -3; dz <= 3; ++dz)
                     for (std::int32_t y = shaft.y; y < shaft.y + 5; ++y)
                         w.set_block(shaft.x + dx, y, shaft.z + dz, block::STONE);
             for (std::int32_t y = 0; y < WORLD_HEIGHT; ++y) w.set_block(shaft.x, y, shaft.z, block::STONE);
             p.stand(shaft);
             p.tick();
             die(p, "Suffocated");
         }},
        // An auction block set down beside the player, a stack of the bag
        // listed on it through its panel, then broken to take the lot back
        // (sometimes with the bag filled from the chests first): the lot comes
        // back to the bag, or lies in a grave where the block stood, never
        // loose on the ground.
        {"take an unsold lot back from its auction block", [](Play& p) {
             if (!p.to_world()) return;
             PlayerSlot& s = p.me();
             World& w = p.gs_->sim.world;
             if (p.pick(2) == 0) {
                 for (int tries = 0; tries < 4 && std::ranges::any_of(s.inventory.slots, [](const Slot& x) { return !x; }); ++tries) {
                     auto c = p.find([&](BlockPos c, std::uint16_t b) {
                         const ChestData* chest = b == block::CHEST ? w.chest_at(c) : nullptr;
                         return chest && std::ranges::any_of(chest->slots, [](const Slot& x) { return x.has_value(); });
                     });
                     if (!c) break;
                     use(p, *c);
                     (void)block_panels::apply_container_action(*p.gs_, 0, {chest_ui::Action::Kind::TakeAll});
                     (void)block_panels::apply_container_action(*p.gs_, 0, {chest_ui::Action::Kind::Close});
                 }
             }
             auto held = p.hotbar_with([](const Slot& x) { return x && !x->item.as_tool(); });
             if (!held) return;
             const BlockPos at = Play::cell_of(s.position);
             std::vector<BlockPos> free;
             for (std::int32_t x = at.x - 2; x <= at.x + 2; ++x)
                 for (std::int32_t z = at.z - 2; z <= at.z + 2; ++z)
                     if (BlockPos c{x, p.ground_ + 1, z}; !(x == at.x && z == at.z) && w.get_block(x, c.y, z) == block::AIR &&
                                                         w.get_block(x, p.ground_, z) != block::AIR &&
                                                         !w.block_entities.contains(c))
                         free.push_back(c);
             if (free.empty()) return;
             const BlockPos c = free[p.pick(free.size())];
             w.set_block(c.x, c.y, c.z, block::AUCTION_BLOCK);
             AuctionData a;
             a.owner = s.owner;
             w.insert_auction(c, a);
             if (!p.aim(c)) {
                 w.remove_block_entity(c);
                 w.set_block(c.x, c.y, c.z, block::AIR);
                 return;
             }
             use(p, c);
             s.hotbar_slot = *held;
             const ItemStack lot = *s.inventory.slots[*held];
             block_panels::apply_auction(*p.gs_, 0, {auction::ActionCode::SetOffering, 0});
             (void)block_panels::escape(*p.gs_);
             if (!w.auction_at(c) || !w.auction_at(c)->offering) return p.fault("the lot was not listed");
             Tally ground_before = p.ground();
             const bool harvests = crafting::can_harvest(block::AUCTION_BLOCK, s.held_tool());
             if (!mine(p, c)) return p.fault("the auction block did not break");
             // Its drop came out of no stock: the step set the block down.
             if (harvests) add(p.ledgers_[SET_DOWN], ItemStack{Item::material(MaterialId::AuctionBlockItem), 1}, -1);
             else add(p.ledgers_[NO_TOOL], ItemStack{Item::block(block::AUCTION_BLOCK), 1}, -1);
             Tally ground = p.ground();
             if (ground[key(lot.item)] > ground_before[key(lot.item)]) return p.fault("the lot lies loose on the ground");
             p.hit();
         }},
        // A second player on the shared screen picks things up, then leaves
        // from the pause menu deep under water or walled in: what they
        // carried lies in a grave where grave_cell puts it, none of it loose.
        {"a second player leaves deep under water or walled in", [](Play& p) {
             if (!p.to_world() || !p.second_player_drops_in()) return;
             const auto picked = [&] {
                 return std::ranges::any_of(p.gs_->players.slots[1].inventory.slots, [](const Slot& x) { return x.has_value(); });
             };
             if (p.drop_at_feet(1))
                 for (int i = 0; i < 20 && !picked(); ++i) p.tick();
             // The bottom of a deep well beside the stock, or walled in at it,
             // with nothing open for a grave anywhere near.
             const std::uint16_t fill = p.pick(2) ? block::WATER : block::STONE;
             const BlockPos well{p.centre_.x + SPAN + 5, p.ground_ + 1, p.centre_.z};
             for (std::int32_t dx = -3; dx <= 3; ++dx)
                 for (std::int32_t dz = -3; dz <= 3; ++dz)
                     for (std::int32_t y = well.y; y < well.y + 9; ++y)
                         p.gs_->sim.world.set_block(well.x + dx, y, well.z + dz, dx == 0 && dz == 0 ? fill : block::STONE);
             p.stand(well, 1);
             p.tick();
             World& w = p.gs_->sim.world;
             const auto expected = deaths::grave_cell(w, p.gs_->players.slots[1].position);
             std::set<BlockPos> graves;
             for (const auto& [cell, rec] : w.block_entities)
                 if (rec.get_if<GraveData>()) graves.insert(cell);
             const bool carries = picked();
             p.gs_->mode = PausedMode{};
             carry_out_pause_action(*p.gs_, pc::RemovePlayer + 1, pause_inputs(*p.gs_));
             if (p.gs_->players.slots.size() != 1) return p.fault("the second player did not leave");
             std::vector<BlockPos> fresh;
             for (const auto& [cell, rec] : w.block_entities)
                 if (rec.get_if<GraveData>() && !graves.contains(cell)) fresh.push_back(cell);
             if (carries && (fresh.size() != 1 || !expected || fresh[0] != *expected))
                 return p.fault(fmt::format("the grave of a player who left is not where grave_cell puts it ({} new graves)",
                                            fresh.size()));
             if (carries) p.hit();
             p.tick();
         }},
        {"respawn", [](Play& p) {
             if (!p.me().dead) return;
             p.me().respawn_asked = true;
             p.tick();
             if (!p.me().dead) p.hit();
             p.walk();
         }},
        // A grave opened (used) or broken (mined): what fits comes back.
        {"take back from a grave", [](Play& p) {
             if (!p.to_world()) return;
             World& w = p.gs_->sim.world;
             std::vector<BlockPos> graves;
             for (const auto& [cell, rec] : w.block_entities)
                 if (rec.get_if<GraveData>()) graves.push_back(cell);
             if (graves.empty()) return;
             const BlockPos g = graves[p.pick(graves.size())];
             // The player stands beside it: on the floor, or on what the grave lies on.
             for (int r = 1; r <= 3; ++r)
                 for (std::int32_t dx = -r; dx <= r; ++dx)
                     for (std::int32_t dz = -r; dz <= r; ++dz)
                         for (std::int32_t y = g.y - 1; y <= g.y; ++y) {
                             if (w.get_block(g.x + dx, y, g.z + dz) != block::AIR ||
                                 w.get_block(g.x + dx, y + 1, g.z + dz) != block::AIR ||
                                 w.get_block(g.x + dx, y - 1, g.z + dz) == block::AIR ||
                                 w.get_block(g.x + dx, y - 1, g.z + dz) == block::WATER)
                                 continue;
                             p.stand({g.x + dx, y, g.z + dz});
                             if (!p.aim(g)) continue;
                             Tally before;
                             add_all(before, w.block_entities.at(g).get_if<GraveData>()->slots);
                             if (p.pick(2) == 0) use(p, g);
                             else {
                                 PlayerIntent in = Play::live();
                                 in.primary_held = true;
                                 p.frame(in);
                                 p.frame(Play::live());
                             }
                             if (!w.block_entities.contains(g) || w.get_block(g.x, g.y, g.z) != block::GRAVE) p.hit();
                             else if (const auto* grave = w.block_entities.at(g).get_if<GraveData>()) {
                                 Tally left;
                                 add_all(left, grave->slots);
                                 if (items(left) < items(before)) p.hit();
                             }
                             p.walk();
                             return;
                         }
         }},
        {"autosave", [](Play& p) {
             p.autosave();
             p.hit();
         }},
        // The autosave of the tick, a little play after it, and the process
        // dies: the game state is thrown away without any way-out code. The
        // world comes back as the autosave holds it.
        {"autosave, then the game killed", [](Play& p) {
             p.autosave();
             const Mark at = *p.autosaved_;
             for (std::size_t n = p.pick(3); n-- > 0;) {
                 const Action* a = &actions()[p.pick(3)];  // break, place or drop
                 a->run(p);
             }
             p.leaving();
             p.gs_.reset();
             p.start_game();
             p.back_in(at);
             p.hit();
         }},
        // The process dies with whatever is on disk: the autosave when there
        // is one (the tick's own too), else the last save.
        {"the game killed", [](Play& p) {
             (void)p.gs_->finish_saves();
             const Mark at = p.autosaved_ ? *p.autosaved_ : p.saved_;
             p.leaving();
             p.gs_.reset();
             p.start_game();
             p.back_in(at);
             p.hit();
         }},
        // Far enough that the stock's columns leave play (kept for the next
        // save, or let go once one has them), saves or ways out while away,
        // and back.
        {"walk far away and back", [](Play& p) {
             if (!p.to_world()) return;
             World& w = p.gs_->sim.world;
             const ColumnKey home = sim::column_of(p.centre_.x + 0.5f, p.centre_.z + 0.5f);
             p.stand({p.centre_.x + 16 * (RENDER_DISTANCE + 4), p.ground_ + 1, p.centre_.z});
             for (int i = 0; i < 40 && w.loaded_columns.contains(home); ++i) p.gs_->stream_chunks(), p.tick();
             if (w.loaded_columns.contains(home)) return;
             p.hit();
             // While away: saves of either kind, or ways out and back in.
             static constexpr std::string_view AWAY[] = {
                 "autosave", "save from the pause menu", "the game killed", "autosave, then the game killed",
                 "save and quit, then play again", "close the window, then play again",
                 "quit without saving, then play again"};
             for (std::size_t n = p.pick(3); n-- > 0;) action_named(AWAY[p.pick(std::size(AWAY))])->run(p);
             p.walk_home();
         }},
        {"save from the pause menu", [](Play& p) {
             p.gs_->mode = PausedMode{};
             carry_out_pause_action(*p.gs_, pc::Save, pause_inputs(*p.gs_));
             p.gs_->mode = PlayingMode{};
             p.saved_ = p.mark();
             p.autosaved_.reset();
             if (save::has_autosave(FOLDER)) p.fault("the pause menu's Save left the autosave beside it");
             p.hit();
         }},
        {"save and quit, then play again", [](Play& p) {
             p.gs_->mode = PausedMode{};
             const Mark at = p.mark();
             p.leaving();
             carry_out_pause_action(*p.gs_, pc::SaveAndQuit, pause_inputs(*p.gs_));
             if (!std::holds_alternative<MenuMode>(p.gs_->mode)) return p.fault("Save and Quit did not reach the lobby");
             p.saved_ = at;
             p.autosaved_.reset();
             p.back_in(at);
             p.hit();
         }},
        // From play or from the pause menu.
        {"close the window, then play again", [](Play& p) {
             if (p.pick(2) == 0) p.gs_->mode = PausedMode{};
             const Mark at = p.mark();
             p.leaving();
             close_window(*p.gs_);
             if (!p.gs_->display.quit_requested) return p.fault("closing the window did not end the run");
             p.gs_.reset();
             p.saved_ = at;
             p.autosaved_.reset();
             p.start_game();
             p.back_in(at);
             p.hit();
         }},
        // Painting a skin leaves the world as Quit to the lobby does, with an
        // autosave; the player comes back from the Workshop by the lobby.
        {"paint a skin, then play again", [](Play& p) {
             const Mark at = p.mark();
             p.leaving();
             enter_workshop_for_skin_paint(*p.gs_);
             if (!std::holds_alternative<MenuMode>(p.gs_->mode)) return p.fault("painting a skin did not leave the world");
             p.gs_->players.skins.paint.workshop_entry_pending = false;
             p.autosaved_ = at;
             p.back_in(at);
             p.hit();
         }},
        {"quit without saving, then play again", [](Play& p) {
             p.gs_->mode = PausedMode{};
             p.leaving();
             carry_out_pause_action(*p.gs_, pc::QuitWithoutSaving, pause_inputs(*p.gs_));
             if (!std::holds_alternative<MenuMode>(p.gs_->mode))
                 return p.fault("Quit Without Saving did not reach the lobby");
             if (save::has_autosave(FOLDER)) return p.fault("Quit Without Saving left the autosave to be loaded");
             p.autosaved_.reset();
             p.back_in(p.saved_);
             p.hit();
         }},
    };
    return table;
}

const Action* action_named(std::string_view name) {
    for (const Action& a : actions())
        if (a.name == name) return &a;
    return nullptr;
}

Outcome Play::run(const std::vector<Step>& steps, std::ostream* log) {
    if (auto failed = open()) return {false, 0, *failed};
    std::map<std::string, std::size_t> effects;
    auto check = [&](std::size_t at) -> Outcome {
        Outcome o;
        o.effects = effects;
        o.at = at;
        if (!fault_.empty()) return o.ok = false, o.what = fault_, o;
        Tally diff = count();
        add(diff, start_, -1);
        if (!empty(diff))
            o.ok = false, o.what = fmt::format("off by {}", show(diff));
        return o;
    };
    if (Outcome o = check(0); !o.ok) return o;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        rng.seed(steps[i].salt);
        if (log) *log << i << ' ' << steps[i].name << '\n';
        effect_ = false;
        action_named(steps[i].name)->run(*this);
        tick(2);
        if (effect_) ++effects[steps[i].name];
        if (log) {
            Tally diff = count();
            add(diff, start_, -1);
            *log << "  off by " << show(diff) << "; ground " << show(ground()) << '\n';
        }
        if (Outcome o = check(i + 1); !o.ok) return o;
    }
    // At the end the player saves and quits, and the world comes back whole.
    action_named("save and quit, then play again")->run(*this);
    Outcome end = check(steps.size() + 1);
    end.carried_out = carried_out_;
    end.ledgers = ledgers_;
    end.effects = std::move(effects);
    return end;
}

// Breaks and placements are the game's everyday: the seams come between them.
bool everyday(std::string_view name) { return name == "break" || name == "place"; }

// The rows that leave the game and come back.
bool way_out(std::string_view name) {
    return name.find("then play again") != std::string_view::npos || name.find("killed") != std::string_view::npos;
}

std::vector<Step> script(std::uint32_t seed, std::size_t length) {
    std::mt19937_64 rng(seed);
    const auto& table = actions();
    std::vector<Step> out;
    for (std::size_t i = 0; i < length; ++i) {
        const Action* a = &table[std::uniform_int_distribution<std::size_t>(0, table.size() - 1)(rng)];
        if (rng() % 3 != 0) a = action_named(rng() % 2 ? "break" : "place");
        if (way_out(a->name) && rng() % 2) out.push_back({"crafting grid and cursor, left open", rng()});
        out.push_back({std::string(a->name), rng()});
    }
    return out;
}


// A tour of the seams: every row once, in an order of the seed's, with
// everyday steps between; a death is followed by the respawn and a visit to
// a grave, and every way out comes with the crafting panel left open before it.
std::vector<Step> tour(std::uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::string_view> rows;
    for (const Action& a : actions())
        if (!everyday(a.name) && a.name != "respawn" && a.name != "take back from a grave") rows.push_back(a.name);
    std::ranges::shuffle(rows, rng);
    std::vector<Step> out;
    for (std::string_view r : rows) {
        for (std::size_t i = 1 + rng() % 2; i-- > 0;) out.push_back({rng() % 2 ? "break" : "place", rng()});
        if (way_out(r)) out.push_back({"crafting grid and cursor, left open", rng()});
        out.push_back({std::string(r), rng()});
        if (r.starts_with("die")) {
            out.push_back({"respawn", rng()});
            out.push_back({"take back from a grave", rng()});
        }
    }
    return out;
}

Outcome play(std::uint32_t seed, const std::vector<Step>& steps) {
    Play p(seed);
    return p.run(steps);
}

Outcome expect_kept(std::uint32_t seed, const std::vector<Step>& steps) {
    const Outcome o = play(seed, steps);
    if (o.ok) return o;
    const auto failing_at = [&](const std::vector<Step>& s) -> std::optional<std::size_t> {
        const Outcome run = play(seed, s);
        return run.ok ? std::nullopt : std::optional(run.at);
    };
    const auto few = std::getenv("MORVATEL_OWN_WORLD_NO_SHORTEN") ? steps : seeded_script::shortened(steps, failing_at);
    ADD_FAILURE() << "seed " << seed << ": after step " << o.at << ", " << o.what << "\nshortened script:\n"
                  << seeded_script::listed(seed, few, "MORVATEL_OWN_WORLD_REPLAY");
    return o;
}

// What a set of runs reached: steps of each row with effect, and the ledgers summed.
struct Reach {
    std::size_t seeds = 0, steps = 0, carried_out = 0;
    std::map<std::string, std::size_t> effects;
    std::map<std::string_view, std::int64_t> ledgers;

    void take(const Outcome& o, std::size_t length) {
        ++seeds;
        steps += length;
        carried_out += o.carried_out;
        for (const auto& [name, n] : o.effects) effects[name] += n;
        for (const auto& [name, t] : o.ledgers) ledgers[name] += items(t);
    }
    std::vector<std::string_view> missed() const {
        std::vector<std::string_view> out;
        for (const Action& a : actions())
            if (!effects.contains(std::string(a.name))) out.push_back(a.name);
        return out;
    }
    std::string report() const {
        std::string out = fmt::format("{} seeds, {} steps\nrows with effect:\n", seeds, steps);
        std::size_t reached = 0;
        for (const Action& a : actions()) {
            const auto it = effects.find(std::string(a.name));
            const std::size_t n = it == effects.end() ? 0 : it->second;
            reached += n > 0;
            out += fmt::format("  {:4} {}\n", n, a.name);
        }
        out += fmt::format("{} of {} rows reached\nways out with things in the grid or on the cursor: {}\nledgers (items):\n",
                           reached, actions().size(), carried_out);
        for (const auto& [name, n] : ledgers) out += fmt::format("  {:4} {}\n", n, name);
        return out;
    }
};

// The fixed seeds tour every row between everyday steps, and each has effect.
TEST(OwnWorldConservation, ALocalWorldKeepsEveryItem) {
    Reach reach;
    for (const std::uint32_t seed : {21u, 22u, 23u}) {
        SCOPED_TRACE(seed);
        const auto steps = tour(seed);
        reach.take(expect_kept(seed, steps), steps.size());
    }
    std::cout << reach.report();
    std::string missed;
    for (std::string_view name : reach.missed()) missed += fmt::format("{}{}", missed.empty() ? "" : ", ", name);
    EXPECT_EQ(missed, "") << "rows the fixed seeds never reached";
    EXPECT_GT(reach.carried_out, 0u) << "no way out was taken with things in the grid or on the cursor";
}

// Every way out with a full bag and the crafting grid holding what it cannot
// take back: the world comes back with the grid's things in a grave at the
// player's feet, and the count whole.
TEST(OwnWorldConservation, AWayOutWithAFullBagLaysTheGridInAGrave) {
    for (const std::string_view way : {"save and quit, then play again", "close the window, then play again",
                                       "autosave, then the game killed", "paint a skin, then play again"}) {
        SCOPED_TRACE(way);
        Play p(31);
        ASSERT_EQ(p.open(), std::nullopt);
        p.rng.seed(5);
        action_named("full bag with the crafting grid open")->run(p);
        ASSERT_TRUE(p.effect_) << "the bag is full and the grid holds things";
        Tally grid;
        const auto carried = p.gs_->carried_outside_bags();
        for (const ItemStack& x : carried[0]) add(grid, x);
        std::set<BlockPos> graves;
        for (const auto& [cell, rec] : p.gs_->sim.world.block_entities)
            if (rec.get_if<GraveData>()) graves.insert(cell);
        action_named(way)->run(p);
        EXPECT_EQ(p.fault_, "");
        Tally laid;
        for (const auto& [cell, rec] : p.gs_->sim.world.block_entities)
            if (const auto* grave = rec.get_if<GraveData>(); grave && !graves.contains(cell)) add_all(laid, grave->slots);
        EXPECT_EQ(show(laid), show(grid));
        Tally diff = p.count();
        add(diff, p.start_, -1);
        EXPECT_EQ(show(diff), "nothing");
    }
}

// MORVATEL_OWN_WORLD_REPLAY="<seed>:<row>@<salt>;<row>@<salt>..." plays one
// script, a failure's shortened one, telling each step as it goes; a seed
// alone plays that seed's tour.
TEST(OwnWorldConservation, Replay) {
    const char* replay = std::getenv("MORVATEL_OWN_WORLD_REPLAY");
    if (!replay) GTEST_SKIP() << "MORVATEL_OWN_WORLD_REPLAY=<seed>[:<row>@<salt>;...] replays a script";
    const std::string text(replay);
    const auto seed = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    Play p(seed);
    const Outcome o = p.run(text.find(':') == std::string::npos ? tour(seed) : seeded_script::parsed(text, [](std::string_view name) { return action_named(name) != nullptr; }), &std::cout);
    EXPECT_TRUE(o.ok) << "after step " << o.at << ", " << o.what;
}

// MORVATEL_OWN_WORLD_SOAK=<seeds> plays that many more (from seed 1000, or
// MORVATEL_OWN_WORLD_FIRST) of MORVATEL_OWN_WORLD_STEPS steps (60).
TEST(OwnWorldConservation, Soak) {
    const char* soak = std::getenv("MORVATEL_OWN_WORLD_SOAK");
    if (!soak) GTEST_SKIP() << "MORVATEL_OWN_WORLD_SOAK=<seeds> runs the soak";
    const char* from = std::getenv("MORVATEL_OWN_WORLD_FIRST");
    const char* length = std::getenv("MORVATEL_OWN_WORLD_STEPS");
    const auto first = from ? static_cast<std::uint32_t>(std::strtoul(from, nullptr, 10)) : 1000u;
    const auto n = static_cast<std::uint32_t>(std::strtoul(soak, nullptr, 10));
    const std::size_t steps = length ? std::strtoul(length, nullptr, 10) : 60;
    Reach reach;
    for (std::uint32_t seed = first; seed < first + n; ++seed) reach.take(expect_kept(seed, script(seed, steps)), steps);
    std::cout << fmt::format("seeds {} to {}: ", first, first + n - 1) << reach.report();
}

}  // namespace
}  // namespace morvatel::own_world
