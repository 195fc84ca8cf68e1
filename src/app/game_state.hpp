// The single owner of the running desktop game. Lives on the main thread and is
// passed by exclusive reference to the frame and the tick; nothing is locked.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <deque>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <string_view>
#include <variant>
#include <vector>

#include "app/audio.hpp"
#include "app/chunk_meshes.hpp"
#include "app/director.hpp"
#include "app/frame_effects.hpp"
#include "app/frame_pacing.hpp"
#include "app/gamepad.hpp"
#include "app/game_window.hpp"
#include "ui/graphics_settings.hpp"
#include "app/play_state.hpp"
#include "app/screens_state.hpp"
#include "app/player_slot.hpp"
#include "app/race_play.hpp"
#include "app/replay.hpp"
#include "app/run_start.hpp"
#include "app/scenario_play.hpp"
#include "app/skin_look.hpp"
#include "app/ui_state.hpp"
#include "common/player_intent.hpp"
#include "render/micro_model.hpp"
#include "app/exhibit_pictures.hpp"
#include "commands/workshop_desk.hpp"
#include "ui/wardrobe_ui.hpp"
#include "ui/workshop_painter.hpp"
#include "sim/plans/showcase.hpp"
#include "models/rig_studio.hpp"
#include "render/renderer.hpp"
#include "ui/gui_integration.hpp"
#include "ui/loading_screen.hpp"
#include "identity/varnet/native_identity.hpp"
#include "save/save_writer.hpp"
#include "sim/plans/plan_build.hpp"
#include "sim/state/sim_state.hpp"
#include "commands/command.hpp"

namespace morvatel {

struct SplashMode {
    Clock::time_point started;
};
struct MenuMode {};
struct LoadingMode {
    LoadingState state;
};
struct PlayingMode {};
struct PausedMode {
    bool confirm_quit = false;
    bool confirm_creative = false;
};
using GameMode = std::variant<SplashMode, MenuMode, LoadingMode, PlayingMode, PausedMode>;

GameModeKind mode_kind(const GameMode& mode);

// The window's surface and what it shows and sounds beyond the world.
struct DisplaySession {
    std::optional<std::filesystem::path> texture_pack;  // the chosen pack, as remembered in "active.txt"
    // The pack in force being decoded by the picture workers; the frame shows
    // the textures it has until the pack is whole.
    std::optional<Receiver<texture_registry::PackPictures>> pack_loading;
    std::vector<Screen> screens;
    std::pair<int, int> headless_size{1280, 720};
    GraphicsSettings settings;
    // Where the world fades into fog, in blocks, as the settings last asked.
    float fog_distance = 88.0f;
    std::filesystem::path settings_path = "settings.json";
    bool cursor_captured = false;
    bool quit_requested = false;
    // Sound (absent in a headless game state), narration and particles.
    std::unique_ptr<AudioEngine> audio;
    Narrator narrator;
    FrameEffects frame_effects;
};

// The players at this machine: their slots, their gamepads and skins.
struct LocalPlayers {
    std::vector<PlayerSlot> slots;
    // The gamepads of every local player; absent only if the game never started them.
    std::unique_ptr<NativeBackend> gamepads;
    // The owner number the next local player gets; numbers are never handed out twice.
    std::uint64_t next_owner_number = 1;
    // The skin wardrobe, read once when the windowed run starts.
    SkinLook skins;
};

// Player 1's keyboard and mouse and the interface around the world: the
// lobby, pause menu and play screens, their notices, chat commands and overlays.
struct HudSession {
    // Player 1's keyboard and mouse, intents and the notice.
    PlayState play;
    UiState ui;
    // The play screens' own state: chat, minimap, map, fund dialog, timings.
    ScreensState screens_ui;
    // The chat commands, registered once when the game state is made.
    commands::CommandRegistry commands;
    bool debug_hud = false;
    // The overlay setting the flag last followed: F3 is only overruled when the setting itself changes.
    bool debug_hud_setting = false;
    bool spawn_overlay = false;  // F7: where mobs could spawn around player 1
};

// The signed-in player, when one is cached; worlds saved are theirs.
struct Identity {
    std::optional<std::string> pubkey;  // hex
    // The same key as the lobby shows it.
    std::optional<std::string> npub;
    void set_signed_in(const varnet::SignedInIdentity& identity);
    void sign_out();
};

// The world folder in play and its saving.
struct WorldSession {
    std::string name = "default";
    // A local world was entered (not the start-up placeholder); only such a
    // world is ever written to a world folder.
    bool in_play = false;
    // The folder's stored world could not be read: nothing may overwrite it.
    bool save_blocked = false;
    std::uint32_t autosave_counter = 0;
    std::unique_ptr<save::SaveWriter> save_writer;
    std::uint64_t autosave_number = 0;  // the autosave handed to the writer last
};

// Columns waiting to stream in and sections waiting for their meshes.
struct StreamQueues {
    // The load queue (nearest to slot 0 first) and chunks waiting for a new mesh.
    std::deque<ColumnKey> load_queue;
    // The same columns, and those loaded from it whose meshes wait for a neighbour.
    std::unordered_set<ColumnKey, ColumnKeyHash> load_waiting, load_unmeshed;
    std::unordered_set<ChunkKey, ChunkKeyHash> remesh_chunks;
    // Streaming waits for the columns it asked for last frame (the same calls
    // give the same world, as tests need); a game on screen takes only what
    // the workers have finished.
    bool stream_waits = true;
    // Sections being meshed on the worker pool; made on first use.
    std::unique_ptr<chunk_meshes::MeshQueue> meshing;
    // Told of each section whose new mesh is asked for, and of each mesh as
    // it is handed to the GPU; a headless game state meshes only for the latter.
    std::function<void(ChunkKey)> on_chunk_meshed;
    std::function<void(ChunkKey, const mesh::ChunkMeshes&)> on_chunk_uploaded;
    std::function<void(ChunkKey)> on_chunk_removed;
    std::size_t meshes_uploaded = 0;

