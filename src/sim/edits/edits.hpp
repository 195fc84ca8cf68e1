// Every block edit a player makes, local or remote, goes through these rules:
// the access rules (plots, owners, game mode, bedrock, reach, the world's
// height, loaded columns) and then the block's own rules (a door's two halves,
// records made and removed, spilled items, light, fluids).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "items/inventory.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel {

// What an edit leaves for the host that draws it, beside the block changes
// and the notices: the host empties it once per frame, in order.
struct EditEvents {
    struct Wear {
        std::size_t slot;
        ToolWear wear;
    };
    std::vector<BlockPos> redraw;   // chunks drawn again at once
    std::vector<BlockPos> relight;  // light may have moved around these cells
    std::vector<BlockPos> removed;  // blocks gone: panels open on them close
    std::vector<Wear> wear;         // tools a use wore down
    bool empty() const {
        return redraw.empty() && relight.empty() && removed.empty() && wear.empty();
    }
};

struct EditContext {
    SimState& sim;
    PlayerList players;
    std::vector<BlockChange>& changes;  // every edit made, with the meta the world now holds
    // Null where nobody draws or reads the side effects, notices included
    // (a server's guests draw and read their own).
    EditEvents* events = nullptr;

    void tell(std::size_t slot, std::string text, double seconds) const {
        if (events) sim::tell(sim, slot, std::move(text), seconds);
    }
    void redraw(BlockPos p) const {
        if (events) events->redraw.push_back(p);
    }
    void relight(BlockPos p) const {
        if (events) events->relight.push_back(p);
    }
    void removed(BlockPos p) const {
        if (events) events->removed.push_back(p);
    }
    void worn(std::size_t slot, const ToolWear& wear) const {
        if (events) events->wear.push_back({slot, wear});
    }
};

// Reach is measured from the feet to a block's centre, squared. A remote
// game's edits get 5.5 blocks (7.5 with a reach claw in the host's own hand);
// a local player's ray already stops at 5 blocks from the eye (7 with the
// claw), so its bound only has to cover the eye's height and the block's
// half diagonal.
inline constexpr float REMOTE_REACH_SQ = 30.25f;
inline constexpr float REMOTE_REACH_CLAW_SQ = 56.25f;
inline constexpr float LOCAL_REACH_SQ = 56.25f;
inline constexpr float LOCAL_REACH_CLAW_SQ = 90.25f;

