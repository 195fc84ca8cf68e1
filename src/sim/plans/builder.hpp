// Builder villagers hired to raise a plan: the fee, the blocks locked from
// the patron, the walk to the site and back, and what is given back when the
// job fails. The ticks call process_builder_commissions; the dialog the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/geom.hpp"
#include "entities/ecs.hpp"
#include "sim/state/payout.hpp"
#include "world/block_change.hpp"
#include "world/item.hpp"
#include "world/world_lists.hpp"

namespace morvatel {

struct World;
class BlockRegistry;
class Inventory;
struct SimState;
struct PlayerRecord;
struct BuilderCommission;
using PlayerList = std::vector<PlayerRecord*>;

namespace builder {

using BlockCounts = std::vector<std::pair<std::uint16_t, std::uint32_t>>;  // ascending block id

inline constexpr std::uint64_t GIVE_UP_TICKS = 1200;
inline constexpr float ARRIVAL_DISTANCE = 2.5f;
inline constexpr float WALK_STEP = 0.15f;
inline constexpr float USE_RANGE = 4.0f;

inline constexpr const char* BUSY_TEXT = "This Builder is busy with another commission.";
inline constexpr const char* NO_BUILDER_TEXT = "No Builder villager has claimed this table yet.";

// A plan's blocks, air left out.
BlockCounts cell_block_counts(const PlanData& plan);
bool is_special_block(std::uint16_t id);
// tier: 0 Hostile .. 4 Beloved.
std::uint32_t fee_for_commission(const PlanData& plan, std::uint8_t tier);

struct Shortage {
    std::uint16_t block = 0;
    std::uint32_t need = 0;
    std::uint32_t have = 0;
    bool operator==(const Shortage&) const = default;
};
// Takes every block the plan needs, or nothing and says what is short.
std::variant<BlockCounts, Shortage> lock_materials_for_commission(const PlanData& plan, Inventory& inv);
// Puts the blocks back; what did not fit, in input order.
BlockCounts refund_locked_materials(const BlockCounts& locked, Inventory& inv);

inline constexpr const char* TOO_FEW_SATS_TEXT = "You don't have enough sats for the fee.";

// What the dialog's Confirm asks a builder to do.
struct CommissionOrder {
    PlanData plan;
    BlockPos site;
    BlockPos table;
    std::uint8_t rotation = 0;
    std::uint32_t fee = 0;
    std::optional<GridCell> village;  // nearest the patron
};

// Hires `builder` for the patron in `slot`: the fee leaves the patron's tally
// and the plan's blocks leave the inventory (none in Creative). The builder
// holds the fee, still the patron's, until he reaches the site and the build
// is sure; then what the payout leaves of it goes into the village treasury.
// So a refund is always the whole fee, whatever a raid or a hideout took from
// the treasury meanwhile. A tally or inventory that falls short takes nothing
// and hires nobody. The toast.
struct HireOutcome {
    bool hired = false;
    std::string text;  // the toast; empty when there is nothing to say
};
HireOutcome hire_builder(SimState& sim, PlayerRecord& patron, std::size_t slot, Entity builder,
                         const CommissionOrder& order);

enum class RefundReason : std::uint8_t { CouldNotReachSite, LostOnWayBack, SiteTaken, BuilderDied };
std::string_view refund_reason_text(RefundReason r);

struct RefundIntent {
    std::string patron;
    BlockCounts materials;
    std::uint32_t sats = 0;
    RefundReason reason = RefundReason::CouldNotReachSite;
};

enum class TickAction : std::uint8_t { None, ArrivedAtSite, BuildFinished, ReturnedToTable, Refund };

struct TickOutcome {
    std::vector<BlockChange> placed;
    TickAction action = TickAction::None;
    std::optional<RefundIntent> refund;
    std::optional<BlockPos> plaque;
    Entity villager;
};

// One step of every commission, in the store's order; `patron_present`
// tells whether a patron key belongs to a player in the world. A walking
// Builder gets his pace here; the creatures' physics step moves him.
std::vector<TickOutcome> process_builder_commissions(EntityStore& entities, World& world, const BlockRegistry& registry,
                                                     std::uint64_t tick,
                                                     const std::function<bool(std::string_view)>& patron_present);

// The patron key of a local player slot, and back.
std::string patron_key(std::size_t slot);
std::optional<std::size_t> patron_slot(std::string_view key);

// Gives a refund to its player: blocks into the inventory, the rest in a
// grave at their feet (so a save keeps them), the sats the fee took back into
// the tally. The toast, and the grave's change if one was laid.
struct GivenRefund {
    std::string text;
    std::vector<BlockChange> changes;
};
GivenRefund give_refund(SimState& sim, PlayerRecord& player, const RefundIntent& refund);

// What builders still walking to their sites hold for one patron: the fees
// and the blocks.
struct HeldForPatron {
    std::uint64_t fee = 0;
    BlockCounts blocks;  // in commission order, one id possibly twice
};

// The local player in `slot` leaves split screen: a builder still walking
// for them gives up, and what he held (the fee and the blocks) is
// returned for the leaver's things. The later players' commissions move
// down a slot with them.
HeldForPatron patron_left(SimState& sim, std::size_t slot);

// Builders about to be despawned as dead (health at or below zero): one
// still walking to his site gives his patron among `players` the fee and
// blocks back, as a builder who gives up does. Called before the dead are despawned; the graves a refund laid.
std::vector<BlockChange> settle_fallen_builders(SimState& sim, const PlayerList& players);

// Commissions are not saved, so a save writes what a builder still walking
// to its site holds as its patron's, while the running game carries on with
// the commission.
HeldForPatron held_by_walking_commissions(EntityStore& entities, std::size_t slot);
// Puts blocks into an inventory a save writes, never past a stack. The
// blocks left over, which no slot holds.
BlockCounts stow_for_save(const BlockCounts& blocks, Inventory& inv);

// The builder that takes commissions at this table: the first Builder that
// claimed it.
std::optional<Entity> builder_at_table(EntityStore& entities, BlockPos table);

}  // namespace builder
}  // namespace morvatel
