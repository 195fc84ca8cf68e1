/*
 * Starts scenarios and challenges, feeds them events and steps, draws their pieces and ends them.
 * start_scenario or resume_from fills gs.scenario.state, which the other functions share and which
 * may be empty. take_notes passes on what the simulation noted, and fixed_step advances the
 * scenario unless run_start holds the clock. Once it is over, run_end_screen offers another try
 * through start_scenario or the way out through leave_to_lobby.
 */
#include "app/scenario_play.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "app/game_state.hpp"
#include "app/menu_flow.hpp"
#include "app/play_screens.hpp"
#include "app/remote_play.hpp"
#include "app/run_start.hpp"
#include "commands/builtins.hpp"
#include "common/log.hpp"
#include "identity/varnet/native_identity.hpp"
#include "mailbox/mailbox.hpp"
#include "save/save.hpp"
#include "save/worlds_folder.hpp"
#include "entities/entity.hpp"
#include "scenario/guide_lines.hpp"
#include "scenario/scenario_text.hpp"
#include "scenario/trials.hpp"
#include "ui/scenario_hud.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::scenario_play {
namespace {

constexpr double STEP_MESSAGE_SECONDS = 4.0;
constexpr auto BRIEF_SECONDS = std::chrono::seconds(12);

}  // namespace

// Gives each player slot the full kit, after emptying its pockets if asked. A kit name that does
// not resolve is skipped without stopping the rest.
void provision_all_players(GameState& gs, const ScenarioDef& def, bool empty_pockets) {
    for (std::size_t i = 0; i < gs.players.slots.size(); ++i) {
        PlayerSlot& s = gs.players.slots[i];
        if (empty_pockets)
            for (auto& slot : s.inventory.slots) slot.reset();
        for (const KitItem& k : def.kit) {
            auto stack = commands::give::resolve_item(k.name, k.count);
            if (!stack) continue;
            // What does not fit is dropped as an item at the player's position. The last argument
            // mixes the tick with the slot index, so players served in the same tick pass
            // different values.
            if (auto left = s.inventory.add_item(*stack))
                (void)spawn_item(gs.sim.entities, s.position, *left,
                                 static_cast<std::uint32_t>(gs.sim.clock.tick_count * 2654435761u + i));
        }
    }
}

// The world must be in play, run by this game rather than a joined server, and made for this very
// experience; the name compared is the one resume_from took from the metadata.
bool in_own_world(const GameState& gs, std::string_view display_name) {
    return gs.world_session.in_play && !remote_play::joined(gs.net) && gs.scenario.world_experience == display_name;
}

namespace {

// A first-gem race counts from the world's birth: the clock restarts and the
// definition goes into the metadata so the world resumes it after a restart.
void mark_world_for_rush(GameState& gs, const ScenarioDef& def) {
    auto log = log::get("morvatel_engine::scenario");
    gs.sim.world.age_ticks = 0;
    // Without a text form the metadata stays as it is, but the world is still saved below. A
    // failed save is only logged, and the scenario starts anyway.
    if (auto text = def.to_json()) {
        WorldMeta meta = save::load_world_meta(gs.world_session.name);
        meta.scenario_def = *text;
        meta.total_ticks = 0;
        if (auto ok = save::save_world_meta(gs.world_session.name, meta); !ok)
            log->warn("scenario-start save failed: {}", ok.error());
    }
    if (auto ok = gs.save_current_world(); !ok) log->warn("scenario-start save failed: {}", ok.error());
}

}  // namespace

