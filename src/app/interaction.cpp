/*
 * Carries out what a player does in the world: looking, choosing a slot, dropping, riding,
 * attacking, mining, using and placing. run_slot drives it: it applies look and hotbar, lets pick
 * find the aimed cell, then hands the frame to a plan placement, an attack or mine, and last to
 * use_block, which ends in place_block. Targets, progress, cooldowns and latches stay in
 * PlayerSlot between calls, and the steps rely on each other to set and clear them. In a joined
 * game, several actions that its messages cannot carry are refused before they change anything.
 */
#include "app/interaction.hpp"
#include "app/pack_panel.hpp"
#include "app/talk_frame.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <fmt/format.h>

#include "entities/entity.hpp"
#include "app/block_panels.hpp"
#include "app/join_flow.hpp"
#include "app/remote_play.hpp"
#include "common/geom.hpp"
#include "entities/cart.hpp"
#include "items/mining.hpp"
#include "sim/economy/container_uses.hpp"
#include "sim/edits/fire_uses.hpp"
#include "sim/creatures/combat.hpp"
#include "sim/creatures/combat_items.hpp"
#include "sim/villages/deaths.hpp"
#include "sim/creatures/animal_products.hpp"
#include "sim/blocks/carts.hpp"
#include "sim/blocks/mounts.hpp"
#include "sim/state/effects.hpp"
#include "sim/creatures/pets.hpp"
#include "sim/plans/plan_uses.hpp"
#include "sim/plans/builder.hpp"
#include "sim/creatures/taming.hpp"
#include "sim/creatures/tethers.hpp"
#include "entities/health.hpp"
#include "entities/companion.hpp"
#include "entities/pet_care.hpp"
#include "entities/virurare.hpp"
#include "entities/wolf.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/raycast.hpp"
#include "world/world.hpp"
#include "common/cell_centre.hpp"

namespace morvatel::interaction {

namespace {

constexpr std::uint32_t SALT_FACE_ATTACHMENT = 104729;
// A thrown item waits longer, so it is not caught again at once.
constexpr std::uint32_t THROWN_PICKUP_DELAY = 30;

// The hand's own sounds go with the sim's effects, so they play where those do.
void sound(PlayWorld& pw, SimEffect::Kind kind, BlockPos at) { emit_effect(pw.sim.effects, {kind, cell_centre(at), 0, 0}); }

// The callback is optional; without one the call does nothing.
void rebuild(PlayWorld& pw, BlockPos p) {
    if (pw.rebuild_chunk_at) pw.rebuild_chunk_at(p);
}

// The numbers index the face attachments of a cell, so they must agree with the order the world
// uses: up 0, down 1, -z 2, +z 3, +x 4 and the rest 5. A zero normal also ends at 5.
std::size_t face_slot_of(std::array<std::int32_t, 3> n) {
    if (n[1] > 0) return 0;
    if (n[1] < 0) return 1;
    if (n[2] < 0) return 2;
    if (n[2] > 0) return 3;
    if (n[0] > 0) return 4;
    return 5;
}


// A held use says each thing once a press: holding it on a tamed wolf does
// not fill the chat with "already yours".
void tell(PlayWorld& pw, std::size_t slot_index, const std::string& text, double seconds) {
    // Only the last text is remembered, so a different one gets through during the same press.
    // run_slot clears use_told when use is no longer held, which lets the same words appear again.
    PlayerSlot& s = pw.slots[slot_index];
    if (s.use_told == text) return;
    s.use_told = text;
    pw.play.show_to(slot_index, text, seconds);
}

bool holds_taming_food(const PlayerSlot& s) {
    if (s.hotbar_slot >= HOTBAR_SLOTS || !s.inventory.slots[s.hotbar_slot]) return false;
    const Item& held = s.inventory.slots[s.hotbar_slot]->item;
    for (MaterialId m : {MaterialId::Bone, MaterialId::Berries, MaterialId::CatTreat, MaterialId::RawFish,
                         MaterialId::WheatSeeds})
        if (held == Item::material(m)) return true;
    return false;
}

}  // namespace

std::uint8_t horizontal_look_facing(float yaw, float pitch) { return edits::horizontal_look_facing(yaw, pitch); }
std::uint8_t full_look_facing(float yaw, float pitch) { return edits::full_look_facing(yaw, pitch); }

void give_or_drop(PlayWorld& pw, Inventory& inv, ItemStack stack, std::array<float, 3> at, std::uint32_t salt) {
    edits::give_or_drop(pw.sim, inv, std::move(stack), at, salt);
}

// The warning comes only when the value crosses 0.1: a change from 0.11 to 0.09 tells the player,
// one from 0.09 to 0.08 does not. A tool that breaks gets the first message alone.
void handle_tool_use(PlayState& play, std::size_t slot, const std::optional<ToolWear>& wear) {
    if (!wear) return;
    if (wear->broke) play.show_to(slot, fmt::format("Your {} broke!", wear->label), 3.0);
    else if (wear->before > 0.1f && wear->after <= 0.1f)
        play.show_to(slot, fmt::format("Your {} is almost broken — repair or replace soon.", wear->label), 3.0);
}

// Stages run from 0 to 9: progress 7 of 20 gives 70 / 20 = 3. The product is taken in 64 bits so
// that it cannot overflow, and the cap at 9 covers progress that has reached or passed t. No
// progress or a break time of 0 shows no crack.
std::optional<std::uint8_t> crack_stage(std::uint32_t progress, std::uint32_t t) {
    if (t == 0 || progress == 0) return std::nullopt;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(std::uint64_t(progress) * 10 / t, 9));
}

