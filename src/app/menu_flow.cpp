/*
 * Moves the game between lobby, play and pause by carrying out what the drawn menus hand back.
 * run_menu_frame and run_pause_frame draw a screen, take its action and pass it to the matching
 * carry_out function, which changes the shared GameState. Worlds are left through
 * return_to_lobby_with, which tears down the session but does not save the world; saving is a
 * separate step taken beforehand where it is wanted. Texture packs load on a worker pool and are
 * taken up later, once ready. The last part draws sample screens into an offscreen framebuffer and
 * writes them as PNG files.
 */
#include "app/menu_flow.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "app/design_actions.hpp"
#include "app/experience_world.hpp"
#include "ui/trials_column.hpp"
#include "app/game_state.hpp"
#include "app/play_screens.hpp"
#include "app/gamepad_play.hpp"
#include "textures/texture_registry.hpp"
#include "app/host.hpp"
#include "app/join_flow.hpp"
#include "app/scenario_play.hpp"
#include "app/remote_play.hpp"
#include "app/replay.hpp"
#include "app/join_signer.hpp"
#include "common/log.hpp"
#include "common/picture_pool.hpp"
#include "common/process_settings.hpp"
#include "common/text.hpp"
#include "save/save.hpp"
#include "save/world_meta.hpp"
#include "save/worlds_folder.hpp"
#include "ui/hud_ui.hpp"
#include "ui/settings_panel.hpp"
#include "ui/join_progress.hpp"

