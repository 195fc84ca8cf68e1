/*
 * Builds the game's state, enters and saves worlds, and carries each frame from input to the drawn
 * image. update_and_render paces the frame, opens the GUI frame, hands control to the code for the
 * current mode and ends in submit_frame, which draws the world only in play or pause. A world is
 * entered through LoadingMode, which enter_world sets and loading_frame works through over many
 * frames before it switches to PlayingMode. Saves are either written directly or handed to a
 * background writer, and finish_saves waits for that writer before a direct save or a change of
 * world.
 */
#include "app/game_state.hpp"

#include "app/host.hpp"
#include "app/mailbox_frame.hpp"
#include "models/cart_vertices.hpp"
#include "app/command_handback.hpp"

#include <cmath>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include <epoxy/gl.h>
#include <imgui.h>

#include "common/log.hpp"
#include "identity/varnet/native_signer.hpp"
#include "common/process_settings.hpp"
#include "save/save.hpp"
#include "save/worlds_folder.hpp"
#include "sim/step/saving.hpp"
#include "models/cart_vertices.hpp"
#include "models/entity_vertices.hpp"
#include "app/sky.hpp"
#include "render/gl_context.hpp"
#include "textures/texture_registry.hpp"
#include "world/block_ids.hpp"
#include "app/gamepad_play.hpp"
#include "app/camera_frame.hpp"
#include "app/menu_flow.hpp"
#include "app/play_frame.hpp"
#include "app/remote_play.hpp"
#include "app/viewport_models.hpp"
#include "app/world_entry.hpp"
#include "ui/splash_ui.hpp"
#include "ui/showcase_ui.hpp"
#include "app/workshop_displays.hpp"