// The old target and normal are cleared first, so a ray that hits nothing leaves no target for
// mining, placing or use to act on.
void pick(PlayWorld& pw, PlayerSlot& s) {
    s.pick_target.reset();
    s.pick_normal = {};
    std::array<float, 3> eye = {s.position[0], s.position[1] + EYE_HEIGHT, s.position[2]};
    float reach = s.holds_material(MaterialId::ReachClaw) ? REACH_CLAW_REACH : PICK_REACH;
    if (auto hit = cast_ray(eye, edits::look_vector(s.yaw, s.pitch), pw.world, pw.registry, reach)) {
        s.pick_target = BlockPos{hit->position[0], hit->position[1], hit->position[2]};
        s.pick_normal = hit->normal;
    }
    s.highlight = s.pick_target;
    s.highlight_thin = false;
    if (s.pick_target) {
        auto id = pw.world.get_block(s.pick_target->x, s.pick_target->y, s.pick_target->z);
        s.highlight_thin = id == block::TRACK || id == block::CABLE || id == block::CABLE_LIT;
    }
    // The stage comes from the cell being mined, not the aimed one, and from the tool held now, so
    // a change of tool shifts it at once. pick runs before mine within a frame, so the progress
    // shown is that of the frame before.
    s.crack.reset();
    if (s.mining_target) {
        auto id = pw.world.get_block(s.mining_target->x, s.mining_target->y, s.mining_target->z);
        if (auto stage = crack_stage(s.mining_progress, crafting::break_time_ticks(id, s.held_tool())))
            s.crack = std::pair{*s.mining_target, *stage};
    }
}

// A grave at the cell gives its things back to the player who mines or uses it.
bool reclaim_grave(PlayWorld& pw, std::size_t slot_index, BlockPos cell) {
    // False lets mine or use_block go on with the block; true means the press is spent. The
    // cooldown keeps a held use from acting again at once on whatever the cell holds afterwards.
    PlayerSlot& s = pw.slots[slot_index];
    auto reclaimed = deaths::reclaim_grave(pw.world, cell, s.inventory);
    if (!reclaimed) return false;
    s.use_cooldown = 8;
    pw.play.show_to(slot_index, reclaimed->notice, 3.0);
    // No EditScope is open here, so the change is queued by hand. note_made is handed
    // pending_edits and therefore has to come after the push.
    if (reclaimed->change) {
        pw.pending_edits.push_back(*reclaimed->change);
        pw.play.own_edits.push_back(*reclaimed->change);
        if (pw.joined) remote_play::note_made(*pw.joined, pw.pending_edits);
        rebuild(pw, cell);
        if (pw.queue_light_remesh) pw.queue_light_remesh(cell);
    }
    return true;
}

