/*
 * Runs a player's plan screens from optionals kept in the slot: a set one keeps its dialog up, and
 * resetting it closes the dialog. draw_dialog first checks that what the dialog refers to still
 * exists, then draws it and carries out the answer in the same frame. Aiming starts from either
 * the inspect dialog or the commission dialog, and both fill plan_placement. A chosen site waits
 * in pending_build until carry_out_choice consumes it. The build guide is the exception to
 * per-slot state: one is held for the whole game.
 */
#include "app/plan_frame.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/game_state.hpp"
#include "common/log.hpp"
#include "save/world_meta.hpp"
#include "save/worlds_folder.hpp"
#include "entities/villager.hpp"
#include "items/item_info.hpp"
#include "sim/plans/builder.hpp"
#include "sim/economy/economy.hpp"
#include "sim/state/reputation.hpp"
#include "sim/villages/village_bell.hpp"
#include "sim/villages/villager_talk.hpp"
#include "ui/commission_dialog.hpp"
#include "sim/state/payout.hpp"
#include "sim/plans/plan_build.hpp"
#include "sim/plans/plan_placement.hpp"
#include "ui/plan_dialogs.hpp"
#include "ui/plan_hud.hpp"
#include "ui/scenario_hud.hpp"
#include "world/plan_registry.hpp"

namespace morvatel::plan_frame {

namespace {

// The slot index is checked afresh on each call, since the stack may have been moved, used up or
// replaced while the dialog was open. The pointer leads into the inventory, so copy the plan
// before anything changes that slot.
const PlanData* inspected(const PlayerSlot& s) {
    if (!s.inspect_plan || *s.inspect_plan >= s.inventory.slots.size()) return nullptr;
    const Slot& held = s.inventory.slots[*s.inspect_plan];
    return held && held->item.is_plan() ? held->item.as_plan() : nullptr;
}

// Floors instead of truncating, so negative coordinates land in the right block: x = -0.3 is block
// -1, where a plain cast would give 0.
std::vector<BlockPos> player_blocks(const GameState& gs) {
    std::vector<BlockPos> out;
    for (const PlayerSlot& p : gs.players.slots)
        out.push_back({floor_to_i32(p.position[0]), floor_to_i32(p.position[1]), floor_to_i32(p.position[2])});
    return out;
}

const char* mode_text(const GameState& gs) { return gs.sim.play_mode == PlayMode::Creative ? "creative" : "survival"; }

// 1 << 20 is 1,048,576 bytes; a file of exactly that size is still read, one byte more is refused.
constexpr std::uintmax_t META_READ_LIMIT = 1 << 20;

// Any doubt gives nullopt: a bad folder name, no regular file, an unknown or too large size, a
// failed stream or text that does not parse. The caller writes the metadata back, so a half-read
// result here would replace good values on disk.
std::optional<WorldMeta> cleanly_read_meta(const std::string& folder) {
    if (!save::is_valid_folder_name(folder)) return std::nullopt;
    std::error_code ec;
    const auto path = save::world_dir(folder) / "world_meta.json";
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > META_READ_LIMIT) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) return std::nullopt;
    auto meta = WorldMeta::from_json_str(text.str());
    if (!meta) return std::nullopt;
    return std::move(*meta);
}

}  // namespace

void acknowledge_license_onboarding(GameState& gs) {
    auto log = log::get("morvatel_engine::plans");
    // Both flags are set in memory before anything is written, so a failed save does not undo the
    // acknowledgement for this run. A settings failure is only logged, and the world's metadata is
    // still tried.
    gs.plans.license_onboarding_seen = true;
    gs.display.settings.has_seen_license_onboarding = true;
    if (auto saved = gs.display.settings.save_checked(gs.display.settings_path); !saved)
        log->warn("Failed to save settings: {}", saved.error());
    auto meta = cleanly_read_meta(gs.world_session.name);
    if (!meta) {
        log->warn("Failed to persist license onboarding flag: world_meta.json of '{}' does not read", gs.world_session.name);
        return;
    }
    meta->has_seen_license_onboarding = true;
    if (auto st = save::save_world_meta(gs.world_session.name, *meta); !st)
        log->warn("Failed to persist license onboarding flag: {}", st.error());
}