namespace morvatel {

namespace {

auto flow_log() { return log::get("morvatel_engine::game_state"); }

// A lobby just made says what went wrong at start, the first time only.
void open_lobby(GameState& gs) {
    gs.hud.ui.lobby = std::make_unique<MenuState>(MenuState::create(gs.identity.npub));
    gs.hud.ui.lobby->profile_dir = gs.trial.profile_dir;
    // std::exchange empties the notice as it hands it over, so the next lobby finds none and keeps
    // the status it was created with.
    if (!gs.hud.ui.start_notice.empty()) gs.hud.ui.lobby->status = std::exchange(gs.hud.ui.start_notice, {});
}

// The lobby is destroyed before the folder name is used, so the name must not refer into the
// lobby. Menu actions meet this, as run_menu_frame holds its action in a local of its own.
void leave_lobby_for(GameState& gs, const std::string& folder, bool pad_confirm) {
    gs.hud.ui.lobby.reset();
    gs.enter_world(folder, pad_confirm);
}

// A kiosk visit ends on its own last screen rather than in the lobby.
void return_to_lobby(GameState& gs) {
    return_to_lobby_with(gs, std::nullopt);
    // Set after the return, so the teardown and the wait for the last autosave are already done
    // when the exit is asked for.
    if (gs.showcase.kiosk) gs.showcase.exit = true;
}

void resume(GameState& gs);

}  // namespace

// Takes the world down and leaves the game in MenuMode with a new lobby. The world itself is not
// saved here: a caller that wants that calls save_world_to_leave first. The optional status is
// shown in the new lobby; when there is none, the message of a recording that ends here takes its
// place.
void return_to_lobby_with(GameState& gs, std::optional<std::string> status) {
    design_actions::flush(gs);
    // Leaving ends a recording as F4 would: what was played is kept.
    if (auto done = replay::finish(gs)) {
        flow_log()->info("{}", *done);
        // The caller's status wins over the recording's message, which by now has been logged in
        // either case.
        if (!status) status = std::move(*done);
    }
    // A later world must never get this server's edits.
    remote_play::drop(gs);
    host::drop(gs.net);
    gs.release_cursor();
    gs.hud.ui.pause_error.clear();
    // The notice belongs to the world left behind, not the next one entered.
    gs.hud.ui.notice.clear();
    // The lobby lists worlds: the last autosave is on disk first.
    if (auto written = gs.finish_saves(); !written) flow_log()->error("Autosave failed: {}", written.error());
    open_lobby(gs);
    if (status) {
        std::optional<std::string>& line = gs.hud.ui.lobby->status;
        // open_lobby may already have put the start notice here. With "A" in the line and "B" as
        // the status, the lobby shows A with B on the next line.
        line = line ? fmt::format("{}\n{}", *line, *status) : std::move(*status);
    }
    gs.mode = MenuMode{};
}

// Opens a new lobby with the refused world selected and the reason attached to it. A lobby that
// was already open is replaced too, so neither folder nor reason may refer into it.
void refuse_world(GameState& gs, const std::string& folder, const std::string& reason) {
    return_to_lobby_with(gs, std::nullopt);
    MenuState& lobby = *gs.hud.ui.lobby;
    lobby.unopened = UnopenedWorld{folder, reason};
    lobby.selected_world = folder;
    // A folder the new lobby does not list has no entry to show the reason on, so the status line
    // names the world instead, replacing what the line held.
    if (!lobby.find(folder))
        lobby.status =
            fmt::format("Couldn't open \u00ab{}\u00bb: {}", save::peek_world_meta(folder).display_name, reason);
}

namespace {

void resume(GameState& gs) {
    gs.players.skins.panel.open = false;
    gs.players.skins.panel.renaming.reset();
    gs.mode = PlayingMode{};
    // Time spent paused is not owed to the simulation. Without these two lines a ten-second pause
    // would be measured from the old last_step_at as ten seconds of play.
    gs.clocks.last_step_at = Clock::now();
    gs.clocks.step_bank = {};
    gs.capture_cursor();
}

// Enters the Workshop like any other world, through leave_lobby_for, after making sure its folder
// has a meta marked as a workshop.
void enter_workshop(GameState& gs, bool reset, bool pad_confirm) {
    std::string folder(save::WORKSHOP_FOLDER);
    WorldMeta meta = save::load_world_meta(folder);
    // True on the first visit, and for a folder of that name whose meta lacks the mark: a new meta
    // is then written over what was there. If that write fails it is logged and the entry goes on.
    if (!meta.is_workshop) {
        meta = WorldMeta::create("The Workshop");
        meta.is_workshop = true;
        meta.pure_survival = false;
        meta.ever_creative = true;
        meta.game_mode = "creative";
        meta.mobs_enabled = false;
        if (auto ok = save::save_world_meta(folder, meta); !ok)
            flow_log()->error("Failed to create Workshop meta: {}", ok.error());
    }
    // Overwrites a spawn choice that an earlier PlayWorld may have left in the shared state.
    gs.hud.ui.pending_spawn = SpawnPref::Default;
    leave_lobby_for(gs, folder, pad_confirm);
    // Written for both values, so a plain visit also clears a reset left pending from before.
    gs.workshop.reset_pending = reset;
}

}  // namespace

// Does the saving that is due before a world is left, without leaving it. For the player's own
// world the result is that of the autosave or the full save, as the flag chooses. On a joined
// server the flag plays no part and the result is a success.
Status save_world_to_leave(GameState& gs, bool autosave) {
    // The wardrobe is the player's, not the world's: a joined server's world keeps it too.
    design_actions::flush(gs);
    if (remote_play::joined(gs.net)) {
        // The server keeps the world and the player's place; this game their
        // bag, which keeps what the crafting grid and the cursor held, a full
        // bag's overflow included.
        for (PlayerSlot& s : gs.players.slots) (void)s.crafting.close(s.inventory);
        // Comes after the crafting grids are closed, so that what they gave back to the inventory
        // is part of the bag that is kept.
        remote_play::keep_bag(gs);
        return {};
    }
    // Must come before either save, or the beacon would be stored with the world.
    race_play::take_down_beacon(gs);
    return autosave ? gs.autosave_current_world() : gs.save_current_world();
}

void close_window(GameState& gs) {
    // Only a world being played is saved; splash and lobby have nothing to write.
    if (std::holds_alternative<PlayingMode>(gs.mode) || std::holds_alternative<PausedMode>(gs.mode)) {
        if (auto done = replay::finish(gs)) flow_log()->info("{}", *done);
        if (auto saved = save_world_to_leave(gs); !saved) flow_log()->error("Failed to save world: {}", saved.error());
        // Dropped only after the save, because save_world_to_leave chooses what to keep by whether
        // a server is still joined.
        remote_play::drop(gs);
    }
    // Set in every mode, and also after a failed save, which is logged but does not hold the
    // window open.
    gs.display.quit_requested = true;
}

// Reaches the Workshop in two steps: the current world is left for the lobby, then a flag is
// raised that run_menu_frame turns into enter_workshop. A player already in their own Workshop
// just resumes; a joined server's world does not count as that.
void enter_workshop_for_skin_paint(GameState& gs) {
    if (gs.sim.world.is_workshop && !remote_play::joined(gs.net)) {
        resume(gs);
        return;
    }
    if (auto ok = save_world_to_leave(gs, true); !ok)
        flow_log()->warn("autosave before Workshop skin-paint failed: {}", ok.error());
    return_to_lobby(gs);
    gs.players.skins.paint.workshop_entry_pending = true;
}

// Picks the branch by the action's type at compile time: the visitor is instantiated for each
// alternative of the variant, and one without a branch here does nothing. pad_confirm is handed on
// to the branches that enter a world.
void carry_out_menu_action(GameState& gs, const MenuAction& action, bool pad_confirm) {
    namespace a = menu_action;
    std::visit(
        [&](const auto& act) {
            using T = std::decay_t<decltype(act)>;
            if constexpr (std::is_same_v<T, a::PlayWorld>) {
                // enter_world is given only the folder and the pad flag, so the spawn choice
                // travels through the shared state and has to be set before the call.
                gs.hud.ui.pending_spawn = act.spawn;
                leave_lobby_for(gs, act.folder, pad_confirm);
            } else if constexpr (std::is_same_v<T, a::Refresh>) {
                if (gs.hud.ui.lobby) gs.hud.ui.lobby->refresh();
            } else if constexpr (std::is_same_v<T, a::HostWorld>) {
                // A value here means a refusal, and an empty result means the world opens. The
                // detail goes to the log and the reason to the player. The test comes before
                // host::start, so nothing is hosted for a world that cannot be entered.
                if (auto refused = save::check_world_opens(act.folder)) {
                    flow_log()->warn("World '{}' is not hosted: {}", act.folder, refused->detail);
                    refuse_world(gs, act.folder, refused->reason);
                    return;
                }
                // A refused host still opens the world, played alone.
                (void)host::start(gs, act.folder, host::host_port());
                leave_lobby_for(gs, act.folder, pad_confirm);
            } else if constexpr (std::is_same_v<T, a::JoinServer>) {
                // One join at a time: while a job exists, a further request is ignored. step_join
                // clears the job when it is cancelled or its client has been taken.
                if (!gs.net.join_job) {
                    // Signed as the player with a stored session, a guest without one.
                    auto signer = join_signer_from_profile();
                    if (!signer) flow_log()->warn("Joining as a guest: {}", signer.error());
                    // An error and an empty optional both end as no signer, so a session that
                    // cannot be restored costs the player their signature but not the join.
                    gs.net.join_job = JoinJob::start(act.address, signer ? std::move(*signer) : std::nullopt);
                }
            } else if constexpr (std::is_same_v<T, a::EnterWorkshop>) {
                enter_workshop(gs, false, pad_confirm);
            } else if constexpr (std::is_same_v<T, a::ResetWorkshop>) {
                enter_workshop(gs, true, pad_confirm);
            } else if constexpr (std::is_same_v<T, a::StartScenario>) {
                experience_world::start_from_lobby(gs, act.def, pad_confirm);
            } else if constexpr (std::is_same_v<T, a::AdoptSkin>) {
                // The lobby here browses no one's designs; the hand-back is ready for what does.
                design_actions::adopt_later(gs, act.design);
            } else if constexpr (std::is_same_v<T, a::SignOut>) {
                gs.identity.sign_out();
            } else if constexpr (std::is_same_v<T, a::ShareGhost>) {
                // A dialog that is already open is left alone. No dialog opens either when
                // ghost_export has nothing to offer for this trial.
                if (gs.hud.ui.lobby && !gs.hud.ui.lobby->file_dialog)
                    if (auto offer = menu::ghost_export(TrialBests::load(gs.trial.profile_dir), act.trial_id))
                        gs.hud.ui.lobby->file_dialog = native_file_dialog::spawn_dialog(native_file_dialog::SaveGhost{
                            offer->first, std::vector<std::uint8_t>(offer->second.begin(), offer->second.end())});
            } else if constexpr (std::is_same_v<T, a::ImportGhost>) {
                if (gs.hud.ui.lobby && !gs.hud.ui.lobby->file_dialog)
                    gs.hud.ui.lobby->file_dialog = native_file_dialog::spawn_dialog(native_file_dialog::OpenGhost{});
            }
        },
        action);
}

// Advances the pending join without waiting for it. True means the progress dialog should stay up;
// false means no job is left, because there was none, it was cancelled or it has finished.
bool step_join(GameState& gs, bool cancel) {
    if (!gs.net.join_job) return false;
    JoinJob& job = *gs.net.join_job;
    if (cancel) {
        job.cancel();
        gs.net.join_job.reset();
        return false;
    }
    // A failed job is kept on purpose: its failure text stays on screen until the player dismisses
    // the dialog, and run_menu_frame then calls back with cancel set.
    if (!job.poll() || job.failure()) return true;
    auto client = job.take_client();
    // Taken as a copy because the reset on the next line destroys the job, after which the
    // reference must not be used.
    const std::string typed = job.typed();
    gs.net.join_job.reset();
    if (client) {
        // The lobby is given up only once there is a client to enter with; without one it stays
        // and goes on being drawn.
        gs.hud.ui.lobby.reset();
        remote_play::enter(gs, std::move(client), typed);
    }
    return false;
}

// One frame of the lobby: creates it if it is gone, honours a waiting Workshop entry, draws, then
// either advances a join or carries out the action the drawing returned.
void run_menu_frame(GameState& gs, bool pad_confirm) {
    if (!gs.hud.ui.lobby) open_lobby(gs);
    // The flag is lowered before the entry, so it is acted on once. While a join is under way it
    // stays raised and waits.
    if (gs.players.skins.paint.workshop_entry_pending && !gs.net.join_job) {
        gs.players.skins.paint.workshop_entry_pending = false;
        enter_workshop(gs, false, pad_confirm);
        return;
    }
    // The lobby keeps drawing while a join is under way.
    MenuAction action = menu::draw_main_menu(*gs.gui, *gs.hud.ui.lobby);
    if (gs.net.join_job) {
        // Stepped after the drawing above, because a finished join destroys the lobby that the
        // drawing uses.
        const bool open = step_join(gs, false);
        if (open && gs.net.join_job) {
            join_progress::JoinProgressView view{gs.net.join_job->title(),
                                                 std::string(join_stage_text(gs.net.join_job->stage())),
                                                 gs.net.join_job->failure()};
            if (join_progress::draw_join_progress(*gs.gui, view)) step_join(gs, true);
        }
        return;  // the lobby's own hand-back waits while the join dialog is up
    }
    // A JoinServer action creates its job here, past the test above, so the progress dialog first
    // appears on the following frame.
    carry_out_menu_action(gs, action, pad_confirm);
}

// Gathers what the pause menu shows from the world's meta, the paused mode and any running
// scenario or race. After the drawing, the same struct goes to carry_out_pause_action, which reads
// the confirmations, difficulty and stash choice back from it.
menu::PauseInputs pause_inputs(const GameState& gs) {
    menu::PauseInputs in;
    // A joined world has no folder to read.
    const bool joined = remote_play::joined(gs.net);
    // On a joined server this is a default-made meta, and the difficulty and stash set below are
    // those defaults.
    WorldMeta meta = joined ? WorldMeta{} : save::load_world_meta(gs.world_session.name);
    in.world_name = joined ? gs.net.remote_game->address : meta.display_name;
    in.joined = joined;
    if (const auto* p = std::get_if<PausedMode>(&gs.mode)) {
        in.confirm_quit = p->confirm_quit;
        in.confirm_creative = p->confirm_creative;
    }
    in.difficulty = meta.difficulty;
    // Read from the running simulation and not from the meta, so it shows the mode being played
    // now.
    in.creative = gs.sim.play_mode == PlayMode::Creative;
    in.player_count = static_cast<std::uint32_t>(gs.players.slots.size());
    in.stash = meta.cloud_save;
    in.error = gs.hud.ui.pause_error;
    if (gs.scenario.state) {
        in.challenge = gs.scenario.state->def.kind == ScenarioKind::Challenge;
        in.creative_locked = gs.scenario.state->def.lock_creative;
    }
    // A race counts as a challenge for the menu even when no scenario is running; creative_locked
    // stays as the scenario left it.
    if (gs.trial.active) in.challenge = true;
    return in;
}

void carry_out_pause_action(GameState& gs, menu::PauseAction action, const menu::PauseInputs& in) {
    namespace pc = menu::pause_code;
    // pause_inputs builds a new struct for each frame, so an open confirmation lasts only if it is
    // written back to the mode here.
    if (auto* p = std::get_if<PausedMode>(&gs.mode)) {
        p->confirm_quit = in.confirm_quit;
        p->confirm_creative = in.confirm_creative;
    }
    const bool joined = remote_play::joined(gs.net);
    // Loads the meta afresh, applies one change and writes it back, so fields the change does not
    // touch keep their stored values. On a joined server there is no folder to write and it
    // returns at once.
    auto write_meta = [&](auto&& change, const char* failure) {
        if (joined) return;
        WorldMeta meta = save::load_world_meta(gs.world_session.name);
        change(meta);
        if (auto ok = save::save_world_meta(gs.world_session.name, meta); !ok) flow_log()->error("{}: {}", failure, ok.error());
    };
    // A failed save keeps the autosave and the player in the world, and says why.
    auto save_now = [&](bool leaving) {
        // save_world_to_leave does both of these steps itself, so they are needed here only when
        // play goes on in the same world.
        if (!leaving) {
            design_actions::flush(gs);
            // A race's beacon is never kept; it goes up again as play resumes.
            race_play::take_down_beacon(gs);
        }
        if (auto ok = leaving ? save_world_to_leave(gs) : gs.save_current_world(); !ok) {
            flow_log()->error("Save failed: {}", ok.error());
            gs.hud.ui.pause_error = fmt::format("Save failed: {}", ok.error());
            return false;
        }
        gs.hud.ui.pause_error.clear();
        // Reached only after a successful save, which has made the autosave out of date.
        if (!joined) save::clear_autosave(gs.world_session.name);
        return true;
    };
    // Codes from RemovePlayer upward carry a player index: RemovePlayer + 2 gives i = 2. The range
    // is tested before the switch because these values have no case there, and every other code
    // has to lie below RemovePlayer.
    if (action >= pc::RemovePlayer) {
        std::size_t i = static_cast<std::size_t>(action - pc::RemovePlayer);
        auto left = gamepad_play::remove_player(gs, i);
        // With no removal to report, the game stays paused and no notice is shown.
        if (!left) return;
        resume(gs);
        gs.hud.ui.show_notice(*left, 6.0);
        return;
    }
    switch (action) {
    case pc::Resume: resume(gs); break;
    case pc::Save: save_now(false); break;
    case pc::SaveAndQuit:
        // Only a successful save leaves. Otherwise the game stays paused with pause_error set,
        // which pause_inputs passes to the menu on the next frame.
        if (save_now(true)) return_to_lobby(gs);
        break;
    case pc::QuitWithoutSaving:
        // An autosave still being written would otherwise land after it is thrown away.
        (void)gs.finish_saves();
        if (!joined) save::discard_autosave(gs.world_session.name);
        return_to_lobby(gs);
        break;
    case pc::DifficultyChanged:
        write_meta([&](WorldMeta& m) { m.log_difficulty_change(in.difficulty); }, "Failed to save difficulty");
        break;
    case pc::SwitchToCreative:
        // The lock is tested here as well as being passed to the menu as creative_locked, so the
        // action alone cannot get past it.
        if (gs.scenario.state && gs.scenario.state->def.lock_creative) {
            flow_log()->warn("ignored Switch-to-Creative during a creative-locked scenario");
            break;
        }
        // On a joined server the play mode is the server's to give.
        if (!joined) gs.sim.play_mode = PlayMode::Creative;
        write_meta([](WorldMeta& m) { m.mark_creative(); }, "Failed to save creative switch");
        resume(gs);
        break;
    case pc::StashToggled:
        write_meta([&](WorldMeta& m) { m.cloud_save = in.stash; }, "Failed to persist Stash toggle");
        break;
    case pc::OpenLook: skin_look::open_panel(gs.players.skins); break;
    case pc::OpenGraphics: gs.hud.ui.settings_open = true; break;
    case pc::TryAgain:
        // Back in PlayingMode before either restart runs.
        resume(gs);
        // A running race starts again; otherwise the challenge does.
        if (gs.trial.active) race_play::restart(gs);
        else scenario_play::try_again(gs);
        break;
    case pc::Leave:
        // Leaving saves first, as Save and Quit does.
        (void)scenario_play::leave_to_lobby(gs);
        break;
    default: break;
    }
}

// The push comes before the save because it clamps the render scale, and the clamped value is the
// one to store.
void GameState::apply_graphics_settings() {
    push_graphics_settings();
    display.settings.save();
}

// Copies the settings to what uses them: every player's camera and inventory, the renderer if
// there is one, the fog and the host. It writes nothing to disk, so it can run without a save.
void GameState::push_graphics_settings() {
    for (PlayerSlot& s : players.slots) {
        s.camera.fov_y = display.settings.fov_y;
        s.camera.zoom_fov = display.settings.zoom_fov;
        s.inventory.auto_refill = display.settings.auto_refill;
    }
    // Written back into the settings, so 0.3 becomes 0.5 and 1.4 becomes 1.0. It stands outside
    // the renderer test so that the range also holds when there is no renderer.
    display.settings.render_scale = std::clamp(display.settings.render_scale, 0.5f, 1.0f);
    if (renderer) {
        renderer->set_present_mode(display.settings.frame_limit.kind == FrameLimit::Kind::VSync ? PresentMode::AutoVsync
                                                                                        : PresentMode::AutoNoVsync);
        // Rebuilds the offscreen target only when the scale really moved.
        renderer->set_render_scale(display.settings.render_scale);
    }
    // A render distance of 12 gives 12 × 16 × 0.55 = 105.6. A negative setting would give a
    // negative distance and is held at 0.
    display.fog_distance = std::max(static_cast<float>(display.settings.render_distance) * 16.0f * 0.55f, 0.0f);
    host::set_view_distance(*this, display.settings.render_distance);
}

void carry_out_settings(GameState& gs, const menu::SettingsPanelResult& r) {
    // A change made in the frame of a pack change or "Back" still counts:
    // applied and saved first, then the textures, then the panel closes.
    if (r.changed) {
        gs.apply_graphics_settings();
        // The overlay follows the tick only if the tick differs from the value last recorded, so
        // changing some other setting does not undo a flip made with F3.
        if (gs.display.settings.show_debug_hud != gs.hud.debug_hud_setting) gs.hud.debug_hud = gs.display.settings.show_debug_hud;
        gs.hud.debug_hud_setting = gs.display.settings.show_debug_hud;
    }
    // Failing to remember the choice is only logged; the rebuild still runs with whatever
    // pack_in_force returns.
    if (r.pack) {
        if (auto chosen = texture_registry::select_pack(*r.pack, gs.display.texture_pack); !chosen)
            flow_log()->warn("Texture pack not remembered: {}", chosen.error());
        rebuild_block_textures(gs);
    }
    if (r.back) gs.hud.ui.settings_open = false;
}

// Shows one of three screens, testing the skin panel first, then the settings, then the pause
// menu. Each open panel returns early, so the menu behind it is not drawn and cannot give an
// action. OpenGraphics only raises settings_open, so that panel appears from the next frame.
void run_pause_frame(GameState& gs) {
    if (gs.players.skins.panel.open) {
        skin_look::run_panel(gs);
        return;
    }
    if (gs.hud.ui.settings_open) {
        // F3 and the pad flip the overlay itself; the panel's tick shows what is on screen.
        gs.display.settings.show_debug_hud = gs.hud.debug_hud_setting = gs.hud.debug_hud;
        menu::SettingsPanelInputs in;
        in.packs = texture_registry::discover_packs(texture_registry::texturepacks_root());
        in.active_pack = texture_registry::load_active_pack_name().value_or("Default");
        carry_out_settings(gs, menu::draw_settings_panel(*gs.gui, gs.display.settings, in));
        return;
    }
    menu::PauseInputs in = pause_inputs(gs);
    menu::PauseAction action = menu::draw_pause_menu(*gs.gui, in);
    carry_out_pause_action(gs, action, in);
}

// Starts the load on the picture pool and returns at once; take_block_textures collects the
// result. The pack is worked out in the capture, on the calling thread, so the worker never reads
// gs. Starting again replaces the earlier receiver, so the result of the older load is not taken
// up.
void rebuild_block_textures(GameState& gs) {
    gs.display.pack_loading = run_on<texture_registry::PackPictures>(
        picture_worker_pool(),
        [pack = texture_registry::pack_in_force(gs.display.texture_pack)] { return texture_registry::load_pack_pictures(pack); });
}

// Takes up a finished pack load without waiting, so it has to be called again until the result is
// there.
void take_block_textures(GameState& gs) {
    if (!gs.display.pack_loading) return;
    texture_registry::PackPictures pictures;
    switch (gs.display.pack_loading->try_recv(pictures)) {
    // Not ready yet: the receiver is kept for the next call. A disconnected one will never
    // deliver, so it is dropped and the textures in use stay.
    case RecvStatus::Empty: return;
    case RecvStatus::Disconnected: gs.display.pack_loading.reset(); return;
    case RecvStatus::Message: break;
    }
    gs.display.pack_loading.reset();
    // The GUI reads the layers first, because the renderer's call below moves the pictures away.
    if (gs.gui) gs.gui->upload_block_textures(pictures.layers);
    // Pinned designs keep their layers across a pack change.
    if (gs.renderer) gs.renderer->use_pack(std::move(pictures), gs.sim.world.overrides.pixels);
    // Chunks built under the old pack are queued for remeshing. Six heights, 0 to 5, are tried in
    // each loaded column, and those without a chunk are skipped.
    for (ColumnKey c : gs.sim.world.loaded_columns)
        for (std::int32_t y = 0; y < 6; ++y)
            if (gs.sim.world.get_chunk({c.x, y, c.z})) gs.streaming.remesh_chunks.insert({c.x, y, c.z});
}

void draw_hud(GameState& gs) { play_screens::run(gs); }

void draw_notice(GameState& gs, std::chrono::steady_clock::time_point now) { play_screens::draw_notice(gs, now); }

}  // namespace morvatel