// Runs while attack is held on a block. The checks go from grave to cart to permission to face
// attachment to the block itself, and the first that applies ends the call, so whatever is in
// front shields what lies behind it.
void mine(PlayWorld& pw, std::size_t slot_index) {
    PlayerSlot& s = pw.slots[slot_index];
    if (!s.pick_target) return;
    BlockPos cell = *s.pick_target;
    std::uint16_t id = pw.world.get_block(cell.x, cell.y, cell.z);
    if (reclaim_grave(pw, slot_index, cell)) return;
    if (id == block::TRACK) {
        // A cart on the track takes the blows instead of the track.
        auto hit = sim::breach_track_cart(pw.sim, s, cell, s.mining_target);
        if (hit.cart_here) {
            s.mining_progress = 0;
            // The track under a broken cart waits for a fresh press.
            if (hit.broke) s.break_latch = true;
            if (hit.robbed) pw.play.show_to(slot_index, sim::CART_ROBBED_TEXT, 3.0);
            return;
        }
    }
    EditScope edit(pw);
    EditContext& ctx = edit.ctx;
    bool own_tip_jar = false;
    // A refusal wipes the progress, so none can be built up on a cell that may not be broken. A
    // failed may_touch below only ends this call and keeps what was gained.
    if (!edits::break_allowed(ctx, slot_index, cell, own_tip_jar)) {
        s.mining_target.reset();
        s.mining_progress = 0;
        return;
    }
    // The claw must widen this limit as it widens the ray in pick, or cells it lets the player aim
    // at would be turned down here.
    if (!edits::may_touch(ctx, slot_index, cell,
                          s.holds_material(MaterialId::ReachClaw) ? LOCAL_REACH_CLAW_SQ : LOCAL_REACH_SQ))
        return;

    // Something fixed to the aimed face comes off before the block. The latch then keeps the same
    // press from going on into the block. As the latch is tested further down, one long press can
    // strip several faces but mines nothing after the first.
    std::size_t face = face_slot_of(s.pick_normal);
    if (pw.world.face_attachment_at(cell, face)) {
        auto taken = pw.world.remove_face_attachment(cell, face);
        give_or_drop(pw, s.inventory, edits::recovered_item(*taken), cell_centre(cell), SALT_FACE_ATTACHMENT);
        rebuild(pw, cell);
        sound(pw, SimEffect::Kind::BreakNoise, cell);
        s.mining_target.reset();
        s.mining_progress = 0;
        s.break_latch = true;
        return;
    }
    if (s.break_latch) return;
    if (pw.creative()) {
        creative_break(pw, slot_index, cell);
        return;
    }
    // Progress counts simulation steps, not frames, so the frame rate does not change how long a
    // block takes. A frame with 3 steps adds 3 and one without steps adds nothing. Turning to
    // another cell starts over at n.
    std::uint32_t n = pw.steps_this_frame;
    if (n > 0) {
        if (s.mining_target == cell) s.mining_progress += n;
        else {
            s.mining_target = cell;
            s.mining_progress = n;
        }
    }
    // This is tested even on a frame without steps, so switching to a faster tool can finish a
    // block whose progress is already enough.
    if (s.mining_target == cell && s.mining_progress >= crafting::break_time_ticks(id, s.held_tool())) {
        complete_break(pw, slot_index, cell);
    }
}

// Target and progress are checked again with the tool now held, so a call for another cell or one
// made too early changes nothing.
void complete_break(PlayWorld& pw, std::size_t slot_index, BlockPos cell) {
    PlayerSlot& s = pw.slots[slot_index];
    std::uint16_t id = pw.world.get_block(cell.x, cell.y, cell.z);
    std::uint32_t t = crafting::break_time_ticks(id, s.held_tool());
    if (s.mining_target != cell || s.mining_progress < t) return;
    // A joined server may refuse the break: the scope notes what it gave.
    EditScope edit(pw);
    EditContext& ctx = edit.ctx;
    auto result = edits::survival_break(ctx, slot_index, cell, true);
    handle_tool_use(pw.play, slot_index, result.wear);
    sound(pw, SimEffect::Kind::BreakNoise, cell);
    // Without this reset, a block that appears in the same cell would start with the old progress
    // and break at once.
    s.mining_target.reset();
    s.mining_progress = 0;
}

void creative_break(PlayWorld& pw, std::size_t slot_index, BlockPos cell) {
    PlayerSlot& s = pw.slots[slot_index];
    // A held attack would otherwise break a block on each call. run_slot lowers the count at its
    // end, so after a break the fifth call from then is the first that can break again.
    if (s.creative_break_cooldown != 0) return;
    s.creative_break_cooldown = 5;
    EditScope edit(pw);
    EditContext& ctx = edit.ctx;
    edits::creative_break(ctx, slot_index, cell);
    sound(pw, SimEffect::Kind::BreakNoise, cell);
}

