/*
 * Draws villager quests from fixed pools, measures them against carried items or a kill count,
 * takes the items handed in and words a quest as one sentence. A quest's target is a bare byte
 * that its kind gives meaning to, so the kind is looked at before the byte is read as a material
 * or a mob. The quest functions keep no state of their own; QuestBook holds the tallies, and its
 * kills_since_accepted yields the kills figure that progress_against and is_complete expect.
 */
#include "sim/state/quests.hpp"

#include <fmt/format.h>

#include <limits>

namespace morvatel {

namespace {

using M = MaterialId;

// Leaves reward_items empty and accepted_by unset, so a quest straight from a pool pays in sats
// and reputation alone.
Quest entry(QuestKind kind, std::uint8_t count, std::uint8_t target, std::uint64_t sats, std::int16_t rep) {
    Quest q;
    q.kind = kind;
    q.count = count;
    q.target = target;
    q.reward_sats = sats;
    q.reputation_bonus = rep;
    return q;
}
Quest fetch(std::uint8_t n, M m, std::uint64_t sats, std::int16_t rep) {
    return entry(QuestKind::Fetch, n, static_cast<std::uint8_t>(m), sats, rep);
}
Quest make(std::uint8_t n, M m, std::uint64_t sats, std::int16_t rep) {
    return entry(QuestKind::Make, n, static_cast<std::uint8_t>(m), sats, rep);
}
Quest kill(std::uint8_t n, MobType t, std::uint64_t sats, std::int16_t rep) {
    return entry(QuestKind::Kill, n, static_cast<std::uint8_t>(t), sats, rep);
}

// The pools are function statics, built once, so the returned pointer stays valid while the game
// runs. A selector picks by position: adding, removing or reordering entries changes which quest a
// given selector yields.
const std::vector<Quest>* pool_for(Profession p) {
    static const std::vector<Quest> farmer = {fetch(5, M::Wheat, 12, 5), fetch(8, M::Carrot, 14, 6),
                                              fetch(8, M::Potato, 14, 6), kill(3, MobType::Brigand, 18, 8)};
    static const std::vector<Quest> blacksmith = {fetch(3, M::IronIngot, 25, 10), fetch(6, M::Coal, 18, 8)};
    static const std::vector<Quest> cook = {fetch(4, M::RawBeef, 15, 7), fetch(6, M::Wheat, 12, 5),
                                            make(3, M::Bread, 20, 10)};
    static const std::vector<Quest> scribe = {fetch(3, M::Feather, 14, 6), kill(4, MobType::Marauder, 22, 10)};
    static const std::vector<Quest> carpenter = {fetch(16, M::Stick, 10, 5), fetch(4, M::Wool, 16, 7),
                                                 kill(2, MobType::Brigand, 18, 8)};
    static const std::vector<Quest> miller = {fetch(8, M::Wheat, 14, 6), fetch(16, M::Wheat, 22, 9),
                                              make(4, M::Bread, 22, 9), make(8, M::Bread, 35, 14)};
    static const std::vector<Quest> baker = {fetch(6, M::Wheat, 12, 5), fetch(3, M::Bread, 18, 8),
                                             make(3, M::Bread, 20, 10), make(6, M::Bread, 32, 14)};
    static const std::vector<Quest> brewer = {fetch(8, M::Berries, 16, 7), fetch(16, M::Berries, 26, 11),
                                              fetch(2, M::HoneyBottle, 30, 13), make(4, M::Bread, 44, 17)};
    switch (p) {
        case Profession::Farmer: return &farmer;
        case Profession::Blacksmith: return &blacksmith;
        case Profession::Cook: return &cook;
        case Profession::Scribe: return &scribe;
        case Profession::Carpenter: return &carpenter;
        case Profession::Miller: return &miller;
        case Profession::Baker: return &baker;
        case Profession::Brewer: return &brewer;
        // A profession without a pool offers no quests; generate_quest turns this null into an
        // empty result.
        default: return nullptr;
    }
}

// Adds up matching stacks across all slots, so 3 and 4 Wheat in two slots count as 7. The sum is
// wider than a stack's one-byte count. Meaningful for Fetch and Make only, as a Kill target is a
// MobType number that could equal some material's.
std::uint32_t held(const Quest& q, const Slots& slots) {
    std::uint32_t n = 0;
    for (const Slot& s : slots)
        if (s && s->item.is_material() && static_cast<std::uint8_t>(*s->item.material_id()) == q.target) n += s->count;
    return n;
}

// Fetch and Make are measured alike, by what is held at this moment, so progress falls again when
// items leave the slots. Kill quests ignore the slots, the others ignore kills.
std::uint32_t amount(const Quest& q, const Slots& slots, std::uint32_t kills) {
    return q.kind == QuestKind::Kill ? kills : held(q, slots);
}

// Both tables are indexed by the enum's number and must keep its order; the remainder keeps an
// unexpected value inside the table.
std::string armour_name(const ArmourItem& a) {
    static constexpr std::string_view MATERIALS[] = {"Leather", "Iron", "Diamond", "Zedaru", "Chainmail", "Rubber"};
    static constexpr std::string_view SLOTS[] = {"Helmet", "Chestplate", "Leggings", "Boots"};
    return fmt::format("{} {}", MATERIALS[static_cast<std::size_t>(a.material) % 6],
                       SLOTS[static_cast<std::size_t>(a.slot) % 4]);
}

// The first matching kind names the item. Blocks show only their number, since no block registry
// is passed in here.
std::string reward_item_name(const Item& item) {
    if (auto id = item.block_id(); item.is_block() && id) return fmt::format("Block #{}", *id);
    if (const Tool* t = item.as_tool()) return std::string(tool_type_name(t->tool_type));
    if (auto m = item.material_id(); item.is_material() && m) return std::string(quest::item_name(*m));
    if (const PlanData* p = item.as_plan()) return p->name;
    if (const ArmourItem* a = item.as_armour()) return armour_name(*a);
    return "Mystery Item";
}

}  // namespace

namespace quest {

// Wraps the selector round the pool: the farmer's has 4 entries, so selector 10 gives entry 2, the
// 8 Potato quest. The empty check also keeps the remainder from dividing by zero. The caller gets
// a copy, so changing it leaves the pool alone.
std::optional<Quest> generate_quest(Profession profession, std::uint32_t selector) {
    const std::vector<Quest>* pool = pool_for(profession);
    if (!pool || pool->empty()) return std::nullopt;
    const std::uint32_t n = static_cast<std::uint32_t>(pool->size());
    return (*pool)[selector < n ? selector : selector % n];
}

// Progress is capped at the need: 9 Wheat held for a quest of 5 reads as (5, 5).
std::pair<std::uint32_t, std::uint32_t> progress_against(const Quest& q, const Slots& slots, std::uint32_t kills) {
    return {std::min<std::uint32_t>(amount(q, slots, kills), q.count), q.count};
}

bool is_complete(const Quest& q, const Slots& slots, std::uint32_t kills) { return amount(q, slots, kills) >= q.count; }

// Counts first and takes afterwards, so a short hand-in leaves every slot untouched. A Kill quest
// has nothing to take and returns true whatever the kills; is_complete is what judges those.
bool fetch_make_consume(const Quest& q, Slots& slots) {
    if (q.kind == QuestKind::Kill) return true;
    if (held(q, slots) < q.count) return false;
    std::uint32_t remaining = q.count;
    for (Slot& s : slots) {
        if (remaining == 0) break;
        if (!s || !s->item.is_material() || static_cast<std::uint8_t>(*s->item.material_id()) != q.target) continue;
        // For 5 Wheat from stacks of 3 and 4, the first slot is emptied, leaving 2 to take, and
        // the second keeps 2. A stack that matches the remainder exactly goes to the other branch,
        // so no slot is left holding a count of 0.
        if (remaining < s->count) {
            s->count = static_cast<std::uint8_t>(s->count - remaining);
            remaining = 0;
        } else {
            remaining -= s->count;
            s.reset();
        }
    }
    return true;
}

// A pool quest reads "Bring me 5 × Wheat. Reward: 12 sats + +5 rep."; the second plus is the sign
// of the reputation figure.
std::string summarise(const Quest& q) {
    std::string objective;
    switch (q.kind) {
        case QuestKind::Fetch:
            objective = fmt::format("Bring me {} \u00d7 {}", q.count, item_name(static_cast<MaterialId>(q.target)));
            break;
        case QuestKind::Make:
            objective = fmt::format("Make me {} \u00d7 {}", q.count, item_name(static_cast<MaterialId>(q.target)));
            break;
        case QuestKind::Kill:
            // The target is checked against the mob count before the lookup, so a number out of
            // range reads as "Mob".
            objective = fmt::format("Kill {} \u00d7 {}", q.count,
                                    q.target < MOB_TYPE_COUNT ? mob_def(static_cast<MobType>(q.target)).name : "Mob");
            break;
    }
    std::string rewards;
    auto piece = [&](const std::string& p) {
        if (!rewards.empty()) rewards += " + ";
        rewards += p;
    };
    for (const ItemStack& s : q.reward_items) piece(fmt::format("{}\u00d7 {}", s.count, reward_item_name(s.item)));
    if (q.reward_sats != 0) piece(fmt::format("{} sats", q.reward_sats));
    // The sign is always printed, so a penalty shows as a minus; zero parts are left out
    // altogether.
    if (q.reputation_bonus != 0) piece(fmt::format("{:+} rep", q.reputation_bonus));
    if (rewards.empty()) rewards = "(no reward)";
    return fmt::format("{}. Reward: {}.", objective, rewards);
}

// The views point at string literals and never expire. A material missing from this list still
// works in a quest but shows as "Mystery Item".
std::string_view item_name(MaterialId m) {
    switch (m) {
        case M::Stick: return "Stick";
        case M::Leather: return "Leather";
        case M::Feather: return "Feather";
        case M::Wool: return "Wool";
        case M::Bone: return "Bone";
        case M::RawBeef: return "Raw Beef";
        case M::RawPorkchop: return "Raw Pork";
        case M::RawChicken: return "Raw Chicken";
        case M::RawMutton: return "Raw Mutton";
        case M::String: return "String";
        case M::Berries: return "Berries";
        case M::Coal: return "Coal";
        case M::IronIngot: return "Iron Ingot";
        case M::CookedBeef: return "Cooked Beef";
        case M::CookedPorkchop: return "Cooked Pork";
        case M::CookedChicken: return "Cooked Chicken";
        case M::CookedMutton: return "Cooked Mutton";
        case M::Wheat: return "Wheat";
        case M::Bread: return "Bread";
        case M::Carrot: return "Carrot";
        case M::Potato: return "Potato";
        case M::HoneyBottle: return "Honey Jar";
        default: return "Mystery Item";
    }
}

// A 20 sat reward comes to 25 at Beloved, 15 at Wary and nothing at Hostile.
float tier_factor(std::optional<ReputationTier> tier) {
    if (!tier) return 1.0f;
    switch (*tier) {
        case ReputationTier::Hostile: return 0.0f;
        case ReputationTier::Wary: return 0.75f;
        case ReputationTier::Neutral: return 1.0f;
        case ReputationTier::Friendly: return 1.1f;
        case ReputationTier::Beloved: return 1.25f;
    }
    return 1.0f;
}

}  // namespace quest

// The first kill of a kind creates its entry at 0. The tally stops at its maximum, because
// wrapping to 0 would drop it below the starting figures stored in kill_start.
void QuestBook::count_kill(MobType kind) {
    auto& n = lifetime_kills[kind];
    if (n < std::numeric_limits<std::uint32_t>::max()) ++n;
}

// Subtracts the tally noted in kill_start from the lifetime one: 7 then and 10 now gives 3.
// Without a kill_start entry the whole lifetime tally counts, so accepting a Kill quest has to
// record one.
std::uint32_t QuestBook::kills_since_accepted(Entity villager) const {
    auto q = accepted.find(villager);
    if (q == accepted.end() || q->second.kind != QuestKind::Kill) return 0;
    auto start = kill_start.find(villager);
    const MobType kind = static_cast<MobType>(q->second.target);
    auto now = lifetime_kills.find(kind);
    const std::uint32_t current = now == lifetime_kills.end() ? 0 : now->second;
    const std::uint32_t base = start == kill_start.end() ? 0 : start->second.second;
    // The subtraction is unsigned; a base above the tally would otherwise give a huge number and
    // complete the quest.
    return current > base ? current - base : 0;
}

}  // namespace morvatel
