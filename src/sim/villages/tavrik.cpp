/*
 * Builds a small hut near the world origin, keeps a marked villager there and walks him between
 * the hut and a player. Once tick_spawn has built the hut it sets home in the world's TavrikState;
 * after that it only replaces a missing guide, and tick_summon uses home as the place to return
 * to. A Summoned component on the guide decides which way he walks. The cells from hut_cells serve
 * both the building and the starter plan item.
 */
#include "sim/villages/tavrik.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "entities/entity.hpp"
#include "entities/mob_ai.hpp"
#include "entities/villager.hpp"
#include "sim/state/sim_state.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "world/world.hpp"

namespace morvatel::tavrik {

namespace {

// Lowest x and z corner: the hut covers x 4 to 8 and z 3 to 7, so its centre column is 6, 5.
constexpr std::int32_t HUT_X = 4, HUT_Z = 3;
constexpr std::int32_t TOP_Y = 95;

// Floor and roof take 25 cells each. The two wall layers take 15 each, the 16 border cells less
// the doorway, which gives 50 + 30 = 80.
std::vector<CapturedCell> make_hut() {
    std::vector<CapturedCell> cells;
    cells.reserve(80);
    auto at = [](int rx, int ry, int rz, std::uint16_t id) {
        return CapturedCell{static_cast<std::uint8_t>(rx), static_cast<std::uint8_t>(ry), static_cast<std::uint8_t>(rz),
                            id};
    };
    for (int rz = 0; rz < 5; ++rz)
        for (int rx = 0; rx < 5; ++rx) {
            cells.push_back(at(rx, 0, rz, block::OAK_PLANKS));
            cells.push_back(at(rx, 3, rz, block::OAK_PLANKS));
        }
    for (int ry = 1; ry <= 2; ++ry)
        for (int rz = 0; rz < 5; ++rz)
            for (int rx = 0; rx < 5; ++rx) {
                const bool border = rx == 0 || rx == 4 || rz == 0 || rz == 4;
                // Air is not listed for the inside or the doorway, so whoever builds from these
                // cells has to clear the space first.
                if (!border || (rx == 2 && rz == 0)) continue;
                const bool corner = (rx == 0 || rx == 4) && (rz == 0 || rz == 4);
                cells.push_back(at(rx, ry, rz, corner ? block::OAK_LOG : block::OAK_PLANKS));
            }
    return cells;
}

// The highest non-air block of a column, none when it is all air.
std::optional<std::int32_t> ground_y(const World& w, std::int32_t x, std::int32_t z) {
    // Anything but air counts, so a tree top or a roof is ground too; blocks above TOP_Y are not
    // seen.
    for (std::int32_t y = TOP_Y; y >= 0; --y)
        if (w.get_block(x, y, z) != block::AIR) return y;
    return std::nullopt;
}

std::optional<Entity> find_guide(EntityStore& e) {
    auto all = e.collect<const TavrikMarker>();
    if (all.empty()) return std::nullopt;
    return all.front();
}

void spawn_guide(EntityStore& e, std::int32_t base) {
    Entity g = spawn_mob(e, MobType::Villager, {6.5f, static_cast<float>(base) + 1.0f, 5.5f});
    e.insert(g, TavrikMarker{});
}

// Sets one block of the hut; light waits until the whole hut stands.
void put(World& w, std::vector<lighting::BlockEdit>& edits, BlockPos p, std::uint16_t id) {
    // The old id must be read before the write, because finish_hut compares its light with that of
    // the new block.
    const std::uint16_t old = w.get_block(p.x, p.y, p.z);
    if (old == id) return;
    w.set_block(p.x, p.y, p.z, id);
    w.set_meta(p, 0);
    w.mark_edited(p.x, p.z);
    edits.push_back({p, old, id});
}

// Lights the hut once, and says which blocks changed; one relit cell per
// chunk is enough for the chunks round it to be meshed again.
void finish_hut(SimState& sim, std::span<const lighting::BlockEdit> edits, sim::RuleChanges& out) {
    lighting::update_for_block_changes(sim.world, edits, sim.registry);
    std::vector<ChunkKey> relit_chunks;
    for (const lighting::BlockEdit& e : edits) {
        // A cell may come twice, cleared and then filled. Both changes are passed on in order, so
        // replaying them ends on the right block.
        out.changes.push_back({e.pos.x, e.pos.y, e.pos.z, e.new_id, 0});
        const bool moved_light = lighting::emission(e.old_id) != lighting::emission(e.new_id) ||
                                 lighting::is_opaque(e.old_id, sim.registry) != lighting::is_opaque(e.new_id, sim.registry);
        if (!moved_light || std::ranges::find(relit_chunks, chunk_key_of(e.pos)) != relit_chunks.end()) continue;
        relit_chunks.push_back(chunk_key_of(e.pos));
        out.relit.push_back(e.pos);
    }
}

bool give_whole(Inventory& inv, ItemStack stack) {
    // The stack goes into a copy first, which replaces the real inventory only when add_item
    // leaves nothing over, so a failed try changes nothing.
    Inventory trial = inv;
    if (trial.add_item(std::move(stack))) return false;
    inv = std::move(trial);
    return true;
}

}  // namespace

const std::vector<CapturedCell>& hut_cells() {
    static const std::vector<CapturedCell> cells = make_hut();
    return cells;
}

sim::RuleChanges tick_spawn(SimState& sim) {
    sim::RuleChanges out;
    World& w = sim.world;
    TavrikState& st = w.tavrik;
    if (!st.enabled || w.is_workshop) return out;
    if (!st.home) {
        const auto ground = ground_y(w, 6, 5);
        if (!ground) return out;  // not loaded yet: tried again later
        const std::int32_t base = *ground + 1;
        std::vector<lighting::BlockEdit> edits;
        edits.reserve(210);
        // Clears the hut's four layers and one more for the roof torch. With ground at 70, base is
        // 71, y 71 to 75 is emptied and the roof lies at 74.
        for (std::int32_t y = base; y <= base + 4; ++y)
            for (std::int32_t z = HUT_Z; z < HUT_Z + 5; ++z)
                for (std::int32_t x = HUT_X; x < HUT_X + 5; ++x) put(w, edits, {x, y, z}, block::AIR);
        for (const CapturedCell& c : hut_cells()) put(w, edits, {HUT_X + c.rx, base + c.ry, HUT_Z + c.rz}, c.block_id);
        // Windows replace planks in the upper wall layer, so they must come after the hut's cells.
        for (BlockPos p : {BlockPos{6, base + 2, 7}, BlockPos{4, base + 2, 5}, BlockPos{8, base + 2, 5}})
            put(w, edits, p, block::GLASS);
        put(w, edits, {6, base + 4, 5}, block::TORCH);
        put(w, edits, {5, base + 1, 4}, block::TORCH);
        finish_hut(sim, edits, out);
        for (Entity old : sim.entities.collect<const TavrikMarker>()) sim.entities.despawn(old);
        spawn_guide(sim.entities, base);
        // Marks the hut as built. Without it the next call would find the roof torch as ground and
        // build another hut on top.
        st.home = BlockPos{HUT_X, base, HUT_Z};
        return out;
    }
    if (find_guide(sim.entities)) return out;
    const std::int32_t hy = st.home->y;
    // A missing guide is put back only when the chunk at his height or its whole column is loaded.
    if (!w.get_chunk(ChunkKey{0, hy >> 4, 0}) && !w.is_column_loaded(0, 0)) return out;
    spawn_guide(sim.entities, hy);
    return out;
}

void tick_summon(World& world, EntityStore& entities, std::array<float, 3> player) {
    const TavrikState& st = world.tavrik;
    if (!st.enabled) return;
    const auto guide = find_guide(entities);
    if (!guide) return;
    Position* pos = entities.get<Position>(*guide);
    if (!pos) return;
    float tx = 0, tz = 0, stop = 0;
    if (entities.has<Summoned>(*guide)) {
        tx = player[0], tz = player[2], stop = SUMMON_STOP;
    } else if (st.home) {
        tx = 6.5f, tz = 5.5f, stop = HOME_STOP;
    } else {
        return;
    }
    const float dx = tx - pos->x, dz = tz - pos->z;
    const float d = std::sqrt(dx * dx + dz * dz);
    // He turns toward the target even when he is near enough to stand still; at almost no distance
    // the old yaw stays.
    if (d > 0.01f)
        if (MobAi* ai = entities.get<MobAi>(*guide)) ai->yaw = std::atan2(dz, dx);
    // Both stop distances are above 0, so this also keeps the division by d below from meeting
    // zero.
    if (d <= stop) return;
    // The cap keeps him from passing the stop distance: 1.9 away from the player, he moves 0.1
    // instead of 0.12.
    const float step = std::min(d - stop, STEP_PER_TICK);
    float x = pos->x + dx / d * step;
    float z = pos->z + dz / d * step;
    float y = pos->y;
    const std::int32_t bx = static_cast<std::int32_t>(std::floor(x)), bz = static_cast<std::int32_t>(std::floor(z));
    // Over the hut's cells ground_y would find the roof or its torch, so the floor height is used
    // instead.
    if (st.home && bx >= st.home->x && bx <= st.home->x + 4 && bz >= st.home->z && bz <= st.home->z + 4) {
        y = static_cast<float>(st.home->y) + 1.0f;
    } else if (auto g = ground_y(world, bx, bz)) {
        y = static_cast<float>(*g) + 1.0f;
    }
    *pos = Position{x, y, z};
    if (Velocity* v = entities.get<Velocity>(*guide)) *v = Velocity{0, 0, 0};
}

std::uint8_t toggle_summon(EntityStore& entities) {
    const auto guide = find_guide(entities);
    if (!guide) return 2;
    if (entities.remove<Summoned>(*guide)) return 0;
    entities.insert(*guide, Summoned{});
    return 1;
}

bool give_welcome_gift(TavrikState& state, Inventory& inventory) {
    // Greeting is noted even when the bread does not fit. has_gifted is set only after it went in,
    // so a full inventory can be tried again later.
    state.has_greeted = true;
    if (state.has_gifted) return false;
    if (!give_whole(inventory, ItemStack{Item::material(MaterialId::Bread), GIFT_BREAD})) return false;
    state.has_gifted = true;
    return true;
}

ItemStack starter_plan() {
    // The glass and torches are placed by tick_spawn and are not among these cells, so the plan
    // does not hold them.
    return ItemStack{Item::plan(PlanData::from_imported(std::string(STARTER_PLAN_NAME), 5, 5, 4, hut_cells())), 1};
}

bool give_schematic(TavrikState& state, Inventory& inventory) {
    state.has_greeted = true;
    if (state.schematic_gifted) return false;
    if (!give_whole(inventory, starter_plan())) return false;
    state.schematic_gifted = true;
    return true;
}

void give_test_lab_kit(Inventory& inventory) {
    static constexpr std::uint16_t STACKS[] = {block::OAK_PLANKS, block::OAK_LOG, block::STONE,          block::COBBLESTONE,
                                               block::DIRT,       block::GLASS,   block::SAND,           block::CRAFTING_TABLE,
                                               block::TRACK,      block::CHEST};
    // Overwrites slots 0 to 9 whatever they hold; the later items go through add_item, and what
    // does not fit is dropped.
    for (std::size_t i = 0; i < std::size(STACKS); ++i) inventory.slots[i] = ItemStack{Item::block(STACKS[i]), 64};
    for (ToolType t : {ToolType::Pickaxe, ToolType::Axe, ToolType::Shovel, ToolType::Sword})
        (void)inventory.add_item(ItemStack{Item::tool(t, ToolMaterial::Iron, 250), 1});
    (void)inventory.add_item(ItemStack{Item::material(MaterialId::Bread), 8});
    (void)inventory.add_item(starter_plan());
}

std::string_view summon_notice(std::uint8_t answer) {
    switch (answer) {
        case 1: return "Tavrik is on his way.";
        case 0: return "Tavrik heads back home.";
        default: return "Tavrik isn't in this world \u2014 press H for the objective.";
    }
}

}  // namespace morvatel::tavrik