namespace {

// Cart and face uses travel on no message of the wire: on a joined game they
// would happen here alone, so they are refused with the action's name.
std::optional<std::string_view> unsent_track_use(const PlayWorld& pw, const PlayerSlot& s, BlockPos cell) {
    // The hand is looked at before the carts, so a cart item counts as placing even where a cart
    // already stands. On a track with no cart and no cart item in hand nothing is refused, and the
    // use goes on.
    if (!pw.joined || pw.world.get_block(cell.x, cell.y, cell.z) != block::TRACK) return std::nullopt;
    const Slot* held = s.hotbar_slot < HOTBAR_SLOTS ? &s.inventory.slots[s.hotbar_slot] : nullptr;
    if (held && *held && cart::hull_of_item((*held)->item)) return "Placing a cart";
    // Positions are floored, not cut towards zero, so a cart at x = -0.5 is in cell -1.
    for (const auto& [id, cart] : pw.joined->carts.carts)
        if (BlockPos{floor_to_i32(cart.x), floor_to_i32(cart.y), floor_to_i32(cart.z)} == cell)
            return held && !*held ? "Boarding a cart" : "Dispatching a cart";
    return std::nullopt;
}

// True tells the caller to stop. Only slot 0 is shown the text, but the cooldown is set for
// whichever slot asked, so a held use does not ask again on the next call.
bool refused_on_joined_server(PlayWorld& pw, std::size_t slot_index, std::optional<std::string_view> action) {
    if (!action) return false;
    PlayerSlot& s = pw.slots[slot_index];
    if (slot_index == 0) pw.play.show(not_on_joined_server(*action), 3.0);
    s.use_cooldown = 10;
    return true;
}

}  // namespace

// A new form replaces whatever was filled in before, and picking_site is turned off so that a site
// being chosen for the old form does not land in this one.
void open_commission(PlayerSlot& s, Entity builder, BlockPos table) {
    s.commission_villager = builder;
    s.commission_form = commission_ui::CommissionForm{.table = table};
    s.picking_site = false;
}

bool open_held_plan(PlayWorld& pw, std::size_t slot_index) {
    PlayerSlot& s = pw.slots[slot_index];
    if (s.hotbar_slot >= HOTBAR_SLOTS || !s.inventory.slots[s.hotbar_slot] ||
        !s.inventory.slots[s.hotbar_slot]->item.is_plan())
        return false;
    // This is the index of the hotbar slot, not a copy of the plan, so it refers to whatever that
    // slot holds later.
    s.inspect_plan = s.hotbar_slot;
    s.use_cooldown = 8;
    return true;
}

// plan_placement must be set, as it is dereferenced without a check; run_slot calls this only when
// it found one.
void place_plan(PlayWorld& pw, std::size_t slot_index, const PlayerIntent& intent) {
    PlayerSlot& s = pw.slots[slot_index];
    std::vector<BlockPos> players;
    for (const PlayerSlot& p : pw.slots)
        players.push_back({floor_to_i32(p.position[0]), floor_to_i32(p.position[1]), floor_to_i32(p.position[2])});
    const bool live = intent.cursor_captured;
    // The Q and E presses arrive as drop_item and toggle_crafting, and here they turn the plan,
    // but only while the cursor is captured. attack and use are passed as they are, next to the
    // live flag.
    const plan::PlacementInput in{.pick = s.pick_target,
                                  .rotate_left = live && intent.drop_item,
                                  .rotate_right = live && intent.toggle_crafting,
                                  .live = live,
                                  .attack = intent.primary_held,
                                  .use = intent.secondary_held,
                                  .creative = pw.creative(),
                                  .speaks = slot_index == 0};
    auto frame = plan::step_placement(*s.plan_placement, pw.world, pw.registry, s.inventory, players, in);
    s.ghost = std::move(frame.ghost);
    s.ghost_colour = frame.colour;
    if (frame.notice) pw.play.show_to(slot_index, frame.notice->first, frame.notice->second);
    using O = plan::PlacementFrame::Outcome;
    // Aiming keeps the placement for the next frame. Any other outcome ends it, so the results
    // below are handled once.
    if (frame.outcome == O::Aiming) return;
    s.plan_placement.reset();
    // The press or click that ended the placement does nothing else.
    s.hold_until_release = true;
    // A site chosen for a commission goes into its form, which needs picking_site, the form and a
    // choice together. In all other cases a choice becomes the pending build.
    if (frame.outcome == O::Choose && s.picking_site && s.commission_form && frame.choice) {
        s.commission_form->site = frame.choice->anchor;
        s.commission_form->rotation = frame.choice->rotation;
    } else if (frame.outcome == O::Choose) {
        s.pending_build = std::move(frame.choice);
    }
    s.picking_site = false;
    if (frame.outcome == O::Guide && pw.build_guide) *pw.build_guide = std::move(frame.guide);
}

