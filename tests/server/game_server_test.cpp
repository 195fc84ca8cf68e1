#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "fixtures.hpp"
#include "entities/entity.hpp"
#include "server/edited_columns.hpp"
#include "items/survival_items.hpp"
#include "server/server.hpp"
#include "sim/edits/edits.hpp"
#include "sim/step/streaming.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/block_shape.hpp"

namespace morvatel {
namespace {

std::size_t top_solid_plus_one(const World& w, std::int32_t x, std::int32_t z) {
    for (std::int32_t y = 80; y >= 1; --y)
        if (w.get_block(x, y, z) != block::AIR) return static_cast<std::size_t>(y + 1);
    return 1;
}

TEST(GameServer, NewWorldPlacesLocalPlayersAndDropsThemToGround) {
    test::TempWorlds worlds;
    GameServer gs(2, "w", 42);
    ASSERT_EQ(gs.players.size(), 2u);
    EXPECT_EQ(gs.players[0].position, (std::array<float, 3>{0.5f, 80.0f, 0.5f}));
    EXPECT_EQ(gs.players[1].position, (std::array<float, 3>{2.5f, 80.0f, 0.5f}));
    EXPECT_EQ(gs.sim.clock.time_of_day, 6000u);
    gs.render_distance = 1;
    ASSERT_TRUE(gs.initial_load());
    EXPECT_EQ(gs.sim.world.loaded_columns.size(), 9u);
    EXPECT_EQ(gs.players[0].position[1], static_cast<float>(top_solid_plus_one(gs.sim.world, 0, 0)));
    EXPECT_EQ(gs.players[1].position[1], static_cast<float>(top_solid_plus_one(gs.sim.world, 2, 0)));
    EXPECT_GT(gs.players[0].position[1], 1.0f);
}

TEST(GameServer, PlayModeFromWorldMetadata) {
    struct Case {
        const char* game_mode;
        PlayMode mode;
        bool creative;
    };
    for (const Case& c : {Case{"creative", PlayMode::Creative, true}, Case{"adventure", PlayMode::Adventure, false},
                          Case{"spectator", PlayMode::Spectator, false}, Case{"", PlayMode::Survival, false},
                          Case{"CREATIVE", PlayMode::Survival, false}}) {
        test::TempWorlds worlds;
        std::filesystem::create_directories(worlds.dir() / "w");
        std::ofstream(worlds.dir() / "w" / "world_meta.json") << R"({"game_mode": ")" << c.game_mode << R"("})";
        GameServer gs(0, "w", 1);
        gs.render_distance = 0;
        ASSERT_TRUE(gs.initial_load());
        EXPECT_EQ(gs.sim.play_mode, c.mode) << c.game_mode;
        EXPECT_EQ(gs.creative, c.creative) << c.game_mode;
    }
}

// The server takes every world switch the desktop does.
TEST(GameServer, WorldSwitchesFromWorldMetadata) {
    test::TempWorlds worlds;
    std::filesystem::create_directories(worlds.dir() / "w");
    std::ofstream(worlds.dir() / "w" / "world_meta.json")
        << R"({"commands_enabled": false, "explosives_enabled": false, "fire_spread_enabled": false,)"
        << R"( "keep_inventory": true, "time_lock": "day"})";
    GameServer gs(0, "w", 1);
    gs.render_distance = 0;
    ASSERT_TRUE(gs.initial_load());
    EXPECT_FALSE(gs.sim.commands_enabled);
    EXPECT_FALSE(gs.sim.explosives_enabled);
    EXPECT_FALSE(gs.sim.fire_spread);
    EXPECT_TRUE(gs.sim.world.keep_inventory);
    EXPECT_EQ(gs.sim.world.time_lock, "day");
}

TEST(GameServer, UnreadableSavedWorldIsAnErrorAndLeavesFilesAlone) {
    test::TempWorlds worlds;
    auto dir = worlds.dir() / "w";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "world.dat") << "not a world record";
    GameServer gs(0, "w", 1);
    gs.render_distance = 0;
    EXPECT_FALSE(gs.initial_load());
    EXPECT_TRUE(gs.sim.world.chunks.empty());
    EXPECT_TRUE(gs.sim.world.loaded_columns.empty());
    std::ifstream in(dir / "world.dat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "not a world record");
}

TEST(GameServer, TimeOfDayAndBlockSystemCadence) {
    test::TempWorlds worlds;
    GameServer gs(0, "w", 7);
    gs.render_distance = 0;
    ASSERT_TRUE(gs.initial_load());
    // A water source with open air below: the first fluid step changes blocks.
    BlockPos src{8, 90, 8};
    gs.sim.world.set_block(src.x, src.y, src.z, block::WATER);
    gs.sim.water.add_source(src);
    for (int i = 1; i <= 3; ++i) {
        gs.tick();
        EXPECT_TRUE(gs.sim.changes.empty()) << "tick " << i;
    }
    EXPECT_EQ(gs.sim.clock.time_of_day, 6003u);
    gs.tick();
    EXPECT_FALSE(gs.sim.changes.empty());
    for (const auto& c : gs.sim.changes) EXPECT_EQ(c.new_block, gs.sim.world.get_block(c.x, c.y, c.z));

    gs.sim.clock.time_of_day = 23999;
    gs.tick();
    EXPECT_EQ(gs.sim.clock.time_of_day, 0u);
    EXPECT_EQ(gs.sim.clock.tick_count, 5u);
}

TEST(GameServer, PhasesRunInTheServersOrder) {
    test::TempWorlds worlds;
    GameServer gs(1, "w", 7);
    gs.render_distance = 0;
    ASSERT_TRUE(gs.initial_load());
    std::vector<std::string_view> trace;
    gs.phase_trace = &trace;
    gs.tick();
    // The server's own subset: no block machines, villagers, raids, species,
    // breeding, mob attacks or projectiles.
    const std::vector<std::string_view> want = {
        "world age and pending drops", "time of day", "tick count", "natural spawning", "block systems",
        "player steps", "columns near players", "brigands", "mob behaviour", "brigand hideouts",
        "snowfall and tapped logs", "salt licks", "trade blocks", "entity physics and item lifetimes", "pickups",
        "power network", "rail carts", "players against entities", "hurt timers", "deaths"};
    EXPECT_EQ(trace, want);
}

TEST(GameServer, RainWindows) {
    struct Case {
        std::uint64_t tick;
        bool rain;
    };
    for (const Case& c : {Case{1, true}, Case{1199, true}, Case{1200, false}, Case{2399, false}, Case{2400, true},
                          Case{3600, true}, Case{8400, true}, Case{10800, false}})
        EXPECT_EQ(server_is_raining(c.tick), c.rain) << c.tick;
}

TEST(GameServer, SpeedCapClampsHorizontalStepsOnly) {
    test::TempWorlds worlds;
    test::LogCapture log("morvatel_engine::server");
    struct Case {
        float dx, dy;
        float expect_dx;
        std::size_t warnings;
    };
    for (const Case& c : {Case{2.0f, 0.0f, SERVER_SPEED_CAP, 1}, Case{SERVER_SPEED_CAP, 0.0f, SERVER_SPEED_CAP, 0},
                          Case{0.0f, -30.0f, 0.0f, 0}}) {
        GameServer gs(0, "w", 1);
        gs.sim.world.mark_column_loaded(0, 0);
        gs.players.push_back(ServerPlayer::make({0.5f, 70.0f, 0.5f}));
        gs.players[0].server_driven = true;
        gs.physics = [&](PlayerBody& b, const PlayerIntent&, const Camera&, const World&, const BlockRegistry&,
                         PlayMode) {
            b.position[0] += c.dx;
            b.position[1] += c.dy;
        };
        std::size_t before = log.count_containing("speed cap: clamped");
        gs.players[0].steps.assign(1, GuestStep{});
        gs.tick();
        EXPECT_NEAR(gs.players[0].position[0] - 0.5f, c.expect_dx, 1e-5f) << c.dx;
        EXPECT_NEAR(gs.players[0].position[1], 70.0f + c.dy, 1e-5f);
        EXPECT_EQ(log.count_containing("speed cap: clamped"), before + c.warnings) << c.dx;
        // Without a new intent the player is not stepped again.
        float x = gs.players[0].position[0];
        gs.tick();
        EXPECT_EQ(gs.players[0].position[0], x);
    }
    EXPECT_EQ(log.count_containing("speed cap: clamped 2.00→1.63 b/tick"), 1u);
}

// A game drawing few frames sends its steps in bursts: each is walked, one a
// tick on average, so the server's body keeps up with the player's own view
// and a flood of inputs never walks faster than one step a tick.
TEST(GameServer, EveryStepOfABurstIsWalkedAtMostOneATickOnAverage) {
    struct Case {
        const char* what;
        int idle_ticks;
        std::size_t burst;
        float after_burst, after_four_more;
    };
    for (const Case& c : {Case{"a step a tick", 0, 1, 1, 1},
                          Case{"a slow frame's five steps", 4, 5, 5, 5},
                          Case{"a flood after a long wait", 30, 1 + WAITING_STEPS, BANKED_STEPS, BANKED_STEPS + 4}}) {
        GameServer gs(0, "w", 1);
        gs.sim.world.mark_column_loaded(0, 0);
        gs.players.push_back(ServerPlayer::make({0.5f, 70.0f, 0.5f}));
        ServerPlayer& p = gs.players[0];
        p.server_driven = true;
        gs.physics = [](PlayerBody& b, const PlayerIntent&, const Camera&, const World&, const BlockRegistry&, PlayMode) {
            b.position[0] += 0.1f;
        };
        for (int i = 0; i < c.idle_ticks; ++i) gs.tick();
        p.steps.assign(c.burst, GuestStep{});
        gs.tick();
        EXPECT_NEAR((p.position[0] - 0.5f) / 0.1f, c.after_burst, 1e-3f) << c.what;
        for (int i = 0; i < 4; ++i) gs.tick();
        EXPECT_NEAR((p.position[0] - 0.5f) / 0.1f, c.after_four_more, 1e-3f) << c.what;
    }
}

// Serving a world its owner ticks: the server moves its guests from their
// inputs and nothing else, so the world never runs twice in one step and a
// guest's pickup is the owner's tick's alone.
TEST(GameServer, ASharedWorldsTickOnlyMovesTheGuests) {
    test::TempWorlds worlds;
    SimState owned;
    sim::reset(owned, 7, DESKTOP_START_TIME);
    owned.world.mark_column_loaded(0, 0);
    owned.world.mark_column_loaded(1, 0);
    GameServer gs(owned, 1, "w", 7);
    gs.players.push_back(ServerPlayer::make({4.5f, 70.0f, 0.5f}));
    ServerPlayer& guest = gs.players[1];
    guest.server_driven = guest.joined = true;
    gs.physics = [](PlayerBody& b, const PlayerIntent&, const Camera&, const World&, const BlockRegistry&, PlayMode) {
        b.position[0] += 1.0f;
    };
    const SimClock clock = owned.clock;
    for (int i = 0; i < 20; ++i) {
        gs.players[1].steps.assign(1, GuestStep{});
        gs.tick();
    }
    EXPECT_FLOAT_EQ(gs.players[1].position[0], 24.5f);
    // Standing on a stack for a second takes nothing.
    spawn_item(owned.entities, gs.players[1].position, ItemStack{Item::block(block::STONE), 3}, 1);
    for (int i = 0; i < 20; ++i) gs.tick();
    EXPECT_EQ(owned.clock.tick_count, clock.tick_count);
    EXPECT_EQ(owned.clock.time_of_day, clock.time_of_day);
    EXPECT_TRUE(gs.pending_grants.empty());
    // The hosting game reads the step's challenge notes after this tick.
    owned.challenge_notes.push_back({0, ChallengeEvent{.kind = ChallengeEvent::Kind::BreakBlock}});
    gs.tick();
    EXPECT_EQ(owned.challenge_notes.size(), 1u);
    ASSERT_EQ(gs.guests().size(), 1u);
    EXPECT_EQ(gs.guests()[0].player, 1u);
    // Killed by the world, the guest stays down whatever its countdown: its game says when.
    gs.players[1].health = 0.0f;
    gs.players[1].dead = true;
    gs.players[1].death_ticks = 0;
    gs.players[1].hunger = 3;
    gs.tick();
    EXPECT_TRUE(gs.players[1].dead);
    EXPECT_EQ(gs.players[1].hunger, gs.players[1].max_food) << "a guest eats in its own game";
    gs.players[1].connected = false;
    EXPECT_TRUE(gs.guests().empty()) << "a guest who left is no player of the world";
}

// A dead guest gets up only on health its game reports after it reported
// none: health sent before its game knew of the death is no Respawn.
// A guest's game does not push its player out of the server's creatures: the
// server moves a guest by its steps alone, or it drifts off where the guest's
// game shows it standing. A creature walking into the guest does not carry it.
TEST(GameServer, CreaturesDoNotShoveAGuestOffWhereItsGameStands) {
    GameServer gs(0, "w", 1);
    gs.sim.world.mark_column_loaded(0, 0);
    gs.players.push_back(ServerPlayer::make({0.5f, 70.0f, 0.5f}));
    ServerPlayer& p = gs.players[0];
    p.server_driven = p.joined = p.connected = true;
    gs.physics = [](PlayerBody&, const PlayerIntent&, const Camera&, const World&, const BlockRegistry&, PlayMode) {};
    const Entity cow = spawn_mob(gs.sim.entities, MobType::Cow, {0.6f, 70.0f, 0.5f});
    for (int t = 0; t < 20; ++t) {
        // The cow keeps walking into the guest, with and without its steps.
        if (auto* at = gs.sim.entities.get<Position>(cow)) at->x = p.position[0] + 0.1f, at->z = p.position[2];
        if (t % 2 == 0) p.steps.assign(1, GuestStep{});
        gs.tick();
    }
    EXPECT_FLOAT_EQ(p.position[0], 0.5f);
    EXPECT_FLOAT_EQ(p.position[2], 0.5f);
}

// A signed-in guest left while one in a later slot plays on: its slot stays
// behind, but sats owed to it wait for its return instead of going into a
// record nobody will save.
TEST(GameServer, ASlotLeftBehindIsPaidNothing) {
    GameServer gs(0, "w", 1);
    gs.sim.world.mark_column_loaded(0, 0);
    const TradeOwner away = TradeOwner::npub("npub1away");
    for (int i = 0; i < 2; ++i) {
        gs.players.push_back(ServerPlayer::make({0.5f + 2.0f * static_cast<float>(i), 70.0f, 0.5f}));
        ServerPlayer& p = gs.players.back();
        p.server_driven = p.joined = p.connected = true;
    }
    gs.players[0].owner = away;
    gs.players[1].owner = TradeOwner::npub("npub1here");
    gs.let_go(0);

    // A jar blown up or cleared while its owner is away.
    const BlockEntityData jar{TipJarData{away, 300, 0, 300}};
    const auto back = edits::return_record_sats(gs.sim.world, gs.player_list(), jar, nullptr);
    EXPECT_EQ(back.to, edits::ReturnedSats::To::Kept);
    gs.tick();
    ASSERT_EQ(gs.sim.world.kept_sats.size(), 1u) << "still kept after a tick";
    EXPECT_EQ(gs.sim.world.kept_sats[0].first, away);
    EXPECT_EQ(gs.sim.world.kept_sats[0].second, 300u);
    EXPECT_EQ(gs.players[0].sats_tally, 0u);
}

// A connection that has not joined owns nothing: a jar of local player 0's
// from the world's shared-screen days, or one naming no key at all, never
// pays it; the sats wait for their owner.
TEST(GameServer, AConnectionNotYetJoinedIsPaidNothing) {
    for (const TradeOwner& owner : {TradeOwner::local(0), TradeOwner::npub({})}) {
        GameServer gs(0, "w", 1);
        gs.sim.world.mark_column_loaded(0, 0);
        gs.players.push_back(ServerPlayer::make({0.5f, 70.0f, 0.5f}));
        gs.players.back().server_driven = gs.players.back().connected = true;
        const BlockEntityData jar{TipJarData{owner, 300, 0, 300}};
        EXPECT_EQ(edits::return_record_sats(gs.sim.world, gs.player_list(), jar, nullptr).to,
                  edits::ReturnedSats::To::Kept);
        gs.tick();
        EXPECT_EQ(gs.players[0].sats_tally, 0u);
        ASSERT_EQ(gs.sim.world.kept_sats.size(), 1u);
        EXPECT_EQ(gs.sim.world.kept_sats[0], (std::pair{owner, std::uint64_t{300}}));
    }
}

TEST(GameServer, AGuestRespawnsWhenItsGameAnswersTheDeath) {
    struct Case {
        const char* name;
        std::vector<float> reported;
        bool dead_after;
    };
    const Case cases[] = {
        {"health from before the death", {14.0f, 20.0f}, true},
        {"the death shown, nothing clicked", {14.0f, 0.0f, 0.0f}, true},
        {"the death shown, then Respawn", {14.0f, 0.0f, 20.0f}, false},
        {"Respawn straight after it was shown", {0.0f, 20.0f}, false},
    };
    for (const Case& c : cases) {
        ServerPlayer p = ServerPlayer::make({3.5f, 70.0f, 3.5f});
        p.server_driven = true;
        p.position = {9.5f, 64.0f, 2.5f};
        ASSERT_TRUE(p.take_damage_unarmoured(30.0f));
        for (float h : c.reported) take_reported_life(p, h);
        EXPECT_EQ(p.dead, c.dead_after) << c.name;
        if (c.dead_after) continue;
        EXPECT_EQ(p.health, p.max_health) << c.name;
        EXPECT_EQ(p.position, p.spawn_point) << c.name;
        EXPECT_FALSE(p.death_pending) << c.name;
    }
    // Up again, a later death needs its own answer.
    ServerPlayer p = ServerPlayer::make({0.5f, 70.0f, 0.5f});
    ASSERT_TRUE(p.take_damage_unarmoured(30.0f));
    take_reported_life(p, 0.0f);
    take_reported_life(p, 20.0f);
    ASSERT_FALSE(p.dead);
    p.invulnerable_ticks = 0;
    ASSERT_TRUE(p.take_damage_unarmoured(30.0f));
    take_reported_life(p, 20.0f);
    EXPECT_TRUE(p.dead);
}

// A guest is never let fall through ground that is only missing for now: over
// a column out of play it waits, and it walks no further than what is in play.
// One below the world comes back above it.
TEST(GameServer, AGuestStaysOnTheGroundWhereColumnsAreLetGo) {
    test::TempWorlds worlds;
    struct Case {
        const char* name;
        float x;          // where the guest stands, on the ground
        ColumnKey let_go;  // the column taken out of play before it moves
        bool walks_east;
        float walks_past;  // once the column is back
    };
    const Case cases[] = {
        {"its own column let go under it", 8.5f, {0, 0}, false, 0.0f},
        {"walking into a column let go", 15.2f, {1, 0}, true, 16.0f},
        {"its own column let go while it walks", 8.5f, {0, 0}, true, 9.5f},
    };
    for (const Case& c : cases) {
        GameServer gs(0, "w", 42);
        gs.render_distance = 1;
        gs.sim.world.mobs_enabled = false;
        ASSERT_TRUE(gs.initial_load());
        ServerPlayer guest = ServerPlayer::make({c.x, 0.0f, 8.5f});
        guest.server_driven = guest.joined = true;
        guest.position[1] = static_cast<float>(top_solid_plus_one(gs.sim.world, static_cast<std::int32_t>(c.x), 8));
        guest.yaw = -std::numbers::pi_v<float> / 2;  // facing +x
        gs.players.push_back(guest);
        ServerPlayer& p = gs.players[0];
        for (int t = 0; t < 5; ++t) {  // settle
            p.steps.assign(1, GuestStep{});
            gs.tick();
        }
        ASSERT_TRUE(p.on_ground) << c.name;
        sim::drop_column(gs.sim, c.let_go);
        ASSERT_FALSE(gs.sim.world.is_column_loaded(c.let_go.x, c.let_go.z));
        const std::array<float, 3> stood = p.position;
        bool waited = false;
        float furthest = p.position[0];
        for (int t = 0; t < 100; ++t) {
            auto missing = [&] { return !gs.sim.world.is_column_loaded(c.let_go.x, c.let_go.z); };
            const bool was_missing = missing();
            PlayerIntent intent;
            if (c.walks_east) {
                intent.movement = {1.0f, 0.0f};
                intent.jump = !was_missing;  // over steps in the ground
            }
            p.steps.assign(1, GuestStep{intent, {}});
            gs.tick();
            if (was_missing && missing()) {
                // Waiting at the edge of what is in play, on the ground it stood on.
                waited = true;
                EXPECT_NEAR(p.position[1], stood[1], 0.01f) << c.name << ", tick " << t;
                EXPECT_LT(p.position[0], 15.71f) << c.name << ", tick " << t;
            }
            EXPECT_GT(p.position[1], 1.0f) << c.name << ", tick " << t;
            furthest = std::max(furthest, p.position[0]);
        }
        EXPECT_TRUE(waited) << c.name;
        EXPECT_TRUE(gs.sim.world.is_column_loaded(c.let_go.x, c.let_go.z)) << c.name << ": the column came back";
        if (c.walks_east) EXPECT_GT(furthest, c.walks_past) << c.name << ": it walked on once it could";
        else EXPECT_NEAR(p.position[1], stood[1], 0.01f) << c.name;
    }

    // Below the world, whatever put it there, a guest comes back at 65.
    GameServer gs(0, "w", 42);
    gs.render_distance = 1;
    gs.sim.world.mobs_enabled = false;
    ASSERT_TRUE(gs.initial_load());
    ServerPlayer guest = ServerPlayer::make({8.5f, -56.0f, 8.5f});
    guest.server_driven = guest.joined = true;
    gs.players.push_back(guest);
    float lowest = 0.0f;
    for (int t = 0; t < 40 && gs.players[0].position[1] < 0.0f; ++t) {
        gs.players[0].steps.assign(1, GuestStep{});
        gs.tick();
        lowest = std::min(lowest, gs.players[0].position[1]);
    }
    EXPECT_GE(gs.players[0].position[1], 65.0f);
    EXPECT_GE(lowest, -64.8f);
}

// A connection that never joins brings no ground into play: else each one
// opened and closed makes columns and lets them go, with a log line each time.
TEST(GameServer, OnlyAJoinedGuestBringsColumnsIntoPlay) {
    test::TempWorlds worlds;
    GameServer gs(0, "w", 42);
    gs.render_distance = 1;
    gs.sim.world.mobs_enabled = false;
    ASSERT_TRUE(gs.initial_load());
    ServerPlayer waiting = ServerPlayer::make({200.5f, 90.0f, 8.5f});
    waiting.server_driven = true;
    gs.players.push_back(waiting);
    auto far_column_loaded = [&] { return gs.sim.world.is_column_loaded(12, 0); };
    for (int t = 0; t < 100; ++t) gs.tick();
    EXPECT_FALSE(far_column_loaded()) << "made for a connection that has not joined";

    gs.players[0].joined = true;
    for (int t = 0; t < 100 && !far_column_loaded(); ++t) gs.tick();
    EXPECT_TRUE(far_column_loaded()) << "the joined guest's ground";
}

// A guest's edits are answered in the order its game sent them, also those
// refused at once behind steps that still wait: the game takes each refusal
// of a cell for its oldest edit there.
TEST(GameServer, RefusalsFollowTheOrderTheEditsCameIn) {
    test::TempWorlds worlds;
    GameServer gs(0, "w", 42);
    gs.render_distance = 1;
    ASSERT_TRUE(gs.initial_load());
    auto& guest = gs.players.emplace_back(ServerPlayer::make({0.5f, 80.0f, 0.5f}));
    guest.server_driven = true;
    // Out of reach, so each is refused; numbered by the input that carried it.
    auto far = [](std::uint64_t input, int i) {
        return GuestEdit{{40 + i, 80, 0, block::COBBLESTONE, 0}, {WIRE_ITEM_BLOCK, block::COBBLESTONE}, input};
    };
    std::uint64_t input = 0;
    std::vector<GuestEdit> now;
    for (; input < WAITING_STEPS + 4; ++input) {
        GuestStep step;
        for (int i = 0; i < 30; ++i) step.edits.push_back(far(input + 1, i));
        auto out = guest.queue_step(std::move(step));
        now.insert(now.end(), out.begin(), out.end());
    }
    // An input the server refuses outright (a mode that edits nothing) waits its turn too.
    auto out = guest.refuse_in_turn({far(++input, 0)});
    now.insert(now.end(), out.begin(), out.end());
    EXPECT_TRUE(now.empty()) << "nothing is answered ahead of the steps";
    gs.settle_waiting_steps(0);
    ASSERT_FALSE(gs.refused_edits.empty());
    EXPECT_TRUE(std::ranges::is_sorted(gs.refused_edits, {}, [](const RefusedEdit& r) { return r.edit.sequence; }));
    EXPECT_EQ(gs.refused_edits.back().edit.sequence, input);
    EXPECT_EQ(gs.refused_edits.size(), (WAITING_STEPS + 4) * 30 + 1);
}

// A guest's edit that leaves the block and changes its state is a swing, a
// flip or a turn, and only of what swings, flips or turns: a hand holding the
// very block may be placing its own where another's stands, so it shuts no
// door and switches no lever off; no hand turns a furnace.
TEST(GameServer, OnlyASwingOrADeviceChangesABlocksState) {
    test::TempWorlds worlds;
    GameServer gs(0, "w", 42);
    gs.render_distance = 1;
    gs.sim.world.mobs_enabled = false;
    ASSERT_TRUE(gs.initial_load());
    World& w = gs.sim.world;
    const BlockPos cell{4, 80, 4}, above{4, 81, 4};
    for (int x = 0; x <= 6; ++x)
        for (int z = 0; z <= 6; ++z) w.set_block(x, cell.y - 1, z, block::DIRT);
    auto& guest = gs.players.emplace_back(ServerPlayer::make({2.5f, static_cast<float>(cell.y), 4.5f}));
    guest.server_driven = true;
    const WireItem empty{};
    const auto own = [](std::uint16_t b) { return WireItem{WIRE_ITEM_BLOCK, b}; };
    struct Case {
        const char* what;
        std::uint16_t block;
        std::uint8_t was, sent;
        WireItem held;
        bool made;
    };
    const Case cases[] = {
        {"a door opened by an empty hand", block::OAK_DOOR, 1, 1 | META_OPEN, empty, true},
        {"a door shut by an empty hand", block::OAK_DOOR, 1 | META_OPEN, 1, empty, true},
        {"a door opened by a hand holding a door", block::OAK_DOOR, 1, 1 | META_OPEN, own(block::OAK_DOOR), true},
        {"a door shut by a hand holding a door", block::OAK_DOOR, 1 | META_OPEN, 1, own(block::OAK_DOOR), false},
        {"a door turned", block::OAK_DOOR, 1, 2, empty, false},
        {"a gate shut by a hand holding a gate", block::OAK_FENCE_GATE, 2 | META_OPEN, 2, own(block::OAK_FENCE_GATE),
         false},
        {"a gate shut by an empty hand", block::OAK_FENCE_GATE, 2 | META_OPEN, 2, empty, true},
        {"a lever switched off by a hand holding a lever", block::LEVER, 1 | 8, 1, own(block::LEVER), false},
        {"a lever switched on by an empty hand", block::LEVER, 1, 1 | 8, empty, true},
        {"a furnace turned by an empty hand", block::FURNACE, 2, 3, empty, false},
        {"a furnace turned by a hand holding one", block::FURNACE, 2, 3, own(block::FURNACE), false},
        {"stairs turned", block::STONE_STAIRS, 2, 3, empty, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const BlockPos p : {cell, above}) {
            w.remove_block_entity(p);
            w.set_block(p.x, p.y, p.z, block::AIR);
            w.set_meta(p, 0);
        }
        w.set_block(cell.x, cell.y, cell.z, c.block);
        w.set_meta(cell, c.was);
        if (c.block == block::OAK_DOOR) {
            w.set_block(above.x, above.y, above.z, block::OAK_DOOR);
            w.set_meta(above, static_cast<std::uint8_t>(c.was | META_UPPER));
        }
        if (c.block == block::LEVER)
            w.insert_power_device(cell, PowerDeviceData{.kind = PowerDeviceKind::Lever, .active = (c.was & 8) != 0});
        const GuestEdit edit{{cell.x, cell.y, cell.z, c.block, c.sent}, c.held};
        EditContext ctx = gs.edit_context();
        EXPECT_EQ(edits::apply_remote_edit(ctx, 0, edit.change, REMOTE_REACH_SQ, placed_from_hand(edit)), c.made);
        EXPECT_EQ(w.meta_at(cell), c.made ? c.sent : c.was);
    }
}

// Every block id a guest's edit may name, from an empty hand, from the block
// held, from a water bucket, into an open cell and into one another block
// filled first, through the server's own edit path: nothing is made from an
// empty hand or of a block no survival game holds, and no block is turned
// into another.
TEST(GameServer, AGuestsEditIsTheUseOfWhatItsHandHeld) {
    test::TempWorlds worlds;
    GameServer gs(0, "w", 42);
    gs.render_distance = 1;
    gs.sim.world.mobs_enabled = false;
    ASSERT_TRUE(gs.initial_load());
    World& w = gs.sim.world;
    // A cell in open air, the guest beside it on a floor of its own.
    const BlockPos cell{4, 80, 4};
    for (int x = 0; x <= 6; ++x)
        for (int z = 0; z <= 6; ++z) {
            w.set_block(x, cell.y - 1, z, block::DIRT);
            for (int y = cell.y; y < cell.y + 3; ++y) w.set_block(x, y, z, block::AIR);
        }
    auto& guest = gs.players.emplace_back(ServerPlayer::make({2.5f, static_cast<float>(cell.y), 4.5f}));
    guest.server_driven = true;
    const WireItem empty{}, bucket{WIRE_ITEM_MATERIAL, static_cast<std::uint16_t>(MaterialId::WaterBucket)};
    int placed = 0, poured = 0;
    for (std::uint16_t id = 1; id < BLOCK_COUNT; ++id) {
        for (const std::uint16_t first : {block::AIR, block::COBBLESTONE}) {
            for (const WireItem held : {empty, WireItem{WIRE_ITEM_BLOCK, id}, bucket}) {
                SCOPED_TRACE(testing::Message() << "block " << id << " over " << first << " held " << int(held.kind)
                                                << ":" << held.id);
                for (int y = cell.y; y < cell.y + 3; ++y) {
                    w.remove_block_entity({cell.x, y, cell.z});
                    w.set_block(cell.x, y, cell.z, y == cell.y ? first : block::AIR);
                }
                gs.sim.water.remove_source(cell);
                const GuestEdit edit{{cell.x, cell.y, cell.z, id, 0}, held};
                EditContext ctx = gs.edit_context();
                const bool made = edits::apply_remote_edit(ctx, 0, edit.change, REMOTE_REACH_SQ, placed_from_hand(edit));
                const std::uint16_t now = w.get_block(cell.x, cell.y, cell.z);
                const bool holds = survival_items::holds_block(id);
                if (made) {
                    EXPECT_EQ(now, id);
                    EXPECT_EQ(first, block::AIR) << "a block turned into another";
                    EXPECT_NE(held.kind, 0) << "made from an empty hand";
                    if (held.kind == WIRE_ITEM_BLOCK) {
                        EXPECT_TRUE(holds) << "a block no survival game holds";
                    }
                    if (held.kind == WIRE_ITEM_MATERIAL) {
                        EXPECT_EQ(id, block::WATER);
                    }
                    placed += held.kind == WIRE_ITEM_BLOCK;
                    poured += held.kind == WIRE_ITEM_MATERIAL;
                    continue;
                }
                EXPECT_EQ(now, first) << "a refused edit changed the cell";
            }
        }
    }
    EXPECT_EQ(poured, 1) << "water poured into the open cell";
    EXPECT_GT(placed, 150) << "the blocks a survival game holds are placed";
}

TEST(GameServer, PlayerStateHeldItemAndMotionFlags) {
    ServerPlayer local = ServerPlayer::make({1, 2, 3});
    local.inventory.slots[2] = ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Stone), 1};
    local.hotbar_slot = 2;
    local.swinging = true;
    PlayerState s = collect_player_state(local, 4);
    EXPECT_EQ(s.player_index, 4u);
    EXPECT_EQ(s.held_kind, 2);
    EXPECT_EQ(s.held_id, static_cast<std::uint16_t>(ToolMaterial::Stone));
    EXPECT_EQ(s.flags, 0b101);
    local.hotbar_slot = 9;
    EXPECT_EQ(collect_player_state(local, 4).held_kind, 0);

