// Commands that only report: help, seed, reach, timestep and the listings.
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands/builtins.hpp"
#include "commands/parser.hpp"
#include "sim/economy/market_hubs.hpp"
#include "sim/state/player_record.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"

namespace morvatel::commands {

namespace detail {

// Without arguments it lists the commands in the order they were registered, under their main
// names. With a name it shows the details of that one command, and an alias leads to the same
// entry as the main name.
CommandResult run_help(CommandContext& ctx, std::span<const std::string> args) {
    if (args.empty()) {
        ctx.info("Available commands:");
        for (const std::string& name : ctx.registry.order()) {
            const Command* c = ctx.registry.lookup(name);
            // Commands above the caller's operator level are left out of the listing, by the same
            // comparison with which dispatch refuses them.
            if (!c || c->min_op_level() > ctx.op_level) continue;
            ctx.info(fmt::format("  /{:<10}  {}", name, c->help()));
        }
        ctx.info("type /help <command> for usage details");
        return result::Changed{};
    }
    // Leading slashes are dropped and the rest is put in lower case, so "/Help", "help" and
    // "//help" all find the same command.
    std::string_view raw = args[0];
    while (!raw.empty() && raw.front() == '/') raw.remove_prefix(1);
    std::string cleaned = to_lower(raw);
    const Command* c = ctx.registry.lookup(cleaned);
    if (!c) return ctx.fail(fmt::format("unknown command: /{}", cleaned));
    ctx.info(fmt::format("/{} — {}", c->name(), c->help()));
    ctx.info(fmt::format("usage: {}", c->usage()));
    if (!c->aliases().empty()) ctx.info(fmt::format("aliases: {}", fmt::join(c->aliases(), ", ")));
    return result::Changed{};
}

CommandResult run_seed(CommandContext& ctx, std::span<const std::string>) {
    ctx.success(fmt::format("Seed: {}", ctx.world_seed));
    return result::Unchanged{};
}

// Reports the reach as text only. The figures are literals, and 7.0 is the sum of the other two,
// so a change of one has to be carried through all these lines, the closing hint included.
CommandResult run_reach(CommandContext& ctx, std::span<const std::string>) {
    const PlayerRecord* p = ctx.player();
    if (!p) return ctx.fail("no player slot");
    bool claw = false;
    // The selected slot is checked against the inventory size before it is used, and an empty slot
    // counts as no claw.
    if (p->hotbar_slot < p->inventory.slots.size()) {
        const auto& s = p->inventory.slots[p->hotbar_slot];
        claw = s && s->item.material_id() == MaterialId::ReachClaw;
    }
    if (claw) ctx.success(fmt::format("Block reach: {:.1f} blocks (base {:.1f} + {:.1f} from a held Reach Claw)", 7.0, 5.0, 2.0));
    else ctx.success(fmt::format("Block reach: {:.1f} blocks", 5.0));
    ctx.success(fmt::format("Attack reach: {:.1f} blocks", 3.0));
    ctx.success("Some tools grant extra block reach (e.g. the Reach Claw, +2.0 while held).");
    return result::Unchanged{};
}

CommandResult run_timestep(CommandContext& ctx, std::span<const std::string>) {
    std::uint32_t s = ctx.time_speed;
    // A day is 24000 time units and each second has 20 ticks of s units: speed 1 gives 1200 s,
    // speed 3 gives 400 s. The division rounds down, so from speed 1201 it would give 0 and is
    // raised to 1. A stopped clock shows 0, which also avoids dividing by zero.
    std::uint32_t day = s == 0 ? 0 : std::max<std::uint32_t>(24000 / (s * 20), 1);
    ctx.success(fmt::format("world_time_step = {}x", s));
    ctx.success(fmt::format("day length ≈ {}s @ 20 TPS", day));
    ctx.success("use /time speed N to change");
    return result::Unchanged{};
}

// Both the count and the rows come from all_mob_defs, so a mob type added there appears here
// without a change.
CommandResult run_mobs(CommandContext& ctx, std::span<const std::string>) {
    const auto& defs = all_mob_defs();
    ctx.success(fmt::format("{} mob types:", defs.size()));
    for (const MobDef& d : defs)
        ctx.success(fmt::format("  {} — {}, HP {}, {:.1f}×{:.1f} blocks", d.name, d.hostile ? "hostile" : "passive",
                                d.health, d.width, d.height));
    return result::Unchanged{};
}

namespace {
// Converting a NaN or an out-of-range float to an integer is undefined in C++, so those cases are
// settled first: NaN becomes 0 and the rest stop at the nearest limit. As a float, 2147483647
// rounds up to 2147483648, hence >= and not > in the upper test.
std::int32_t saturate_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}
// Reads a whole decimal integer. Left-over text such as "12a" is refused, and so is a value
// outside 32 bits such as "3000000000"; nothing is clamped here, unlike in saturate_i32.
std::optional<std::int32_t> parse_i32(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.front() == '+') return std::nullopt;
    std::int32_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
    return v;
}
}  // namespace