// Tries one use after another and stops at the first that takes the press: animals, talk, the held
// item by itself, the aimed block, the held item on that block, and placing last. The order
// settles which use wins, so moving a line changes what a press does wherever two uses could
// apply.
void use_block(PlayWorld& pw, std::size_t slot_index) {
    PlayerSlot& s = pw.slots[slot_index];
    if (s.use_cooldown != 0) return;
    if (use_on_pets(pw, slot_index)) return;
    if (talk_frame::use(pw, slot_index)) return;
    // Rod, food and weapons act wherever the player looks.
    if (auto used = combat_items::use_held(pw.sim, s, slot_index); used.taken) {
        s.use_cooldown = used.cooldown;
        if (used.notice) tell(pw, slot_index, used.notice->first, used.notice->second);
        if (used.tone) emit_effect(pw.sim.effects, {SimEffect::Kind::UseTone, s.position, 0, 0});
        handle_tool_use(pw.play, slot_index, used.wear);
        return;
    }
    if (!s.pick_target) return;
    BlockPos cell = *s.pick_target;
    std::uint16_t id = pw.world.get_block(cell.x, cell.y, cell.z);
    if (reclaim_grave(pw, slot_index, cell)) return;
    // The scope lasts until the function returns, so place_block at the end opens its own inside
    // this one.
    EditScope edit(pw);
    EditContext& ctx = edit.ctx;
    if (refused_on_joined_server(pw, slot_index, unsent_track_use(pw, s, cell))) return;
    // A joined game holds no trade records and its wire carries no trades.
    if (pw.joined && edits::is_trade_block(id)) {
        if (slot_index == 0) pw.play.show(edits::TRADE_ONLY_LOCAL_TEXT, 3.0);
        s.use_cooldown = 10;
        return;
    }
    // The joined-game refusals stand before the uses they guard, since by the time such a use
    // returned it would already have changed things in this game.
    if (pw.joined && refused_on_joined_server(pw, slot_index, edits::keeps_items(id))) return;
    if (edits::use_door(ctx, cell)) {
        s.use_cooldown = 8;
        return;
    }
    // Stores a cooldown if there is one and hands back whether the press was taken. Chained with
    // ||, the second use is not tried once the first has taken it.
    auto taken = [&](edits::UseResult r) {
        if (r.cooldown) s.use_cooldown = r.cooldown;
        return r.taken;
    };
    if (taken(sim::use_track(ctx, slot_index, cell))) return;
    if (taken(edits::use_hive(ctx, slot_index, cell)) || taken(edits::use_composter(ctx, slot_index, cell))) return;
    if (taken(edits::use_device(ctx, slot_index, cell))) return;
    if (taken(edits::use_campfire(ctx, slot_index, cell)) || taken(edits::use_drying_rack(ctx, slot_index, cell))) return;
    // Written out instead of going through the helper above because the result also names the
    // panel to open.
    if (auto r = edits::use_record_block(ctx, slot_index, cell); r.taken) {
        if (r.cooldown) s.use_cooldown = r.cooldown;
        block_panels::open(s, r.panel, cell);
        return;
    }
    // A drafting table hires the Builder who works at it.
    if (id == block::DRAFTING_TABLE) {
        if (auto b = builder::builder_at_table(pw.sim.entities, cell))
            open_commission(s, *b, cell);
        else
            tell(pw, slot_index, builder::NO_BUILDER_TEXT, 3.0);
        s.use_cooldown = 8;
        return;
    }
    // The workbench opens the three-by-three grid.
    if (id == 14 && !s.crafting.open) {
        s.crafting.open_table_crafting(&s.inventory);
        s.use_cooldown = 8;
        return;
    }
    // Paper lives as a sheet on a face, which a joined game's wire cannot carry.
    if (!pw.joined && taken(edits::use_eraser(ctx, slot_index, cell))) return;
    if (auto stamped = edits::use_drafting_stamp(ctx, slot_index, cell); stamped.use.taken) {
        if (stamped.use.cooldown) s.use_cooldown = stamped.use.cooldown;
        // A stamp use that yields no capture leaves an earlier pending one in place.
        if (stamped.pending) s.pending_capture = std::move(stamped.pending);
        return;
    }
    // A plaque block with no entry in architect_plaques opens no panel and falls through to the
    // uses below.
    if (id == block::ARCHITECT_PLAQUE && pw.world.architect_plaques.contains(cell)) {
        s.plaque_panel = cell;
        s.use_cooldown = 8;
        return;
    }
    if (taken(edits::use_held_plan(ctx, slot_index, cell, s.pick_normal))) return;
    // use_held_plan has the first go at the cell. Whatever plan it leaves is opened for reading
    // here, so nothing below runs with a plan in hand.
    if (open_held_plan(pw, slot_index)) return;
    if (taken(edits::use_latent_print(ctx, slot_index, cell))) return;
    // A block with a use of its own that did not take the press stops here, so a press on it does
    // not place the held block against it.
    if (edits::has_own_use(id)) return;
    if (edits::use_bone_meal(ctx, slot_index, cell)) {
        s.use_cooldown = 8;
        return;
    }
    if (taken(edits::use_held_item(ctx, slot_index, cell, s.pick_normal))) return;
    // The plan would land in a copy of an inventory a joined server keeps.
    if (!pw.joined && taken(edits::capture_picture(ctx, slot_index, cell, s.pick_normal))) return;
    place_block(pw, slot_index);
}