    static constexpr std::size_t MESH_SUBMITS_PER_FRAME = 48;
    static constexpr std::size_t MESH_UPLOADS_PER_FRAME = 32;
    static constexpr std::size_t LOADING_MESHES_PER_FRAME = 128;

    chunk_meshes::MeshQueue& mesh_queue();
};

// The frame and step clocks.
struct PlayClocks {
    std::optional<Clock::time_point> last_menu_frame;
    Clock::time_point frame_started = Clock::now();
    Clock::time_point last_frame_at = Clock::now();
    // The last frame's length in seconds (at most 0.1); per-frame budgets grow with it.
    double frame_dt = 0;
    Clock::time_point last_step_at = Clock::now();
    Clock::duration step_bank{};
    std::uint32_t steps_this_frame = 0;
    Clock::time_point last_effects_update = Clock::now();
    // Records the tick's phases in order when set (for tests and tracing).
    std::vector<std::string_view>* phase_trace = nullptr;
};

// The Workshop: block designs, their wardrobe and painter, and sharing.
struct WorkshopSession {
    // Blocks drawn as small voxel models (the flowers from start-up on).
    MicroModelRegistry micro_models;
    // Designs: the remember switch as read on entering the world, the world's
    // own design blob, and the unsaved wardrobe with the ticks it has waited.
    bool wardrobe_remember = true;
    std::optional<std::vector<std::uint8_t>> world_override;
    bool designs_dirty = false;
    std::uint32_t designs_dirty_ticks = 0;
    // A design blob adopted in the lobby, taken in by the next tick in a world.
    std::optional<std::vector<std::uint8_t>> pending_adopted_design;
    // The most texture layers designs may assume, below what the device allows.
    std::uint32_t texture_layer_cap = std::numeric_limits<std::uint32_t>::max();
    // The design wardrobe panel (K in the Workshop); the selected block
    // outlives closing it.
    bool wardrobe_open = false;
    std::optional<std::uint16_t> wardrobe_selected_block;
    wardrobe_ui::RenameState wardrobe_rename;
    // The face painter (/ws edit); its selected colour outlives closing it.
    WorkshopPainterUi painter;
    // /ws play: displayed mobs in the Workshop walk on the spot.
    bool play = false;
    // Set by the lobby's reset action; the first tick in the workshop room acts on it.
    bool reset_pending = false;
    // /ws: the name staged for sharing, and the published redesigns last
    // browsed (none offline).
    std::optional<std::string> pending_publish;
    std::vector<commands::BrowseEntry> browse_entries;
};

// A kiosk game: clicks collect pictures, and leaving ends on the list of
// them instead of the lobby, for good.
struct ShowcaseSession {
    bool kiosk = false;
    bool exit = false;
    Basket basket;
    // The exhibits' pictures and quads on screen.
    ExhibitPictures exhibit_pictures;
};

// The Rig Studio (Y); its creature stays set up for the whole game.
struct RigStudioSession {
    bool open = false;
    RigStudioState studio;
};

// The running scenario (none in free play) and what shows it.
struct ScenarioSession {
    std::optional<ScenarioState> state;
    bool objectives_open = false;
    std::optional<GuideBrief> guide_brief;
    bool challenge_board_open = false;
    // Set by the lobby's start, installed on the world's first play tick.
    std::optional<ScenarioDef> pending;
    // The scenario the world in play was made for (its metadata's mark).
    std::optional<std::string> world_experience;
    // The guide's lines for a challenge's display name (tests put their own).
    std::function<GuideLines(std::string_view)> guide_lines_for = trial_tavrik_for_display;
    // The community test board walked in the test lab, from the top at every world load.
    ::morvatel::test_board::Walk test_board;
    bool in_test_lab = false;
};

// Races: the player's records, the one being run and the last result.
struct TrialSession {
    // The player's trial records, loaded once at start from profile_dir.
    std::filesystem::path profile_dir = "profile";
    TrialBests bests;
    std::optional<ActiveTrial> active;
    std::optional<TrialOutcome> result;
    // A race or a timed scenario waiting for its runner to see and move.
    StartHold start_hold;
};

// Filming: the replay being recorded (F4) and the filming camera (F6).
struct ReplaySession {
    std::optional<ReplayRecorder> recorder;
    // Player 1's view while it is on.
    DirectorCamera director;
};

// Play with others: a join under way, a server joined, or this world hosted.
struct NetSession {
    // A join from the lobby while it is under way (see app/join_flow.hpp).
    std::shared_ptr<class JoinJob> join_job;
    // The server's world in play after a join (see app/remote_play.hpp).
    std::shared_ptr<struct RemoteGame> remote_game;
    // This world opened to LAN players (see app/host.hpp).
    std::shared_ptr<struct HostGame> host_game;
    // How far the calendar a joined game stamps its kept bags with runs ahead
    // of this computer's clock: none in play; a test that runs a server's
    // minutes in a moment moves it on as much.
    std::uint64_t calendar_ahead_ms = 0;
};

// Plan building: the guide and the licence explanation.
struct PlanSession {
    // At most one, shared by the local players.
    std::optional<::morvatel::build_guide::BuildGuide> build_guide;
    // Plan licences were explained, in this world or on this installation.
    bool license_onboarding_seen = false;
};

struct GameState {
    std::unique_ptr<GameWindow> window;  // null for a headless game state
    std::unique_ptr<Renderer> renderer;  // absent in a headless game state
    std::unique_ptr<GuiIntegration> gui;  // the immediate-mode GUI over the window
    SimState sim;  // the world and its rules, shared with the game server
    GameMode mode = SplashMode{Clock::now()};  // which screen the game is on
    DisplaySession display;  // surface, graphics settings, sound and particles
    LocalPlayers players;  // the players at this machine, their pads and skins
    HudSession hud;  // player 1's input, the screens' state, notices, chat commands
    Identity identity;  // the signed-in player
    WorldSession world_session;  // the world folder in play and its saving
    StreamQueues streaming;  // columns to load and sections to mesh
    PlayClocks clocks;  // frame and step timing
    WorkshopSession workshop;  // designs, wardrobe, painter and sharing
    ShowcaseSession showcase;  // the kiosk game and the exhibits' pictures
    RigStudioSession rig_studio;  // the Rig Studio panel and its creature
    ScenarioSession scenario;  // the running scenario, its guide and boards
    TrialSession trial;  // races and their records
    ReplaySession replay;  // replay recording and the filming camera
    NetSession net;  // joined or hosted play
    PlanSession plans;  // the build guide and plan licences