void start_scenario(GameState& gs, ScenarioDef def) {
    // Pockets are emptied and the world marked only in a world made for this
    // scenario; a player's own world keeps everything, gets the kit on top
    // and runs the scenario for the session alone.
    const bool own_world = in_own_world(gs, def.display_name);
    // An untimed challenge is played with what the players carry.
    const bool keeps_pockets = def.kind == ScenarioKind::Challenge && def.objective.kind != Objective::Kind::Timed;
    // In the scenario's own world a timed challenge empties the pockets and a checklist challenge
    // does not; in any other world nothing is emptied.
    provision_all_players(gs, def, own_world && !keeps_pockets);
    const bool challenge = def.kind == ScenarioKind::Challenge;
    // def is moved into the state further down, so the name and the checks that need def are taken
    // before that.
    const std::string name = def.display_name;
    if (own_world && def.objective.kind == Objective::Kind::FirstZedaru) mark_world_for_rush(gs, def);
    const bool clocked = def.objective.kind == Objective::Kind::Timed || def.objective.kind == Objective::Kind::FirstZedaru;
    gs.scenario.state = ScenarioState::make(std::move(def));
    // Restarts the step clock, so the time spent on setup and saving is not caught up as extra
    // steps.
    gs.clocks.last_step_at = Clock::now();
    gs.clocks.step_bank = {};
    // A clock shown from the start waits until the player can see and move.
    if (clocked) run_start::hold(gs);
    gs.scenario.objectives_open = true;
    gs.hud.play.show(challenge ? fmt::format("\U0001f3af Trial: {} \u2014 press H for what to do", name)
                           : fmt::format("Experience started: {}", name),
                 4.0);
    // Dropped first, so a brief from an earlier scenario does not stay when the new one has none.
    gs.scenario.guide_brief.reset();
    if (challenge) {
        GuideLines lines = gs.scenario.guide_lines_for(name);
        if (!lines.briefing.empty())
            gs.scenario.guide_brief = GuideBrief{brief_title(name), lines.briefing, InputClock::now() + BRIEF_SECONDS};
    }
}

// Passes the event to the scenario and compares progress before and after to notice a finished
// step. Going from 1 to 2 done shows the next task; staying at 2 shows nothing. Objectives other
// than sequences and checklists take the event without a message, and so does the event that
// completes the scenario.
void fire_challenge(GameState& gs, const ChallengeEvent& e) {
    if (!gs.scenario.state) return;
    ScenarioState& s = *gs.scenario.state;
    auto before = s.objective_progress();
    s.on_event(e);
    auto after = s.objective_progress();
    const auto kind = s.def.objective.kind;
    if (!after || s.completed || (kind != Objective::Kind::Sequence && kind != Objective::Kind::Checklist)) return;
    // Missing progress beforehand counts as 0, so a first step can still be announced.
    if ((before ? before->first : 0u) >= after->first) return;
    auto tasks = trial_tasks_for_display(s.def.display_name);
    auto step = s.current_step();
    // The task texts are a separate list, so the step is checked against its length before it is
    // used as an index.
    if (tasks && step && *step < tasks->tasks.size())
        gs.hud.play.show(fmt::format("\u2713 Step done!  Next: {}", tasks->tasks[*step]), STEP_MESSAGE_SECONDS);
}

// Empties the simulation's notes even when no scenario runs, so old ones are not credited to a
// scenario started later. The clear is needed because a vector that was moved from is not
// guaranteed to be empty.
void take_notes(GameState& gs) {
    auto notes = std::move(gs.sim.challenge_notes);
    gs.sim.challenge_notes.clear();
    if (!gs.scenario.state) return;
    for (const ChallengeNote& n : notes) {
        // Guests' events belong to their own games.
        if (n.slot >= gs.players.slots.size()) continue;
        if (n.work) gs.scenario.state->on_block_broken(*n.work);
        // Reported in addition to the event itself, which still goes through below.
        if (n.event.kind == ChallengeEvent::Kind::GainMaterial && n.event.material == MaterialId::Zedaru)
            gs.scenario.state->on_zedaru_found();
        if (n.with_step_message) fire_challenge(gs, n.event);
        else gs.scenario.state->on_event(n.event);
    }
}

// While the start is held no step reaches the scenario, so its time stands still.
void fixed_step(GameState& gs) {
    if (!gs.scenario.state || run_start::held(gs.trial)) return;
    std::set<std::uint64_t> kinds;
    // Only variety scoring needs the item kinds, and only the first player's count; otherwise the
    // set stays empty.
    if (gs.scenario.state->def.scoring == Scoring::InventoryVariety && !gs.players.slots.empty())
        kinds = gs.players.slots[0].inventory.item_kind_keys();
    if (gs.scenario.state->on_fixed_step(kinds)) gs.release_cursor();
}

