// The right-click uses of the ground, plants, hives and composters: one set
// of rules for a local player's press and a remote game's edit.
#include <array>
#include <utility>

#include "entities/entity.hpp"
#include "sim/edits/edits.hpp"
#include "world/block_ids.hpp"
#include "world/block_shape.hpp"
#include "world/lighting.hpp"
#include "worldgen/block_behaviours.hpp"
#include "worldgen/growth.hpp"
#include "common/cell_centre.hpp"

namespace morvatel::edits {

namespace {

constexpr std::uint32_t USE_COOLDOWN = 8;
constexpr std::uint32_t PLANT_POOF = 2;
constexpr std::uint32_t GROW_POOF = 4;

bool may_build_in(PlayMode m) { return m == PlayMode::Survival || m == PlayMode::Creative; }

// Plays the use sound at the centre of the cell. The rules below call it once the use has taken
// effect, so a refused press stays silent.
void use_tone(EditContext& ctx, BlockPos p) {
    emit_effect(ctx.sim.effects, {SimEffect::Kind::UseTone, cell_centre(p), 0, 0});
}

// The cell now holds new_id: light follows where it can move, the change
// goes out with the meta the world holds, and the chunk is drawn at once.
void finish_use(EditContext& ctx, BlockPos p, std::uint16_t old_id) {
    World& w = ctx.sim.world;
    // The id is read back from the world rather than passed in, so the caller must have written
    // the new block first and must hand over the id it replaced. A call made before the write
    // would see no change, skip the light and send out the old block.
    const std::uint16_t now = w.get_block(p.x, p.y, p.z);
    if (old_id != now) {
        lighting::update_for_block_change(w, p, old_id, now, ctx.sim.registry);
        // The wider relight is asked for only when the two ids differ in the light they give off
        // or in whether they block it. A crop moving to a stage that matches in both skips it.
        if (lighting::emission(old_id) != lighting::emission(now) ||
            lighting::is_opaque(old_id, ctx.sim.registry) != lighting::is_opaque(now, ctx.sim.registry))
            ctx.relight(p);
    }
    // Pushed even when the id stayed the same, since the meta byte may still have changed.
    ctx.changes.push_back(BlockChange{p.x, p.y, p.z, now, w.meta_at(p)});
    ctx.redraw(p);
}

// Seeds the green poof. With x = 1, z = 2 and tick 5 it is 65536 ^ 2 ^ 5 = 65543. Negative
// coordinates are sign-extended to 64 bits before the shift, so the result is well defined for
// them too.
std::uint64_t plant_seed(BlockPos p, std::uint64_t tick) {
    return (static_cast<std::uint64_t>(static_cast<std::int64_t>(p.x)) << 16) ^
           static_cast<std::uint64_t>(static_cast<std::int64_t>(p.z)) ^ tick;
}

// Seeds the random growth from bone meal. Unlike plant_seed it mixes in y, so cells in one column
// do not share a seed, and the same cell in the same tick gives the same answer again. The
// products are unsigned and may wrap.
std::uint64_t bonemeal_seed(BlockPos p, std::uint64_t tick) {
    auto ext = [](std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); };
    return (ext(p.x) * 0x9e37) ^ (ext(p.y) * 0x85eb) ^ (ext(p.z) * 0xc2b2) ^ tick;
}

// Gives none in three cases: the selected slot lies outside the hotbar, the slot is empty, or it
// holds a stack counted down to zero. Callers can then treat the result as a real item.
std::optional<Item> held_item(const PlayerRecord& s) {
    if (s.hotbar_slot >= HOTBAR_SLOTS) return std::nullopt;
    const Slot& st = s.inventory.slots[s.hotbar_slot];
    if (!st || st->count == 0) return std::nullopt;
    return st->item;
}

// None for blocks and tools as well as for an empty hand. An empty optional never equals a
// MaterialId, so the rules below compare against it without checking first.
std::optional<MaterialId> held_material(const PlayerRecord& s) {
    auto item = held_item(s);
    return item ? item->material_id() : std::nullopt;
}

bool holds_tool(const PlayerRecord& s, ToolType type) {
    auto t = s.held_tool();
    return t && t->tool_type == type;
}

bool is_dirt_or_grass(std::uint16_t id) { return id == block::DIRT || id == block::GRASS; }

constexpr std::array<std::int32_t, 3> UP{0, 1, 0};

}  // namespace