namespace morvatel {

namespace {
auto game_log() { return log::get("morvatel_engine::game_loop"); }
}  // namespace

// Goes by the variant's index, so the cases must follow the order of the alternatives in GameMode.
// An index past 3 counts as Paused.
GameModeKind mode_kind(const GameMode& mode) {
    switch (mode.index()) {
    case 0: return GameModeKind::Splash;
    case 1: return GameModeKind::Menu;
    case 2: return GameModeKind::Loading;
    case 3: return GameModeKind::Playing;
    default: return GameModeKind::Paused;
    }
}

// The renderer is made first, from the window's SDL handle, so a failure returns before any game
// state exists. create is then called without a window, and what it set up for headless use is
// replaced here.
Result<std::unique_ptr<GameState>> GameState::create_windowed(std::unique_ptr<GameWindow> window) {
    auto chosen_pack = texture_registry::load_active_pack();
    // The generated set draws until the pack in force is decoded.
    auto layers = texture_gen::generate_textures();
    auto renderer = Renderer::new_windowed(window->sdl(), layers);
    if (!renderer) return std::unexpected(renderer.error());
    auto gs = create(nullptr);
    gs->display.texture_pack = std::move(chosen_pack);
    gs->window = std::move(window);
    gs->renderer = std::move(*renderer);
    // A game on screen never holds a frame for the workers.
    gs->streaming.stream_waits = false;
    auto [w, h] = gs->surface_size();
    // Replaces the GUI that create built on null handles. It needs the window and the renderer's
    // context, so both are moved into the state before this.
    gs->gui = std::make_unique<GuiIntegration>(gs->window->sdl(), gs->renderer->context->native_handle(),
                                               static_cast<float>(w), static_cast<float>(h));
    gs->gui->upload_block_textures(layers);
    rebuild_block_textures(*gs);
    gs->display.audio = std::make_unique<AudioEngine>();
    // The paint hook below keeps this raw pointer, so the GUI object must stay in place for as
    // long as the renderer can call the hook.
    GuiIntegration* gui = gs->gui.get();
    // The GUI's colours are already sRGB: painting them through the sRGB
    // conversion the world uses would wash them out.
    gs->renderer->hud.gui_paint = [gui](std::uint32_t, std::uint32_t) {
        glDisable(GL_FRAMEBUFFER_SRGB);
        gui->end_frame();
        glEnable(GL_FRAMEBUFFER_SRGB);
    };
    gs->display.screens = compute_screen_layout(gs->players.slots.size(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    // The lower bound of 1 keeps the aspect finite and above zero when the window reports a size
    // of zero.
    for (auto& s : gs->players.slots) s.camera.aspect = static_cast<float>(std::max(w, 1)) / static_cast<float>(std::max(h, 1));
    gs->streaming.on_chunk_meshed = nullptr;
    // The wardrobe is the run's, not a world's: read before any world is
    // entered or server joined, so no first change can write over it unread.
    skin_look::load_once(*gs);
    return gs;
}

// Works without a window: surface_size then gives the headless size and the GUI gets null handles.
// The state starts in the splash, or straight in play when the auto inventory setting is "1".
std::unique_ptr<GameState> GameState::create(std::unique_ptr<GameWindow> window) {
    auto gs = std::make_unique<GameState>();
    gs->sim.world.load_bundled_plans();
    const char* kiosk = std::getenv("MORVATEL_SHOWCASE");
    gs->showcase.kiosk = kiosk && showcase::switch_on(kiosk);
    gs->window = std::move(window);
    auto [w, h] = gs->surface_size();
    gs->gui = std::make_unique<GuiIntegration>(nullptr, nullptr, static_cast<float>(w), static_cast<float>(h));
    // The first player exists from here on, which the crafting call on slots[0] further down
    // relies on.
    gs->players.slots.push_back(PlayerSlot::create(0, {0.5f, 80.0f, 0.5f},
                                           static_cast<float>(std::max(w, 1)) / static_cast<float>(std::max(h, 1))));
    micro_model_assets::register_flowers(gs->workshop.micro_models, gs->sim.registry);
    std::optional<std::string> settings_kept;
    gs->display.settings = GraphicsSettings::load(gs->display.settings_path, &settings_kept);
    // Set only when load kept an old file aside, so a normal start shows no notice.
    if (settings_kept)
        gs->hud.ui.start_notice = fmt::format(
            "Your settings file could not be read, so the defaults are in use. The old file is kept as {}.",
            *settings_kept);
    gs->hud.debug_hud = gs->hud.debug_hud_setting = gs->display.settings.show_debug_hud;
    gs->trial.bests = TrialBests::load(gs->trial.profile_dir);
    gs->players.gamepads = NativeBackend::create();
    install_chat_commands(*gs);
    if (process_settings().auto_inventory == "1") {
        game_log()->info("MORVATEL_AUTO_INVENTORY=1 — booting into Playing with crafting UI open");
        gs->mode = PlayingMode{};
        gs->players.slots[0].crafting.open_player_crafting();
    } else {
        gs->mode = SplashMode{Clock::now()};
    }
    return gs;
}

std::pair<int, int> GameState::surface_size() const { return window ? window->inner_size() : display.headless_size; }

void GameState::capture_cursor() {
    if (window) {
        // Locked is the fallback for when Confined is refused. Its own result is ignored, and the
        // captured flag below is set with or without a window, so headless runs follow the same
        // state.
        if (!window->set_cursor_grab(PointerGrab::Confined)) (void)window->set_cursor_grab(PointerGrab::Locked);
        window->set_cursor_visible(false);
    }
    display.cursor_captured = true;
}

void GameState::release_cursor() {
    if (window) {
        (void)window->set_cursor_grab(PointerGrab::None);
        window->set_cursor_visible(true);
    }
    display.cursor_captured = false;
}

// Outside play this succeeds without writing. The owners' file is written last and only after the
// world itself was saved, so a failed world save leaves that file untouched.
Status GameState::save_current_world() {
    if (!world_session.in_play) return {};
    // An autosave still being written goes first: two writes of one folder never overlap.
    (void)finish_saves();
    // Tested after the wait, so an autosave already handed over is still finished and reported
    // even when a new save is refused.
    if (world_session.save_blocked) return fail("save", "the stored world could not be read, so it is kept as it is");
    // A sign-in finished on the lobby's worker claims the worlds saved after it.
    if (auto key = varnet::current_owner_pubkey()) identity.pubkey = std::move(key);
    if (auto saved = sim::save_world(sim, player_list(), world_session.name, identity.pubkey, carried_outside_bags());
        !saved)
        return saved;
    return world_entry::write_local_owners(world_session.name, players.slots, players.next_owner_number);
}

// Gathers a snapshot on the calling thread and leaves the writing to the writer, so success here
// means handed over, not yet on disk. A blocked world returns success too, unlike in
// save_current_world, so the autosave in the tick logs no error for it.
Status GameState::autosave_current_world() {
    if (!world_session.in_play || world_session.save_blocked) return {};
    if (auto key = varnet::current_owner_pubkey()) identity.pubkey = std::move(key);
    auto snapshot = sim::gather_save(sim, save::SaveKind::Autosave, world_session.name,
                                     sim::build_save_inputs(sim, player_list(), identity.pubkey, carried_outside_bags()));
    if (!snapshot) return fail(snapshot.error());
    // Made at the first autosave and then reused; until it exists finish_saves has nothing to wait
    // for.
    if (!world_session.save_writer) world_session.save_writer = std::make_unique<save::SaveWriter>();
    world_session.save_writer->submit(std::move(*snapshot));
    // Remembers which gathering the writer is busy with. finish_saves and the autosave poll in the
    // tick pass this number on once the write has succeeded.
    world_session.autosave_number = sim.saves_gathered;
    return world_entry::write_local_owners(world_session.name, players.slots, players.next_owner_number);
}

std::vector<std::vector<ItemStack>> GameState::carried_outside_bags() const {
    std::vector<std::vector<ItemStack>> out;
    for (const PlayerSlot& s : players.slots) {
        // Each slot gets a list, even an empty one, so a list's index is also its player's index.
        std::vector<ItemStack>& held = out.emplace_back();
        for (const Slot& c : s.crafting.grid)
            if (c) held.push_back(*c);
        if (s.crafting.held) held.push_back(*s.crafting.held);
    }
    return out;
}

void Identity::set_signed_in(const varnet::SignedInIdentity& identity) {
    pubkey = identity.pubkey_hex;
    npub = identity.npub;
}

void Identity::sign_out() {
    // A failure is only logged: the key and npub held here are cleared either way.
    if (auto gone = varnet::sign_out_player(); !gone) game_log()->warn("Sign-out incomplete: {}", gone.error());
    pubkey.reset();
    npub.reset();
}

// Blocks until the writer is done. With no writer there is nothing pending, which counts as
// success; a failed write is returned to the caller and not reported to the sim as written.
Status GameState::finish_saves() {
    if (!world_session.save_writer) return {};
    auto written = world_session.save_writer->wait();
    if (written) sim::save_written(sim, world_session.autosave_number, save::SaveKind::Autosave);
    return written;
}

// Only prepares the world and switches to the loading screen; the columns are loaded by
// loading_frame in the frames that follow. A refused world returns before the current one is
// touched.
void GameState::enter_world(const std::string& name, bool chosen_with_pad) {
    game_log()->info("Loading world: {}", name);
    // Told before anything is reset or read, so the folder stays as it is.
    if (auto refused = save::check_world_opens(name)) {
        game_log()->warn("World '{}' is not opened: {}", name, refused->detail);
        refuse_world(*this, name, refused->reason);
        return;
    }
    (void)finish_saves();
    // Must follow the wait above, because finish_saves reports into the sim and session of the
    // world being left.
    reset_for_new_world(name);
    // A ghost imported in the lobby is a rival from this world on.
    trial.bests = TrialBests::load(trial.profile_dir);
    // Both kinds of save do nothing until this is set. The next line lifts a block that an earlier
    // world may have left behind.
    world_session.in_play = true;
    world_session.save_blocked = false;
    mode = LoadingMode{LoadingState::create(name)};
    world_entry::enter(*this, hud.play, name, chosen_with_pad);
}

// Banks the time since the last call and spends it in whole steps. With 50 ms steps, 120 ms runs
// two and leaves 20 ms for the next call; 700 ms runs ten and leaves 200 ms.
std::uint32_t GameState::run_fixed_steps(Clock::time_point now) {
    constexpr auto STEP = std::chrono::milliseconds(TICK_MILLIS);
    // A time earlier than the last one adds nothing, so the bank never shrinks from a clock
    // reading.
    if (now > clocks.last_step_at) clocks.step_bank += now - clocks.last_step_at;
    clocks.last_step_at = now;
    std::uint32_t steps = 0;
    while (clocks.step_bank >= STEP && steps < 10) {
        auto started = Clock::now();
        tick();
        // Times the tick alone, in seconds as the history expects; after_step is left out of the
        // figure.
        hud.screens_ui.history.push_step(std::chrono::duration<float>(Clock::now() - started).count());
        play_frame::after_step(*this);
        clocks.step_bank -= STEP;
        ++steps;
    }
    return steps;
}

void GameState::loading_frame(LoadingMode& loading, Clock::time_point now) {
    LoadingState& st = loading.state;
    float progress = 0.0f;
    // The first call only draws the screen, so it is visible before the next call starts the load.
    if (!st.screen_shown) {
        st.screen_shown = true;
    } else if (!st.load_begun) {
        begin_load();
        // A world that could not be read went back to the lobby: `loading` is gone.
        if (!std::holds_alternative<LoadingMode>(mode)) return;
        // Taken once, while the queue is still full, because the progress below is measured
        // against it as the queue empties.
        st.total_columns = streaming.load_queue.size();
        st.load_begun = true;
        streaming.meshes_uploaded = 0;
        st.maybe_rotate(now);
    } else {
        std::size_t remaining = step_load(4);
        // The meshes of what is loaded go up behind the screen; play starts
        // once the spawn area is drawn, and then no frame waits for meshing.
        pump_meshes(streaming.LOADING_MESHES_PER_FRAME, streaming.LOADING_MESHES_PER_FRAME);
        // Asked after this frame's meshes were pumped, so the frame that finishes the last one can
        // also end the loading.
        const bool meshed = meshing_idle();
        st.maybe_rotate(now);
        if (st.total_columns == 0) {
            progress = 1.0f;
        } else {
            const float total = static_cast<float>(st.total_columns);
            const float columns = static_cast<float>(st.total_columns - remaining) / total;
            // Each column has six sections; edge sections go up more than once.
            const float sections = meshed && remaining == 0
                                       ? 1.0f
                                       : std::min(static_cast<float>(streaming.meshes_uploaded) / (total * 6.0f), 0.99f);
            // With 100 columns, 40 of them left and 300 meshes uploaded, columns is 0.6, sections
            // is 300 / 600 = 0.5 and progress is 0.55. When no meshes are wanted, columns counts
            // for both halves.
            progress = std::min(0.5f * columns + 0.5f * (wants_meshes() ? sections : columns), 1.0f);
        }
        // Even a world that loads at once keeps the screen until five seconds after st.created.
        if (remaining == 0 && meshed && now - st.created >= std::chrono::seconds(5)) {
            repair_void_columns();
            // Restarting the clock and emptying the bank keeps the loading time from being played
            // back as a burst of catch-up steps.
            clocks.last_step_at = now;
            clocks.step_bank = {};
            // Drawn before the switch because st lives inside the mode variant: assigning
            // PlayingMode destroys it, and neither st nor loading may be used after that.
            draw_loading_screen(*gui, st, progress);
            mode = PlayingMode{};
            mailbox_frame::announce_unread(*this);
            capture_cursor();
            return;
        }
    }
    draw_loading_screen(*gui, st, progress);
}

void GameState::update_and_render() {
    play_frame::cursor_gate(*this);
    if (renderer) renderer->textures.animation_tick = sim.clock.tick_count;
    auto kind = mode_kind(mode);
    auto now = Clock::now();
    if (!menu_gate_passes(kind, now, clocks.last_menu_frame)) {
        // A skipped frame returns before the GUI frame is opened, so submit_frame never runs for
        // it and the next redraw has to be requested here.
        if (window) window->request_redraw();
        return;
    }
    if (auto interval = frame_interval(kind, display.settings.frame_limit)) {
        // Counted from the start of the previous frame, so its work is part of the interval: with
        // 33 ms wanted and 10 ms gone, the sleep is 23 ms.
        auto elapsed = now - clocks.frame_started;
        if (elapsed < *interval) std::this_thread::sleep_for(*interval - elapsed);
    }
    // Read again after the sleep, so the next interval and dt count from when this frame really
    // began.
    clocks.frame_started = Clock::now();
    // A stalled frame must not throw the GUI's animations forward.
    double dt = std::min(std::chrono::duration<double>(clocks.frame_started - clocks.last_frame_at).count(), 0.1);
    clocks.last_frame_at = clocks.frame_started;
    clocks.frame_dt = dt;

    gamepad_play::controller_events(*this);
    // The screens outside play are driven by the first pad too.
    bool pad_confirm = false;
    if (players.gamepads && !std::holds_alternative<PlayingMode>(mode) && !std::holds_alternative<LoadingMode>(mode))
        pad_confirm = gamepad_play::inject_gamepad_nav(*gui, players.gamepads->system());

    auto [w, h] = surface_size();
    gui->begin_frame(static_cast<float>(w), static_cast<float>(h), dt);
    take_block_textures(*this);

    // Comes before the mode checks, so the exit screen replaces whichever mode is current;
    // submit_frame is then told not to draw the world.
    if (showcase.exit) {
        showcase_ui::draw_exit_screen(*gui, showcase.basket.items, static_cast<float>(w), static_cast<float>(h));
    } else if (auto* splash = std::get_if<SplashMode>(&mode)) {
        if (draw_splash(*gui, splash->started, Clock::now())) {
            game_log()->info("Splash done — entering lobby");
            mode = MenuMode{};
        }
    } else if (std::holds_alternative<MenuMode>(mode)) {
        run_menu_frame(*this, pad_confirm);
    } else if (std::holds_alternative<LoadingMode>(mode)) {
        // The server's first chunks pour in while the world loads: taken as
        // they come, or the connection's queue would overflow.
        remote_play::keep_alive(*this, Clock::now());
        remote_play::intake(*this);
        // The two calls above can change the mode, so the loading state is looked up again and not
        // kept from before them.
        if (auto* still = std::get_if<LoadingMode>(&mode)) loading_frame(*still, Clock::now());
    } else if (std::holds_alternative<PlayingMode>(mode)) {
        play_frame::run_playing(*this);
    } else if (std::holds_alternative<PausedMode>(mode)) {
        // Time in the pause menu is no frame of play: the first frame back
        // starts the timings afresh.
        hud.screens_ui.last_frame.reset();
        host::serve_paused(*this, Clock::now());
        remote_play::keep_alive(*this, Clock::now());
        remote_play::intake(*this);
        if (std::holds_alternative<PausedMode>(mode)) run_pause_frame(*this);
    }

    // Looks at the mode as the frame left it, so the frame that ends the loading already draws the
    // world.
    submit_frame(!showcase.exit && (std::holds_alternative<PlayingMode>(mode) || std::holds_alternative<PausedMode>(mode)));
    play_frame::end_frame(*this);
}

void GameState::submit_frame(bool draw_world) {
    // Every frame asks for the next, drawn or not; a window nobody asked to
    // redraw sleeps until its next input event.
    if (window) window->request_redraw();
    // A GUI frame opened by begin_frame has to be closed: here it is discarded, while with a
    // renderer the gui_paint hook ends it.
    if (!renderer || gui->headless()) {
        gui->end_frame_discard();
        return;
    }
    auto [w, h] = surface_size();
    if (static_cast<std::uint32_t>(w) != renderer->frame.width ||
        static_cast<std::uint32_t>(h) != renderer->frame.height)
        renderer->resize(static_cast<std::uint32_t>(std::max(w, 1)), static_cast<std::uint32_t>(std::max(h, 1)));
    // Worked out anew each frame, so a change in the number of players or the window's size shows
    // at once.
    display.screens = compute_screen_layout(players.slots.size(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    // Stays empty when no world is drawn, so render is given no viewports.
    std::vector<Screen> drawn;
    if (draw_world) {
        SkyLight sky = compute_sky_light(sim.world.time_lock, sim.clock.time_of_day, sim.weather.lightning_flash);
        renderer->frame.clear_color = sky.clear_colour;
        auto fog = fog_distances(display.settings.fog, display.settings.render_distance);
        // Grows to one set per player before the loop below draws the viewports; nothing here
        // shrinks it again.
        while (renderer->players.resources.size() < players.slots.size())
            renderer->players.resources.push_back(renderer->create_player_resources());
        renderer->write_skin_tints();
        for (const Screen& sc : display.screens) {
            if (sc.index >= players.slots.size()) continue;
            PlayerSlot& slot = players.slots[sc.index];
            std::array<float, 3> eye = {slot.position[0], slot.position[1] + EYE_HEIGHT, slot.position[2]};
            CameraUniform cam = camera_frame::viewport_uniform(*this, sc);
            // Rounded down, not cut off: an eye at x = -0.3 is in cell -1, where a plain cast
            // would give 0.
            BlockPos eye_cell{static_cast<std::int32_t>(std::floor(eye[0])), static_cast<std::int32_t>(std::floor(eye[1])),
                              static_cast<std::int32_t>(std::floor(eye[2]))};
            // The fourth component is a flag for an eye inside water. The fourth of sun_dir
            // likewise carries the sky factor and is no part of the direction.
            cam.camera_pos[3] = sim.world.get_block(eye_cell.x, eye_cell.y, eye_cell.z) == block::WATER ? 1.0f : 0.0f;
            cam.sun_dir = {sky.sun_dir[0], sky.sun_dir[1], sky.sun_dir[2], sky.sky_factor};
            cam.fog = fog;
            cam.params[0] = display.settings.brightness;
            renderer->write_camera(sc.index, cam);
            // Built for each viewport because it depends on that player's eye. The extra entities
            // come from the remote game when one is joined, else from the guests when hosting,
            // else there are none.
            auto entity_vertices = build_viewport_entity_vertices(
                sim.entities, sim.world, sim.registry,
                net.remote_game ? &net.remote_game->entities : net.host_game ? &net.host_game->guests : nullptr,
                static_cast<std::uint32_t>(sim.clock.tick_count), eye);
            if (sim.world.is_workshop) {
                // The last argument is the tick count turned into seconds: at 20 ticks a second,
                // tick 30 is 1.5.
                auto shown = entity_model::build_workshop_inworld_vertices(
                    sim.workshop_projects, sim.world.overrides, sim.registry, workshop.play,
                    static_cast<float>(sim.clock.tick_count) / 20.0f);
                entity_vertices.insert(entity_vertices.end(), shown.begin(), shown.end());
            }
            if (net.remote_game && !net.remote_game->carts.carts.empty()) {
                auto carts = build_remote_cart_vertices(net.remote_game->carts, eye, world_light(sim.world));
                entity_vertices.insert(entity_vertices.end(), carts.begin(), carts.end());
            }
            viewport_models::draw_viewport(*this, sc.index, sky.sky_factor,
                                           static_cast<float>(sc.width) / static_cast<float>(std::max(sc.height, 1u)),
                                           entity_vertices);
        }
        drawn = display.screens;
        renderer->hud.hide_primary_crosshair = replay.director.active && replay.director.hide_gui;
        std::vector<mesh::ParticleInstance> particles = display.frame_effects.instances;
        // Cuts the copy and not the effects' own list; the first 2048 are kept.
        if (particles.size() > 2048) particles.resize(2048);
        renderer->set_particles(particles);
    } else {
        renderer->set_particles({});
        // The screens without a world stand on the menus' own dark blue.
        renderer->frame.clear_color = {0.05f, 0.07f, 0.12f};
    }
    if (auto err = renderer->render(drawn)) {
        // Each screen names itself in its warning, so a log says where drawing failed.
        const char* screen = std::holds_alternative<SplashMode>(mode)    ? "Splash render error"
                             : std::holds_alternative<MenuMode>(mode)    ? "Menu render error"
                             : std::holds_alternative<LoadingMode>(mode) ? "Loading render error"
                                                                         : "Render error";
        static constexpr const char* names[] = {"Outdated", "Transient", "OutOfMemory"};
        // A lost surface still goes to the switch below, so the exit screen recovers from it by
        // the same resize.
        if (showcase.exit && *err != SurfaceError::Lost) {
            game_log()->error("Showcase exit render error: {}", *err == SurfaceError::Outdated    ? names[0]
                                                                : *err == SurfaceError::Transient ? names[1]
                                                                                                  : names[2]);
        } else switch (*err) {
        // The only error acted on here. The others are logged, and the redraw requested at the top
        // brings another attempt.
        case SurfaceError::Lost: renderer->resize(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)); break;
        case SurfaceError::OutOfMemory: game_log()->error("GPU out of memory!"); break;
        case SurfaceError::Outdated: game_log()->warn("{}: Outdated", screen); break;
        case SurfaceError::Transient: game_log()->warn("{}: Transient", screen); break;
        }
    }
}

}  // namespace morvatel