    ServerPlayer remote = ServerPlayer::make({0, 90, 0});
    remote.server_driven = true;
    remote.held_kind = 3;
    remote.held_id = 168;
    PlayerState r = collect_player_state(remote, 1);
    EXPECT_EQ(r.anim_state, 2);
    EXPECT_EQ(r.flags & 4, 0);
    EXPECT_EQ(r.held_id, 168);
    remote.on_ground = true;
    remote.velocity = {0.1f, 0, 0};
    EXPECT_EQ(collect_player_state(remote, 1).anim_state, 1);
    EXPECT_EQ(collect_player_state(remote, 1).flags & 4, 4);
}

// Edited columns go nearest first, ties by x then z, whether the few edited
// columns are looked through or every column in view is.
TEST(EditedColumns, NearestFirstWhicheverWayTheyAreFound) {
    for (std::int32_t far_edits : {0, 40}) {
        World w;
        for (std::int32_t x = -3; x <= 3; ++x)
            for (std::int32_t z = -3; z <= 3; ++z) w.mark_column_loaded(x, z);
        for (ColumnKey c : {ColumnKey{2, 2}, ColumnKey{1, 0}, ColumnKey{0, 1}, ColumnKey{-2, 1}, ColumnKey{-1, 0},
                            ColumnKey{0, -1}, ColumnKey{1, 1}, ColumnKey{3, 0}, ColumnKey{0, 2}})
            w.edited_columns.insert(c);
        w.loaded_columns.erase({0, 2});  // edited, not loaded yet: it waits
        for (std::int32_t i = 0; i < far_edits; ++i) w.edited_columns.insert({100 + i, 0});
        edited_columns::SentColumns sent;
        std::vector<std::vector<ColumnKey>> batches;
        for (int call = 0; call < 4; ++call) batches.push_back(edited_columns::next_to_send(w, {0, 0}, 2, sent, 3));
        EXPECT_EQ(batches, (std::vector<std::vector<ColumnKey>>{{{-1, 0}, {0, -1}, {0, 1}},
                                                               {{1, 0}, {1, 1}, {-2, 1}},
                                                               {{2, 2}},
                                                               {}}))
            << far_edits << " edited columns out of view";
    }
}