bool carry_out_choice(GameState& gs, std::size_t slot, Choice choice) {
    PlayerSlot& s = gs.players.slots[slot];
    if (!s.pending_build) return false;
    // Taken out of the slot before the choice is looked at, so each answer ends the question,
    // Cancel included. A build that could not start is not asked about again; the site has to be
    // chosen anew.
    plan::PendingBuild pending = std::move(*s.pending_build);
    s.pending_build.reset();
    switch (choice) {
    case Choice::Automatic: {
        const auto players = player_blocks(gs);
        const BlockPos feet{floor_to_i32(s.position[0]), floor_to_i32(s.position[1]), floor_to_i32(s.position[2])};
        // Copied first because the plan is moved into start_build, and the notice below still
        // needs its name.
        const std::string name = pending.plan.name;
        auto started = plan::start_build(gs.sim.world, gs.sim.registry, mode_text(gs), std::move(pending.plan),
                                         pending.rotation, pending.anchor, s.inventory, players, feet);
        const bool ok = std::holds_alternative<BlockPos>(started);
        gs.hud.play.show_to(slot, ok ? fmt::format("Building «{}»…", name) : "Couldn't build that here.", 3.0);
        return ok;
    }
    case Choice::Guided:
        // Replaces any guide already laid, since the game holds a single one.
        gs.plans.build_guide = plan::guide_at(pending.plan, pending.anchor, pending.rotation);
        gs.hud.play.show_to(slot,
                        fmt::format("Build guide for «{}» laid — build along; the panel lists what's left.",
                                    pending.plan.name),
                        4.0);
        return true;
    case Choice::Cancel: return false;
    }
    return false;
}

void start_placing(GameState& gs, std::size_t slot) {
    PlayerSlot& s = gs.players.slots[slot];
    // The plan may have left its slot since the dialog was drawn; then the dialog closes and no
    // aiming starts.
    if (!inspected(s)) {
        s.inspect_plan.reset();
        return;
    }
    // Keeps the inventory slot's index, not the plan itself, so it must be read before
    // inspect_plan is reset below.
    s.plan_placement = plan::Placement{.inventory_slot = *s.inspect_plan,
                                       .anchor = plan::placement_start(s.pick_target, s.position, s.yaw, s.pitch)};
    s.inspect_plan.reset();
    s.hold_until_release = true;
    gs.hud.play.show_to(slot, plan::PLACE_HELP_TEXT, 4.0);
}

void tip_architect(GameState& gs, std::size_t slot, const DerivationLink& link) {
    PlayerSlot& s = gs.players.slots[slot];
    const auto tip = village_bell_ui::tip_architect(gs.sim.world, s, link.author_npub, gs.sim.economy_rates,
                                                    gs.sim.clock.tick_count);
    // Both refusals tell the player why and return, so the thanks at the end, with the amount
    // really credited, is reached only when the tip went through.
    switch (tip.refusal) {
    case village_bell_ui::TipRefusal::SatsOff: gs.hud.play.show_to(slot, "Tip suppressed — Bitcoin disabled.", 2.0); return;
    case village_bell_ui::TipRefusal::TooFewSats:
        gs.hud.play.show_to(slot, economy::too_few_sats_text(1, s.sats_tally), 2.0);
        return;
    case village_bell_ui::TipRefusal::None: break;
    }
    gs.hud.play.show_to(slot, fmt::format("Tipped {} sat to {}", tip.credited, plan_ui::short_author(link.author_npub)), 3.0);
}