// With two or more arguments the first two are x and z, and no player is needed. With none or just
// one, the player's own position is used and a lone argument is ignored.
CommandResult run_biome(CommandContext& ctx, std::span<const std::string> args) {
    std::int32_t x = 0, z = 0;
    if (args.size() >= 2) {
        auto px = parse_i32(args[0]), pz = parse_i32(args[1]);
        if (!px || !pz) return ctx.fail("usage: /biome [x] [z] — coordinates must be integers");
        x = *px;
        z = *pz;
    } else {
        const PlayerRecord* p = ctx.player();
        if (!p) return ctx.fail("no player slot");
        x = saturate_i32(p->position[0]);
        // Index 2 is z; the height at index 1 plays no part in the biome.
        z = saturate_i32(p->position[2]);
    }
    // The biome is computed from the coordinates and the world seed, so the answer does not depend
    // on the place having been visited.
    Biome b = assign_biome_whittaker(x, z, ctx.world_seed);
    ctx.success(fmt::format("Biome at ({}, {}): {}", x, z, biome_name(b)));
    return result::Unchanged{};
}

CommandResult run_biomes(CommandContext& ctx, std::span<const std::string>) {
    struct Row {
        std::string_view name, surface, trees;
        float density;
    };
    // Display text only: run_biome does not read these rows, so a change to the world's biomes has
    // to be repeated here by hand. The tree lists are ready-made strings and are printed as they
    // stand, "[]" meaning none.
    static constexpr std::array<Row, 10> ROWS = {{
        {"Plains", "grass", R"(["Oak"])", 0.5f},
        {"Forest", "grass", R"(["Oak", "Birch"])", 6.0f},
        {"BirchForest", "grass", R"(["Birch"])", 6.0f},
        {"Taiga", "grass", R"(["Spruce"])", 8.0f},
        {"Jungle", "grass", R"(["Jungle", "Rubber"])", 12.0f},
        {"Savanna", "grass", R"(["Acacia"])", 1.0f},
        {"Desert", "sand", "[]", 0.0f},
        {"SnowyTundra", "snow", R"(["Spruce"])", 1.0f},
        {"Mountains", "grass", R"(["Oak"])", 0.5f},
        {"Ocean", "grass", R"(["Oak"])", 0.5f},
    }};
    ctx.success(fmt::format("{} biomes:", ROWS.size()));
    for (const Row& r : ROWS)
        ctx.success(fmt::format("  {} — surface={}, trees={}, density={:.1f}", r.name, r.surface, r.trees, r.density));
    return result::Unchanged{};
}