    // Builds the game state in start-up order; window may be null (headless,
    // without GPU). Fails only when the window's renderer cannot be made.
    static Result<std::unique_ptr<GameState>> create_windowed(std::unique_ptr<GameWindow> window);
    static std::unique_ptr<GameState> create(std::unique_ptr<GameWindow> window);

    std::pair<int, int> surface_size() const;
    void capture_cursor();
    void release_cursor();
    // A panel of the game or of the first player takes the pointer.
    bool p0_ui_modal_open() const;
    // Pushes the graphics settings into the players and the renderer, and saves them.
    void apply_graphics_settings();
    // The same without writing settings.json.
    void push_graphics_settings();

    // One frame: pacing, the mode's screen, the world step, drawing.
    void update_and_render();

    // One 50 ms world step.
    void tick();
    // Banks the wall time since the last call and runs the due steps, at most 10.
    std::uint32_t run_fixed_steps(Clock::time_point now);
    // One frame of the Loading mode.
    void loading_frame(LoadingMode& loading, Clock::time_point now);

    // World loading and streaming: the folder's save or a fresh world. A save
    // that cannot be read is left as it is, and the player is back in the
    // lobby with the reason.
    void begin_load();
    // Reads the world folder's save into the world: false when there is none,
    // the reason when it cannot be read (the world then holds a part of it).
    Result<bool> restore_saved_world();
    void start_fresh_world();
    std::size_t step_load(std::size_t max);
    void stream_chunks();
    bool finish_column_loaded(std::int32_t x, std::int32_t z) const;
    // The end-of-load pass over columns near slot 0 that lack their floor.
    void repair_void_columns();
    // Meshes a column that came into play, and its loaded neighbours.
    void mesh_column(ColumnKey c);
    // Copies the section now and has it meshed on the pool; the mesh goes up
    // with a later frame's uploads.
    void mesh_and_upload(ChunkKey key);
    bool wants_meshes() const;
    // Hands up to `max` finished meshes to the GPU, nearest to the first player first.
    std::size_t upload_meshes(std::size_t max);
    // Submits up to `submits` waiting sections, nearest first, then uploads.
    void pump_meshes(std::size_t submits, std::size_t uploads);
    // No section waits, none is being meshed, none waits for upload.
    bool meshing_idle();
    void remove_chunk_meshes(ChunkKey key);
    // A joined game whose server sends the ground whole lets go of what it made from the seed.
    void take_ground_from_server();
    // Drops every mesh the renderer holds, so nothing of an old world stays on screen.
    void drop_all_chunk_meshes();
    // Cameras of every viewport, the sky and the frame itself.
    void submit_frame(bool draw_world);
    // Meshes the cell's chunk now; a neighbour across the cell's face waits.
    void rebuild_chunk_at(BlockPos p);
    // Queues the 3 x 3 x 3 chunks around a light change (inside the world's layers).
    void rebuild_chunks_for_lighting(BlockPos p);
    void queue_light_remesh(BlockPos p);
    // The frame's meshing: a bounded number of waiting sections to the pool,
    // nearest to the first player first, and a bounded number of uploads.
    void process_dirty_meshes();

    // Saves the world in play to its folder; an error when it cannot.
    Status save_current_world();
    // Gathers the autosave here and hands it to the writer's thread.
    Status autosave_current_world();
    // Waits for a save still being written; its failure, if it failed.
    Status finish_saves();

    // Leaves whatever is in play and starts loading the named world.
    // chosen_with_pad: the first player picked it with a gamepad and plays with pad 0.
    void enter_world(const std::string& name, bool chosen_with_pad = false);
    // Clears the world and everything tied to it, ready for another world.
    void reset_for_new_world(const std::string& name);
    // The players as the world rules see them, in slot order.
    PlayerList player_list();
    // What each player holds outside their bag (the crafting grid and the
    // stack on the cursor), in slot order: every save keeps it.
    std::vector<std::vector<ItemStack>> carried_outside_bags() const;
    std::int32_t render_distance() const { return display.settings.render_distance; }
};

}  // namespace morvatel