namespace {

// Clears the three fields together: villager and form are needed as a pair by the dialog, and a
// leftover picking_site would keep the next commission dialog hidden.
void close_commission(PlayerSlot& s) {
    s.commission_villager.reset();
    s.commission_form.reset();
    s.picking_site = false;
}

void confirm_hire(GameState& gs, std::size_t slot, const commission_ui::DialogInputs& in,
                  std::optional<GridCell> village) {
    PlayerSlot& s = gs.players.slots[slot];
    // Form and villager are copied before close_commission resets the optionals that hold them.
    // The dialog therefore closes whatever hire_builder answers, and a missing plan or site ends
    // here without a notice.
    const commission_ui::CommissionForm form = *s.commission_form;
    const Entity hired = *s.commission_villager;
    close_commission(s);
    if (!in.plan || !form.site) return;
    const auto done = builder::hire_builder(gs.sim, s, slot, hired,
                                            {.plan = *in.plan, .site = *form.site, .table = form.table,
                                             .rotation = form.rotation, .fee = in.fee, .village = village});
    if (!done.text.empty()) gs.hud.play.show_to(slot, done.text, done.hired ? 4.0 : 3.0);
}

// What the dialog shows and Confirm acts on, read afresh each frame.
commission_ui::DialogInputs hire_inputs(const GameState& gs, const PlayerSlot& s, Entity hired,
                                        const VillagerComponent& v, std::optional<GridCell> village) {
    const commission_ui::CommissionForm& form = *s.commission_form;
    commission_ui::DialogInputs in;
    in.builder_label = villager_talk::villager_label(hired, v.profession);
    in.plan_slots = commission_ui::held_plan_slots(s.inventory.slots);
    // Two limits apply: the index must be below 36 and inside the inventory as it is now. Slot 35
    // can pass, slot 36 counts as no plan, and so does a slot whose stack is no longer a plan.
    if (form.plan_slot && *form.plan_slot < 36 && *form.plan_slot < s.inventory.slots.size()) {
        const Slot& held = s.inventory.slots[*form.plan_slot];
        if (held && held->item.is_plan()) in.plan = *held->item.as_plan();
    }
    // Outside any village there is no reputation to look up, so the fee is worked out at the
    // Neutral tier.
    in.tier = static_cast<std::uint8_t>(village ? s.reputation.tier(*village) : ReputationTier::Neutral);
    if (in.plan) {
        in.rows = commission_ui::build_material_rows(builder::cell_block_counts(*in.plan), s.inventory.slots);
        in.fee = builder::fee_for_commission(*in.plan, in.tier);
    }
    in.available_sats = s.sats_tally;
    in.player_bitcoin = economy::payee_enabled(s, gs.sim.clock.tick_count);
    in.server_bitcoin = gs.sim.economy_rates.server_bitcoin;
    in.creative = gs.sim.play_mode == PlayMode::Creative;
    in.builder_busy = v.commission.has_value();
    // Must stay last: rows and fee are worked out from the plan first and remain in the inputs,
    // while the cleared plan stops confirm_hire from hiring for something that cannot be built.
    if (in.plan && !plan::is_buildable(*in.plan)) in.plan.reset();
    return in;
}

// The hiring dialog; hidden while its site is being picked in the world.
bool draw_commission(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    PlayerSlot& s = gs.players.slots[slot];
    if (!s.commission_villager || !s.commission_form) return false;
    const Entity hired = *s.commission_villager;
    const auto* v = gs.sim.entities.get<VillagerComponent>(hired);
    // Checked before picking_site, so a villager that vanishes ends the commission even while the
    // player is out choosing the site.
    if (!v) {
        close_commission(s);
        return false;
    }
    if (s.picking_site) return false;
    commission_ui::CommissionForm& form = *s.commission_form;
    const auto village = reputation::village_at_position(gs.sim.world.village_anchors, s.position);
    // Built before the dialog answers, so a plan selected now shows its rows and fee from the next
    // frame on.
    const commission_ui::DialogInputs in = hire_inputs(gs, s, hired, *v, village);
    const auto answer = commission_ui::show_commission_dialog(*gs.gui, vp, slot, form, in, gs.sim.registry);
    using A = commission_ui::Action;
    switch (answer.action) {
    case A::None: break;
    case A::SelectPlan: form.plan_slot = answer.slot; break;
    case A::PickSite:
        // Without a selected plan there is nothing to aim, so the request is dropped and the
        // dialog stays.
        if (!form.plan_slot) break;
        s.plan_placement = plan::Placement{
            .inventory_slot = *form.plan_slot,
            .anchor = {floor_to_i32(s.position[0]), floor_to_i32(s.position[1]) - 1, floor_to_i32(s.position[2])},
            .rotation = form.rotation};
        s.picking_site = true;
        s.hold_until_release = true;
        gs.hud.play.show_to(slot, plan::PLACE_HELP_TEXT, 4.0);
        break;
    case A::Confirm: (void)confirm_commission(gs, slot); break;
    case A::Close: close_commission(s); break;
    }
    return true;
}

}  // namespace

// Reads the inputs again instead of taking them from the dialog, so it can be called without
// drawing. A refusal closes the dialog just as a finished hire does. While a site is being picked
// it does nothing and keeps the form.
bool confirm_commission(GameState& gs, std::size_t slot) {
    PlayerSlot& s = gs.players.slots[slot];
    if (!s.commission_villager || !s.commission_form || s.picking_site) return false;
    const Entity hired = *s.commission_villager;
    const auto* v = gs.sim.entities.get<VillagerComponent>(hired);
    if (!v) {
        close_commission(s);
        return false;
    }
    const auto village = reputation::village_at_position(gs.sim.world.village_anchors, s.position);
    const commission_ui::DialogInputs in = hire_inputs(gs, s, hired, *v, village);
    if (commission_ui::confirm_refusal(in, *s.commission_form)) {
        close_commission(s);
        return false;
    }
    confirm_hire(gs, slot, in, village);
    // confirm_hire returns nothing, so the outcome is read from the villager's own commission.
    return gs.sim.entities.get<VillagerComponent>(hired)->commission.has_value();
}

