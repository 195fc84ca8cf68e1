#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdlib>

#include "app/block_panels.hpp"
#include "app/chunk_stream.hpp"
#include "app/command_handback.hpp"
#include "app/game_state.hpp"
#include "app/play_frame.hpp"
#include "app/play_screens.hpp"
#include "app/race_play.hpp"
#include "entered_world.hpp"
#include "save/world_meta.hpp"
#include "sim/plans/latent_print.hpp"
#include "sim/plans/plan_capture.hpp"
#include "sim/villages/raids.hpp"
#include "temp_worlds.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"
#include "world/block_ids.hpp"
#include "common/process_settings.hpp"

namespace morvatel {
namespace {

std::unique_ptr<GameState> headless_state(int render_distance = 4) {
    auto gs = GameState::create(nullptr);
    gs->display.settings.render_distance = render_distance;
    return gs;
}

TEST(GameState, FreshHeadlessState) {
    ::unsetenv("MORVATEL_AUTO_INVENTORY");
    set_process_settings(settings_from_environment());
    auto gs = headless_state();
    ASSERT_EQ(gs->players.slots.size(), 1u);
    EXPECT_EQ(gs->players.slots[0].position, (std::array<float, 3>{0.5f, 80.0f, 0.5f}));
    EXPECT_TRUE(std::holds_alternative<SplashMode>(gs->mode));
    EXPECT_EQ(gs->sim.clock.time_of_day, 7500u);
    EXPECT_EQ(gs->world_session.name, "default");

    for (const char* v : {"true", "01", "1 "}) {
        ::setenv("MORVATEL_AUTO_INVENTORY", v, 1);
        set_process_settings(settings_from_environment());
        EXPECT_TRUE(std::holds_alternative<SplashMode>(headless_state()->mode)) << v;
    }
    ::setenv("MORVATEL_AUTO_INVENTORY", "1", 1);
    set_process_settings(settings_from_environment());
    EXPECT_TRUE(std::holds_alternative<PlayingMode>(headless_state()->mode));
    ::unsetenv("MORVATEL_AUTO_INVENTORY");
    set_process_settings(settings_from_environment());
}

TEST(BuildGuideFrame, TheCommandLaysAGuideThatEndsOnceBuilt) {
    auto gs = headless_state();
    gs->sim.world.plans.add(PlanData::debug_3x3_stone(), {});
    gs->sim.world.loaded_columns.insert({0, 0});
    gs->players.slots[0].position = {1.5f, 70.0f, 1.5f};
    run_chat_command(*gs, "/buildguide Test Plan 3×3");
    ASSERT_TRUE(gs->plans.build_guide);
    EXPECT_EQ(gs->plans.build_guide->origin, (BlockPos{1, 70, 1}));
    run_chat_command(*gs, "/buildguide No Such Plan");
    ASSERT_TRUE(gs->plans.build_guide) << "an unknown name keeps the guide";
    for (const CapturedCell& c : gs->plans.build_guide->cells) gs->sim.world.set_block(1 + c.rx, 70 + c.ry, 1 + c.rz, c.block_id);
    for (int t = 0; t < 10 && gs->plans.build_guide; ++t) gs->tick();
    EXPECT_FALSE(gs->plans.build_guide);
    ASSERT_TRUE(gs->hud.play.toast);
    EXPECT_EQ(gs->hud.play.toast->text, "You built it! Nicely done. 🛖");
    run_chat_command(*gs, "/bg Test Plan 3×3");
    ASSERT_TRUE(gs->plans.build_guide);
    run_chat_command(*gs, "/bg off");
    EXPECT_FALSE(gs->plans.build_guide);
}

// A flat world of its own in which every slow scheduler has something to do
// on the same tick: a race under way, an auction closing, a print about to
// develop in the midday sun, a raid beaten back and the guide's hut due.
struct BusyWorld {
    test::TempWorlds worlds;
    std::unique_ptr<GameState> gs;
    static constexpr BlockPos AUCTION{-3, 0, -6};
    BlockPos floor{};