// Prints each kind of tool in each of five tiers, then three single tools. Durability is asked
// from Tool::max_durability, but attack and mining speed are literals in this function and must be
// kept in step by hand.
CommandResult run_tools(CommandContext& ctx, std::span<const std::string>) {
    static constexpr std::array<std::string_view, 5> TIER = {"Wooden", "Stone", "Iron", "Diamond", "Zedaru"};
    // TIER, SPEED and each attack row share one index, and that index is also cast to ToolMaterial
    // below. The five columns must therefore stay in the order of that enum's values, or names and
    // durabilities would no longer belong together.
    static constexpr std::array<float, 5> SPEED = {2.0f, 4.0f, 6.0f, 8.0f, 9.0f};
    struct Kind {
        std::string_view word;
        ToolType type;
        std::array<float, 5> attack;
    };
    static constexpr std::array<Kind, 6> KINDS = {{
        {"Pickaxe", ToolType::Pickaxe, {1, 1, 1, 1, 1}},
        {"Axe", ToolType::Axe, {7, 7, 7, 9, 10}},
        {"Sword", ToolType::Sword, {4, 5, 6, 7, 8}},
        {"Shovel", ToolType::Shovel, {1, 1, 1, 1, 1}},
        {"Hoe", ToolType::Hoe, {1, 1, 1, 1, 1}},
        {"Bow", ToolType::Bow, {1, 1, 1.5f, 2, 2.5f}},
    }};
    std::size_t n = 0;
    // Prints one row and counts it, so the total at the end follows the rows: 6 kinds times 5
    // tiers plus 3 singles gives 33.
    auto line = [&](std::string_view name, float atk, float speed, std::uint16_t dur) {
        ctx.success(fmt::format("  {} — atk {:.1f}, mine_speed {:.1f}, durability {}", name, atk, speed, dur));
        ++n;
    };
    for (const Kind& k : KINDS)
        for (std::size_t m = 0; m < 5; ++m) {
            // The lowest tier of the bow is called just "Bow"; the next ones read "Stone Bow",
            // "Iron Bow" and so on.
            std::string name = k.type == ToolType::Bow && m == 0 ? std::string("Bow") : fmt::format("{} {}", TIER[m], k.word);
            line(name, k.attack[m], SPEED[m], Tool::max_durability(k.type, static_cast<ToolMaterial>(m)));
        }
    line("Shears", 1.0f, 6.0f, Tool::max_durability(ToolType::Shears, ToolMaterial::Iron));
    line("Fishing Rod", 1.0f, 6.0f, Tool::max_durability(ToolType::FishingRod, ToolMaterial::Iron));
    line("Flint and Steel", 1.0f, 6.0f, Tool::max_durability(ToolType::FlintAndSteel, ToolMaterial::Iron));
    ctx.success(fmt::format("{} tools listed.", n));
    return result::Unchanged{};
}

// Goes through 5 materials and 4 pieces, 20 rows in all, with points and durability asked from the
// armour functions. Only the names and the order of the rows are fixed here.
CommandResult run_armour(CommandContext& ctx, std::span<const std::string>) {
    static constexpr std::array<std::pair<ArmourMaterial, std::string_view>, 5> MATERIALS = {{
        {ArmourMaterial::Leather, "Leather"},
        {ArmourMaterial::Chainmail, "Chainmail"},
        {ArmourMaterial::Iron, "Iron"},
        {ArmourMaterial::Diamond, "Diamond"},
        {ArmourMaterial::Zedaru, "Zedaru"},
    }};
    static constexpr std::array<std::pair<ArmourSlot, std::string_view>, 4> PIECES = {{
        {ArmourSlot::Helmet, "Helmet"},
        {ArmourSlot::Chestplate, "Chestplate"},
        {ArmourSlot::Leggings, "Leggings"},
        {ArmourSlot::Boots, "Boots"},
    }};
    std::size_t n = 0;
    for (auto [material, mname] : MATERIALS) {
        // Starts again at zero for each material, so the line after its four pieces gives the
        // points of that one full set. That line is not counted in n.
        unsigned full = 0;
        for (auto [slot, pname] : PIECES) {
            unsigned pts = armour_points(slot, material);
            full += pts;
            ctx.success(fmt::format("  {} {} — {} pts, durability {}", mname, pname, pts,
                                    armour_max_durability(slot, material)));
            ++n;
        }
        ctx.success(fmt::format("    (full {} set: {} pts)", mname, full));
    }
    ctx.success(fmt::format("{} armour pieces listed.", n));
    return result::Unchanged{};
}

