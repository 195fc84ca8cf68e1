#include "app/plan_frame.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/game_state.hpp"
#include "common/log.hpp"
#include "save/world_meta.hpp"
#include "save/worlds_folder.hpp"
#include "sim/economy.hpp"
#include "sim/payout.hpp"
#include "sim/plan_build.hpp"
#include "sim/plan_placement.hpp"
#include "ui/plan_dialogs.hpp"
#include "ui/plan_hud.hpp"
#include "world/plan_registry.hpp"

namespace morvatel::plan_frame {

namespace {

const PlanData* inspected(const PlayerSlot& s) {
    if (!s.inspect_plan || *s.inspect_plan >= s.inventory.slots.size()) return nullptr;
    const Slot& held = s.inventory.slots[*s.inspect_plan];
    return held && held->item.is_plan() ? held->item.as_plan() : nullptr;
}

std::vector<BlockPos> player_blocks(const GameState& gs) {
    std::vector<BlockPos> out;
    for (const PlayerSlot& p : gs.slots)
        out.push_back({floor_to_i32(p.position[0]), floor_to_i32(p.position[1]), floor_to_i32(p.position[2])});
    return out;
}

const char* mode_text(const GameState& gs) { return gs.sim.play_mode == PlayMode::Creative ? "creative" : "survival"; }

constexpr std::uintmax_t META_READ_LIMIT = 1 << 20;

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
    gs.license_onboarding_seen = true;
    gs.settings.has_seen_license_onboarding = true;
    if (auto saved = gs.settings.save_checked(gs.settings_path); !saved)
        log->warn("Failed to save settings: {}", saved.error());
    auto meta = cleanly_read_meta(gs.world_name);
    if (!meta) {
        log->warn("Failed to persist license onboarding flag: world_meta.json of '{}' does not read", gs.world_name);
        return;
    }
    meta->has_seen_license_onboarding = true;
    if (auto st = save::save_world_meta(gs.world_name, *meta); !st)
        log->warn("Failed to persist license onboarding flag: {}", st.error());
}

bool carry_out_choice(GameState& gs, std::size_t slot, Choice choice) {
    PlayerSlot& s = gs.slots[slot];
    if (!s.pending_build) return false;
    plan::PendingBuild pending = std::move(*s.pending_build);
    s.pending_build.reset();
    switch (choice) {
    case Choice::Automatic: {
        const auto players = player_blocks(gs);
        const BlockPos feet{floor_to_i32(s.position[0]), floor_to_i32(s.position[1]), floor_to_i32(s.position[2])};
        const std::string name = pending.plan.name;
        auto started = plan::start_build(gs.sim.world, gs.sim.registry, mode_text(gs), std::move(pending.plan),
                                         pending.rotation, pending.anchor, s.inventory, players, feet);
        const bool ok = std::holds_alternative<BlockPos>(started);
        if (slot == 0) gs.play.show(ok ? fmt::format("Building «{}»…", name) : "Couldn't build that here.", 3.0);
        return ok;
    }
    case Choice::Guided:
        gs.build_guide = plan::guide_at(pending.plan, pending.anchor, pending.rotation);
        if (slot == 0)
            gs.play.show(fmt::format("Build guide for «{}» laid — build along; the panel lists what's left.",
                                     pending.plan.name),
                         4.0);
        return true;
    case Choice::Cancel: return false;
    }
    return false;
}

void start_placing(GameState& gs, std::size_t slot) {
    PlayerSlot& s = gs.slots[slot];
    if (!inspected(s)) {
        s.inspect_plan.reset();
        return;
    }
    s.plan_placement = plan::Placement{.inventory_slot = *s.inspect_plan,
                                       .anchor = plan::placement_start(s.pick_target, s.position, s.yaw, s.pitch)};
    s.inspect_plan.reset();
    s.hold_until_release = true;
    gs.play.show_to(slot, plan::PLACE_HELP_TEXT, 4.0);
}

void tip_architect(GameState& gs, std::size_t slot, const DerivationLink& link) {
    PlayerSlot& s = gs.slots[slot];
    const bool account = economy::payee_enabled(s, gs.sim.clock.tick_count);
    const auto paid = economy::apply_sats_payout(1, PayoutSource::PlaqueTip, gs.sim.economy_rates, account);
    if (paid.blocked) {
        gs.play.show_to(slot, "Tip suppressed — Bitcoin disabled.", 2.0);
        return;
    }
    auto& tally = gs.sim.world.architect_tips[link.author_npub];
    tally = payout::add(tally, paid.credited);
    gs.play.show_to(slot, fmt::format("Tipped {} sat to {}", paid.credited, plan_ui::short_author(link.author_npub)), 3.0);
}

bool draw_dialogs(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    PlayerSlot& s = gs.slots[slot];
    if (s.plaque_panel) {
        auto found = gs.sim.world.architect_plaques.find(*s.plaque_panel);
        if (found == gs.sim.world.architect_plaques.end()) {
            s.plaque_panel.reset();
            return false;
        }
        const ArchitectPlaqueData plaque = found->second;
        const bool tipping = economy::payee_enabled(s, gs.sim.clock.tick_count) && gs.sim.economy_rates.server_bitcoin;
        const bool sampled = gs.sim.world.procgen_plaques.contains(*s.plaque_panel);
        const auto answer = plan_ui::show_plaque_dialog(*gs.gui, vp, slot, plaque, tipping, sampled);
        using K = plan_ui::PlaqueDialogResult::Kind;
        if (answer.kind == K::Close) s.plaque_panel.reset();
        if (answer.kind == K::Tip && answer.link < plaque.derivation_chain.size())
            tip_architect(gs, slot, plaque.derivation_chain[answer.link]);
        return true;
    }
    if (s.pending_build) {
        if (auto c = hud_ui::draw_build_choice(*gs.gui, vp, slot, s.pending_build->plan.name))
            (void)carry_out_choice(gs, slot,
                                   *c == hud_ui::BuildChoice::Automatic ? Choice::Automatic
                                   : *c == hud_ui::BuildChoice::Guided  ? Choice::Guided
                                                                        : Choice::Cancel);
        return true;
    }
    if (s.inspect_plan) {
        const PlanData* held = inspected(s);
        if (!held) {
            s.inspect_plan.reset();
            return false;
        }
        const PlanData copy = *held;
        switch (plan_ui::show_inspect_dialog(*gs.gui, vp, slot, copy, s.inventory.slots,
                                             gs.sim.play_mode == PlayMode::Creative, gs.sim.registry)) {
        case plan_ui::InspectDialogResult::Open: break;
        case plan_ui::InspectDialogResult::Close: s.inspect_plan.reset(); break;
        case plan_ui::InspectDialogResult::PlaceInWorld: start_placing(gs, slot); break;
        }
        return true;
    }
    return false;
}

void draw_hud(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    const PlayerSlot& s = gs.slots[slot];
    if (slot == 0 && gs.build_guide) {
        const build_guide::BuildGuide& g = *gs.build_guide;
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
    if (s.plan_placement || s.pending_build || s.modal_panel_open() || s.hotbar_slot >= HOTBAR_SLOTS) return;
    const Slot& held = s.inventory.slots[s.hotbar_slot];
    if (!held || !held->item.is_plan()) return;
    hud_ui::draw_plan_hint(*gs.gui, vp, slot, s.pick_target && s.pick_normal[1] == 0);
}

}  // namespace morvatel::plan_frame