// Returns an empty result when the cell holds no hive, which leaves the press to other uses. On a
// hive the press is taken with a cooldown even when nothing could be harvested, and the player is
// told why.
UseResult use_hive(EditContext& ctx, std::size_t slot, BlockPos cell) {
    World& w = ctx.sim.world;
    if (w.get_block(cell.x, cell.y, cell.z) != block::BEE_HIVE) return {};
    PlayerRecord& s = *ctx.players[slot];
    // A hive block may stand without a record. One is made with zeroes here, so the record fetched
    // on the next line exists.
    if (!w.hive_at(cell)) w.insert_hive(cell, 0, 0);
    HiveData& hive = *w.block_entity_mut<HiveData>(cell);
    // Read before resolve_right_click, which may change the hive, so that the hint below describes
    // the hive as the player found it.
    const bool had_honey = hive.honey > 0;
    auto result = bee_hive::resolve_right_click(hive, held_item(s));
    const std::array<float, 3> feet = s.position;
    const auto seed = static_cast<std::uint32_t>(ctx.sim.clock.tick_count);
    switch (result.kind) {
    case bee_hive::Harvest::Comb:
        // The tool stays in the hand and wears instead of being used up; ctx.worn is called only
        // when the inventory reports wear.
        give_or_drop(ctx.sim, s.inventory, *result.stack, feet, seed);
        if (auto wear = s.inventory.use_hotbar_tool(s.hotbar_slot); wear)
            ctx.worn(slot, *wear);
        use_tone(ctx, cell);
        ctx.tell(slot, "Sheared 3 Honeycomb from the hive.", 2.0);
        break;
    case bee_hive::Harvest::Honey:
        (void)s.inventory.take_one_from_hotbar(s.hotbar_slot);
        // The held item was taken first, so if it was the last of its stack its slot is free for
        // the jar. A jar that still does not fit drops at the player's feet.
        give_or_drop(ctx.sim, s.inventory, *result.stack, feet, seed);
        use_tone(ctx, cell);
        ctx.tell(slot, "Scooped a Honey Jar from the hive.", 2.0);
        break;
    case bee_hive::Harvest::None:
        ctx.tell(slot,
             had_honey ? "Use a Bucket (honey) or Shears (honeycomb) on the hive."
                       : "The hive has no honey yet — bees fill it over time.",
             2.0);
        break;
    }
    return {true, USE_COOLDOWN};
}

// One press does one thing: it loads the held item if the composter accepts it, and otherwise
// collects a finished output. A held item that is refused therefore does not stop the player from
// emptying the composter.
UseResult use_composter(EditContext& ctx, std::size_t slot, BlockPos cell) {
    World& w = ctx.sim.world;
    if (w.get_block(cell.x, cell.y, cell.z) != block::COMPOSTER) return {};
    PlayerRecord& s = *ctx.players[slot];
    if (!w.composter_at(cell)) w.insert_composter(cell, WorkstationState{});
    WorkstationState& state = *w.block_entity_mut<WorkstationState>(cell);
    auto item = held_item(s);
    // try_load_input changes the state only as part of this test, and the item leaves the hotbar
    // only after it says yes. Taking the item first would lose it on a refusal.
    if (item && composter::try_load_input(state, *item)) {
        (void)s.inventory.take_one_from_hotbar(s.hotbar_slot);
        use_tone(ctx, cell);
    } else if (state.output && state.output->count > 0) {
        // Copied before the slot is reset, so the stack exists once: in the inventory, or on the
        // ground for the part that did not fit.
        ItemStack out = *state.output;
        state.output.reset();
        // What does not fit lies at the composter rather than being lost.
        give_or_drop(ctx.sim, s.inventory, out, cell_centre(cell), static_cast<std::uint32_t>(ctx.sim.clock.tick_count));
        emit_effect(ctx.sim.effects, {SimEffect::Kind::TakeTone, cell_centre(cell), 0, 0});
    }
    return {true, USE_COOLDOWN};
}