    BusyWorld() {
        WorldMeta meta = WorldMeta::create_at("Busy", 0, 11);
        meta.world_type = "flat";
        EXPECT_TRUE(save::save_world_meta("busy", meta));
        gs = GameState::create(nullptr);
        gs->trial.profile_dir = worlds.dir() / "profile";
        gs->trial.bests = {};
        gs->display.settings.render_distance = 4;
        gs->enter_world("busy");
        test::load_fully(*gs);
        World& w = gs->sim.world;
        race_play::start_trial(*gs, "sprint");
        EXPECT_TRUE(gs->trial.active);
        // A step off the line: the sprint's clock runs.
        gs->players.slots[0].position[2] += 0.25f;

        // Away from where the guide's hut goes up, under the open sky.
        const std::int32_t ground = race_play::surface_at(w, -6, -6);
        floor = {-6, ground, -6};
        w.set_sky_light_at(floor.x, floor.y + 1, floor.z, 15);
        PlanData sheet = PlanData::debug_3x3_stone();
        sheet.develop_state = DevelopState::latent_with(latent_print::DEVELOP_TICKS - 1);
        EXPECT_TRUE(blueprint_attach::lay_blueprint_on_floor(w, gs->sim.registry, floor, {0, 1, 0}, sheet).ok);

        const BlockPos at{AUCTION.x, race_play::surface_at(w, AUCTION.x, AUCTION.z) + 1, AUCTION.z};
        w.set_block(at.x, at.y, at.z, block::AUCTION_BLOCK);
        AuctionData a;
        a.offering = ItemStack{Item::block(block::STONE), 1};
        a.started = true;
        a.end_tick = 20;
        w.insert_auction(at, std::move(a));
        auction_at = at;

        Raid r;
        r.id = 1;
        r.village_id = {0, 0};
        r.status = RaidStatus::Active;
        r.spawn_at_tick = 1;
        r.mobs_total = 5;
        r.mobs_alive = 0;  // every raider is down: it is settled this tick
        w.raids.push_back(r);

        w.tavrik.enabled = true;
        gs->sim.clock.time_of_day = 12000;
        gs->sim.clock.tick_count = 19;  // the next tick is a multiple of 20
        w.age_ticks = 19;                // and the lot's window closes on it
    }
    BlockPos auction_at{};
};

TEST(Tick, PhasesRunInTheGameOrderAndTheClockAdvances) {
    BusyWorld b;
    GameState& gs = *b.gs;
    std::vector<std::string_view> trace;
    gs.clocks.phase_trace = &trace;
    // One step, in the game's order: what the frame asked for; the clock and
    // the race; the world's age and drops; vows, eggs, time, weather and
    // saving; the populations every 20 ticks (villagers, the guide's hut,
    // knights and wanderers, hideouts); the per-tick schedulers, prints,
    // knights' strikes and raids; the players; the every-4th-tick block
    // group and the building; then creatures, machines, combat and items.
    const std::vector<std::string_view> want = {
        "one-shot requests", "tick count", "race", "world age and pending drops", "vow countdown",
        "animal products", "time of day", "weather and lightning", "autosave", "design wardrobe",
        "natural spawning", "initial villagers", "guide spawn", "knights and wanderers", "hideouts",
        "brigands", "snowfall and tapped logs", "salt licks", "trade blocks", "latent prints", "knights",
        "villages and raids", "player steps", "block simulation", "plans under construction",
        "mob behaviour and breeding", "hoppers", "fishing bites", "tamed wolves", "species and tethers",
        "builder commissions", "entity physics", "guide summon", "power network", "rail carts", "riding",
        "players against entities", "hurt timers", "mob attacks", "deaths", "projectiles",
        "item lifetimes and pickups", "chest autocollect", "markers", "narration", "death and respawn"};
    gs.tick();
    EXPECT_EQ(trace, want);
    // Each of them acted in that one step.
    EXPECT_EQ(gs.sim.clock.tick_count, 20u);
    ASSERT_TRUE(gs.trial.active);
    EXPECT_EQ(gs.trial.active->elapsed, 1u);
    EXPECT_FALSE(gs.sim.world.auction_at(b.auction_at)->started) << "closed unsold, its lot waiting";
    const auto* sheet = std::get_if<BlueprintAttachment>(&gs.sim.world.face_attachment_at(b.floor, 0)->value);
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->plan.get().develop_state.latent);
    EXPECT_TRUE(gs.sim.world.raids.empty());
    EXPECT_TRUE(gs.sim.world.tavrik.home);

