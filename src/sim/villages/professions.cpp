/*
 * Gives villagers and peddlers a profession from a workstation block near them, and a line of
 * gossip to go with it. What it decides is kept on each one's VillagerComponent, so the steps talk
 * to each other through that component alone. Order matters: dropped claims free their holders to
 * search again, the claims made then shape which gossip table is used, and the raid warning comes
 * last so that it overwrites whatever the refresh has just written.
 */
#include "sim/villages/professions.hpp"

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "entities/entity.hpp"
#include "sim/state/reputation.hpp"
#include "sim/state/sim_state.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel::villager {

namespace {

using L = std::string_view;
// The tables differ in length, so a picker must take its index modulo the size of the span it got.
// They have static storage, which keeps the spans handed out by gossip_lines valid for the whole
// run.
constexpr std::array<L, 3> FARMER = {"Carrots are easier than potatoes if you're just starting out.",
                                     "The plough leaves a tilled furrow for two days before the rain washes it.",
                                     "Bread keeps you full longer than raw wheat. Ask the Cook."};
constexpr std::array<L, 3> BLACKSMITH = {"Iron from the deep stone is the best kind.",
                                         "A Furnace pays back the cobblestone in a day.",
                                         "Coal is cheaper than logs, but logs burn longer per piece."};
constexpr std::array<L, 3> COOK = {"A campfire cooks two raw meats at once if you stack them right.",
                                   "Bread + cooked meat is the meal of champions.",
                                   "Don't eat raw meat if there's a campfire nearby. Trust me."};
constexpr std::array<L, 3> SCRIBE = {"Old maps mark old villages. Some of them are still there.",
                                     "The wind tells you where the next storm is coming from.",
                                     "Words travel further than people. Listen."};
constexpr std::array<L, 3> CARPENTER = {"Four planks from one log. Anyone tells you otherwise is selling you short.",
                                        "Sticks make tools. Tools make a living.",
                                        "If you find a Workbench in the wild, treat it kind."};
constexpr std::array<L, 3> BUILDER = {"A good plan is half the work; the other half's just stacking.",
                                      "Bring me a Plan and the materials. I'll lay the bricks.",
                                      "A Drafting Table is where buildings start their lives."};
constexpr std::array<L, 4> MILLER = {"Two stones grind better than one.", "Wheat in, flour out — same as it's always been.",
                                     "The wind never delivers on time.", "A heavy stone is a slow stone, but a fair one."};
constexpr std::array<L, 4> BAKER = {"Dough's done when it springs back.", "Cold oven, cold customers.",
                                    "Yeast asks for patience.", "A burnt loaf is a lesson, not a loss."};
constexpr std::array<L, 4> BREWER = {"Time makes the drink, not the recipe.", "Honey first, water second, patience third.",
                                     "An empty cask is a sad cask.", "Don't drink the first batch — that's for the cooper."};
// Spoken by those without a profession, and on most refreshes by those with one too.
constexpr std::array<L, 15> GENERAL = {
    "Strange tracks in the woods last night.",
    "The well water is sweeter on the east side of the village.",
    "I heard the cook's daughter married a wandering villager.",
    "If you've got bones, the Carpenter sometimes wants them.",
    "Some folks say the deeper you dig, the richer the rock gets.",
    "There's a campfire somewhere north of here — I can smell the smoke.",
    "Best harvest the wheat at dawn, before the dew burns off.",
    "If you see a Knight, don't run — they only chase the bad ones.",
    "The Blacksmith over the hill is always short of iron.",
    "Watch out for brigands after dark — they prowl where the torches run out.",
    "Old Margery says her crops grow faster when the moon is full.",
    "A wandering villager passed through last week. Quiet folk.",
    "Diamonds buy less bread than they did last season.",
    "They say every world has a founding. Ours hasn't happened yet.",
    "My grandmother kept her diamonds under the floor. Wouldn't do it myself these days."};
constexpr std::array<L, 4> RAID = {"The shepherds say brigands are coming for the village. Soon.",
                                   "Marauders sighted at the treeline — an incursion's brewing, mark my words.",
                                   "I've packed the children inside. The brigands are on their way.",
                                   "The dogs won't settle. Something's moving in the dark towards us."};

bool is_villager(const MobKind& k) { return k.kind == MobType::Villager || k.kind == MobType::Peddler; }

}  // namespace