// A world the seed does not make goes to a guest whole: every loaded column
// in view, edited or not, with every layer, air included.
TEST(EditedColumns, AWorldTheSeedDoesNotMakeIsSentWhole) {
    for (const char* type : {"normal", "flat", "gallery"}) {
        World w;
        w.world_type = type;
        for (std::int32_t x = -1; x <= 1; ++x)
            for (std::int32_t z = -1; z <= 1; ++z) w.mark_column_loaded(x, z);
        w.chunk_or_create({1, 0, 0}).blocks[0] = block::STONE;
        w.edited_columns.insert({1, 0});
        edited_columns::SentColumns sent;
        const auto first = edited_columns::next_to_send(w, {0, 0}, 1, sent, 4);
        const bool whole = std::string_view(type) != "normal";
        const std::vector<ColumnKey> every{{0, 0}, {-1, 0}, {0, -1}, {0, 1}}, edited{{1, 0}};
        EXPECT_EQ(first, whole ? every : edited) << type;
        EXPECT_EQ(edited_columns::chunk_messages(w, {1, 0}).size(), whole ? std::size_t{WORLD_HEIGHT / 16} : 1u)
            << type;
    }
}

}  // namespace
}  // namespace morvatel

namespace morvatel {

TEST(GameServerBounties, RefreshedAtDawnAndKeptAcrossARestart) {
    test::TempWorlds worlds;
    std::vector<ActiveBounty> posted;
    {
        GameServer gs(1, "w", 7);
        gs.render_distance = 0;
        ASSERT_TRUE(gs.initial_load());
        gs.tick();
        ASSERT_FALSE(gs.sim.world.bounties.empty()) << "an empty board is filled at once";
        const auto first = gs.sim.world.bounties;
        EXPECT_EQ(first.front().issued_tick, 0u);
        gs.sim.world.age_ticks = 23998;
        gs.tick();
        EXPECT_EQ(gs.sim.world.bounties, first) << "the same day keeps its bounties";
        gs.tick();
        ASSERT_FALSE(gs.sim.world.bounties.empty());
        EXPECT_EQ(gs.sim.world.bounties.front().issued_tick, 24000u);
        EXPECT_GT(gs.sim.world.bounties.front().id, first.back().id);
        posted = gs.sim.world.bounties;
        ASSERT_TRUE(gs.save());
    }
    GameServer again(1, "w", 7);
    again.render_distance = 0;
    ASSERT_TRUE(again.initial_load());
    EXPECT_EQ(again.sim.world.bounties, posted);
}

}  // namespace morvatel