// ---- Lobby screenshots -------------------------------------------------------

#include <epoxy/gl.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>

#include "app/run_mode.hpp"
#include "identity/varnet/native_signin.hpp"
#include "render/gl_context.hpp"
#include "render/png_output.hpp"
#include "textures/texture_gen.hpp"
#include "world/world.hpp"

namespace morvatel {

namespace {

// A handful of worlds that show every card state.
void make_sample_worlds() {
    struct Sample {
        const char* name;
        const char* description;
        bool creative, stash;
        std::uint32_t version;
        bool published;
    };
    const Sample samples[] = {
        {"Harbour Town", "A fishing village on the east cliffs", false, false, 0, false},
        {"Creative Sandbox", "", true, true, 3, true},
        {"Deep Mines", "Down to the lava lakes", false, false, 5, true},
        {"Snowy Peaks", "Winter build", false, true, 0, false},
        {"Skyline", "Towers and bridges — work in progress…", true, false, 1, false},
    };
    std::int64_t now = save::unix_now();
    for (std::size_t i = 0; i < std::size(samples); ++i) {
        const Sample& s = samples[i];
        World world;
        world.set_block(0, 64, 0, 1);
        WorldMeta meta = WorldMeta::create_at(s.name, now, static_cast<std::uint32_t>(i + 1));
        meta.description = s.description;
        if (s.creative) meta.mark_creative();
        meta.cloud_save = s.stash;
        meta.version = s.version;
        // The fifth value is 3 for the sample at version 3 and 2 for the one at version 5, so one
        // record matches its world's version and the other lags behind it.
        if (s.published) meta.published_to = PublishRecord{"", "", "", "", s.version == 3 ? 3u : 2u, 0};
        std::string folder = save::sanitize_folder_name(s.name);
        (void)save::write_world_folder(folder, meta, WorldSave{}, world);
        auto dat = save::world_dir(folder) / "world.dat";
        // Ages the files by 20 × i² hours, which gives 0, 20, 80, 180 and 320, so no two worlds
        // share a time. It follows the write, which would itself set the time to now.
        std::filesystem::last_write_time(
            dat, std::filesystem::file_time_type::clock::now() - std::chrono::hours(static_cast<int>(i * i * 20)));
    }
}

// Builds a list entry in memory with no folder written for it. The two flags follow the mode
// string: "survival" sets the first, "creative" the second, and other text neither. The age is
// taken off the present time, so 7200 means modified two hours ago.
save::WorldEntry sample_world_entry(std::string_view name, std::string_view description, std::string_view mode,
                                    std::uint32_t version, bool cloud_save, std::int64_t age_secs, std::uint64_t size) {
    save::WorldEntry e;
    e.meta = WorldMeta::create(name);
    e.meta.description = std::string(description);
    e.meta.game_mode = std::string(mode);
    e.meta.pure_survival = mode == "survival";
    e.meta.ever_creative = mode == "creative";
    e.meta.version = version;
    e.meta.cloud_save = cloud_save;
    e.folder = save::sanitize_folder_name(name);
    e.modified = {save::unix_now() - age_secs, 0};
    e.size_bytes = size;
    return e;
}

// The lobby as the pictures show it: five example worlds, the first selected.
MenuState sample_menu_state() {
    MenuState s = MenuState::create();
    s.worlds = {
        sample_world_entry("My Castle", "A big base by the river", "survival", 12, true, 7200, 3'400'000),
        sample_world_entry("Sky City", "Floating islands build", "creative", 3, false, 86400, 1'100'000),
        sample_world_entry("Cave Base", "Deep diamond mine", "survival", 47, true, 600, 8'900'000),
        sample_world_entry("Redstone Lab", "", "creative", 8, false, 3600, 2'200'000),
        sample_world_entry("Jungle Hideout", "New world", "survival", 1, true, 120, 540'000),
    };
    // Has to follow the assignment above, which replaces the worlds that create() listed.
    s.selected_world = s.worlds[0].folder;
    return s;
}

// An offscreen framebuffer with one colour texture, remade for each picture size. Its methods need
// a current GL context. It has no destructor, so its user calls release while the context still
// exists.
struct Target {
    GLuint fbo = 0, colour = 0;
    int w = 0, h = 0;
    void make(int width, int height) {
        // Frees the objects of the previous size, so one Target can serve many pictures. On first
        // use both names are 0 and nothing is deleted.
        release();
        w = width;
        h = height;
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &fbo);
        // Stays bound on return: the drawing that follows and the glReadPixels in save both work
        // on whatever framebuffer is bound.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glViewport(0, 0, w, h);
    }
    void release() {
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (colour) glDeleteTextures(1, &colour);
        fbo = colour = 0;
    }
    Status save(const std::string& path) const {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        // OpenGL returns the bottom row first while a PNG starts at the top, so the loop below
        // turns the rows over: with h = 800, row 0 goes to row 799. Four bytes a pixel also make
        // each row fit the default pack alignment of 4.
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        std::vector<std::uint8_t> flipped(px.size());
        std::size_t row = static_cast<std::size_t>(w) * 4;
        for (int y = 0; y < h; ++y)
            std::copy_n(px.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row), row,
                        flipped.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(h - 1 - y) * row));
        return write_png(path, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), flipped);
    }
};

}  // namespace