namespace edits {

// The unit look direction of a yaw and pitch.
std::array<float, 3> look_vector(float yaw, float pitch);
// What a sheet taken off a face gives back: the block's own look, or the plan.
ItemStack recovered_item(const FaceAttachment& attachment);

// Horizontal facing of a look direction, a tie going to the z axis.
std::uint8_t horizontal_look_facing(float yaw, float pitch);
std::uint8_t full_look_facing(float yaw, float pitch);

// The refusal a player gets for changing this cell, if any: owner-only
// blocks and claimed land. Creative play skips the plot and hub rules.
std::optional<std::string> access_refusal(const EditContext& ctx, std::size_t slot, BlockPos cell,
                                          bool placing);
// Whether the slot's player may edit the cell at all (mode, height, loaded
// column, reach); no notice is given for these.
bool may_touch(const EditContext& ctx, std::size_t slot, BlockPos cell, float reach_sq);

// The survival break: drops to the inventory (or the ground), tool wear, the
// mining work award. Guards are the caller's (see break_allowed).
struct BreakResult {
    std::optional<ToolWear> wear;
};
BreakResult survival_break(EditContext& ctx, std::size_t slot, BlockPos cell, bool give_drops);
void creative_break(EditContext& ctx, std::size_t slot, BlockPos cell);
// Takes the block out of the world with everything kept for its cell.
void remove_block(EditContext& ctx, std::size_t slot, BlockPos cell, std::uint16_t old_id, std::uint16_t new_block);
// Guards for breaking: access rules with their notice, bedrock, mode. True
// lets the break go on; own_tip_jar tells whether the player breaks a tip jar
// (only its owner may, or anyone when it has none).
bool break_allowed(EditContext& ctx, std::size_t slot, BlockPos cell, bool& own_tip_jar);

// Toggles a door (both halves and a double door's partner), gate or trapdoor;
// false when the block is none of these.
bool use_door(EditContext& ctx, BlockPos cell);
// Bone meal on grass grows tall grass above; false when it does not apply.
bool use_bone_meal(EditContext& ctx, std::size_t slot, BlockPos cell);
// Blocks whose use belongs to a record or panel of their own.
bool has_own_use(std::uint16_t id);

// A right-click use: whether it took the press (the turn ends there) and the
// use cooldown it sets (0 for none).
struct UseResult {
    bool taken = false;
    std::uint32_t cooldown = 0;
};
// Bee hives and composters by hand; not taken for other blocks.
UseResult use_hive(EditContext& ctx, std::size_t slot, BlockPos cell);
UseResult use_composter(EditContext& ctx, std::size_t slot, BlockPos cell);
// The held item's uses on the ground and plants, tried before placing:
// tilling, seeds, bone meal and fertiliser, papyrus, tapping, salt paths.
UseResult use_held_item(EditContext& ctx, std::size_t slot, BlockPos cell, std::array<std::int32_t, 3> normal);
// Runs a rule as the slot's player holding one of `held`, its own bag set
// aside and put back after: a guest's game keeps its own items, so what the
// rule takes or gives never reaches the server's copy of them.
bool with_held(EditContext& ctx, std::size_t slot, const Item& held, const std::function<bool()>& rule);
// Whether the item, used as a block, puts down that block: the block item
// itself or a material placed as it (a sapling, a log).
bool places_block(const Item& item, std::uint16_t id);
// A remote game's edit as a use of the item its hand held (a hoe tills, a
// seed or reed is planted, meal grows a plant, salt lays a path, a bucket
// fills, empties or taps), made by those rules with that item in hand.
// False when no use of that item explains the edit.
bool apply_remote_use(EditContext& ctx, std::size_t slot, BlockPos cell, const BlockChange& edit, const Item& held);

// Levers, buttons, cranks, detonators, mirrors and generator fuel by hand;
// not taken for other blocks or a cell without its device record.
UseResult use_device(EditContext& ctx, std::size_t slot, BlockPos cell);
// A remote game's lever flip or mirror turn, told by the meta it sent.
bool apply_remote_device_use(EditContext& ctx, BlockPos cell, std::uint16_t old, std::uint8_t meta);

// Scooping a fluid source into a bucket, pouring one out against a face.
UseResult use_bucket(EditContext& ctx, std::size_t slot, BlockPos cell, std::array<std::int32_t, 3> normal);
// Sleeping through the night; refused in daylight.
UseResult use_bed(EditContext& ctx, std::size_t slot, BlockPos cell);
// The sky's brightness at a time of day (0.05 at midnight, 1 at noon).
float sky_brightness(std::uint32_t time_of_day);
constexpr bool may_build_in_mode(PlayMode m) { return m == PlayMode::Survival || m == PlayMode::Creative; }

struct PlaceRequest {
    BlockPos against;                    // the block aimed at
    std::array<std::int32_t, 3> normal;  // its face
    std::uint16_t block = 0;
    bool take_from_inventory = true;     // false when the player's game keeps its own items
    std::optional<std::uint8_t> meta;    // the meta as sent by a remote game
};
enum class PlaceOutcome {
    Placed,
    Refused,    // nothing happened
    TakenBack,  // placed and taken back (no room for a door, a plot too close): still a use
    Attached,   // wallpaper laid on the face instead of placed
};
// Places against a face with facing, records and the second door half.
PlaceOutcome place_block(EditContext& ctx, std::size_t slot, const PlaceRequest& request);
// Whether the placement covers the aimed face with wallpaper instead of placing a block.
bool lays_wallpaper(const SimState& sim, const PlaceRequest& request);

// A remote player's edit (the block and meta their game put at a cell)
// applied through the same rules: a break, a swing, or the use of `held`,
// the item their hand held for it (a placement is the use of a block item).
// An empty hand, or an item no one in the play mode can hold, puts nothing
// down. Returns whether the world changed.
bool apply_remote_edit(EditContext& ctx, std::size_t slot, const BlockChange& edit, float reach_sq,
                       const std::optional<Item>& held);

// Adds to the inventory; what does not fit lies at the point as an item.
void give_or_drop(SimState& sim, Inventory& inv, ItemStack stack, std::array<float, 3> at, std::uint32_t salt);

// The one way a removed block's record leaves the world: its stacks lie at
// the cell, except that a vendor's go to `keeper` first when there is one.
// Its sats go through return_record_sats.
void spill_record(SimState& sim, BlockPos cell, const BlockEntityData& data, Inventory* keeper);

// Where an auction's lot went when its block was broken: into the bag of
// its owner (`owner`, their index in the players) when they are here, and
// what the bag could not hold, or a lot whose owner is away, into a grave at
// the block's cell (`grave`).
struct LotBack {
    std::optional<std::size_t> owner;
    std::optional<BlockChange> grave;
};
std::optional<LotBack> hand_back_lot(SimState& sim, const PlayerList& players, BlockPos cell, ItemStack lot,
                                     const AuctionOwner& owner);
// What the owner (`to_owner`), or a breaker who is not the owner, is told
// of a lot handed back.
std::string lot_back_text(const LotBack& back, bool to_owner);
inline constexpr const char* LOT_IN_BAG_TEXT = "Your unsold lot is back in your bag.";
inline constexpr const char* LOT_IN_GRAVE_FULL_TEXT = "Your bag is full — your lot lies in a grave at {}, {}, {}.";
inline constexpr const char* LOT_IN_GRAVE_AWAY_TEXT = "The lot waits for its owner in a grave at {}, {}, {}.";
inline constexpr const char* LOT_TO_OWNER_TEXT = "The lot went back to its owner.";

// Where the sats of a removed record (a tip jar's, an auction's proceeds, a
// vendor's escrow) went: to its owner when they are among the players, else
// kept in the world until the owner is back; a record without owner pays
// the player who broke it, and a blast (no breaker) leaves them to nobody.
struct ReturnedSats {
    enum class To : std::uint8_t { Nobody, Player, Kept };
    std::uint64_t sats = 0;
    To to = To::Nobody;
    PlayerRecord* paid = nullptr;  // with To::Player
};
// What a breaker or owner is told of the sats a removed record returned;
// null when nothing is said.
const char* returned_sats_text(const BlockEntityData& data, const ReturnedSats& back);
ReturnedSats return_record_sats(World& world, const PlayerList& players, const BlockEntityData& data,
                                PlayerRecord* breaker);
// Sats kept for an away owner, added to what they are already owed (saturating).
void keep_sats_for(World& world, const TradeOwner& owner, std::uint64_t sats);
// Pays every owner among the players what was kept for them, each told by
// index in `players`; only the first `told` of them read notices here.
void pay_kept_sats(SimState& sim, const PlayerList& players, std::size_t told);
inline constexpr const char* KEPT_SATS_PAID_TEXT = "{} sats kept for you while you were away.";
// Everything a cell kept goes with its block: face sheets and a drying
// rack's logs (to `keeper` first), the block entity through spill_record, a
// salt lick, a market bell's hub, a plot marker's plot and a campfire's
// smoke. The smoke cells made air, for the caller to relight and send.
std::vector<BlockPos> clear_cell_records(SimState& sim, BlockPos cell, std::uint16_t old_id, Inventory* keeper);
inline constexpr const char* ESCROW_KEPT_TEXT = "Vendor broken — {} sats returned.";
inline constexpr const char* TIP_JAR_RETURNED_TEXT = "Tip Jar broken — {} sats returned.";
inline constexpr const char* PROCEEDS_RETURNED_TEXT = "Auction removed — {} sats of proceeds returned.";
inline constexpr const char* PROCEEDS_KEPT_TEXT = "Auction removed — {} sats of proceeds kept for its owner.";

}  // namespace edits
}  // namespace morvatel