void toggle_board(GameState& gs) {
    gs.scenario.challenge_board_open = !gs.scenario.challenge_board_open;
    if (gs.scenario.challenge_board_open) gs.release_cursor();
    else gs.capture_cursor();
}

void handle_keys(GameState& gs) {
    InputState& in = gs.hud.play.input;
    if (in.challenge_board_pressed && !gs.hud.screens_ui.chat.open && !gs.replay.director.active) toggle_board(gs);
    if (in.objective_pressed && !gs.hud.screens_ui.chat.open && !gs.replay.director.active) {
        gs.scenario.objectives_open = !gs.scenario.objectives_open;
        // The key dismisses the brief whether it opens or closes the panel.
        gs.scenario.guide_brief.reset();
    }
}

// The check keeps a close request from opening a board that is already shut; the return value
// tells the caller whether there was one.
bool close_board(GameState& gs) {
    if (!gs.scenario.challenge_board_open) return false;
    toggle_board(gs);
    return true;
}

bool end_screen_up(const ScenarioSession& scenario) {
    // The qualified call reaches the function of the same name in the outer namespace, which
    // judges the state itself. No state means no end screen.
    return scenario.state && morvatel::end_screen_up(*scenario.state);
}

std::optional<std::string> board_start_refusal(const GameState& gs) {
    // A kit would land in a copy of an inventory the server owns.
    if (remote_play::joined(gs.net)) return "Challenges run in your own worlds, not on a server you joined.";
    return std::nullopt;
}

void run_board(GameState& gs) {
    if (!gs.scenario.challenge_board_open || !gs.gui) return;
    std::vector<challenge_board_ui::ChallengeRow> rows;
    for (const ChallengeRow& r : challenge_listing()) rows.push_back({r.display_name, r.key});
    std::optional<challenge_board_ui::BoardProgress> active;
    if (gs.scenario.state) {
        auto [done, total] = gs.scenario.state->progress_summary();
        // Steps are turned into whole seconds: 1190 ticks show as 59.
        active = challenge_board_ui::BoardProgress{gs.scenario.state->def.display_name, done, total,
                                                   gs.scenario.state->elapsed_ticks / 20};
    }
    const std::optional<std::string> refusal = board_start_refusal(gs);
    auto result = challenge_board_ui::show_challenge_board(*gs.gui, rows, active, refusal);
    if (result.start) {
        // The refusal is checked again here, so a start answer does nothing while one stands. An
        // unknown name starts nothing either; the board closes in both cases.
        if (auto def = named_builtin_def(*result.start); def && !refusal) start_scenario(gs, std::move(*def));
        gs.scenario.challenge_board_open = false;
        gs.capture_cursor();
    } else if (result.close) {
        gs.scenario.challenge_board_open = false;
        gs.capture_cursor();
    }
}