// Each use is tried only if those before it took nothing. False means that no animal took the
// press and use_block may go on, even when the player was just told that the animal is too far
// away.
bool use_on_pets(PlayWorld& pw, std::size_t slot_index) {
    PlayerSlot& s = pw.slots[slot_index];
    if (pack_panel::use(pw, slot_index)) return true;
    const std::string key = s.owner_key();
    // find is used instead of indexing so that asking about a slot adds no entry to the map.
    auto sneak = pw.play.sneaking.find(slot_index);
    const bool sneaking = sneak != pw.play.sneaking.end() && sneak->second;
    // A hotbar index out of range does not count as an empty hand, so it cannot lead to mounting
    // here.
    const bool empty_hand = s.hotbar_slot < HOTBAR_SLOTS && !s.inventory.slots[s.hotbar_slot];
    // Untying comes before every other use on an animal.
    auto used = sim::tether::use_lead(pw.sim, s, s.owner_number(), s.pick_target);
    // An empty hand gets on a tamed virurare; sneaking keeps its orders within
    // reach. A sneaking rider would be thrown off at once, so sneaking never mounts.
    if (!used.taken && empty_hand && !sneaking) used = sim::mounts::mount_aimed(pw.sim, s, slot_index);
    if (!used.taken) {
        used = sim::taming::use_on_creature(pw.sim, s, key);
        // A wolf or virurare goes on a lead when tamed; a companion does not,
        // and its taming can finish a step.
        if (used.first_tame) sim::note_challenge(pw.sim, slot_index, ChallengeEvent::Kind::TameMob, !used.leash);
    }
    if (used.leash) sim::tether::lead_to(pw.sim.entities, *used.leash, s.owner_number());
    const bool whistle = s.hotbar_slot < HOTBAR_SLOTS && s.inventory.slots[s.hotbar_slot] &&
                         s.inventory.slots[s.hotbar_slot]->item == Item::material(MaterialId::RecallWhistle);
    if (!used.taken) used = sim::taming::feed_for_breeding(pw.sim, s, sneaking);
    if (!used.taken) used = sim::animal_products::milk_or_shear(pw.sim, s, slot_index);
    if (!used.taken && whistle) {
        std::vector<Entity> ridden;
        // The mounts now being ridden are collected first, so recall_pets receives them as a list
        // apart from the player's other animals.
        pw.sim.entities.each<const Ridden>([&](Entity e, const Ridden&) { ridden.push_back(e); });
        used = sim::taming::recall_pets(pw.sim, s, key, s.owner_number(), ridden);
    }
    // Getting on comes last: every other use of an animal goes first.
    if (!used.taken && !sneaking) used = sim::mounts::mount_aimed(pw.sim, s, slot_index);
    if (!used.taken) {
        const EntityStore& store = pw.sim.entities;
        // Explains a press that did nothing: the hand holds a taming food and the aimed wolf,
        // virurare or companion is out of reach. The result stays false, so the food's own use can
        // still follow.
        if (holds_taming_food(s) && combat::aimed_beyond_reach(pw.sim.entities, s, [&](Entity e, MobType) {
                return store.has<WolfData>(e) || store.has<VirurareData>(e) || store.has<CompanionData>(e);
            }))
            tell(pw, slot_index, combat::TOO_FAR_TEXT, 2.0);
        return false;
    }
    s.use_cooldown = used.cooldown;
    // The first taming of the run explains the orders; later ones just say so.
    const bool hinted = used.first_tame && pw.play.hints_shown.insert(HINT_FIRST_TAME).second;
    if (hinted) tell(pw, slot_index, sim::taming::FIRST_TAME_TEXT, 5.0);
    else if (used.notice) tell(pw, slot_index, used.notice->first, used.notice->second);
    return true;
}