    // The clock: four more steps, and midnight comes round to 0.
    for (int t = 0; t < 4; ++t) {
        trace.clear();
        gs.tick();
        EXPECT_EQ(trace, want);
    }
    EXPECT_EQ(gs.sim.clock.tick_count, 24u);
    EXPECT_EQ(gs.sim.clock.time_of_day, 12005u);
    gs.sim.clock.time_of_day = 23999;
    gs.tick();
    EXPECT_EQ(gs.sim.clock.time_of_day, 0u);
}

// A playing frame: columns stream and pads drop in, the network is taken in,
// then the fixed steps (presses latched just before, so each reaches one
// step), mailbox replies and footsteps; the players' interaction; particles
// and effects; the GUI pass; the waiting re-meshes. The start line (the race's
// countdown) comes before anyone joins or moves.
TEST(PlayFrame, PhasesRunInTheFramesOrder) {
    const std::vector<std::string_view> want = {
        "column streaming", "start line", "drop-in players", "network intake", "press latch", "fixed steps",
        "mailbox arrivals", "footsteps", "intents and interaction", "effects", "hud", "re-mesh"};
    EXPECT_EQ(play_frame::play_phase_names(), want);
}

// Each viewport draws the first open panel in this order and nothing else.
TEST(PlayFrame, PanelsAreLookedForInTheirOrder) {
    const std::vector<std::string_view> want = {
        "trial complete", "scenario end", "death screen", "face painter", "crafting", "guide", "build choice",
        "villager", "commission", "vendor", "furnace", "dispenser", "pack", "chest", "sign", "bounty board",
        "tip jar", "repair bench", "market bell", "auction", "bazaar", "plaque", "village bell",
        "plan inspection", "capture", "explorer", "wardrobe"};
    EXPECT_EQ(play_screens::panel_chain_names(), want);
}

// The chain as drawn: with a furnace and a chest open at once only the
// furnace's panel, the earlier row, is drawn; closing it shows the chest's.
TEST(PlayFrame, AnEarlierOpenPanelHidesALaterOne) {
    auto gs = headless_state();
    gs->mode = PlayingMode{};
    World& w = gs->sim.world;
    w.mark_column_loaded(0, 0);
    const BlockPos furnace{1, 64, 1}, chest{3, 64, 1};
    w.set_block(furnace.x, furnace.y, furnace.z, block::FURNACE);
    w.insert_furnace(furnace, FurnaceData{});
    w.set_block(chest.x, chest.y, chest.z, block::CHEST);
    w.insert_chest(chest, ChestData::for_tier(ChestTier::Basic));
    PlayerSlot& s = gs->players.slots[0];
    s.furnace_panel = furnace;
    s.chest_panel = chest;
    auto shown = [&] {
        std::vector<std::string> texts;
        for (int frame = 0; frame < 2; ++frame) {
            texts.clear();
            gs->gui->begin_frame(1280, 720, 1.0 / 60);
            ui::record_texts(&texts);
            play_screens::run(*gs);
            ui::record_texts(nullptr);
            ImGui::Render();
        }
        return texts;
    };
    auto has = [](const std::vector<std::string>& t, std::string_view text) { return std::ranges::find(t, text) != t.end(); };
    const std::string chest_title = block_panels::container_title(w, chest).value_or("?");
    auto t = shown();
    EXPECT_TRUE(has(t, "Furnace"));
    EXPECT_FALSE(has(t, chest_title));
    s.furnace_panel.reset();
    t = shown();
    EXPECT_FALSE(has(t, "Furnace"));
    EXPECT_TRUE(has(t, chest_title));
}

// A hurt player's red flash and grace ticks run out at one a tick.
TEST(Tick, HurtTimersCountDownOncePerTick) {
    auto gs = headless_state();
    PlayerSlot& s = gs->players.slots[0];
    ASSERT_TRUE(s.take_damage_with_armour(1.0f));
    const std::uint32_t flash = s.hurt_flash, grace = s.invulnerable_ticks;
    ASSERT_GE(flash, 3u);
    ASSERT_GE(grace, 3u);
    gs->tick();
    gs->tick();
    EXPECT_EQ(s.hurt_flash, flash - 2);
    EXPECT_EQ(s.invulnerable_ticks, grace - 2);
}

// Every biting line is told on its own player's line; the tone is player 1's alone.
TEST(Tick, FishBitesToneOnlyForPlayerOne) {
    for (std::size_t first_fishes : {0u, 1u}) {
        auto gs = headless_state();
        gs->players.slots.push_back(PlayerSlot::create(1, gs->players.slots[0].position, 1.0f));
        for (std::size_t i = first_fishes; i < 2; ++i) gs->players.slots[i].fishing_state = 0;
        gs->sim.effects.clear();
        gs->sim.notices.clear();
        gs->tick();
        const auto tones = std::ranges::count_if(gs->sim.effects, [](const SimEffect& e) { return e.kind == SimEffect::Kind::UseTone; });
        EXPECT_EQ(tones, first_fishes == 0 ? 1 : 0);
    }
}

TEST(WorldLoading, NormalWorldQueuesNearestFirstAndEndsLitAndMeshed) {
    auto gs = headless_state(4);
    std::unordered_set<ChunkKey, ChunkKeyHash> meshed;
    gs->streaming.on_chunk_meshed = [&](ChunkKey k) { meshed.insert(k); };
    gs->begin_load();
    ASSERT_EQ(gs->streaming.load_queue.size(), 81u);
    auto c0 = chunk_stream::column_of(gs->players.slots[0].position[0], gs->players.slots[0].position[2]);
    EXPECT_EQ(gs->streaming.load_queue.front(), c0);
    std::int64_t last = 0;
    for (ColumnKey c : gs->streaming.load_queue) {
        std::int64_t d = std::int64_t(c.x - c0.x) * (c.x - c0.x) + std::int64_t(c.z - c0.z) * (c.z - c0.z);
        EXPECT_GE(d, last);
        last = d;
    }
    EXPECT_EQ(gs->step_load(0), 81u);
    while (gs->step_load(4) > 0) {
    }
    EXPECT_EQ(gs->sim.world.loaded_columns.size(), 81u);
    for (ColumnKey c : gs->sim.world.loaded_columns) {
        EXPECT_EQ(gs->sim.world.get_block(c.x * 16 + 8, 0, c.z * 16 + 8), block::BEDROCK);
        EXPECT_TRUE(meshed.contains({c.x, 0, c.z}));
    }
    // Lit: open sky above the spawn reads full sky light.
    const auto& p = gs->players.slots[0].position;
    EXPECT_EQ(gs->sim.world.sky_light_at(int(std::floor(p[0])), 95, int(std::floor(p[2]))), 15);
    // The spawn stands on ground with air above it.
    int sx = int(std::floor(p[0])), sy = int(p[1]), sz = int(std::floor(p[2]));
    EXPECT_NE(gs->sim.world.get_block(sx, sy - 1, sz), 0);
    EXPECT_EQ(gs->sim.world.get_block(sx, sy, sz), 0);
}

TEST(WorldLoading, StreamingBoundsDropsAndKeepsEditedColumns) {
    auto gs = headless_state(4);
    gs->begin_load();
    while (gs->step_load(64) > 0) {
    }
    // Edit a column near the start; it must survive being dropped.
    BlockPos edit{3, 90, 3};
    gs->sim.world.place_player_block(edit.x, edit.y, edit.z, block::GLASS);

    auto& pos = gs->players.slots[0].position;
    const int r = 4;
    for (int step = 0; step < 200; ++step) {
        pos[0] += 1.0f;
        auto keep = gs->sim.world.loaded_columns;
        gs->stream_chunks();
        std::size_t added = 0;
        for (ColumnKey c : gs->sim.world.loaded_columns)
            if (!keep.contains(c)) ++added;
        EXPECT_LE(added, 4u);
        ColumnKey pc = chunk_stream::column_of(pos[0], pos[2]);
        for (ColumnKey c : gs->sim.world.loaded_columns) {
            EXPECT_LE(std::max(std::abs(c.x - pc.x), std::abs(c.z - pc.z)), r + 2);
        }
    }
    EXPECT_FALSE(gs->sim.world.loaded_columns.contains({0, 0})) << "the start column was dropped";
    EXPECT_TRUE(gs->sim.world.is_column_edited({0, 0})) << "an edited column is kept out of play";
    EXPECT_FALSE(gs->sim.world.get_chunk({1, 0, 1})) << "an unedited column is forgotten";
    // Walk back: the edited column returns with the edit.
    for (int step = 0; step < 200; ++step) {
        pos[0] -= 1.0f;
        gs->stream_chunks();
    }
    for (int i = 0; i < 40; ++i) gs->stream_chunks();
    EXPECT_TRUE(gs->sim.world.loaded_columns.contains({0, 0}));
    EXPECT_EQ(gs->sim.world.get_block(edit.x, edit.y, edit.z), block::GLASS);
    EXPECT_TRUE(gs->sim.world.is_placed(edit.x, edit.y, edit.z));
}

TEST(WorldLoading, ColumnAtRPlusTwoStaysAndAtRPlusThreeIsDropped) {
    auto gs = headless_state(4);
    gs->begin_load();
    while (gs->step_load(64) > 0) {
    }
    ColumnKey c0 = chunk_stream::column_of(gs->players.slots[0].position[0], gs->players.slots[0].position[2]);
    gs->sim.world.loaded_columns.insert({c0.x + 6, c0.z});
    gs->sim.world.loaded_columns.insert({c0.x + 7, c0.z});
    gs->stream_chunks();
    EXPECT_TRUE(gs->sim.world.loaded_columns.contains({c0.x + 6, c0.z}));
    EXPECT_FALSE(gs->sim.world.loaded_columns.contains({c0.x + 7, c0.z}));
}

TEST(WorldLoading, FlatWorldSpawnsAtFixedPoint) {
    auto gs = headless_state(4);
    gs->sim.world.world_type = "flat";
    gs->begin_load();
    EXPECT_EQ(gs->players.slots[0].position, (std::array<float, 3>{8.5f, 80.0f, 8.5f}));
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

TEST(Remesh, ABoundedNumberNearestFirstPerFrameAndUnloadedKeysUseAPlace) {
    auto gs = headless_state(4);
    gs->players.slots[0].position = {-0.5f, 1.0f, 0.5f};
    std::vector<ChunkKey> meshed;
    gs->streaming.on_chunk_meshed = [&](ChunkKey k) { meshed.push_back(k); };
    const int budget = static_cast<int>(StreamQueues::MESH_SUBMITS_PER_FRAME);
    for (int i = 0; i < budget + 12; ++i) {
        ChunkKey k{-1 + i, 0, 0};
        if (i != 0) gs->sim.world.set_block(k.x * 16, 0, 0, 1);
        gs->streaming.remesh_chunks.insert(k);
    }
    gs->process_dirty_meshes();
    EXPECT_EQ(gs->streaming.remesh_chunks.size(), 12u);
    ASSERT_EQ(meshed.size(), std::size_t(budget - 1)) << "the unloaded key at the player's own chunk takes a place";
    for (std::size_t i = 0; i < meshed.size(); ++i) EXPECT_EQ(meshed[i].x, int(i));
    gs->process_dirty_meshes();
    EXPECT_TRUE(gs->streaming.remesh_chunks.empty());
    EXPECT_EQ(meshed[std::size_t(budget - 1)].x, budget - 1);
}

}  // namespace
}  // namespace morvatel