// Draws the scenario pieces of one player's view. Each piece gets the same stack, which holds the
// areas already taken, so the order of the calls decides which piece keeps its spot and which
// moves down. Reserve an area before drawing whatever has to avoid it.
void draw_slot(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    if (!gs.gui) return;
    // Every piece has its spot; where two would meet, the later one goes below.
    hud_ui::HudStack stack{vp, {}, {}};
    // While a race or a challenge runs, the runner's line of sight stays clear.
    const bool running = gs.scenario.state && !gs.scenario.state->completed;
    // A race concerns the first view alone, a running scenario each of them.
    if ((slot == 0 && gs.trial.active) || running) stack.lane = hud_ui::clock_lane(vp);
    // Every player's pieces: a wide piece of the first view can reach into the others'.
    for (std::size_t s = 0; s < gs.players.slots.size(); ++s)
        for (const char* area : {"minimap", "debug", "hotbar", "hearts", "hunger", "vital_counts", "block_name"})
            stack.take_window(fmt::format("##{}_{}", area, s));
    // The notice line and the chat's recent lines are drawn last, over the whole window.
    if (slot == 0) {
        stack.take_window("##chat");
        if (const std::string* notice = play_screens::shown_notice(gs, std::chrono::steady_clock::now())) {
            const ImVec2 size = ImGui::GetIO().DisplaySize;
            // Only reserves the room; the width is measured from the text as it will be displayed.
            stack.taken.push_back(hud_ui::notice_rect(size.x, size.y, ui::text_width(ui::displayable(*notice), 16)));
        }
    }
    if (gs.scenario.state)
        if (auto line = scenario_hud_text(*gs.scenario.state))
            hud_ui::draw_scenario_hud(*gs.gui, vp, slot, *line, &stack);
    // The scenario line above is drawn for each slot; everything from here on belongs to the first
    // view.
    if (slot != 0) return;
    if (gs.trial.active) {
        const ActiveTrial& t = *gs.trial.active;
        auto [covered, length] = race_play::race_distance(gs);
        std::optional<std::string> best;
        if (const TrialBest* b = gs.trial.bests.best(t.id)) best = trials::time_text(b->ticks);
        hud_ui::draw_trial_clock(*gs.gui, vp, t.name, trials::time_text(t.elapsed), best, covered, length, &stack);
    }
    if (gs.scenario.in_test_lab)
        hud_ui::draw_mission_banner(*gs.gui, vp, test_board::banner_text(gs.scenario.test_board.current()), &stack);
    // The brief's spot is above the panel's: it is placed first and the
    // panel goes below it while it lasts.
    if (gs.scenario.guide_brief) {
        // The brief has no timer of its own: the first draw at or after its deadline removes it.
        if (InputClock::now() >= gs.scenario.guide_brief->until) gs.scenario.guide_brief.reset();
        else hud_ui::draw_tavrik_brief(*gs.gui, vp, gs.scenario.guide_brief->title, gs.scenario.guide_brief->body, &stack);
    }
    // A race takes the panel before a scenario does, so its text wins when both are present.
    if (gs.scenario.objectives_open && gs.trial.active) {
        auto [covered, length] = race_play::race_distance(gs);
        const std::string body =
            join_tip("\u279c Run to the bright finish beacon\n\u2022 Beat your best time \u2014 you race your own ghost",
                     trial_tavrik(gs.trial.active->id).tip);
        hud_ui::draw_objective_panel(*gs.gui, vp, gs.trial.active->name, body,
                                     fmt::format("{} / {} blocks run", covered, length), &stack);
    } else if (gs.scenario.objectives_open) {
        // With no scenario running the panel is still drawn, from the text returned for a null
        // state.
        PanelText p = objective_panel_text(gs.scenario.state ? &*gs.scenario.state : nullptr);
        hud_ui::draw_objective_panel(*gs.gui, vp, p.title, p.body, p.footer, &stack);
    }
}

// Records one player's verdict on the current test item and acts on what the board returns: a body
// to queue for the mailbox, a toast, a close. These are independent, so a failed queueing is
// logged and the toast still shows.
void answer_test_board(GameState& gs, std::size_t slot, test_board::Answer choice, const std::string& note) {
    // The registry is loaded at the first answer that finds the list empty.
    if (gs.scenario.test_board.items.empty()) gs.scenario.test_board.items = test_board::load_registry();
    auto out = test_board::answer(gs.scenario.test_board, slot, choice, note, gs.trial.profile_dir, save::now_iso8601());
    if (out.makers_body) {
        // The toast claims only the log; sending is the mailbox's business.
        std::optional<std::string> persona;
        // With no identity to load, the verdict is queued without a persona.
        if (auto id = varnet::load_identity()) persona = id->pubkey_hex;
        if (auto queued = native_mailbox::enqueue_and_flush("playtest", *out.makers_body, persona); !queued)
            log::get("morvatel_engine::scenario")->warn("[mailbox] playtest verdict not queued: {}", queued.error());
    }
    if (out.toast) gs.hud.play.show(*out.toast, out.seconds);
    // Only the first slot's answer gives the pointer back to the game.
    if (out.close && slot == 0) gs.capture_cursor();
}

