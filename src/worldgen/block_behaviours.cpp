/*
 * Advances snow, tapped rubber logs, hives and composters, and answers the player actions on them.
 * The functions keep no state of their own: it lives in the world or in the record passed in.
 * Snowfall and rubber recovery write to the world first and then return the same changes as edits.
 * apply_tap notes the tick that tick_rubber_cooldowns later measures from. Snowfall and hive
 * filling act on exact multiples of their intervals, so a tick that is not passed in loses its
 * round.
 */
#include "worldgen/block_behaviours.hpp"

#include <bit>
#include <unordered_set>

#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"

namespace morvatel {

std::vector<CellEdit> snowfall::tick_snowfall(World& world, const BiomeGenerator& biomes, std::uint32_t seed,
                                              std::uint64_t tick) {
    std::vector<CellEdit> edits;
    if (tick % INTERVAL != 0) return edits;
    // Uses the number of the interval rather than the raw tick, so each round draws anew while the
    // same seed and tick repeat the same draws.
    const std::uint64_t salt = (std::uint64_t{seed} * 0x9E3779B97F4A7C15ull) ^ ((tick / INTERVAL) * 0xA54FF53A5F1D36F1ull);
    // The set reduces the stacked chunks of a column to one entry, so a tall column does not get
    // more snow.
    std::unordered_set<ColumnKey, ColumnKeyHash> columns;
    for (const auto& [key, chunk] : world.chunks)
        if (world.is_column_loaded(key.x, key.z)) columns.insert({key.x, key.z});
    for (ColumnKey c : columns) {
        // Samples the middle of the column, so one biome answers for all 256 cells even where a
        // border crosses it.
        Biome b = biomes.biome_at(c.x * 16 + 8, c.z * 16 + 8);
        if (b != Biome::SnowyTundra && b != Biome::Mountains) continue;
        std::uint64_t o = (static_cast<std::uint64_t>(static_cast<std::int64_t>(c.x)) * 0xBB67AE8584CAA73Bull) ^ salt ^
                          (static_cast<std::uint64_t>(static_cast<std::int64_t>(c.z)) * 0x3C6EF372FE94F82Bull);
        std::uint64_t t = std::rotl(o, 13) * 0x510E527FADE682D1ull;
        // The lowest bit is a coin toss that skips about half the columns; bits 8 to 11 and 24 to
        // 27 then pick the cell.
        if ((t & 1) == 0) continue;
        // The shift and the or also work for negative columns: column -1 with offset 5 gives -16 +
        // 5 = -11.
        auto x = static_cast<std::int32_t>((static_cast<std::uint32_t>(c.x) << 4) | ((t >> 8) & 15));
        auto z = static_cast<std::int32_t>((static_cast<std::uint32_t>(c.z) << 4) | ((t >> 24) & 15));
        std::int32_t h = biomes.terrain_height(x, z);
        std::uint16_t ground = world.get_block(x, h, z);
        // The height is the generated one, not the present surface, so a spot that has been dug
        // out or replaced gets no snow.
        if (ground != block::DIRT && ground != block::GRASS) continue;
        BlockPos p{x, h + 1, z};
        if (p.y >= WORLD_HEIGHT) continue;
        std::uint16_t there = world.get_block(p.x, p.y, p.z);
        if (there == block::SNOW_LAYER) {
            std::uint8_t m = world.meta_at(p);
            if (m < THICKEST_LAYER) {
                // Keeps the top three bits, clears the lower five and adds one step. At the
                // thickest layer the cell becomes a full snow block instead, which neither branch
                // matches, so the pile stops growing.
                auto thicker = static_cast<std::uint8_t>((m & 0xE0) + LAYER_STEP);
                world.set_meta(p, thicker);
                edits.push_back({p, there, there, thicker});
            } else {
                world.set_block(p.x, p.y, p.z, block::SNOW);
                world.set_meta(p, 0);
                edits.push_back({p, there, block::SNOW, 0});
            }
        } else if (there == block::AIR) {
            world.set_block(p.x, p.y, p.z, block::SNOW_LAYER);
            world.set_meta(p, 0);
            edits.push_back({p, there, block::SNOW_LAYER, 0});
        }
    }
    return edits;
}

// An already tapped log is refused, so tapping again cannot restart its recovery.
bool rubber::apply_tap(World& world, BlockPos p, std::uint64_t tick) {
    if (world.get_block(p.x, p.y, p.z) != block::RUBBER_LOG) return false;
    world.set_block(p.x, p.y, p.z, block::RUBBER_LOG_TAPPED);
    world.tapped_rubber_logs[p] = tick;
    return true;
}

std::vector<CellEdit> rubber::tick_rubber_cooldowns(World& world, std::uint64_t tick) {
    std::vector<CellEdit> restored;
    // Collected first because erasing entries inside the loop over the map would invalidate its
    // iterator.
    std::vector<BlockPos> due;
    // A tap dated after the current tick counts as 0 elapsed; the plain unsigned difference would
    // wrap to a huge number and restore the log at once.
    for (const auto& [p, tapped] : world.tapped_rubber_logs)
        if ((tick > tapped ? tick - tapped : 0) >= RECOVERY_TICKS) due.push_back(p);
    for (BlockPos p : due) {
        // The entry goes even when the log has since been removed or replaced, so no stale
        // position stays behind.
        world.tapped_rubber_logs.erase(p);
        if (world.get_block(p.x, p.y, p.z) != block::RUBBER_LOG_TAPPED) continue;
        world.set_block(p.x, p.y, p.z, block::RUBBER_LOG);
        restored.push_back({p, block::RUBBER_LOG_TAPPED, block::RUBBER_LOG, world.meta_at(p)});
    }
    return restored;
}

// Either harvest costs one unit of honey. The held item is const, so neither shears nor bucket
// change here.
bee_hive::HarvestResult bee_hive::resolve_right_click(HiveData& hive, const std::optional<Item>& held) {
    if (!held || hive.honey == 0) return {};
    if (const Tool* t = held->as_tool(); t && t->tool_type == ToolType::Shears) {
        --hive.honey;
        return {Harvest::Comb, ItemStack{Item::material(MaterialId::Honeycomb), 3}};
    }
    if (held->material_id() == MaterialId::Bucket) {
        --hive.honey;
        return {Harvest::Honey, ItemStack{Item::material(MaterialId::HoneyBottle), 1}};
    }
    return {};
}

void bee_hive::fill_hives(World& world, const std::vector<std::array<float, 3>>& bees, std::uint64_t tick) {
    if (tick % HONEY_INTERVAL != 0 || bees.empty()) return;
    for (auto& [p, data] : world.block_entities) {
        auto* hive = data.get_if<HiveData>();
        if (!hive) continue;
        const float cx = static_cast<float>(p.x) + 0.5f, cy = static_cast<float>(p.y) + 0.5f,
                    cz = static_cast<float>(p.z) + 0.5f;
        for (const auto& b : bees) {
            float dx = b[0] - cx, dy = b[1] - cy, dz = b[2] - cz;
            // Compares squared distances: 64 means 8 blocks from the middle of the hive.
            if (dx * dx + dy * dy + dz * dz > 64.0f) continue;
            if (hive->honey < MAX_HONEY) ++hive->honey;
            // One bee in range is enough, so a hive gains at most one unit per round however many
            // are near.
            break;
        }
    }
}

namespace {

struct Recipe {
    MaterialId product;
    std::uint64_t steps;
};

// Compost is both a product and an input: plants become compost in 600 steps, and compost loaded
// as input becomes saltpetre in 1200.
std::optional<Recipe> recipe_for(const Item& item) {
    auto m = item.material_id();
    if (!m) return std::nullopt;
    switch (*m) {
    case MaterialId::WheatSeeds: case MaterialId::Wheat: case MaterialId::CornSeeds: case MaterialId::SugarBeetSeeds:
    case MaterialId::BeetrootSeeds: case MaterialId::Berries: case MaterialId::OakSapling: case MaterialId::BirchSapling:
    case MaterialId::SpruceSapling: case MaterialId::JungleSapling: case MaterialId::AcaciaSapling:
    case MaterialId::DarkOakSapling: case MaterialId::RubberSapling: case MaterialId::CottonSeeds:
    case MaterialId::HempSeeds: case MaterialId::CornflowerSeeds: case MaterialId::FieldPoppySeeds:
    case MaterialId::ButtercupSeeds:
        return Recipe{MaterialId::Compost, 600};
    case MaterialId::Compost: return Recipe{MaterialId::Saltpetre, 1200};
    default: return std::nullopt;
    }
}

constexpr std::uint8_t FULL_STACK = 64;

}  // namespace

bool composter::is_compostable(const Item& item) { return recipe_for(item).has_value(); }

// Takes one item per call and leaves the state unchanged when it returns false, which also happens
// for a different item or a full stack.
bool composter::try_load_input(WorkstationState& s, const Item& item) {
    if (!is_compostable(item)) return false;
    if (!s.input) {
        s.input = ItemStack{item, 1};
        return true;
    }
    if (s.input->item == item && s.input->count < FULL_STACK) {
        ++s.input->count;
        return true;
    }
    return false;
}

// Returns 0 when idle, 1 while working and 2 when an item is finished. For wheat, calls 1 to 599
// return 1 and call 600 returns 2. The input is used up at the end, not at the start.
int composter::tick_one(WorkstationState& s) {
    auto recipe = s.input && s.input->count > 0 ? recipe_for(s.input->item) : std::nullopt;
    if (!recipe) {
        s.progress = 0;
        return 0;
    }
    const Item product = Item::material(recipe->product);
    // A full output or one holding another product resets the progress instead of pausing it.
    if (s.output && (s.output->item != product || s.output->count >= FULL_STACK)) {
        s.progress = 0;
        return 0;
    }
    if (++s.progress < recipe->steps) return 1;
    s.progress = 0;
    // Clears the emptied slot, since try_load_input would otherwise still see the old item and
    // refuse a different one.
    if (--s.input->count == 0) s.input.reset();
    if (s.output) ++s.output->count;
    else s.output = ItemStack{product, 1};
    return 2;
}

}  // namespace morvatel
