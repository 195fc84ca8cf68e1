/*
 * Carries out block edits: breaking, placing, swinging doors, and judging edits sent by a remote
 * game. Survival and creative breaks both end in remove_block, which clears the cell, pays out
 * sats and returns what its records held; they check no permission themselves, so break_allowed
 * has to come first. Placement runs its refusals before it takes the item, then builds the block,
 * its meta and its record. Changes are queued from what the world holds at that moment, so they
 * are pushed after the world has been altered.
 */
#include "sim/edits/edits.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "entities/entity.hpp"
#include "items/campfire.hpp"
#include "items/mining.hpp"
#include "items/survival_items.hpp"
#include "world/block_ids.hpp"
#include "world/block_shape.hpp"
#include "world/lighting.hpp"
#include "world/mined_drops.hpp"
#include "sim/edits/blueprint_attach.hpp"
#include "sim/edits/rare_gem.hpp"
#include "sim/creatures/vow.hpp"
#include "sim/villages/deaths.hpp"
#include "worldgen/fluids.hpp"
#include "worldgen/growth.hpp"
#include "common/cell_centre.hpp"
#include "common/log.hpp"

namespace morvatel::edits {

namespace {

constexpr std::uint32_t SALT_FACE_ATTACHMENT = 104729;
constexpr std::uint32_t SALT_ITEM_FRAME = 5381;
constexpr std::uint32_t SALT_AUCTION = 44263;
constexpr std::uint32_t SALT_RACK = 7561;
constexpr std::uint8_t MAX_FLUID_DISTANCE = 7;

constexpr auto& centre = cell_centre;

BlockPos offset(BlockPos p, std::int32_t dx, std::int32_t dy, std::int32_t dz) { return {p.x + dx, p.y + dy, p.z + dz}; }

PlayerRecord& player(const EditContext& ctx, std::size_t slot) { return *ctx.players[slot]; }

bool owned_by(const EditContext& ctx, const TradeOwner& owner, std::size_t slot) {
    return owner == player(ctx, slot).owner;
}

bool may_build(PlayMode m) { return m == PlayMode::Survival || m == PlayMode::Creative; }
bool creative(const EditContext& ctx) { return ctx.sim.play_mode == PlayMode::Creative; }

// Reads both the block and the meta from the world, so call it after both are set. An earlier call
// would send the state before the edit.
void push_edit(EditContext& ctx, BlockPos p) {
    const World& w = ctx.sim.world;
    ctx.changes.push_back(BlockChange{p.x, p.y, p.z, w.get_block(p.x, p.y, p.z), w.meta_at(p)});
}

void relight(EditContext& ctx, BlockPos p, std::uint16_t old_id, std::uint16_t new_id) {
    lighting::update_for_block_change(ctx.sim.world, p, old_id, new_id, ctx.sim.registry);
    ctx.relight(p);
}

void rebuild(EditContext& ctx, BlockPos p) {
    ctx.redraw(p);
}

bool is_door_like(std::uint16_t id) {
    return id == block::OAK_FENCE_GATE || id == block::OAK_TRAPDOOR || id == block::OAK_DOOR;
}

// Flips the open bit and leaves the others, so the facing and the upper-half mark survive.
void toggle_open(EditContext& ctx, BlockPos p) {
    World& w = ctx.sim.world;
    w.set_meta(p, static_cast<std::uint8_t>(w.meta_at(p) ^ META_OPEN));
    push_edit(ctx, p);
    rebuild(ctx, p);
}

// Swings both halves of a door. The upper-half bit tells whether the partner is one below or one
// above, and the partner is flipped only if a door really stands there.
void toggle_door(EditContext& ctx, BlockPos p) {
    World& w = ctx.sim.world;
    std::uint8_t m = w.meta_at(p);
    toggle_open(ctx, p);
    BlockPos other = offset(p, 0, (m & META_UPPER) ? -1 : 1, 0);
    if (w.get_block(other.x, other.y, other.z) == block::OAK_DOOR) toggle_open(ctx, other);
}

// Two ids may share a kind, as 277 and 278 do. Cables are not devices and give none, so
// place_block tests for them separately.
std::optional<PowerDeviceKind> power_kind(std::uint16_t id) {
    switch (id) {
    case 270: case 271: return PowerDeviceKind::Lamp;
    case 272: return PowerDeviceKind::Lever;
    case 273: return PowerDeviceKind::Button;
    case 274: return PowerDeviceKind::PressurePlate;
    case 275: return PowerDeviceKind::LogicGate;
    case 276: return PowerDeviceKind::HandCrank;
    case 277: case 278: return PowerDeviceKind::SteamGenerator;
    case 279: return PowerDeviceKind::Battery;
    case 280: return PowerDeviceKind::BeamSensor;
    case 281: return PowerDeviceKind::Mirror;
    case 282: return PowerDeviceKind::MotionSensor;
    case 296: return PowerDeviceKind::BlastingKeg;
    case 297: return PowerDeviceKind::PlungerDetonator;
    default: return std::nullopt;
    }
}


// A removed fluid is dropped as a source from its own simulation, while the other fluid hears that
// a cell has opened. For an ordinary block both hear of it. Callers remove the block from the
// world first.
void notify_fluids_removed(SimState& sim, BlockPos cell, std::uint16_t id) {
    if (id == block::WATER) sim.water.remove_source(cell);
    else sim.water.notify_block_removed(cell, sim.world);
    if (id == block::LAVA) sim.lava.remove_source(cell);
    else sim.lava.notify_block_removed(cell, sim.world);
}

// The meta byte of a remote edit as the world will hold it: air keeps none,
// fluids a flow distance, other blocks the byte as sent.
std::uint8_t validated_meta(std::uint16_t block, std::uint8_t meta) {
    if (block == block::AIR) return 0;
    // A sent distance of 7 stands, while 8 or more becomes 0.
    if (block == block::WATER || block == block::LAVA) return meta <= MAX_FLUID_DISTANCE ? meta : 0;
    return meta;
}


}  // namespace

// Unit vector of the view. Yaw 0 with pitch 0 looks along -z, a yaw of a quarter turn looks along
// -x, and positive pitch looks up.
std::array<float, 3> look_vector(float yaw, float pitch) {
    return {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

ItemStack recovered_item(const FaceAttachment& a) {
    if (const auto* o = std::get_if<OverlayAttachment>(&a.value)) return {Item::block(o->block), 1};
    if (const auto* b = std::get_if<BlueprintAttachment>(&a.value)) return {Item{b->plan}, 1};
    return {Item::block(block::BLUEPRINT_PAPER), 1};
}

// Picks the stronger horizontal axis: 5 and 4 for +x and -x, 3 and 2 for +z and -z. Yaw 0 gives
// (0, 0, -1) and so 2. An exact diagonal falls to the z axis.
std::uint8_t horizontal_look_facing(float yaw, float pitch) {
    auto l = look_vector(yaw, pitch);
    if (std::abs(l[0]) > std::abs(l[2])) return l[0] > 0 ? 5 : 4;
    return l[2] > 0 ? 3 : 2;
}

// Adds 1 for up and 0 for down, used only when the vertical part is larger than both others.
// Otherwise the horizontal answer stands.
std::uint8_t full_look_facing(float yaw, float pitch) {
    auto l = look_vector(yaw, pitch);
    if (std::abs(l[1]) > std::abs(l[0]) && std::abs(l[1]) > std::abs(l[2])) return l[1] > 0 ? 1 : 0;
    return horizontal_look_facing(yaw, pitch);
}

// Adds what fits to the inventory and spawns only the remainder at `at`, so a stack that fits in
// part is split and not lost. An empty stack does nothing.
void give_or_drop(SimState& sim, Inventory& inv, ItemStack stack, std::array<float, 3> at, std::uint32_t salt) {
    if (stack.count == 0) return;
    if (auto rest = inv.add_item(std::move(stack)); rest && rest->count > 0) spawn_item(sim.entities, at, *rest, salt);
}

namespace {

// No vendor can have been given more than this many units.
constexpr std::uint32_t MOST_VENDOR_UNITS = 64 * 255;

// A vendor of items gives back the units it holds (its stock, of its goods);
// a plan vendor gives its goods slot as it is. The barter request follows.
std::vector<ItemStack> vendor_stacks(const VendorData& v) {
    std::vector<ItemStack> out;
    const bool plans = v.mode == VendorMode::SellPlanMaster || v.mode == VendorMode::SellPlanLicence;
    if (!plans && v.goods && v.stock != 0) {
        if (v.stock > MOST_VENDOR_UNITS)
            log::get("morvatel_engine::world")
                ->warn("a vendor claimed {} units; {} returned", v.stock, MOST_VENDOR_UNITS);
        // The units are cut into stacks of at most 255, the largest count the 8-bit field can
        // hold. 600 units become 255, 255 and 90.
        for (std::uint32_t left = std::min(v.stock, MOST_VENDOR_UNITS); left > 0;) {
            const auto n = static_cast<std::uint8_t>(std::min<std::uint32_t>(left, 255));
            out.push_back(ItemStack{v.goods->item, n});
            left -= n;
        }
    } else if (plans && v.goods) {
        out.push_back(*v.goods);
    }
    if (v.barter_request) out.push_back(*v.barter_request);
    return out;
}

// A server's slot that no one has joined, or one let go, owns by the empty
// key, which no player has: it is paid nothing a block or record names.
bool owns_nothing(const PlayerRecord& p) {
    const auto* key = std::get_if<std::string>(&p.owner.value);
    return key && key->empty();
}

}  // namespace

// Stores sats for an owner who cannot be paid now. An owner already listed has the sum added to
// the existing entry, because pay_kept_sats pays one entry per player in a pass.
void keep_sats_for(World& world, const TradeOwner& owner, std::uint64_t sats) {
    if (sats == 0) return;
    for (auto& [who, owed] : world.kept_sats)
        if (who == owner) {
            owed = payout::add(owed, sats);
            return;
        }
    world.kept_sats.emplace_back(owner, sats);
}

// Pays out the sats of a tip jar, auction or vendor. They go to the recorded owner if that player
// is in the list, into the kept sums if not, and to the breaker only when the record names no
// owner. The record itself is const and keeps its amount, so the caller must erase it afterwards
// or the same sats could be paid again.
ReturnedSats return_record_sats(World& world, const PlayerList& players, const BlockEntityData& data,
                                PlayerRecord* breaker) {
    ReturnedSats out;
    const TradeOwner* owner = nullptr;
    if (const auto* jar = data.get_if<TipJarData>()) {
        out.sats = jar->in_jar;
        if (jar->owner) owner = &*jar->owner;
    } else if (const auto* a = data.get_if<AuctionData>()) {
        out.sats = a->proceeds;
        owner = &a->owner;
    } else if (const auto* v = data.get_if<VendorData>()) {
        out.sats = v->escrow;
        if (v->owner) owner = &*v->owner;
    }
    if (out.sats == 0) return out;
    // With an owner recorded the payee starts as null, so an owner who is not found leads to
    // keeping the sats and never to paying the breaker.
    PlayerRecord* payee = owner ? nullptr : breaker;
    if (owner)
        for (PlayerRecord* p : players)
            if (p && !owns_nothing(*p) && p->owner == *owner) {
                payee = p;
                break;
            }
    if (payee) {
        payee->sats_tally = payout::add(payee->sats_tally, out.sats);
        out.to = ReturnedSats::To::Player;
        out.paid = payee;
    } else if (owner) {
        keep_sats_for(world, *owner, out.sats);
        out.to = ReturnedSats::To::Kept;
    } else {
        log::get("morvatel_engine::world")->warn("{} sats of an ownerless record went with its block", out.sats);
    }
    return out;
}

const char* returned_sats_text(const BlockEntityData& data, const ReturnedSats& back) {
    // Only an auction can be cleared while its owner is away.
    if (back.to == ReturnedSats::To::Kept) return data.get_if<AuctionData>() ? PROCEEDS_KEPT_TEXT : nullptr;
    if (back.to != ReturnedSats::To::Player) return nullptr;
    if (data.get_if<TipJarData>()) return TIP_JAR_RETURNED_TEXT;
    if (data.get_if<AuctionData>()) return PROCEEDS_RETURNED_TEXT;
    return ESCROW_KEPT_TEXT;
}

// Pays players whose kept sats are waiting, matching by owner. Players at an index of `told` or
// above are paid as well but get no message.
void pay_kept_sats(SimState& sim, const PlayerList& players, std::size_t told) {
    World& world = sim.world;
    if (world.kept_sats.empty()) return;
    for (std::size_t i = 0; i < players.size(); ++i) {
        PlayerRecord* p = players[i];
        if (!p || owns_nothing(*p)) continue;
        auto it = std::ranges::find(world.kept_sats, p->owner, &std::pair<TradeOwner, std::uint64_t>::first);
        if (it == world.kept_sats.end()) continue;
        p->sats_tally = payout::add(p->sats_tally, it->second);
        // The message reads the amount through the iterator, so it has to come before the erase
        // below.
        if (i < told) sim::tell(sim, i, fmt::format(KEPT_SATS_PAID_TEXT, it->second), 4.0);
        world.kept_sats.erase(it);
    }
}

// Turns the contents of a record into items. Only a vendor's stacks go to the keeper, with the
// overflow at the cell; the contents of chests, furnaces and the like fall on the ground even when
// there is a keeper. The record is not emptied, so the caller must erase it.
void spill_record(SimState& sim, BlockPos cell, const BlockEntityData& data, Inventory* keeper) {
    auto c = centre(cell);
    // Each stack gets the scatter salt of its place in the spill.
    auto drop_all = [&](const std::vector<Slot>& slots, std::uint32_t salt_step) {
        // k counts the stacks that were dropped and not the slots. A chest with only slots 0 and 5
        // filled uses the salts 0 and 7919.
        std::uint32_t k = 0;
        for (const Slot& s : slots) {
            if (!s || s->count == 0) continue;
            spawn_item(sim.entities, c, *s, k * salt_step);
            ++k;
        }
    };
    std::visit(
        [&](const auto& rec) {
            using T = std::decay_t<decltype(rec)>;
            if constexpr (std::is_same_v<T, ChestData>) drop_all(rec.slots, 7919);
            else if constexpr (std::is_same_v<T, FurnaceData>) drop_all({rec.input, rec.fuel, rec.output}, 6959);
            else if constexpr (std::is_same_v<T, DispenserData>) drop_all(rec.contents.slots, 6151);
            else if constexpr (std::is_same_v<T, GraveData>) drop_all(rec.slots, 6271);
            else if constexpr (std::is_same_v<T, CampfireData>) {
                // A campfire gives back what yield_of makes of each cooking slot, one item apiece;
                // a slot with no yield adds nothing.
                std::vector<Slot> food;
                for (const CookSlot& cs : rec.slots)
                    if (auto m = campfire::yield_of(cs)) food.push_back(ItemStack{Item::material(*m), 1});
                drop_all(food, 6529);
            } else if constexpr (std::is_same_v<T, WorkstationState>) drop_all({rec.input, rec.secondary, rec.output}, 7919);
            else if constexpr (std::is_same_v<T, VendorData>) {
                std::uint32_t k = 0;
                for (ItemStack& stack : vendor_stacks(rec)) {
                    if (keeper) give_or_drop(sim, *keeper, std::move(stack), c, k * 7919);
                    else spawn_item(sim.entities, c, stack, k * 7919);
                    ++k;
                }
            } else if constexpr (std::is_same_v<T, ItemFrameData>) {
                if (rec.item && rec.item->count > 0) spawn_item(sim.entities, c, *rec.item, SALT_ITEM_FRAME);
            } else if constexpr (std::is_same_v<T, AuctionData>) {
                // A break hands the lot back first (hand_back_lot); only a
                // record cleared some other way still holds one here.
                if (rec.offering && rec.offering->count > 0)
                    spawn_item(sim.entities, {c[0], static_cast<float>(cell.y) + 1.0f, c[2]}, *rec.offering,
                               SALT_AUCTION);
            } else if constexpr (std::is_same_v<T, PowerDeviceData>) {
                if (rec.burner) drop_all({rec.burner->input, rec.burner->fuel, rec.burner->output}, 6959);
            }
        },
        data.value);
}

// Returns an unsold lot to its owner. If the owner is in the list, the inventory gets as much as
// fits; the rest, or the whole lot when the owner is away, goes into a grave. An empty result
// means that there was no lot.
std::optional<LotBack> hand_back_lot(SimState& sim, const PlayerList& players, BlockPos cell, ItemStack lot,
                                     const AuctionOwner& owner) {
    if (lot.count == 0) return std::nullopt;
    LotBack out;
    for (std::size_t i = 0; i < players.size(); ++i) {
        PlayerRecord* p = players[i];
        if (!p || owns_nothing(*p) || p->owner != owner) continue;
        // Set before the inventory is tried, so a result with both owner and grave means that the
        // owner was here but had no room for all of it.
        out.owner = i;
        std::optional<ItemStack> rest = p->inventory.add_item(std::move(lot));
        if (!rest || rest->count == 0) return out;
        // Only the remainder goes on to the grave. Of 10 items with room for 6, the grave receives
        // 4.
        lot = std::move(*rest);
        break;
    }
    // The cell itself comes first: the grave stands where the lot was sold.
    const std::array<float, 3> at{static_cast<float>(cell.x) + 0.5f, static_cast<float>(cell.y),
                                  static_cast<float>(cell.z) + 0.5f};
    out.grave = deaths::lay_grave(sim, at, {std::move(lot)}, SALT_AUCTION);
    return out;
}

std::string lot_back_text(const LotBack& back, bool to_owner) {
    if (!back.grave) return to_owner ? LOT_IN_BAG_TEXT : LOT_TO_OWNER_TEXT;
    return fmt::format(fmt::runtime(to_owner ? LOT_IN_GRAVE_FULL_TEXT : LOT_IN_GRAVE_AWAY_TEXT), back.grave->x,
                       back.grave->y, back.grave->z);
}

// Removes what the world stores about a cell apart from the block: attachments, record, drying
// rack, market hub and plot. Items go to the keeper if there is one. The cells returned are smoke
// that was cleared, which the caller still has to send out and redraw.
std::vector<BlockPos> clear_cell_records(SimState& sim, BlockPos cell, std::uint16_t old_id, Inventory* keeper) {
    World& w = sim.world;
    // With a keeper the stack goes into the inventory first and only the overflow drops; without
    // one the whole stack drops at the cell.
    auto give = [&](ItemStack stack, std::uint32_t salt) {
        if (keeper) give_or_drop(sim, *keeper, std::move(stack), centre(cell), salt);
        else if (stack.count > 0) spawn_item(sim.entities, centre(cell), stack, salt);
    };
    if (old_id == block::SALT_LICK) w.salt_licks.erase(cell);
    for (const auto& f : w.remove_face_attachments_at(cell))
        if (f) give(recovered_item(*f), SALT_FACE_ATTACHMENT);
    if (auto it = w.block_entities.find(cell); it != w.block_entities.end()) {
        // Spilled before the erase, which ends the life of the record being read.
        spill_record(sim, cell, it->second, keeper);
        w.block_entities.erase(it);
    }
    std::vector<BlockPos> smoke;
    if (old_id == block::CAMPFIRE || old_id == block::CAMPFIRE_UNLIT)
        smoke = campfire::clear_smoke_pillar(w, cell.x, cell.y, cell.z);
    if (auto rack = w.drying_racks.find(cell); rack != w.drying_racks.end()) {
        // Slots are counted into two totals, so the logs come back as at most two stacks. The
        // counts are complete before the rack is erased.
        std::uint8_t green = 0, seasoned = 0;
        for (const RackSlot& r : rack->second.slots)
            if (r.mature()) ++seasoned;
            else if (r.species) ++green;
        w.drying_racks.erase(rack);
        if (green > 0) give({Item::material(MaterialId::GreenLog), green}, SALT_RACK);
        if (seasoned > 0) give({Item::material(MaterialId::SeasonedLog), seasoned}, SALT_RACK + 1);
    }
    if (old_id == block::MARKET_BELL) w.release_market_hub(cell);
    if (old_id == block::PLOT_MARKER && may_build(sim.play_mode)) w.release_plot(cell);
    return smoke;
}

// Gives the reason why a player may not place or break at a cell, or none when they may. Creative
// skips the checks on plots, market bells and auctions, but not those on tip jars and vendors. It
// only reads the world, and telling the player is left to the caller.
std::optional<std::string> access_refusal(const EditContext& ctx, std::size_t slot, BlockPos cell, bool placing) {
    const World& w = ctx.sim.world;
    const bool creative_play = creative(ctx);
    // The bounds include both edges and ignore height, so a plot covers the whole column.
    auto in_foreign_plot = [&] {
        for (const PlotData& plot : w.plots)
            if (cell.x >= plot.min_x && cell.x <= plot.max_x && cell.z >= plot.min_z && cell.z <= plot.max_z &&
                !owned_by(ctx, plot.owner, slot))
                return true;
        return false;
    };
    if (placing) {
        // The target cell is about to be filled, so the checks on the block standing there do not
        // matter and only the land counts.
        if (!creative_play && in_foreign_plot()) return "This land belongs to another player.";
        return std::nullopt;
    }
    std::uint16_t id = w.get_block(cell.x, cell.y, cell.z);
    // A jar or vendor whose record or owner is gone belongs to nobody: anyone may clear it.
    if (id == block::TIP_JAR) {
        const TipJarData* jar = w.tip_jar_at(cell);
        if (jar && jar->owner && !owned_by(ctx, *jar->owner, slot)) return "Only the owner can mine this tip jar.";
    }
    if (id == block::VENDOR_BLOCK) {
        const VendorData* v = w.vendor_at(cell);
        if (v && v->owner && !owned_by(ctx, *v->owner, slot)) return "Only the owner can mine this.";
    }
    if (id == block::MARKET_BELL && !creative_play) {
        for (const MarketHubData& hub : w.market_hubs)
            if (hub.bell == cell && !owned_by(ctx, hub.owner, slot)) return "Only the owner can remove this market bell.";
    }
    if (id == block::AUCTION_BLOCK && !creative_play) {
        const AuctionData* a = w.auction_at(cell);
        if (a && !owned_by(ctx, a->owner, slot)) return "Only the owner can remove this auction.";
    }
    if (!creative_play) {
        // A marker is judged by the owner of the plot at its column. Other blocks fall under the
        // general land rule, which also applies to a bell or auction that passed its own check:
        // its owner cannot remove it from land that belongs to another.
        if (id == block::PLOT_MARKER) {
            const PlotData* plot = w.plot_at_column(cell.x, cell.z);
            if (plot && !owned_by(ctx, plot->owner, slot)) return "Only the plot owner can remove this marker.";
        } else if (in_foreign_plot()) {
            return "This land belongs to another player.";
        }
    }
    return std::nullopt;
}

// Checks slot, play mode, height 0 to 95, loaded chunk and distance, in that order; the slot test
// has to precede the lookup of the player.
bool may_touch(const EditContext& ctx, std::size_t slot, BlockPos cell, float reach_sq) {
    if (slot >= ctx.players.size() || !may_build(ctx.sim.play_mode)) return false;
    if (cell.y < 0 || cell.y > 95 || !ctx.sim.world.is_loaded_at(cell.x, cell.z)) return false;
    const PlayerRecord& p = player(ctx, slot);
    float dx = static_cast<float>(cell.x) + 0.5f - p.position[0];
    float dy = static_cast<float>(cell.y) + 0.5f - p.position[1];
    float dz = static_cast<float>(cell.z) + 0.5f - p.position[2];
    // Both sides are squared, so reach_sq must be too. From (0.5, 64, 0.5) to the cell (3, 64, 0)
    // the offsets are 3, 0.5 and 0, which gives 9.25.
    return dx * dx + dy * dy + dz * dz <= reach_sq;
}

// The gate to pass before a break. An access refusal is told to the player; bedrock or a play mode
// without building is refused silently.
bool break_allowed(EditContext& ctx, std::size_t slot, BlockPos cell, bool& own_tip_jar) {
    if (auto refusal = access_refusal(ctx, slot, cell, false)) {
        ctx.tell(slot, *refusal, 2.0);
        return false;
    }
    std::uint16_t id = ctx.sim.world.get_block(cell.x, cell.y, cell.z);
    // Written only once access is granted. It is also true for a jar without an owner.
    own_tip_jar = id == block::TIP_JAR;
    return id != block::BEDROCK && may_build(ctx.sim.play_mode);
}

namespace {

// A break counts as the block, then its crop, then each material that reached
// the breaker; the rare gem is one of those materials.
void note_break(SimState& sim, std::size_t slot, std::uint16_t id, std::uint64_t work, bool crop,
                const std::vector<MaterialId>& gained) {
    using K = ChallengeEvent::Kind;
    sim.challenge_notes.push_back({slot, ChallengeEvent{.kind = K::BreakBlock, .block = id}, false, work});
    if (crop) sim::note_challenge(sim, slot, ChallengeEvent::of(K::HarvestCrop));
    for (MaterialId m : gained)
        sim::note_challenge(sim, slot, ChallengeEvent{.kind = K::GainMaterial, .material = m});
}

}  // namespace

// Breaks a block with the held tool, in this order: credit the mining work, roll the drops, remove
// the block, hand out the items, wear the tool, and notify fluids and challenges. With give_drops
// false no items are given and the tool does not wear, but the block still goes and the break
// still counts.
BreakResult survival_break(EditContext& ctx, std::size_t slot, BlockPos cell, bool give_drops) {
    SimState& sim = ctx.sim;
    PlayerRecord& s = player(ctx, slot);
    std::uint16_t id = sim.world.get_block(cell.x, cell.y, cell.z);
    auto tool = s.held_tool();
    bool harvest = crafting::can_harvest(id, tool);
    // Read before remove_block, which clears the mark. A block that was placed earns no mining
    // work and no gem, so placing and breaking it again gains nothing.
    bool placed = sim.world.is_placed(cell.x, cell.y, cell.z);
    std::uint64_t a = 0;
    if (harvest && !placed) {
        // Five times the hardness, rounded: 1.5 gives 7.5 and so 8. A negative hardness counts as
        // 0.
        double award = std::round(std::max(crafting::block_hardness(id), 0.0f) * 5.0);
        // The limit becomes 2^64 as a double. Casting a value that large to 64 bits would be
        // undefined, so it is capped first; the running total below stops at the maximum in the
        // same way and does not wrap.
        a = award >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(award);
        sim.world.mining_work = a > UINT64_MAX - sim.world.mining_work ? UINT64_MAX : sim.world.mining_work + a;
    }
    std::uint64_t seed = break_seed(cell.x, cell.y, cell.z, sim.clock.tick_count);
    // A crop yields its harvest and leaves its soil (or its root) behind.
    const bool on_soil = sim.world.get_block(cell.x, cell.y - 1, cell.z) == block::TILLED_SOIL;
    auto crop = growth::crop_break(id, seed, on_soil);
    const std::uint8_t pickaxe_tier =
        tool && tool->tool_type == ToolType::Pickaxe ? static_cast<std::uint8_t>(tool->material) : 0;
    // Rolled while the block is still in the world. The tier is 0 when the held tool is not a
    // pickaxe.
    auto gem = placed ? std::nullopt : sim::maybe_gem_drop(sim, id, cell.x, cell.y, cell.z, pickaxe_tier);
    // The replacement goes in with the same call, so a harvested crop leaves whatever crop_break
    // chose, while other blocks leave air.
    remove_block(ctx, slot, cell, id, crop ? crop->replacement : block::AIR);
    BreakResult result;
    std::vector<MaterialId> gained;
    // A full inventory never loses a drop: the rest lies at the block centre.
    if (crop) {
        if (give_drops)
            for (ItemStack& stack : crop->drops)
                give_or_drop(sim, s.inventory, std::move(stack), centre(cell), static_cast<std::uint32_t>(seed));
    } else if (harvest && give_drops) {
        ItemStack drop = mine_drop_with_seed(id, seed);
        // Noted before the stack is moved away on the next line.
        if (auto* m = std::get_if<MaterialId>(&drop.item.value)) gained.push_back(*m);
        give_or_drop(sim, s.inventory, std::move(drop), centre(cell), static_cast<std::uint32_t>(seed));
        // The bonus uses the upper half of the seed as its salt and the main drop the lower half,
        // so the two do not share one value.
        if (auto bonus = mine_bonus_drop(id, seed)) {
            if (auto* m = std::get_if<MaterialId>(&bonus->item.value)) gained.push_back(*m);
            give_or_drop(sim, s.inventory, *bonus, centre(cell), static_cast<std::uint32_t>(seed >> 32));
        }
    }
    if (gem && give_drops) {
        // A gem that does not fit lies at the block: the world's first one
        // must never be lost to a full inventory.
        gained.push_back(MaterialId::Zedaru);
        give_or_drop(sim, s.inventory, *gem, centre(cell), static_cast<std::uint32_t>(seed >> 16));
        // Only the break for which the claim succeeds gets the chime and the long notice; other
        // gems get the short message.
        if (sim::maybe_claim_rivoder_block(sim)) {
            emit_effect(sim.effects, {SimEffect::Kind::FirstGemChime, s.position, 0, 0});
            ctx.tell(slot, std::string(sim::FIRST_GEM_NOTICE), 8.0);
        } else {
            emit_effect(sim.effects, {SimEffect::Kind::TakeTone, s.position, 0, 0});
            ctx.tell(slot, "+1 Zedaru", 3.0);
        }
    }
    sim::mark_pure_deepslate_neighbours_exposed(sim, cell.x, cell.y, cell.z);
    if (give_drops) result.wear = s.inventory.use_hotbar_tool(s.hotbar_slot);
    notify_fluids_removed(sim, cell, id);
    note_break(sim, slot, id, a, crop.has_value(), gained);
    return result;
}

// Removes the block without drops, tool wear or mining work, though it still counts as a broken
// block for the challenges. Records at the cell are handled by remove_block as in survival.
void creative_break(EditContext& ctx, std::size_t slot, BlockPos cell) {
    std::uint16_t id = ctx.sim.world.get_block(cell.x, cell.y, cell.z);
    remove_block(ctx, slot, cell, id, 0);
    notify_fluids_removed(ctx.sim, cell, id);
    ctx.sim.challenge_notes.push_back({slot, ChallengeEvent{.kind = ChallengeEvent::Kind::BreakBlock, .block = id}});
}

// The common end of a break. It replaces the block, takes a door's other half along, settles sats
// and lots, clears the records and only then queues the change. old_id must be the block that
// stood there, since the world no longer knows it after the first write.
void remove_block(EditContext& ctx, std::size_t slot, BlockPos cell, std::uint16_t old_id, std::uint16_t new_block) {
    World& w = ctx.sim.world;
    PlayerRecord& s = player(ctx, slot);
    w.set_block(cell.x, cell.y, cell.z, new_block);
    std::optional<BlockPos> other_half;
    if (old_id == block::OAK_DOOR) {
        // The meta of the broken half is still needed to find its partner, so this must run before
        // the byte is reset below.
        BlockPos other = offset(cell, 0, (w.meta_at(cell) & META_UPPER) ? -1 : 1, 0);
        if (w.get_block(other.x, other.y, other.z) == block::OAK_DOOR) {
            w.set_block(other.x, other.y, other.z, 0);
            w.set_meta(other, 0);
            w.set_placed(other.x, other.y, other.z, false);
            relight(ctx, other, block::OAK_DOOR, 0);
            other_half = other;
        }
    }
    // The meta byte belonged to the old block.
    w.set_meta(cell, 0);
    w.set_placed(cell.x, cell.y, cell.z, false);
    w.update_scheduler.enqueue_neighbours(cell);
    relight(ctx, cell, old_id, new_block);
    if (is_any_log_block(old_id)) ctx.sim.leaf_decay.on_log_broken(cell, w);

    // Sats belong to the record's owner even when someone else (a creative
    // player) clears the block; an owner who is away finds them on return.
    if (auto it = w.block_entities.find(cell); it != w.block_entities.end()) {
        const BlockEntityData& rec = it->second;
        // Must come before clear_cell_records, which erases the record and the amount in it.
        const ReturnedSats back = return_record_sats(w, ctx.players, rec, &s);
        if (const char* text = returned_sats_text(rec, back))
            ctx.tell(slot, fmt::format(fmt::runtime(text), back.sats), 3.0);
    }
    // An unsold lot taken back is its owner's, never loose on the ground
    // where a save would lose it.
    std::optional<std::pair<ItemStack, AuctionOwner>> lot;
    // The lot is moved out of the record here. If it stayed, clearing the records would also spill
    // it on the ground and the items would exist twice.
    if (AuctionData* a = w.block_entity_mut<AuctionData>(cell); a && a->offering)
        lot.emplace(*std::exchange(a->offering, std::nullopt), a->owner);
    for (BlockPos smoke : clear_cell_records(ctx.sim, cell, old_id, &s.inventory)) {
        push_edit(ctx, smoke);
        rebuild(ctx, smoke);
    }
    if (lot) {
        if (auto back = hand_back_lot(ctx.sim, ctx.players, cell, std::move(lot->first), lot->second)) {
            if (back->owner) ctx.tell(*back->owner, lot_back_text(*back, true), 4.0);
            // The breaker is told separately when someone else owns the lot or when the owner is
            // away. An owner who broke the block gets only the first message.
            if (back->owner != slot) ctx.tell(slot, lot_back_text(*back, false), 4.0);
            if (back->grave) {
                const BlockPos g{back->grave->x, back->grave->y, back->grave->z};
                relight(ctx, g, block::AIR, block::GRAVE);
                // When the grave stands in the broken cell, the push at the end already sends it,
                // because push_edit reads the cell afresh. Only a grave somewhere else needs a
                // change of its own.
                if (g != cell) {
                    ctx.changes.push_back(*back->grave);
                    rebuild(ctx, g);
                }
            }
        }
    }
    ctx.removed(cell);

    push_edit(ctx, cell);
    // The partner was cleared above but is announced only here, once the records of the main cell
    // are settled.
    if (other_half) {
        ctx.removed(*other_half);
        push_edit(ctx, *other_half);
        rebuild(ctx, *other_half);
    }
    rebuild(ctx, cell);
}

// True for the listed block ids. Among the ids known to power_kind it has the lever, button,
// crank, generators, mirror and detonator (272, 273, 276, 277, 278, 281, 297), but not lamps,
// plates, gates, batteries, sensors or kegs.
bool has_own_use(std::uint16_t id) {
    switch (id) {
    case 14: case 64: case 65: case 124: case 125: case 126: case 128: case 129: case 130: case 158:
    case 59: case 60: case 272: case 273: case 276: case 297: case 277: case 278: case 281: case 111:
    case 305: case 306: case 263: case 264: case 265: case 266: case 267: case 291: case 292: case 295:
    case 112: case 260: case 43: case 44: case 50: case 51: case 58:
        return true;
    default: return false;
    }
}

// Swings a door, gate or trapdoor and returns false for other blocks. Access is not checked here.
bool use_door(EditContext& ctx, BlockPos cell) {
    World& w = ctx.sim.world;
    std::uint16_t id = w.get_block(cell.x, cell.y, cell.z);
    if (!is_door_like(id)) return false;
    if (id == block::OAK_DOOR) {
        toggle_door(ctx, cell);
        // Doors directly beside this one at the same height swing too, one step only. Each is
        // flipped and not set to a common state, so a pair that was out of step stays so.
        for (auto [dx, dz] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            BlockPos n = offset(cell, dx, 0, dz);
            if (w.get_block(n.x, n.y, n.z) == block::OAK_DOOR) toggle_door(ctx, n);
        }
    } else {
        toggle_open(ctx, cell);
    }
    return true;
}

// Grows tall grass above a grass block. The bone meal is taken only after the block, the play
// mode, the hand and the free cell above have been checked.
bool use_bone_meal(EditContext& ctx, std::size_t slot, BlockPos cell) {
    World& w = ctx.sim.world;
    PlayerRecord& s = player(ctx, slot);
    if (w.get_block(cell.x, cell.y, cell.z) != block::GRASS || !may_build(ctx.sim.play_mode) ||
        !s.holds_material(MaterialId::Bonemeal))
        return false;
    BlockPos above = offset(cell, 0, 1, 0);
    if (w.get_block(above.x, above.y, above.z) != 0) return false;
    (void)s.inventory.take_one_from_hotbar(s.hotbar_slot);
    w.set_block(above.x, above.y, above.z, block::TALL_GRASS);
    push_edit(ctx, above);
    rebuild(ctx, above);
    return true;
}

namespace {

constexpr std::uint32_t SALT_REFUND = 0x5EF0;

// Two id ranges with a gap: 158 is not wallpaper.
bool is_wallpaper(std::uint16_t id) { return (id >= 145 && id <= 157) || (id >= 159 && id <= 161); }

// Wallpaper held against a bare face of a solid block covers that face
// instead of being placed; none when it is to be placed as a block.
std::size_t covered_face(const std::array<std::int32_t, 3>& n) {
    // Index of the face that the normal points out of. Up gives 0, the same index as TOP_FACE.
    // Exactly one component is expected to be non-zero, which lays_wallpaper checks first.
    return n[1] > 0 ? 0 : n[1] < 0 ? 1 : n[2] < 0 ? 2 : n[2] > 0 ? 3 : n[0] > 0 ? 4 : 5;
}

std::optional<PlaceOutcome> lay_wallpaper(EditContext& ctx, std::size_t slot, const PlaceRequest& req) {
    // None passes the request on to ordinary placement, so wallpaper held against a face that is
    // already covered is tried as a block.
    if (!lays_wallpaper(ctx.sim, req)) return std::nullopt;
    World& w = ctx.sim.world;
    const BlockPos p = req.against;
    const std::size_t face = covered_face(req.normal);
    if (!may_build(ctx.sim.play_mode)) return PlaceOutcome::Refused;
    PlayerRecord& s = player(ctx, slot);
    // The face is already known to be bare and solid, so nothing after this can fail and the item
    // may be taken before the overlay is set.
    if (req.take_from_inventory && !creative(ctx) && !s.inventory.take_one_from_hotbar(s.hotbar_slot))
        return PlaceOutcome::Refused;
    w.set_face_attachment(p, face, FaceAttachment::overlay(req.block));
    rebuild(ctx, p);
    emit_effect(ctx.sim.effects, {SimEffect::Kind::UseTone, centre(p), ctx.sim.clock.tick_count, 0});
    return PlaceOutcome::Attached;
}

// Blank paper is never placed as a block: it lies on a floor or nowhere.
std::optional<PlaceOutcome> lay_paper(EditContext& ctx, std::size_t slot, const PlaceRequest& req) {
    if (req.block != block::BLUEPRINT_PAPER) return std::nullopt;
    if (!may_build(ctx.sim.play_mode)) return PlaceOutcome::Refused;
    PlayerRecord& s = player(ctx, slot);
    World& w = ctx.sim.world;
    if (req.take_from_inventory && !creative(ctx)) {
        // Only looks at the hand. The paper is taken after the lay has succeeded, so a refused
        // floor costs nothing.
        const auto& held = s.hotbar_slot < s.inventory.slots.size() ? s.inventory.slots[s.hotbar_slot] : std::nullopt;
        if (!held || held->item != Item::block(block::BLUEPRINT_PAPER)) return PlaceOutcome::Refused;
    }
    // Paper on paper changes nothing; taking one and giving one back would
    // mint paper in Creative, where laying takes none.
    if (req.normal[1] > 0 && blueprint_attach::is_paper(w, req.against)) return PlaceOutcome::Refused;
    auto laid = blueprint_attach::lay_blank_blueprint_paper(w, ctx.sim.registry, req.against, req.normal);
    if (!laid.ok) return PlaceOutcome::Refused;
    if (req.take_from_inventory && !creative(ctx)) (void)s.inventory.take_one_from_hotbar(s.hotbar_slot);
    // A sheet or covering under the new paper comes back rather than vanishing.
    if (laid.replaced)
        give_or_drop(ctx.sim, s.inventory, blueprint_attach::recovered_item_for(*laid.replaced),
                     centre(offset(req.against, 0, 1, 0)), static_cast<std::uint32_t>(ctx.sim.clock.tick_count));
    rebuild(ctx, req.against);
    emit_effect(ctx.sim.effects, {SimEffect::Kind::UseTone, centre(req.against), ctx.sim.clock.tick_count, 0});
    return PlaceOutcome::Attached;
}

}  // namespace

bool lays_wallpaper(const SimState& sim, const PlaceRequest& req) {
    if (!is_wallpaper(req.block)) return false;
    const BlockPos p = req.against;
    const auto& n = req.normal;
    // Exactly one step along one axis: (0, 1, 0) passes, (1, 1, 0) and (0, 0, 0) do not.
    if (std::abs(n[0]) + std::abs(n[1]) + std::abs(n[2]) != 1) return false;
    return sim.registry.is_solid(sim.world.get_block(p.x, p.y, p.z)) && !sim.world.face_attachment_at(p, covered_face(n));
}

// Places a block against another, or lays paper or wallpaper on its face. A request with meta
// comes from a remote game, one without from a local press. The refusals come first and change
// nothing; after the item is taken, a door without room or a plot conflict has to undo the
// placement, which is reported as TakenBack.
PlaceOutcome place_block(EditContext& ctx, std::size_t slot, const PlaceRequest& req) {
    SimState& sim = ctx.sim;
    World& w = sim.world;
    PlayerRecord& s = player(ctx, slot);
    BlockPos p = req.against;
    auto n = req.normal;
    // A remote game lays no paper or wallpaper on a face (its wire carries
    // none): what it sends is a block, and paper is never one.
    if (req.meta && req.block == block::BLUEPRINT_PAPER) return PlaceOutcome::Refused;
    if (!req.meta) {
        if (auto laid = lay_paper(ctx, slot, req)) return *laid;
        if (auto attached = lay_wallpaper(ctx, slot, req)) return *attached;
    }
    BlockPos t = offset(p, n[0], n[1], n[2]);
    std::uint16_t old = w.get_block(t.x, t.y, t.z);
    // Only air or water can be built into. The old id is kept for the light and for undoing the
    // placement.
    if (old != 0 && old != block::WATER) return PlaceOutcome::Refused;
    const std::uint16_t id = req.block;
    const bool placeable = id != 0 && id < sim.registry.size() && id != block::BEDROCK;
    auto refuse = [&](std::string text, double secs) {
        ctx.tell(slot, std::move(text), secs);
        return PlaceOutcome::Refused;
    };

    if (placeable && id >= block::SAPLING_OAK && id <= block::SAPLING_RUBBER && !sapling::can_plant_sapling_at(t, w))
        return refuse("Saplings need open grass or dirt.", 2.0);
    if (!placeable || sim.registry.is_solid(id)) {
        for (const PlayerRecord* o : ctx.players) {
            // A player is a box 0.6 wide and 1.8 high standing on the position. With feet at y =
            // 64 the head ends at 65.8, so a block at 65 overlaps and one at 66 does not. Touching
            // edges are allowed.
            bool overlap = o->position[0] - 0.3f < t.x + 1 && o->position[0] + 0.3f > t.x &&
                           o->position[1] < t.y + 1 && o->position[1] + 1.8f > t.y &&
                           o->position[2] - 0.3f < t.z + 1 && o->position[2] + 0.3f > t.z;
            if (overlap) return refuse("Step back a little — you're standing where the block would go.", 2.0);
        }
    }
    if (auto refusal = access_refusal(ctx, slot, t, true)) return refuse(*refusal, 2.0);
    std::uint16_t under = w.get_block(p.x, p.y, p.z);
    if (under == block::TRACK) return refuse("You can't build on a track.", 2.0);
    if (under == block::CABLE || under == block::CABLE_LIT) return refuse("You can't build on a cable.", 2.0);
    if (!may_build(sim.play_mode) || !placeable) return PlaceOutcome::Refused;
    const bool take = req.take_from_inventory && !creative(ctx);
    // The last refusal. From here on the item is gone and the world is changed, so a later failure
    // must refund and restore.
    if (take && !s.inventory.take_placeable_from_hotbar(s.hotbar_slot)) return PlaceOutcome::Refused;

    if (old == block::WATER) sim.water.remove_source(t);
    w.place_player_block(t.x, t.y, t.z, id);
    w.remove_block_entity(t);
    (void)w.remove_face_attachments_at(t);

    const std::uint8_t hface = horizontal_look_facing(s.yaw, s.pitch);
    const bool underside = n == std::array<std::int32_t, 3>{0, -1, 0};
    std::uint8_t meta = 0;
    // Slabs, signs, doors and the like store how they were placed in the meta. Stairs facing 3 and
    // hung on an underside store 3 + 8 = 11. Shapes not listed stay at 0.
    switch (shape_of(id)) {
    case BlockShape::Slab: meta = slab_placement_facing(n); break;
    case BlockShape::Stairs: meta = static_cast<std::uint8_t>(hface + (underside ? 8 : 0)); break;
    case BlockShape::Trapdoor: meta = static_cast<std::uint8_t>(hface + (underside ? 16 : 0)); break;
    case BlockShape::FenceGate:
    case BlockShape::Door:
    case BlockShape::Sign: meta = hface; break;
    case BlockShape::Button:
    case BlockShape::Lever:
    case BlockShape::ItemFrame: meta = facing_from_face_normal(n); break;
    default: break;
    }
    if (id == block::PISTON || id == block::STICKY_PISTON || id == block::DISPENSER || id == block::DROPPER)
        meta = full_look_facing(s.yaw, s.pitch);
    // A remote game chose the facing itself; its meta stands, checked.
    if (req.meta) meta = static_cast<std::uint8_t>(validated_meta(id, *req.meta) & ~META_UPPER);
    if (id == block::DISPENSER || id == block::DROPPER) w.insert_dispenser(t, DispenserData{});
    w.set_meta(t, meta);

    auto finish = [&] {
        push_edit(ctx, t);
        rebuild(ctx, t);
    };
    if (id == block::OAK_DOOR) {
        BlockPos above = offset(t, 0, 1, 0);
        // The upper cell must be air; even water, which the lower cell accepts, counts as no room.
        if (w.get_block(above.x, above.y, above.z) == 0) {
            w.place_player_block(above.x, above.y, above.z, block::OAK_DOOR);
            w.set_meta(above, static_cast<std::uint8_t>(meta | META_UPPER));
            relight(ctx, above, 0, block::OAK_DOOR);
            push_edit(ctx, above);
            rebuild(ctx, above);
        } else {
            // The block, meta and placed mark are put back. No relight is needed, since the light
            // for this cell is only updated further down.
            w.set_block(t.x, t.y, t.z, old);
            w.set_meta(t, 0);
            w.set_placed(t.x, t.y, t.z, false);
            // A refund that does not fit lands at the block, never lost.
            if (take) give_or_drop(sim, s.inventory, {Item::block(block::OAK_DOOR), 1}, centre(t), SALT_REFUND);
            if (old == block::WATER) sim.water.add_source(t);
            ctx.tell(slot, "No room for the door — needs 2 blocks of height.", 2.0);
            finish();
            return PlaceOutcome::TakenBack;
        }
    }
    if (id == block::OAK_SIGN) w.insert_sign(t, SignData{});
    if (id == block::ITEM_FRAME) w.insert_item_frame(t, ItemFrameData{});
    relight(ctx, t, old, id);
    if (auto kind = power_kind(id)) {
        PowerDeviceData d;
        d.kind = *kind;
        d.facing = static_cast<Facing>(hface);
        w.insert_power_device(t, d);
        // Levers and buttons keep the meta taken from the face they hang on, and plates keep
        // theirs. The other devices store the horizontal facing, so that the meta agrees with the
        // facing in the record.
        if (*kind != PowerDeviceKind::Lever && *kind != PowerDeviceKind::Button &&
            *kind != PowerDeviceKind::PressurePlate)
            w.set_meta(t, hface);
    }
    // Devices and cables are what the power network has to look at again.
    if (power_kind(id) || id == block::CABLE || id == block::CABLE_LIT) {
        w.mark_dirty(t);
        w.update_scheduler.enqueue_neighbours(t);
    }

    const TradeOwner owner = s.owner;
    bool claimed = false;
    switch (id) {
    case block::VILLAGE_BELL:
        w.village_bells.push_back(t);
        ctx.tell(slot, "Village Bell placed — wandering villagers may find their way here.", 3.0);
        break;
    case block::VENDOR_BLOCK: {
        VendorData v;
        v.owner = owner;
        v.last_sale_tick = sim.clock.tick_count;
        w.insert_vendor(t, v);
        ctx.tell(slot, "Vendor Block placed — right-click to set up your shop.", 3.0);
        break;
    }
    case block::SALT_LICK: w.salt_licks.insert(t); break;
    case block::OAK_PLANKS:
        if (virurare_vow::lift_by_memorial(t, w, ctx.players)) ctx.tell(slot, virurare_vow::LIFTED_TEXT, 5.0);
        break;
    case block::TIP_JAR:
        w.insert_tip_jar(t, TipJarData{owner, 0, sim.clock.tick_count, 0});
        ctx.tell(slot, "Tip Jar placed — right-click to view tips.", 3.0);
        break;
    case block::MARKET_BELL:
        w.market_hubs.push_back(MarketHubData{owner, t, 32});
        ctx.tell(slot, "Market Hub created — /market finds it; right-click for the directory.", 4.0);
        break;
    case block::AUCTION_BLOCK: {
        AuctionData a;
        a.owner = owner;
        w.insert_auction(t, a);
        ctx.tell(slot, "Auction Block placed — right-click to set a lot.", 3.0);
        break;
    }
    case block::PLOT_MARKER: {
        // In 64 bits: a marker near the edge of the coordinates must not wrap round.
        const std::int64_t x = t.x, z = t.z;
        bool conflict = false;
        // Two areas clash only if they overlap on both axes, edges included. A marker at x = 0
        // reaches 16, so a foreign plot starting at 16 clashes and one starting at 17 does not.
        // The player's own plots may overlap.
        for (const PlotData& plot : w.plots)
            if (!owned_by(ctx, plot.owner, slot) && x - 16 <= plot.max_x && x + 16 >= plot.min_x &&
                z - 16 <= plot.max_z && z + 16 >= plot.min_z)
                conflict = true;
        if (conflict) {
            w.set_block(t.x, t.y, t.z, old);
            w.set_meta(t, 0);
            w.set_placed(t.x, t.y, t.z, false);
            // Unlike the door case, this cell has already been relit for the marker, so the light
            // has to be turned back.
            relight(ctx, t, id, old);
            if (take) give_or_drop(sim, s.inventory, {Item::material(MaterialId::PlotMarkerItem), 1}, centre(t), SALT_REFUND);
            ctx.tell(slot, "Too close to another player's plot.", 3.0);
            finish();
            return PlaceOutcome::TakenBack;
        }
        // Clamps the 64-bit edge back into 32 bits, so a plot at the border of the coordinates is
        // cut short and does not wrap. Sixteen cells on each side plus the marker make 33.
        auto bound = [](std::int64_t v) {
            return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
        };
        w.plots.push_back(PlotData{owner, t, bound(x - 16), bound(x + 16), bound(z - 16), bound(z + 16)});
        ctx.tell(slot, fmt::format("Plot claimed — {0}×{0} protected.", 33), 3.0);
        claimed = true;
        break;
    }
    default: break;
    }
    // Runs after the records are in place, so the change goes out when the cell is complete.
    finish();
    if (id == block::WATER) sim.water.add_source(t);
    // The marker counts as a placed block before it counts as a claim, so a
    // claim-then-build task needs a second block.
    sim.challenge_notes.push_back({slot, ChallengeEvent{.kind = ChallengeEvent::Kind::PlaceBlock, .block = id}});
    if (claimed) sim::note_challenge(sim, slot, ChallengeEvent::of(ChallengeEvent::Kind::ClaimPlot));
    return PlaceOutcome::Placed;
}

// Decides whether an edit sent by a remote game is made, returning true only if it was. The edit
// is matched in turn against a new state of the same block, a harvest, a break, a use of the held
// item and finally a placement, each going through rules that local play also uses. What the held
// item explains is run through with_held, so the stored inventory is not charged.
bool apply_remote_edit(EditContext& ctx, std::size_t slot, const BlockChange& edit, float reach_sq,
                       const std::optional<Item>& held) {
    SimState& sim = ctx.sim;
    World& w = sim.world;
    BlockPos cell{edit.x, edit.y, edit.z};
    // An id beyond the registry has no block behind it, so it is turned away before the id is
    // looked up anywhere. Bedrock can be neither placed nor, just below, replaced.
    if (edit.new_block >= sim.registry.size() || edit.new_block == block::BEDROCK) return false;
    if (!may_touch(ctx, slot, cell, reach_sq)) return false;
    const std::uint16_t old = w.get_block(cell.x, cell.y, cell.z);
    if (old == block::BEDROCK) return false;
    // Creative's explorer hands out any block; survival holds only what its
    // world gives.
    const std::optional<Item> hand =
        held && (creative(ctx) || survival_items::holds(*held)) ? held : std::nullopt;
    // True when the hand could have put down exactly this block. It separates a placement from a
    // change of state below, and is required again before anything is placed.
    const bool from_hand = hand && places_block(*hand, edit.new_block);

    if (old == edit.new_block) {
        if (old == block::AIR) return false;
        // A block from the hand went into a cell that game saw open: the one
        // there came first, whichever way it faces.
        if (from_hand && !is_door_like(old) && old != block::LEVER && old != block::MIRROR) return false;
        // Same block, new state: only a door, gate or trapdoor swung, a lever
        // flipped or a mirror turned. No hand turns any other block.
        std::uint8_t meta = validated_meta(old, edit.meta);
        // Nothing to do, and reported as not made.
        if (meta == w.meta_at(cell)) return false;
        // A placement is never open nor switched on: from a hand holding the
        // very block, a swing shut or a lever off may be that game placing
        // its own where another's stands, and is not made.
        if (from_hand && (is_door_like(old) ? (meta & META_OPEN) == 0 : old == block::LEVER && (meta & 8) == 0))
            return false;
        // The sent meta may differ from the stored one in the open bit alone; a change of facing
        // or half is not a swing. The state is known to differ by now, so flipping gives what was
        // sent.
        if (is_door_like(old) && ((meta ^ w.meta_at(cell)) & ~META_OPEN) == 0) {
            if (old == block::OAK_DOOR) toggle_door(ctx, cell);
            else toggle_open(ctx, cell);
            return true;
        }
        if (access_refusal(ctx, slot, cell, false)) return false;
        return apply_remote_device_use(ctx, cell, old, meta);
    }

    if (growth::is_crop(old)) {
        // A harvest leaves what the crop's own rule leaves; anything else is
        // a use of the hand on the plant.
        const bool on_soil = w.get_block(cell.x, cell.y - 1, cell.z) == block::TILLED_SOIL;
        // Only the replacement is used, so the seed does not matter and 0 is passed. If the sent
        // block is something else, the edit goes on to the uses of the hand, such as bone meal on
        // the crop.
        if (growth::crop_break(old, 0, on_soil)->replacement == edit.new_block) {
            bool own_tip_jar = false;
            if (!break_allowed(ctx, slot, cell, own_tip_jar)) return false;
            remove_block(ctx, slot, cell, old, edit.new_block);
            notify_fluids_removed(sim, cell, old);
            return true;
        }
    } else if (edit.new_block == block::AIR && old != block::WATER && old != block::LAVA) {
        // Clearing a fluid is left out of this branch: it is no break but a bucket scooping, which
        // the held item has to explain further down.
        bool own_tip_jar = false;
        if (!break_allowed(ctx, slot, cell, own_tip_jar)) return false;
        // The player's own game put the drop in its inventory already.
        remove_block(ctx, slot, cell, old, 0);
        notify_fluids_removed(sim, cell, old);
        return true;
    }
    // Everything else is the use of what the hand held: an empty hand makes
    // nothing, and no block is ever turned into another here.
    if (!hand) return false;
    // A use is tried before a placement. If it leaves the cell as it was, the edit may still be a
    // plain block from the hand.
    if (!access_refusal(ctx, slot, cell, false) && apply_remote_use(ctx, slot, cell, edit, *hand)) return true;
    if (!from_hand) return false;
    // A door's upper half arrives after the lower one, which placed it already.
    if (edit.new_block == block::OAK_DOOR && (edit.meta & META_UPPER)) return false;
    // Built as if placed on top of the cell below: for a target at y = 65 that is against y = 64
    // with normal (0, 1, 0), which lands on the target again. The sent meta marks the request as
    // remote.
    const PlaceRequest req{BlockPos{cell.x, cell.y - 1, cell.z}, {0, 1, 0}, edit.new_block, true, edit.meta};
    return with_held(ctx, slot, *hand, [&] { return place_block(ctx, slot, req) == PlaceOutcome::Placed; });
}

}  // namespace morvatel::edits