#include <filesystem>
#include <fstream>
#include <map>

#include "app/menu_flow.hpp"
#include "ui/menu.hpp"

namespace morvatel {
namespace {

struct WorldsDir {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("morvatel_app_worlds_" + std::to_string(::getpid()));
    WorldsDir() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
        set_process_settings(settings_from_environment());
    }
    ~WorldsDir() {
        ::unsetenv("MORVATEL_WORLDS_DIR");
        set_process_settings(settings_from_environment());
        std::filesystem::remove_all(dir);
    }
};

void load_fully(GameState& gs) {
    gs.begin_load();
    while (gs.step_load(64) > 0) {
    }
}

TEST(WorldSaving, SavedWorldComesBackWithItsBlocksAndPlayer) {
    WorldsDir worlds;
    {
        auto gs = headless_state(4);
        gs->enter_world("w1");
        load_fully(*gs);
        gs->sim.world.place_player_block(2, 90, 2, block::GLASS);
        gs->players.slots[0].position = {5.5f, 70.0f, -3.5f};
        gs->players.slots[0].yaw = 1.25f;
        ASSERT_TRUE(gs->save_current_world());
    }
    auto gs = headless_state(4);
    gs->enter_world("w1");
    load_fully(*gs);
    EXPECT_EQ(gs->sim.world.get_block(2, 90, 2), block::GLASS);
    EXPECT_TRUE(gs->sim.world.is_placed(2, 90, 2));
    EXPECT_EQ(gs->players.slots[0].position, (std::array<float, 3>{5.5f, 70.0f, -3.5f}));
    EXPECT_FLOAT_EQ(gs->players.slots[0].yaw, 1.25f);
}

std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file under `dir` with its bytes, by its path inside it.
std::map<std::string, std::string> folder_files(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        out[std::filesystem::relative(e.path(), dir).string()] = e.is_regular_file() ? file_text(e.path()) : "<folder>";
    return out;
}

// A save that cannot be read is never played over: the player stays in the
// lobby, whose card says why once, in words to act on, and offers no Play;
// the folder stays byte for byte, its waiting save unfinished and its damaged
// files where they were.
TEST(WorldSaving, UnreadableWorldStaysInTheLobbyWithItsReason) {
    struct Case {
        const char* name;
        void (*spoil)(const std::filesystem::path& folder);
        const char* reason;
    };
    const Case cases[] = {
        {"record unreadable", [](const std::filesystem::path& f) { std::ofstream(f / "world.dat") << "not a world"; },
         "Its save file world.dat is damaged. Nothing in its folder was changed"},
        {"seeds disagree",
         [](const std::filesystem::path&) {
             WorldMeta meta = save::load_world_meta("w");
             meta.seed += 1;
             ASSERT_TRUE(save::save_world_meta("w", meta));
         },
         "Its save files disagree about which land it has"},
        {"a waiting save, a damaged chunk and metadata beside a junk record",
         [](const std::filesystem::path& f) {
             std::ofstream(f / "world.dat") << "not a world";
             std::ofstream(f / "world_meta.json") << "{ \"display_name\": ";
             std::ofstream(f / "chunks" / "7_1_7.chunk") << "short";
             std::filesystem::create_directories(f / ".commit");
             std::ofstream(f / ".commit" / "0") << "neither";
             std::ofstream(f / ".commit" / "1") << "exhibits";
             std::ofstream(f / ".commit" / "manifest")
                 << "morvatel-commit 1\nput 0 world.dat\nput 1 exhibits.json\nend\n";
         },
         "Its save file world.dat is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldsDir worlds;
        const auto folder = worlds.dir / "w";
        {
            auto gs = headless_state(4);
            gs->enter_world("w");
            load_fully(*gs);
            gs->sim.world.place_player_block(2, 90, 2, block::GLASS);
            ASSERT_TRUE(gs->save_current_world());
        }
        c.spoil(folder);
        const auto before = folder_files(folder);

        auto gs = headless_state(4);
        gs->enter_world("w");
        load_fully(*gs);
        ASSERT_TRUE(std::holds_alternative<MenuMode>(gs->mode));
        ASSERT_TRUE(gs->hud.ui.lobby);
        MenuState& lobby = *gs->hud.ui.lobby;
        // Said once, on the card, and never in the decoder's words.
        EXPECT_FALSE(lobby.status) << *lobby.status;
        const save::WorldEntry* card = lobby.find("w");
        ASSERT_NE(card, nullptr);
        const std::string_view shown = menu::unopenable_reason(lobby, *card);
        EXPECT_NE(shown.find(c.reason), std::string_view::npos) << shown;
        EXPECT_EQ(shown.find("deserialize"), std::string_view::npos) << shown;
        ASSERT_TRUE(lobby.unopened);
        EXPECT_EQ(lobby.unopened->folder, "w");
        EXPECT_EQ(lobby.selected_world, "w");
        EXPECT_TRUE(std::holds_alternative<menu_action::None>(menu::apply_card_action(lobby, *card, CardAction::Play)));
        EXPECT_TRUE(std::holds_alternative<menu_action::None>(menu::apply_card_action(lobby, *card, CardAction::Host)));
        EXPECT_NE(gs->sim.world.get_block(2, 90, 2), block::GLASS) << "nothing of the refused world was read";
        EXPECT_FALSE(gs->world_session.in_play);
        EXPECT_TRUE(gs->save_current_world());
        EXPECT_EQ(folder_files(folder), before);
    }
}

TEST(WorldSaving, PlaceholderWorldIsNeverSaved) {
    WorldsDir worlds;
    auto gs = headless_state(4);
    load_fully(*gs);
    EXPECT_TRUE(gs->save_current_world());
    EXPECT_FALSE(std::filesystem::exists(worlds.dir / "default"));
}

}  // namespace
}  // namespace morvatel