// Both furnace states map to Blacksmith, so a furnace being lit or going out does not cost its
// holder the claim. No block maps to Scribe, so a claim cannot give that profession.
std::optional<Profession> workstation_profession(std::uint16_t b) {
    switch (b) {
        case block::TILLED_SOIL: return Profession::Farmer;
        case block::FURNACE:
        case block::FURNACE_LIT: return Profession::Blacksmith;
        case block::CAMPFIRE: return Profession::Cook;
        case block::CRAFTING_TABLE: return Profession::Carpenter;
        case block::DRAFTING_TABLE: return Profession::Builder;
        case block::MILL: return Profession::Miller;
        case block::OVEN: return Profession::Baker;
        case block::AGING_RACK: return Profession::Brewer;
        default: return std::nullopt;
    }
}

std::span<const std::string_view> gossip_lines(Profession p) {
    switch (p) {
        case Profession::Farmer: return FARMER;
        case Profession::Blacksmith: return BLACKSMITH;
        case Profession::Cook: return COOK;
        case Profession::Scribe: return SCRIBE;
        case Profession::Carpenter: return CARPENTER;
        case Profession::Builder: return BUILDER;
        case Profession::Miller: return MILLER;
        case Profession::Baker: return BAKER;
        case Profession::Brewer: return BREWER;
        case Profession::None: break;
    }
    return GENERAL;
}

std::span<const std::string_view> raid_warning_lines() { return RAID; }

// Worked in 32 bits, wrapping on overflow. For index 3, generation 1 the text is "3v1", bytes 51,
// 118 and 49: 51 × 31 + 118 = 1699, then 1699 × 31 + 49 = 52718. The generation is part of the
// text, so a reused index does not give the same text again.
std::uint32_t entity_text_hash(Entity e) {
    std::uint32_t s = 0;
    for (char c : fmt::format("{}v{}", e.index, e.generation)) s = s * 31 + static_cast<unsigned char>(c);
    return s;
}

// Gathers the handles first and changes the components after the walk. Returns how many claims
// were dropped.
std::uint32_t release_orphan_claims(EntityStore& entities, const World& world) {
    std::vector<Entity> orphans;
    entities.each<const MobKind, const VillagerComponent>([&](Entity e, const MobKind& k, const VillagerComponent& v) {
        if (!is_villager(k) || !v.workstation) return;
        const BlockPos& w = *v.workstation;
        // An empty result equals no profession, so a removed block and one that now serves another
        // trade both end the claim: a furnace replaced by an oven orphans its Blacksmith.
        if (workstation_profession(world.get_block(w.x, w.y, w.z)) != v.profession) orphans.push_back(e);
    });
    for (Entity e : orphans)
        if (VillagerComponent* v = entities.get<VillagerComponent>(e)) {
            v->profession = Profession::None;
            v->workstation.reset();
        }
    return static_cast<std::uint32_t>(orphans.size());
}

std::uint32_t tick_workstation_claims(EntityStore& entities, const World& world) {
    std::set<BlockPos> claimed;
    std::vector<std::pair<Entity, BlockPos>> idle;
    entities.each<const MobKind, const Position, const VillagerComponent>(
        [&](Entity e, const MobKind& k, const Position& p, const VillagerComponent& v) {
            if (!is_villager(k)) return;
            // The held workstations must be gathered from the whole store before the first search,
            // or an idle villager could take a block whose holder comes later in the walk.
            if (v.workstation) claimed.insert(*v.workstation);
            else idle.push_back({e, {floor_to_i32(p.x), floor_to_i32(p.y), floor_to_i32(p.z)}});
        });
    std::uint32_t made = 0;
    for (const auto& [e, at] : idle) {
        std::optional<std::pair<BlockPos, Profession>> found;
        // Tries up to 7 × 7 × 7 = 343 cells, lowest layer first, then by z and x, and stops at the
        // first free workstation, which need not be the nearest: one three blocks below wins over
        // one right beside the feet. Each loop tests found, so a hit ends all three.
        for (std::int32_t dy = -3; dy <= 3 && !found; ++dy)
            for (std::int32_t dz = -3; dz <= 3 && !found; ++dz)
                for (std::int32_t dx = -3; dx <= 3 && !found; ++dx) {
                    const BlockPos p{at.x + dx, at.y + dy, at.z + dz};
                    if (claimed.contains(p)) continue;
                    if (auto prof = workstation_profession(world.get_block(p.x, p.y, p.z))) found = {p, *prof};
                }
        if (!found) continue;
        VillagerComponent* v = entities.get<VillagerComponent>(e);
        if (!v) continue;
        v->profession = found->second;
        v->workstation = found->first;
        // Keeps the next idle villager in this same pass from claiming the block as well.
        claimed.insert(found->first);
        ++made;
    }
    return made;
}