// Sets up the scenario side of a world from its metadata. The old state is cleared before the
// early returns, so a world without a definition, or with one that does not load, starts with no
// scenario instead of the last world's.
void resume_from(GameState& gs, const WorldMeta& meta) {
    gs.scenario.in_test_lab = meta.world_type == "testlab";
    gs.scenario.world_experience = meta.experience;
    gs.scenario.test_board.reset();
    gs.scenario.state.reset();
    if (!meta.scenario_def) return;
    auto def = load_scenario_def(*meta.scenario_def);
    if (!def) return;
    // Narrows 64-bit ticks to 32 bits by pinning: 4294967296 becomes 4294967295, where a plain
    // cast would give 0.
    auto cap = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); };
    // Stays empty when nothing was found, which keeps "not found" apart from "found at tick 0".
    std::optional<std::uint32_t> found_at;
    if (meta.rivoder_found_at_tick) found_at = cap(*meta.rivoder_found_at_tick);
    gs.scenario.state =
        ScenarioState::resume(std::move(*def), cap(meta.total_ticks), meta.rivoder_block_found, found_at);
}

// Returns false when the save failed. Nothing has been torn down then, so the player stays in the
// world and sees the error as a notice and in pause_error. A joined server's world is left without
// saving.
bool leave_to_lobby(GameState& gs) {
    if (!remote_play::joined(gs.net)) {
        if (auto ok = save_world_to_leave(gs); !ok) {
            log::get("morvatel_engine::scenario")->error("Save failed: {}", ok.error());
            gs.hud.play.show(fmt::format("Save failed: {}", ok.error()), 4.0);
            gs.hud.ui.pause_error = fmt::format("Save failed: {}", ok.error());
            return false;
        }
        // Reached only after the full save succeeded; until then the autosave stays as a fallback.
        save::clear_autosave(gs.world_session.name);
    }
    gs.scenario.state.reset();
    gs.trial.active.reset();
    gs.trial.result.reset();
    gs.scenario.challenge_board_open = false;
    return_to_lobby_with(gs, std::nullopt);
    return true;
}

void run_trial_complete(GameState& gs, const hud_ui::Viewport& vp) {
    if (!gs.gui || !gs.trial.result) return;
    // Refers into gs.trial.result, which leave_to_lobby empties, so it must not be read after that
    // call.
    const TrialOutcome& o = *gs.trial.result;
    switch (hud_ui::draw_trial_complete(*gs.gui, vp, o.name, o.text, o.new_best)) {
    case 1:
        // Saved first, as Save & Quit does; a failed save keeps the player here.
        (void)leave_to_lobby(gs);
        break;
    case 2:
        race_play::restart(gs);
        gs.capture_cursor();
        break;
    default: break;
    }
}

void try_again(GameState& gs) {
    if (!gs.scenario.state) return;
    // start_scenario replaces the state this definition lives in, so it gets a clone. The retry is
    // a full start: the kit is handed out again and the clock begins anew.
    start_scenario(gs, gs.scenario.state->def.clone());
    gs.capture_cursor();
}

void record_end(GameState& gs) {
    // The first test also guarantees that a state exists for the second to look into.
    if (!end_screen_up(gs.scenario) || gs.scenario.state->def.kind != ScenarioKind::Challenge) return;
    // Asked every frame the screen is up; only a new name is written.
    if (gs.trial.bests.mark_challenge_done(gs.scenario.state->def.display_name))
        (void)gs.trial.bests.save(gs.trial.profile_dir);
}

void run_end_screen(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    // Comes before the gui check, so a finished challenge is recorded even where no screen can be
    // drawn. Only slot 0 does it, which avoids repeating it for each view.
    if (slot == 0) record_end(gs);
    if (!gs.gui || !gs.scenario.state) return;
    // Refers into the state that leaving resets and a retry replaces, so nothing may use it once a
    // case below has run.
    const ScenarioState& s = *gs.scenario.state;
    EndScreenText t = end_screen_text(s);
    switch (hud_ui::draw_scenario_end_screen(*gs.gui, vp, slot, s.def.display_name, t.heading, t.detail,
                                             s.def.kind == ScenarioKind::Challenge)) {
    case 1:
    case 2: (void)leave_to_lobby(gs); break;
    case 3: try_again(gs); break;
    default: break;
    }
}

}  // namespace morvatel::scenario_play
