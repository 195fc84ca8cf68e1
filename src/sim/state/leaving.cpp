#include "sim/state/leaving.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "entities/entity.hpp"
#include "sim/plans/builder.hpp"
#include "sim/state/payout.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"
#include "sim/villages/deaths.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel::leaving {

namespace {

std::string things_text(bool any, std::optional<BlockPos> grave) {
    if (!any) return {};
    if (grave) return fmt::format(" Their things lie in a grave at {}, {}, {}.", grave->x, grave->y, grave->z);
    return " Their things were dropped where they stood.";
}

}  // namespace

LeaveOutcome hand_over(SimState& sim, const PlayerList& players, std::size_t slot, std::vector<ItemStack> also_carried) {
    LeaveOutcome out;
    std::uint64_t stay = 0;
    for (std::size_t i = 0; i < players.size(); ++i) stay += i != slot && players[i] ? 1 : 0;
    if (slot >= players.size() || !players[slot] || stay == 0) return out;
    PlayerRecord& p = *players[slot];
    const builder::HeldForPatron held = builder::patron_left(sim, slot);

    GraveData grave;
    grave.time_of_day = sim.clock.time_of_day;
    for (Slot& s : p.inventory.slots) {
        if (s && s->count > 0) grave.slots.push_back(std::move(s));
        s.reset();
    }
    for (auto& piece : p.armour) {
        if (piece) grave.slots.push_back(ItemStack{Item::armour(piece->slot, piece->material, piece->durability), 1});
        piece.reset();
    }
    for (ItemStack& s : also_carried)
        if (s.count > 0) grave.slots.push_back(std::move(s));
    for (auto [id, n] : held.blocks)
        for (std::uint32_t left = n; left > 0;) {
            const Item block = Item::block(id);
            const auto c = static_cast<std::uint8_t>(std::min<std::uint32_t>(left, block.stack_limit()));
            grave.slots.push_back(ItemStack{block, c});
            left -= c;
        }
    const bool any = !grave.slots.empty();
    std::optional<BlockPos> laid;
    if (any) {
        const BlockPos at{floor_to_i32(p.position[0]), floor_to_i32(p.position[1]), floor_to_i32(p.position[2])};
        laid = deaths::find_safe_grave_pos(sim.world, at.x, at.y, at.z);
        if (laid) {
            sim.world.set_block(laid->x, laid->y, laid->z, block::GRAVE);
            sim.world.insert_grave(*laid, std::move(grave));
            out.changes.push_back({laid->x, laid->y, laid->z, block::GRAVE, sim.world.meta_at(*laid)});
        } else {
            const auto salt = static_cast<std::uint32_t>(slot) * 2246822519u ^ sim.clock.time_of_day;
            std::uint32_t k = 0;
            for (const Slot& s : grave.slots) spawn_item(sim.entities, p.position, *s, salt + k++ * 2654435769u);
        }
    }

    const std::uint64_t sats = payout::add(std::exchange(p.sats_tally, 0), held.fee);
    const std::uint64_t share = sats / stay;
    std::uint64_t rest = sats % stay;
    for (std::size_t i = 0; i < players.size(); ++i) {
        if (i == slot || !players[i]) continue;
        const std::uint64_t extra = rest > 0 ? 1 : 0;
        rest -= extra;
        players[i]->sats_tally = payout::add(players[i]->sats_tally, share + extra);
    }

    out.notice = fmt::format("Player {} left.", slot + 1) + things_text(any, laid);
    if (sats > 0)
        out.notice += stay == 1 ? fmt::format(" Their {} sats are yours.", sats)
                                : fmt::format(" Their {} sats were shared among the players who stay.", sats);
    return out;
}

}  // namespace morvatel::leaving