// Tries the uses in a fixed order and stops at the first whose block and item match. A result of
// {true, 0} takes the press without doing anything, and an empty result at the end means that no
// use claimed it. Items are consumed only after the checks of their rule have passed.
UseResult use_held_item(EditContext& ctx, std::size_t slot, BlockPos cell, std::array<std::int32_t, 3> normal) {
    SimState& sim = ctx.sim;
    World& w = sim.world;
    PlayerRecord& s = *ctx.players[slot];
    const std::uint16_t id = w.get_block(cell.x, cell.y, cell.z);
    const bool build = may_build_in(sim.play_mode);
    const bool top = normal == UP;
    const std::uint64_t tick = sim.clock.tick_count;
    const auto material = held_material(s);
    const BlockPos above{cell.x, cell.y + 1, cell.z};

    // Tilling.
    if (is_dirt_or_grass(id) && build && top && holds_tool(s, ToolType::Hoe)) {
        w.set_block(cell.x, cell.y, cell.z, block::TILLED_SOIL);
        finish_use(ctx, cell, id);
        if (auto wear = s.inventory.use_hotbar_tool(s.hotbar_slot); wear)
            ctx.worn(slot, *wear);
        use_tone(ctx, cell);
        return {true, USE_COOLDOWN};
    }
    // Seeds: the top of tilled soil never takes a placed block.
    if (id == block::TILLED_SOIL && top) {
        auto crop = material ? growth::crop_of_seed(*material) : std::nullopt;
        if (!crop || !build || w.get_block(above.x, above.y, above.z) != block::AIR) return {true, 0};
        (void)s.inventory.take_one_from_hotbar(s.hotbar_slot);
        // The crop goes into the cell above the soil, so the light, tone and poof refer to that
        // cell while the seed is still built from the soil cell.
        w.place_player_block(above.x, above.y, above.z, *crop);
        finish_use(ctx, above, block::AIR);
        use_tone(ctx, above);
        emit_effect(sim.effects, {SimEffect::Kind::PoofGreen, cell_centre(above), plant_seed(cell, tick), PLANT_POOF});
        return {true, USE_COOLDOWN};
    }
    // Bone meal and fertiliser on a crop.
    if (growth::is_crop(id) && build &&
        (material == MaterialId::Bonemeal || material == MaterialId::Fertiliser)) {
        // Bone meal advances by a seeded roll, fertiliser by exactly one stage. When neither gives
        // a new stage the press is taken but the item is kept.
        auto grown = *material == MaterialId::Bonemeal ? growth::bonemeal_advance(id, bonemeal_seed(cell, tick))
                                                       : growth::next_stage(id);
        if (!grown) return {true, 0};
        (void)s.inventory.take_one_from_hotbar(s.hotbar_slot);
        w.set_block(cell.x, cell.y, cell.z, *grown);
        finish_use(ctx, cell, id);
        use_tone(ctx, cell);
        emit_effect(sim.effects, {SimEffect::Kind::PoofGreen, cell_centre(cell), plant_seed(cell, tick), GROW_POOF});
        return {true, USE_COOLDOWN};
    }
    // Papyrus by the water.
    if ((is_dirt_or_grass(id) || id == block::SAND) && top && material == MaterialId::PapyrusReed) {
        if (!build || !papyrus::is_valid_planting_base(w, cell)) return {true, 0};
        (void)s.inventory.take_one_from_hotbar(s.hotbar_slot);
        w.place_player_block(above.x, above.y, above.z, block::PAPYRUS_STAGE_0);
        finish_use(ctx, above, block::AIR);
        use_tone(ctx, above);
        return {true, USE_COOLDOWN};
    }
    // Tapping a rubber log keeps the bucket.
    if (id == block::RUBBER_LOG && build && material == MaterialId::Bucket) {
        // apply_tap changes the log itself and reports whether it could, so finish_use is given
        // the id read at the start. On failure no rubber is given.
        if (!rubber::apply_tap(w, cell, tick)) return {true, 0};
        const auto seed = static_cast<std::uint32_t>(cell.x) * 0x165667b1u ^ static_cast<std::uint32_t>(tick) * 0x27d4eb2fu;
        give_or_drop(sim, s.inventory, {Item::material(MaterialId::Rubber), 1},
                     {static_cast<float>(cell.x) + 0.5f, static_cast<float>(cell.y) + 1.0f,
                      static_cast<float>(cell.z) + 0.5f},
                     seed);
        finish_use(ctx, cell, id);
        use_tone(ctx, cell);
        ctx.tell(slot, "Tapped — rubber will be ready again at dawn.", 3.0);
        return {true, USE_COOLDOWN};
    }
    // Buckets and beds are asked after the rules above. A bucket used on a rubber log has to reach
    // the tapping rule before use_bucket sees it.
    if (auto r = use_bucket(ctx, slot, cell, normal); r.taken) return r;
    if (auto r = use_bed(ctx, slot, cell); r.taken) return r;
    // Salt paths.
    if ((is_dirt_or_grass(id) || id == block::SNOW) && build && material == MaterialId::Salt) {
        (void)s.inventory.take_one_from_hotbar(s.hotbar_slot);
        w.set_block(cell.x, cell.y, cell.z, block::SALT_PATH);
        finish_use(ctx, cell, id);
        use_tone(ctx, cell);
        return {true, USE_COOLDOWN};
    }
    return {};
}