bool draw_dialog(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp, Dialog dialog) {
    PlayerSlot& s = gs.players.slots[slot];
    switch (dialog) {
    case Dialog::Commission: return draw_commission(gs, slot, vp);
    case Dialog::Plaque: {
        if (!s.plaque_panel) return false;
        auto found = gs.sim.world.architect_plaques.find(*s.plaque_panel);
        if (found == gs.sim.world.architect_plaques.end()) {
            s.plaque_panel.reset();
            return false;
        }
        // A copy, because the link handed to tip_architect refers into it while that call works on
        // the world that owns the original.
        const ArchitectPlaqueData plaque = found->second;
        const bool tipping = economy::payee_enabled(s, gs.sim.clock.tick_count) && gs.sim.economy_rates.server_bitcoin;
        const bool sampled = gs.sim.world.procgen_plaques.contains(*s.plaque_panel);
        const auto answer = plan_ui::show_plaque_dialog(*gs.gui, vp, slot, plaque, tipping, sampled);
        using K = plan_ui::PlaqueDialogResult::Kind;
        if (answer.kind == K::Close) s.plaque_panel.reset();
        // The index must fall inside the chain: with two links, 0 and 1 are tipped and 2 is
        // ignored.
        if (answer.kind == K::Tip && answer.link < plaque.derivation_chain.size())
            tip_architect(gs, slot, plaque.derivation_chain[answer.link]);
        return true;
    }
    case Dialog::BuildChoice:
        if (!s.pending_build) return false;
        // No answer yet leaves pending_build in place, so the question is drawn again next frame.
        if (auto c = hud_ui::draw_build_choice(*gs.gui, vp, slot, s.pending_build->plan.name))
            (void)carry_out_choice(gs, slot,
                                   *c == hud_ui::BuildChoice::Automatic ? Choice::Automatic
                                   : *c == hud_ui::BuildChoice::Guided  ? Choice::Guided
                                                                        : Choice::Cancel);
        return true;
    case Dialog::Inspect: {
        if (!s.inspect_plan) return false;
        const PlanData* held = inspected(s);
        if (!held) {
            s.inspect_plan.reset();
            return false;
        }
        // Copied so that the dialog does not depend on a pointer into the inventory.
        const PlanData copy = *held;
        switch (plan_ui::show_inspect_dialog(*gs.gui, vp, slot, copy, s.inventory.slots,
                                             gs.sim.play_mode == PlayMode::Creative, gs.sim.registry)) {
        case plan_ui::InspectDialogResult::Open: break;
        case plan_ui::InspectDialogResult::Close: s.inspect_plan.reset(); break;
        case plan_ui::InspectDialogResult::PlaceInWorld: start_placing(gs, slot); break;
        }
        return true;
    }
    }
    return false;
}

void draw_hud(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    const PlayerSlot& s = gs.players.slots[slot];
    // Stands before the early returns below, so the guide's panel stays up while the first player
    // has a dialog open or is aiming a plan.
    if (slot == 0 && gs.plans.build_guide) {
        const build_guide::BuildGuide& g = *gs.plans.build_guide;
        const auto counts = build_guide::panel_counts(g, gs.sim.world);
        hud_ui::GuidePanel panel{.plan_name = g.plan_name,
                                 .done = counts.done,
                                 .missing = counts.missing,
                                 .wrong = counts.wrong,
                                 .total = counts.total,
                                 .layer = counts.layer,
                                 .layers = counts.layers,
                                 .remaining = build_guide::remaining_materials(g.cells, g.origin, gs.sim.world)};
        hud_ui::draw_build_guide_panel(*gs.gui, vp, panel, gs.sim.registry);
    }
    if (s.pending_build || s.modal_panel_open()) return;
    if (s.plan_placement) {
        hud_ui::draw_ghost_controls(*gs.gui, vp, slot);
        return;
    }
    // Guards the index into the inventory on the next line.
    if (s.hotbar_slot >= HOTBAR_SLOTS) return;
    const Slot& held = s.inventory.slots[s.hotbar_slot];
    if (!held || !held->item.is_plan()) return;
    // The last argument is true when a block's side is targeted: a side face has normal y 0, a top
    // face 1 and an underside -1.
    hud_ui::draw_plan_hint(*gs.gui, vp, slot, s.pick_target && s.pick_normal[1] == 0);
}

}  // namespace morvatel::plan_frame