std::uint32_t tick_gossip_refresh(EntityStore& entities, std::uint64_t tick) {
    std::vector<Entity> due;
    entities.each<const MobKind, const VillagerComponent>([&](Entity e, const MobKind& k, const VillagerComponent& v) {
        if (!is_villager(k)) return;
        // A gossip_tick ahead of the clock counts as age 0 instead of wrapping to a huge age. With
        // gossip_tick 7000 and tick 100 the line stays until tick 13000.
        if (!v.gossip || (tick > v.gossip_tick ? tick - v.gossip_tick : 0) >= 6000) due.push_back(e);
    });
    const auto period = static_cast<std::uint32_t>(tick / 6000);
    for (Entity e : due) {
        VillagerComponent* v = entities.get<VillagerComponent>(e);
        // Depends on nothing but the period and the handle, so the choice can be repeated without
        // any stored random state, and villagers due together still tend to differ.
        const std::uint32_t h = period * 0x9E3779B1u ^ entity_text_hash(e);
        auto lines = gossip_lines(Profession::None);
        // About 30 in 100 hashes let a villager with a trade speak of it. The line itself comes
        // from the bits above the lowest eight: for a Farmer with h = 1025, 1025 % 100 = 25 picks
        // the farmer table, and 1025 >> 8 = 4, 4 % 3 = 1 picks its second line.
        if (v->profession != Profession::None && h % 100 < 30) lines = gossip_lines(v->profession);
        v->gossip = std::string(lines[(h >> 8) % lines.size()]);
        v->gossip_tick = tick;
    }
    return static_cast<std::uint32_t>(due.size());
}

std::uint32_t tick_raid_warning_gossip(EntityStore& entities, const World& world) {
    std::map<GridCell, std::uint32_t> warned;
    // Should a village have two warned raids, emplace keeps the first, so its villagers talk of
    // one raid.
    for (const Raid& r : world.raids)
        if (r.status == RaidStatus::Warned) warned.emplace(r.village_id, r.id);
    if (warned.empty()) return 0;
    std::uint32_t told = 0;
    entities.each<const MobKind, const Position, VillagerComponent>(
        [&](Entity e, const MobKind& k, const Position& p, VillagerComponent& v) {
            if (!is_villager(k)) return;
            auto village = reputation::village_at_position(world.village_anchors, {p.x, p.y, p.z});
            if (!village) return;
            auto it = warned.find(*village);
            if (it == warned.end()) return;
            // The same raid and villager give the same line on every run, so it does not flicker
            // while the warning lasts. Raid 5 and hash 52718 give (5 ^ 52718) % 4 = 3, the fourth
            // line. gossip_tick is left alone, so once the warning is over the line stays until
            // the ordinary refresh falls due.
            v.gossip = std::string(RAID[(it->second ^ entity_text_hash(e)) % RAID.size()]);
            ++told;
        });
    return told;
}

void run_villager_steps(SimState& sim) {
    NaturalChanges natural(sim.world);
    if (sim.clock.tick_count % VILLAGER_STEP_EVERY != 0) return;
    // A Blacksmith whose furnace goes at tick 41 keeps the profession until tick 80, then loses it
    // and may claim another block within the same run.
    release_orphan_claims(sim.entities, sim.world);
    tick_workstation_claims(sim.entities, sim.world);
    tick_gossip_refresh(sim.entities, sim.clock.tick_count);
    tick_raid_warning_gossip(sim.entities, sim.world);
}

}  // namespace morvatel::villager