namespace {
// One row of the recipe listing. Both texts are only shown and searched; run_recipes does not
// craft by them.
struct Recipe {
    std::string_view name, description;
};
// The size is written out and must match the rows. Too many rows do not compile, but too few would
// leave empty entries at the end, which an unfiltered listing would print as blank recipes and
// count.
constexpr std::array<Recipe, 45> GRID = {{
    {"Planks (Oak default)", "1 any log → 4 planks"},
    {"Planks (per-species)", "1 species log block → 4 species planks"},
    {"Sticks", "2 planks vertical → 4 sticks"},
    {"Bone Meal", "1 bone → 3 bone meal"},
    {"Torch", "Coal on top of Stick → 4 torches"},
    {"Arrow", "Stick on top of Feather → 4 arrows"},
    {"Blueprint Paper", "Papyrus Sheet / Iron Ingot / Salt (column) → 3 Blueprint Papers"},
    {"Fence Post", "PSP / PSP (2×3: plank-stick-plank, twice — any wood species; output matches plank) → 3 Fence Posts"},
    {"Bunting", "Dye + String + Dye (1×3 horizontal, same dye both sides) → 4 Bunting of that dye's colour"},
    {"Paper Lantern", "Papyrus Sheet + Stick + Dye (1×3 horizontal, left to right) → 1 Paper Lantern of that dye's colour (emits light)"},
    {"Kite", "Cloth + String + Dye (1×3 horizontal, left to right) → 1 Kite of that dye's colour"},
    {"Banner", "Dye / Cloth / Stick (3-tall vertical column) → 1 Banner of that dye's colour"},
    {"Sail", "Dye / Canvas / Stick (3-tall vertical column) → 1 Sail of that dye's colour"},
    {"Tent", "CCC / S.S (2×3: Canvas roof + Stick corner stays, empty centre-bottom) → 1 Tent"},
    {"Flint and Steel", "Flint + Iron Ingot → 1 Flint and Steel"},
    {"Bronze Ingot", "Copper Ingot + Tin Ingot → 1 Bronze Ingot"},
    {"Shears", "2 Iron Ingots vertical → 1 Shears"},
    {"Pickaxe", "3 material top + 2 sticks column → 1 Pickaxe (tier from material)"},
    {"Axe", "MM/MS/_S (or mirrored) → 1 Axe"},
    {"Sword", "M/M/S → 1 Sword"},
    {"Shovel", "M/S/S → 1 Shovel"},
    {"Hoe", "MM/_S/_S (or mirrored) → 1 Hoe"},
    {"Bow", "Sticks + String diagonal → 1 Bow"},
    {"Fishing Rod", "Sticks diagonal + 2 String right column → 1 Fishing Rod"},
    {"Bread", "3 wheat horizontal → 1 bread"},
    {"Papyrus Sheet", "3 papyrus reed horizontal → 3 sheets"},
    {"Bed", "3 wool top + 3 planks bottom → 1 bed"},
    {"Workbench", "4 planks (2x2) → 1 workbench"},
    {"Drying Rack", "4 sticks (2x2) → 1 drying rack"},
    {"Glass (alpha)", "4 sand (2x2) → 4 glass"},
    {"Drafting Bench", "Paper top-left + 3 oak planks (2x2) → 1 drafting bench"},
    {"Amethyst Cluster", "4 amethyst (2x2) → 1 amethyst cluster (round-trip)"},
    {"Helmet (armour)", "MMM/M.M → 1 helmet (Leather/Iron/Diamond/Zedaru)"},
    {"Chestplate (armour)", "M.M/MMM/MMM → 1 chestplate"},
    {"Leggings (armour)", "MMM/M.M/M.M → 1 leggings"},
    {"Boots (armour)", "M.M/M.M → 1 boots"},
    {"Coal Block", "9 coal (3x3) → 1 coal block (round-trip)"},
    {"Iron Block", "9 raw iron (3x3) → 1 iron block (round-trip)"},
    {"Diamond Block", "9 diamond (3x3) → 1 diamond block (round-trip)"},
    {"Zedaru Block", "9 Zedaru (3x3) → 1 Zedaru block (round-trip)"},
    {"Bone Cairn", "9 bone (3x3) → 1 bone cairn (round-trip)"},
    {"Hay Rick", "9 wheat (3x3) → 1 hay rick (round-trip)"},
    {"Furnace", "8 cobblestone ring (3x3, empty centre) → 1 furnace"},
    {"Market Stall", "8 oak planks ringing 1 iron ingot (3x3) → 1 market stall"},
    {"Village Bell", "Iron Ingot / Stick / Oak Plank column → 1 Village Bell"},
}};
constexpr std::array<Recipe, 4> SMELTING = {{
    {"Iron Ingot", "Raw Iron → Iron Ingot (furnace)"},
    {"Copper Ingot", "Copper → Copper Ingot (furnace)"},
    {"Tin Ingot", "Tin → Tin Ingot (furnace)"},
    {"Cooked meats", "Raw Beef/Pork/Chicken/Mutton → Cooked variant (furnace OR campfire)"},
}};
}  // namespace

