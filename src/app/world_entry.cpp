/*
 * Resets the game for a world being entered, and keeps the record of which owner number each local
 * player had. Entry first drops the old world's entities, toast, intents and extra players, then
 * applies the new metadata, and last restarts the step timing and picks the input device. The
 * owners record is written from the player slots and read back through a strict parser. Restoring
 * it needs the saved players already in their slots, because the record is matched to them by
 * count and position.
 */
#include "app/scenario_play.hpp"
#include "app/world_entry.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "app/game_state.hpp"
#include "app/play_screens.hpp"
#include "app/gamepad_play.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "save/world_meta.hpp"
#include "app/design_actions.hpp"
#include "save/worlds_folder.hpp"
#include "sim/state/world_options.hpp"

namespace morvatel::world_entry {

namespace {

auto entry_log() { return log::get("morvatel_engine::game_loop"); }

// Larger owner numbers are refused: no run hands out that many players.
constexpr std::uint64_t MAX_OWNER_NUMBER = 1ull << 40;
// Passed to read_file as its size limit, so an oversized record is refused before any JSON is
// parsed.
constexpr std::uint64_t MAX_OWNERS_FILE_BYTES = 4096;

}  // namespace

// The HUD holds its own copy of the difficulty, so it is set here along with the simulation's
// options; both entry and restoring a save go through this.
void apply_world_switches(GameState& gs, const WorldMeta& meta) {
    sim::apply_world_options(gs.sim, meta);
    gs.hud.ui.difficulty = meta.difficulty;
}

void enter(GameState& gs, PlayState& play, const std::string& folder, bool chosen_with_pad) {
    enter_with_meta(gs, play, save::load_world_meta(folder), chosen_with_pad);
}

void enter_with_meta(GameState& gs, PlayState& play, const WorldMeta& meta, bool chosen_with_pad) {
    auto log = log::get("morvatel_engine::game_loop");
    gs.sim.entities.clear();
    // There may be no renderer, so particles and per-player resources are touched only behind a
    // check.
    if (gs.renderer) gs.renderer->set_particles({});
    play.toast.reset();
    play.swing_ticks.clear();
    play.sneaking.clear();
    play.last_intent = {};
    gs.sim.changes.clear();

    gs.players.slots.resize(1);
    gs.players.slots[0] = PlayerSlot::create(0, {0.5f, 80.0f, 0.5f}, 0.5f);
    // Agrees with what restore_local_owners works out for one player without a record: owner 0,
    // next number 1.
    gs.players.next_owner_number = 1;
    // Only shrinks: a renderer with no player resources yet, or with one set, is left as it is.
    // The viewports are laid out after this, for the single remaining slot.
    if (gs.renderer && gs.renderer->players.resources.size() > 1) gs.renderer->players.resources.resize(1);
    gamepad_play::layout_viewports(gs);
    // The settings as the pause panel applies them, without writing the file.
    gs.push_graphics_settings();
    gs.hud.debug_hud = gs.hud.debug_hud_setting = gs.display.settings.show_debug_hud;

    gs.sim.biomes = BiomeGenerator{meta.seed};
    apply_world_switches(gs, meta);
    // Having seen it in this world or in the general settings is enough.
    gs.plans.license_onboarding_seen = meta.has_seen_license_onboarding || gs.display.settings.has_seen_license_onboarding;
    play_screens::on_world_entry(gs, meta);
    design_actions::enter_world(gs, meta);
    scenario_play::resume_from(gs, meta);

    // Step timing starts afresh with an empty bank, so no time from before the entry carries over
    // into the new world's steps.
    gs.clocks.last_step_at = Clock::now();
    gs.clocks.step_bank = {};
    gs.world_session.autosave_counter = 0;
    // With a pad, slot 0 is bound to pad 0 and the cursor is left alone; it is captured only for
    // keyboard and mouse.
    if (chosen_with_pad) {
        gs.players.slots[0].pad = 0;
        log->info("Player 1: controller");
    } else {
        log->info("Player 1: keyboard+mouse");
        gs.capture_cursor();
    }
}

// Owners 0 and 2 with next 3 give {"next_owner":3,"owners":[0,2]}: the library sorts the keys,
// while the array keeps slot order.
std::string local_owners_text(const LocalOwners& kept) {
    nlohmann::json doc = {{"owners", kept.owners}, {"next_owner", kept.next}};
    return doc.dump();
}

Status write_local_owners(const std::string& folder, const std::vector<PlayerSlot>& slots, std::uint64_t next) {
    LocalOwners kept{{}, next};
    for (const PlayerSlot& s : slots) kept.owners.push_back(s.owner_number());
    std::error_code ec;
    // A folder that already exists is no error here; ec is set only when it could not be made.
    std::filesystem::create_directories(save::world_dir(folder), ec);
    if (ec) return fail("local owners", ec.message());
    return write_file_atomic(save::world_dir(folder) / LOCAL_OWNERS_FILE, local_owners_text(kept));
}

Result<LocalOwners> parse_local_owners(std::span<const std::uint8_t> bytes) {
    // The last argument turns exceptions off, so malformed text comes back as a discarded value
    // and is caught below.
    auto doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return fail("local owners", "not a JSON object");
    const auto owners = doc.find("owners");
    const auto next = doc.find("next_owner");
    // The unsigned check also turns down negative numbers and fractions, so the conversions to 64
    // bits below lose nothing.
    if (owners == doc.end() || !owners->is_array() || next == doc.end() || !next->is_number_unsigned())
        return fail("local owners", "\"owners\" or \"next_owner\" is missing");
    LocalOwners out;
    out.next = next->get<std::uint64_t>();
    std::set<std::uint64_t> seen;
    for (const auto& o : *owners) {
        if (!o.is_number_unsigned()) return fail("local owners", "an owner is not a number");
        std::uint64_t n = o.get<std::uint64_t>();
        // With next 3, owners 0 and 2 pass; 3 fails because it has not been handed out yet, and a
        // second 2 fails because insert reports it as already there.
        if (n >= out.next || n >= MAX_OWNER_NUMBER || !seen.insert(n).second)
            return fail("local owners", "an owner number is repeated or out of range");
        out.owners.push_back(n);
    }
    // next itself may equal MAX_OWNER_NUMBER, as the highest owner is then one below it. An empty
    // list passes here; the count check in restore_local_owners deals with it.
    if (out.owners.size() > gamepad_play::MAX_PLAYERS || out.next > MAX_OWNER_NUMBER)
        return fail("local owners", "more players than one screen holds");
    return out;
}

Result<std::optional<LocalOwners>> read_local_owners(const std::string& folder) {
    auto path = save::world_dir(folder) / LOCAL_OWNERS_FILE;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::optional<LocalOwners>{};
    auto bytes = read_file(path, MAX_OWNERS_FILE_BYTES);
    if (!bytes) return fail(bytes.error());
    auto kept = parse_local_owners(*bytes);
    if (!kept) return std::unexpected(kept.error());
    return std::optional<LocalOwners>{std::move(*kept)};
}

void restore_local_owners(GameState& gs) {
    auto read = read_local_owners(gs.world_session.name);
    std::optional<LocalOwners> kept;
    if (!read) entry_log()->warn("Local players' owners not read ({}); they own by position", read.error());
    else kept = std::move(*read);
    // A record of the wrong length is dropped whole, its next number included, since there is no
    // telling which slot each entry belongs to.
    if (kept && kept->owners.size() != gs.players.slots.size()) {
        entry_log()->warn("Local players' owners name {} players, the save {}; they own by position",
                          kept->owners.size(), gs.players.slots.size());
        kept.reset();
    }
    // Starts at the slot count and rises past each number given. Two slots with owners 0 and 2
    // bring it to 3, and a saved next of 5 then makes it 5; without a record the owners are 0 and
    // 1, and next is 2.
    std::uint64_t next = gs.players.slots.size();
    for (std::size_t i = 0; i < gs.players.slots.size(); ++i) {
        std::uint64_t n = kept ? kept->owners[i] : i;
        gs.players.slots[i].owner = TradeOwner::local(n);
        next = std::max(next, n + 1);
    }
    // Numbers of players who left before the save stay retired.
    gs.players.next_owner_number = kept ? std::max(next, kept->next) : next;
}

}  // namespace morvatel::world_entry