void place_block(PlayWorld& pw, std::size_t slot_index) {
    PlayerSlot& s = pw.slots[slot_index];
    if (!s.pick_target) return;
    auto placeable = s.hotbar_slot < HOTBAR_SLOTS ? s.inventory.hotbar_placeable_id(s.hotbar_slot) : std::nullopt;
    // With nothing placeable in hand the request still goes on, with block 0, and
    // edits::place_block decides the outcome.
    const edits::PlaceRequest request{*s.pick_target, s.pick_normal, placeable.value_or(0), true, {}};
    // An action name is given, so the refusal returns true each time and its result can be
    // ignored.
    if (pw.joined && request.block == block::BLUEPRINT_PAPER) {
        (void)refused_on_joined_server(pw, slot_index, "Laying blueprint paper");
        return;
    }
    if (pw.joined && edits::lays_wallpaper(pw.sim, request)) {
        (void)refused_on_joined_server(pw, slot_index, "Laying wallpaper");
        return;
    }
    EditScope edit(pw);
    EditContext& ctx = edit.ctx;
    auto outcome = edits::place_block(ctx, slot_index, request);
    // A refused placement sets no cooldown and makes no sound, so a held press tries again on the
    // next call and succeeds as soon as the spot allows it.
    if (outcome != edits::PlaceOutcome::Refused) {
        s.use_cooldown = outcome == edits::PlaceOutcome::Attached ? 8 : 10;
        sound(pw, SimEffect::Kind::UseTone, *s.pick_target);
    }
}

