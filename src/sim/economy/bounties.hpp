// The bounty board: two or three kill bounties a day, the same for everyone
// in a world, claimed with counted kills for sats (or, when no sats are paid,
// village reputation).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/hmac.hpp"
#include "entities/mob.hpp"
#include "sim/state/payout.hpp"
#include "sim/state/player_record.hpp"
#include "world/world.hpp"

namespace morvatel {
struct SimState;
}

namespace morvatel::bounty {

inline constexpr std::uint64_t DAY_TICKS = 24000;

struct Template {
    std::string_view title;
    std::uint64_t reward;
    std::uint32_t kills;
    std::uint32_t reputation;
    MobType mob;
};
inline constexpr Template TEMPLATES[] = {
    {"Kill 10 Brigands", 100, 10, 50, MobType::Brigand},
    {"Kill 5 Marauders", 75, 5, 35, MobType::Marauder},
    {"Kill 3 Brigands", 150, 3, 75, MobType::Brigand},
};

// A new list on the first tick of each day, or whenever the list is empty;
// true when it refreshed.
bool tick_bounty_refresh(World& world, std::uint64_t tick, std::uint32_t seed);

enum class ClaimCode : std::uint8_t { Claimed = 0, NotEnoughKills = 2, AlreadyClaimed = 3, NoSuchTemplate = 4 };

struct Claim {
    ClaimCode code = ClaimCode::Claimed;
    std::uint64_t reward = 0;
    std::uint32_t reputation = 0;
    std::uint32_t kills = 0;
    MobType mob = MobType::Brigand;
};

using ClaimedList = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // bounty id, kills spent

// Spends the kills the bounty needs and records the claim.
Claim try_claim(const ActiveBounty& b, std::map<MobType, std::uint32_t>& kill_counter, ClaimedList& claimed);

bool is_claimed(const ClaimedList& claimed, std::uint32_t id);

Mac32 claim_audit_hash(std::span<const std::uint8_t, 32> party, MobType mob, std::uint32_t kills,
                       std::span<const std::uint8_t> key);

// "bounty 7 claim by p0: mob=Brigand kills=10 hash=0a1b2c3d"
std::string claim_log_line(std::uint32_t id, std::size_t slot, MobType mob, std::uint32_t kills, const Mac32& mac);

// A claim from the board at `board` by `slot`, who is told how it went.
void claim_from_board(SimState& sim, BlockPos board, std::uint32_t id, std::size_t slot, PlayerRecord& p,
                      const EconomyRates& rates, std::uint64_t now, std::uint32_t seed);

}  // namespace morvatel::bounty