// Draws five screens at three sizes, fifteen pictures in all, into the folder given after the
// flag. The exit code is 1 when the setup fails or a picture could not be written; one failed
// picture does not stop the others.
int run_shot_lobby(const std::vector<std::string>& args) {
    auto log = log::get("morvatel_engine");
    std::string dir = following_argument(args, "--shot-lobby", "/tmp/lobby-shots");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        log->error("Cannot create {}: {}", dir, ec.message());
        return 1;
    }
    auto gl = GlContext::create_headless();
    if (!gl) {
        log->error("No GL context for screenshots: {}", gl.error());
        return 1;
    }
    (*gl)->make_current();
    // The samples live in a folder of their own; the player's worlds are not read.
    auto sample_root = std::filesystem::temp_directory_path() / fmt::format("morvatel-shots-{}", ::getpid());
    std::filesystem::remove_all(sample_root, ec);
    // This run mode does nothing else, so it may point the worlds folder there for its length.
    const ProcessSettings saved_settings = process_settings();
    ProcessSettings sample_settings = saved_settings;
    sample_settings.worlds_dir = sample_root.string();
    set_process_settings(std::move(sample_settings));
    // Must follow the change of worlds_dir, or the samples would be written among the player's own
    // worlds.
    make_sample_worlds();

    GuiIntegration gui(nullptr, nullptr, 1440, 900);
    if (!gui.attach_painter()) {
        log->error("The GUI cannot paint headless");
        return 1;
    }
    gui.upload_block_textures(texture_gen::generate_textures());
    Target target;
    bool all_written = true;
    // Runs draw for three frames and saves what the last one left. State that draw captures by
    // reference carries over from frame to frame, which is what lets the layout settle.
    auto shoot = [&](const std::string& name, int w, int h, auto&& draw) {
        target.make(w, h);
        // Auto-sized windows settle on their second frame.
        for (int frame = 0; frame < 3; ++frame) {
            gui.begin_frame(static_cast<float>(w), static_cast<float>(h), 1.0 / 60.0);
            draw();
            // Clearing after draw() loses nothing: draw() only records the GUI, and end_frame
            // paints it.
            glClearColor(0.05f, 0.07f, 0.1f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            gui.end_frame();
        }
        std::string path = (std::filesystem::path(dir) / (name + ".png")).string();
        if (auto ok = target.save(path); !ok) {
            log->error("{}: {}", path, ok.error());
            all_written = false;
        }
    };
    const std::pair<const char*, std::pair<int, int>> sizes[] = {
        {"desktop", {1280, 800}}, {"tablet", {834, 1112}}, {"phone", {390, 844}}};
    for (auto [label, size] : sizes) {
        auto [w, h] = size;
        MenuState lobby = sample_menu_state();
        lobby.trials_selected = "race:sprint";
        shoot(fmt::format("lobby-{}", label), w, h, [&] { (void)menu::draw_main_menu(gui, lobby); });
    }
    // The other screens, under names of their own.
    for (auto [label, size] : sizes) {
        auto [w, h] = size;
        MenuState create = MenuState::create();
        CreateWorldDialog d;
        d.world_type = "flat";
        d.ground = "water";
        create.dialog = d;
        shoot(fmt::format("create-{}", label), w, h, [&] { (void)menu::draw_main_menu(gui, create); });
        MenuState del = MenuState::create();
        // create() lists the sample folder, so the world named in the dialog is one of the
        // samples. With none listed, the picture shows the lobby without a dialog.
        if (!del.worlds.empty()) del.dialog = DeleteWorldDialog{"", del.worlds[0].folder};
        shoot(fmt::format("delete-{}", label), w, h, [&] { (void)menu::draw_main_menu(gui, del); });
        menu::PauseInputs pause;
        pause.world_name = "Harbour Town";
        pause.player_count = 2;
        shoot(fmt::format("pause-{}", label), w, h, [&] { (void)menu::draw_pause_menu(gui, pause); });
        Inventory inv;
        inv.slots[0] = ItemStack{Item::block(1), 32};
        inv.slots[1] = ItemStack{Item::tool(ToolType::Pickaxe, ToolMaterial::Iron, 100), 1};
        inv.slots[2] = ItemStack{Item::material(MaterialId::Arrow), 12};
        BlockRegistry blocks;
        shoot(fmt::format("hud-{}", label), w, h, [&] {
            hud_ui::HudInputs in;
            in.viewport = {0, 0, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
            // The inputs hold pointers, so the inventory and the block registry are declared
            // outside the lambda and live through every frame.
            in.inventory = &inv;
            in.blocks = &blocks;
            in.health = 13.5f;
            in.food = 15;
            in.armour = 7;
            hud_ui::draw_hud(gui, in);
            hud_ui::draw_notice(gui, "Your Iron Pickaxe broke!");
        });
    }
    target.release();
    std::filesystem::remove_all(sample_root, ec);
    set_process_settings(saved_settings);
    // Tested after the clean-up, so a failed picture also gets its sample folder removed and the
    // settings put back.
    if (!all_written) return 1;
    log->info("Lobby shots written to {}", dir);
    return 0;
}

// Draws the sign-in dialog over the sample lobby and writes a single PNG. The dialog's pairing
// state lives in the signin functions and not in MenuState, so the preview is set up before the
// drawing and reset after it.
int run_shot_signin(const std::vector<std::string>& args) {
    auto log = log::get("morvatel_engine");
    const std::string path = following_argument(args, "--shot-signin", "/tmp/signin-dialog.png");
    // A waiting QR with a made-up link: nothing is paired and no relay is dialled.
    varnet::signin::preview_awaiting_scan(varnet::signin::sample_pairing_uri());
    auto gl = GlContext::create_headless();
    if (!gl) {
        log->error("No GL context for screenshots: {}", gl.error());
        return 1;
    }
    (*gl)->make_current();
    GuiIntegration gui(nullptr, nullptr, 1440, 900);
    if (!gui.attach_painter()) {
        log->error("The GUI cannot paint headless");
        return 1;
    }
    gui.upload_block_textures(texture_gen::generate_textures());
    MenuState lobby = sample_menu_state();
    lobby.dialog = SignInDialog{"", true};
    Target target;
    target.make(1280, 800);
    // Auto-sized windows settle on their second frame; the file keeps the last.
    for (int frame = 0; frame < 2; ++frame) {
        gui.begin_frame(1280.0f, 800.0f, 1.0 / 60.0);
        (void)menu::draw_main_menu(gui, lobby);
        glClearColor(0.05f, 0.07f, 0.1f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        gui.end_frame();
    }
    // The pixels must be read back before release deletes the framebuffer.
    auto written = target.save(path);
    target.release();
    // Comes before the result is checked, so the preview state is cleared whether or not the file
    // was written.
    varnet::signin::reset();
    if (!written) {
        log->error("{}: {}", path, written.error());
        return 1;
    }
    log->info("Sign-in dialog shot written to {}", path);
    return 0;
}

}  // namespace morvatel