// Runs a rule as if the player held one `held` and nothing else. The real inventory and hotbar
// choice are set aside and put back afterwards, so what the rule takes from or adds to the
// inventory is thrown away, while changes to the world and to the rest of the record stay.
bool with_held(EditContext& ctx, std::size_t slot, const Item& held, const std::function<bool()>& rule) {
    PlayerRecord& s = *ctx.players[slot];
    Inventory own = std::exchange(s.inventory, Inventory{});
    const std::size_t hotbar = std::exchange(s.hotbar_slot, 0);
    // Slot 0 matches the hotbar choice set just above, so rules that look in the selected slot
    // find this item.
    s.inventory.slots[0] = ItemStack{held, 1};
    const bool done = rule();
    s.inventory = std::move(own);
    s.hotbar_slot = hotbar;
    return done;
}

// Tells whether an item, put down as a block, becomes `id`: either it is that block, or it is a
// material whose placeable form is that block. Air is ruled out first, so removing a block never
// counts as placing one.
bool places_block(const Item& item, std::uint16_t id) {
    if (id == block::AIR) return false;
    if (auto b = item.block_id()) return *b == id;
    if (auto m = item.material_id()) return material_as_placeable_block(*m) == id;
    return false;
}

namespace {

bool meal(std::optional<MaterialId> m) { return m == MaterialId::Bonemeal || m == MaterialId::Fertiliser; }

// Seeds must match the exact block their crop starts as, and a reed only the first papyrus stage.
// A later stage sent for an empty cell is not a planting.
bool planted(std::optional<MaterialId> m, std::uint16_t to) {
    if (!m) return false;
    return growth::crop_of_seed(*m) == to || (*m == MaterialId::PapyrusReed && to == block::PAPYRUS_STAGE_0);
}

bool poured(std::optional<MaterialId> m, std::uint16_t to) {
    return (m == MaterialId::WaterBucket && to == block::WATER) || (m == MaterialId::LavaBucket && to == block::LAVA);
}

}  // namespace

// A remote game sends only the changed cell, so this works backwards from the old block, the new
// block and the held item to the use that explains them, then runs the ordinary rule. Returns
// false when no use fits or when the cell did not change.
bool apply_remote_use(EditContext& ctx, std::size_t slot, BlockPos cell, const BlockChange& edit, const Item& held) {
    World& w = ctx.sim.world;
    const std::uint16_t old = w.get_block(cell.x, cell.y, cell.z);
    const std::uint16_t to = edit.new_block;
    const BlockPos below{cell.x, cell.y - 1, cell.z};
    const auto material = held.material_id();
    // The use that explains the edit, and the block it aimed at from its
    // top: the rule itself finds the rest, as for a local press.
    enum class Rule { None, Held, Bucket, MealOnGrass };
    const bool on_ground = is_dirt_or_grass(old);
    Rule rule = Rule::None;
    // Planting and pouring name the cell that gets filled, but the press was on the block beneath
    // it. For a crop appearing at y = 65 the rule is run on the soil at y = 64 with an upward
    // normal.
    BlockPos aimed = cell;
    // This is only a first sorting. Any tool on dirt or grass passes here, for example, and
    // use_held_item then insists on a hoe.
    if ((held.as_tool() && on_ground && to == block::TILLED_SOIL) ||
        (material == MaterialId::Salt && to == block::SALT_PATH) ||
        (meal(material) && growth::is_crop(old) && growth::is_crop(to)) ||
        (material == MaterialId::Bucket && old == block::RUBBER_LOG && to == block::RUBBER_LOG_TAPPED))
        rule = Rule::Held;
    else if (old == block::AIR && planted(material, to))
        rule = Rule::Held, aimed = below;
    else if (material == MaterialId::Bonemeal && old == block::AIR && to == block::TALL_GRASS)
        rule = Rule::MealOnGrass;
    else if (material == MaterialId::Bucket && (old == block::WATER || old == block::LAVA) && to == block::AIR)
        rule = Rule::Bucket;
    else if (old == block::AIR && poured(material, to))
        rule = Rule::Bucket, aimed = below;
    // Leaves before with_held, so an edit that nothing explains never touches the player's
    // inventory.
    if (rule == Rule::None) return false;
    return with_held(ctx, slot, held, [&] {
        switch (rule) {
        case Rule::MealOnGrass: return use_bone_meal(ctx, slot, below);
        case Rule::Bucket: (void)use_bucket(ctx, slot, aimed, UP); break;
        default: (void)use_held_item(ctx, slot, aimed, UP); break;
        }
        // Success is judged by the cell and not by the rule's own result, since a rule can take a
        // press and do nothing. The new block need not be the one sent: bone meal may reach
        // another stage here, and the local outcome is what goes out.
        return w.get_block(cell.x, cell.y, cell.z) != old;
    });
}

}  // namespace morvatel::edits