// Lists the recipes, or those that contain the first argument in name or description, in any case.
// Further words are ignored, so "iron ingot" searches for "iron" alone.
CommandResult run_recipes(CommandContext& ctx, std::span<const std::string> args) {
    std::string filter = args.empty() ? std::string() : to_lower(args[0]);
    std::size_t shown = 0;
    // Used for both tables, adding to one shared count. An empty filter matches every row; "torch"
    // matches a single row, which gives "(1 recipe shown)".
    auto show = [&](std::span<const Recipe> rows) {
        for (const Recipe& r : rows) {
            bool match = filter.empty() || to_lower(r.name).find(filter) != std::string::npos ||
                         to_lower(r.description).find(filter) != std::string::npos;
            if (!match) continue;
            ctx.success(fmt::format("  {}: {}", r.name, r.description));
            ++shown;
        }
    };
    // Both headings are printed before anything is known about matches, so a search without a hit
    // still shows them, followed by the error line.
    ctx.success("--- Crafting grid recipes ---");
    show(GRID);
    ctx.success("--- Furnace smelting ---");
    show(SMELTING);
    if (shown > 0) ctx.success(fmt::format("({} recipe{} shown)", shown, shown == 1 ? "" : "s"));
    else ctx.error(fmt::format("No recipes match '{}'.", filter));
    // A search without a hit is not a failed command: it writes an error line but still ends in
    // Unchanged.
    return result::Unchanged{};
}

// Names the hub nearest to the player, measured from all three coordinates, and the compass
// direction to it. Having no hub at all is a normal answer, not an error.
CommandResult run_market(CommandContext& ctx, std::span<const std::string>) {
    const PlayerRecord* p = ctx.player();
    if (!p) return ctx.fail("no player slot");
    auto near = morvatel::market_hub::nearest_hub(ctx.world.market_hubs, p->position[0], p->position[1], p->position[2]);
    if (!near) {
        ctx.success("No markets found. Place a Market Bell to start one.");
        return result::Unchanged{};
    }
    // Rounded to whole blocks, halves upwards, so 12.5 reads as 13. The integer type makes it
    // print without decimals.
    auto rounded = static_cast<std::int64_t>(std::round(static_cast<double>(near->distance)));
    ctx.success(fmt::format("Nearest market: {} blocks {}", rounded, morvatel::market_hub::compass_word(near->direction)));
    return result::Unchanged{};
}

}  // namespace detail
}  // namespace morvatel::commands