// The intent is taken by value because its buttons are switched off on the way down, which keeps
// one press from serving two purposes. A dead player's slot is left as it is, cooldowns included.
void run_slot(PlayWorld& pw, std::size_t slot_index, PlayerIntent intent, float look_sensitivity) {
    PlayerSlot& s = pw.slots[slot_index];
    if (s.dead) return;
    const bool live = intent.cursor_captured;
    // Only slot 0 is turned by look_delta and takes a direct hotbar pick; other slots keep the yaw
    // and pitch they already have. The clamp on pitch stops the view from tipping over.
    if (slot_index == 0 && live) {
        s.yaw -= static_cast<float>(intent.look_delta[0]) * look_sensitivity;
        s.pitch = std::clamp(s.pitch - static_cast<float>(intent.look_delta[1]) * look_sensitivity, -MAX_PITCH,
                             MAX_PITCH);
    }
    s.camera.yaw = s.yaw;
    s.camera.pitch = s.pitch;
    if (slot_index == 0 && intent.hotbar_slot && *intent.hotbar_slot < HOTBAR_SLOTS) s.hotbar_slot = *intent.hotbar_slot;
    // Scroll is saved up and spent one slot at a time, two ticks apart, so a fast spin does not
    // skip over slots. From slot 0, a scroll of 3 leads to 8, then 7, then 6. Parts of a line wait
    // until they add up to 1, and the clamp leaves at most three moves to run on after the wheel
    // stops.
    if (intent.scroll != 0.0f || s.scroll_accumulator != 0.0f) {
        s.scroll_accumulator = std::clamp(s.scroll_accumulator + intent.scroll, -3.0f, 3.0f);
        if (pw.sim.clock.tick_count >= s.next_scroll_tick) {
            if (s.scroll_accumulator >= 1.0f) {
                // Adding 8 modulo 9 steps back by one without taking the unsigned index below
                // zero: 0 becomes 8 and 5 becomes 4.
                s.hotbar_slot = (s.hotbar_slot + 8) % 9;
                s.scroll_accumulator -= 1.0f;
                s.next_scroll_tick = pw.sim.clock.tick_count + 2;
            } else if (s.scroll_accumulator <= -1.0f) {
                s.hotbar_slot = (s.hotbar_slot + 1) % 9;
                s.scroll_accumulator += 1.0f;
                s.next_scroll_tick = pw.sim.clock.tick_count + 2;
            }
        }
    }
    // While a plan is aimed, Q turns it instead of dropping it.
    const bool placing = s.plan_placement.has_value();
    // A joined game's wire carries no thrown item: it would lie in this game alone.
    if (intent.drop_item && live && !placing && !s.crafting.open && pw.joined)
        (void)refused_on_joined_server(pw, slot_index, "Dropping an item");
    else if (intent.drop_item && live && !placing && !s.crafting.open && s.hotbar_slot < HOTBAR_SLOTS) {
        // An empty slot yields nothing, so no item appears in the world.
        if (auto one = s.inventory.take_one_from_hotbar(s.hotbar_slot)) {
            auto d = edits::look_vector(s.yaw, s.pitch);
            float eye = s.position[1] + EYE_HEIGHT;
            // The item starts 0.4 along the look direction from a point 0.2 below the eye. The
            // extra 0.2 upwards gives a level throw an arc: with d = {1, 0, 0} the velocity is
            // {0.3, 0.2, 0}.
            pw.sim.entities.spawn(
                Position{s.position[0] + 0.4f * d[0], eye - 0.2f + 0.4f * d[1], s.position[2] + 0.4f * d[2]},
                Velocity{0.3f * d[0], 0.3f * d[1] + 0.2f, 0.3f * d[2]}, Hitbox{0.25f, 0.25f}, OnGround{false},
                ItemEntity{*one, THROWN_PICKUP_DELAY, static_cast<std::uint8_t>(slot_index)}, Lifetime{ITEM_LIFETIME_TICKS});
        }
    }
    // A rider does nothing but ride; jump leaves the cart.
    if (s.mount && sim::mounts::frame_turn(pw.sim, s, live && (intent.jump || intent.jump_pressed))) {
        // pick does not run for a rider, so the last highlight and crack would stay on screen
        // unless cleared here. The use cooldown is lowered here too, because the countdown further
        // down is not reached.
        s.highlight.reset();
        s.crack.reset();
        if (s.use_cooldown > 0) --s.use_cooldown;
        return;
    }
    // This has to follow the look change, so that the ray uses this frame's angles, and come
    // before placing, mining and use, which read pick_target.
    pick(pw, s);
    // Both buttons are masked until a call finds them both up, so holding on after a placement has
    // ended neither mines nor places.
    if (s.hold_until_release) {
        if (!intent.primary_held && !intent.secondary_held) s.hold_until_release = false;
        intent.primary_held = false;
        intent.secondary_held = false;
    }
    // placing was read before place_plan could end the placement, so the press that ends it is
    // still masked on this frame. hold_until_release masks it on the ones after.
    if (placing) {
        // The attack and use inputs serve the placement alone this frame.
        place_plan(pw, slot_index, intent);
        intent.primary_held = false;
        intent.secondary_held = false;
    }
    // A creature in front is attacked first; only a press that lands nothing mines.
    bool attacked = false;
    // Only a real swing counts as an attack and uses the held tool. A notice without a swing still
    // lets the same press mine below.
    if (live && intent.primary_held) {
        auto sneak = pw.play.sneaking.find(slot_index);
        const bool sneaking = sneak != pw.play.sneaking.end() && sneak->second;
        auto swing = combat::attack_action(pw.sim, s, slot_index, intent.sprint, sneaking);
        if (swing.notice) pw.play.show_to(slot_index, swing.notice->first, swing.notice->second);
        if (swing.swung) {
            attacked = true;
            if (s.hotbar_slot < HOTBAR_SLOTS) handle_tool_use(pw.play, slot_index, s.inventory.use_hotbar_tool(s.hotbar_slot));
        }
    }
    // Letting the button go allows the too-far text again, so it appears at most once for a press.
    if (!(live && intent.primary_held)) s.attack_told = false;
    // A creature that spares_own_pet exempts does not count, so a player facing their own pet at a
    // distance is not told to come closer.
    if (live && intent.primary_held && !attacked && !s.pick_target && !s.attack_told) {
        // A swing at a creature out of reach, with nothing to mine either.
        const bool sneaking = pw.play.sneaking.contains(slot_index) && pw.play.sneaking.at(slot_index);
        const EntityStore& store = pw.sim.entities;
        if (combat::aimed_beyond_reach(pw.sim.entities, s, [&](Entity e, MobType) {
                return store.has<Health>(e) && !combat::spares_own_pet(store, s, sneaking, e);
            })) {
            s.attack_told = true;
            pw.play.show_to(slot_index, combat::TOO_FAR_TEXT, 2.0);
        }
    }
    // A swing throws away mining progress, so a block cannot be worn down in between blows.
    if (attacked) {
        s.mining_target.reset();
        s.mining_progress = 0;
    } else if (live && intent.primary_held && s.pick_target) {
        mine(pw, slot_index);
    } else {
        // reset_breach is handed mining_target, so it must run before the target is cleared. This
        // branch is also where break_latch is lifted, by letting go or by aiming at no block.
        sim::reset_breach(pw.sim, s.mining_target);
        s.break_latch = false;
        s.mining_target.reset();
        s.mining_progress = 0;
    }
    // The countdown comes before use_block, so a cooldown of 8 set there lets the next use through
    // on the eighth call after it.
    if (s.use_cooldown > 0) --s.use_cooldown;
    if (s.creative_break_cooldown > 0) --s.creative_break_cooldown;
    // The mode goes 0, 1, 2 and back to 0, so the 3 has to match the number of camera modes.
    if (intent.cycle_camera)
        s.camera.mode = static_cast<CameraMode>((static_cast<int>(s.camera.mode) + 1) % 3);
    // Use runs after mining in the same call, so with both buttons held it acts on a world the
    // attack may just have changed, though pick_target is still the one found before.
    if (intent.secondary_held && live) use_block(pw, slot_index);
    else s.use_told.clear();
}

}  // namespace morvatel::interaction
