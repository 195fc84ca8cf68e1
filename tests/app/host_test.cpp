// Hosting from the lobby: two headless games in this process, one hosting a
// saved world on a loopback port, the other joining it signed with a local key.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "app/game_state.hpp"
#include "app/host.hpp"
#include "app/input.hpp"
#include "app/join_flow.hpp"
#include "app/menu_flow.hpp"
#include "ui/settings_panel.hpp"
#include "app/interaction.hpp"
#include "app/plan_frame.hpp"
#include "app/remote_play.hpp"
#include "app/command_handback.hpp"
#include "mailbox/mailbox.hpp"
#include "common/process_settings.hpp"
#include "identity/varnet/auth_event.hpp"
#include "loopback_port.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"
#include "save/save.hpp"
#include "save/world_meta.hpp"
#include "server/console_telemetry.hpp"
#include "server/hosted_server.hpp"
#include "entities/entity.hpp"
#include "entities/mob_ai.hpp"
#include "entities/villager.hpp"
#include "sim/state/player_record.hpp"
#include "sim/step/streaming.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

JoinSigner signer_for(const nostr::Keys& keys) {
    return [keys](const std::string& challenge, const std::string& origin) {
        auto [tx, rx] = make_channel<Result<SignedJoin>>();
        SignedJoin answer;
        answer.auth_event = varnet::auth_wire_from_event(
            nostr::sign_event(varnet::auth_event_draft(challenge, origin, telemetry_now()), keys));
        tx.send(std::move(answer));
        return std::move(rx);
    };
}

struct HostAndGuest : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("morvatel-host-" + std::to_string(::getpid()));
    std::uint16_t port = test::free_loopback_port();
    std::unique_ptr<GameState> a, b;

    void SetUp() override {
        fs::create_directories(dir);
        setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
        setenv("MORVATEL_HOST_PORT", std::to_string(port).c_str(), 1);
        set_process_settings(settings_from_environment());
        WorldMeta meta = WorldMeta::create_at("Shared", 0, 23);
        ASSERT_TRUE(save::save_world_meta("shared", meta));
        for (auto* g : {&a, &b}) {
            *g = GameState::create(nullptr);
            (*g)->display.settings.render_distance = 3;
            (*g)->mode = MenuMode{};
        }
    }
    void TearDown() override {
        b.reset();
        a.reset();
        unsetenv("MORVATEL_WORLDS_DIR");
        unsetenv("MORVATEL_HOST_PORT");
        set_process_settings(settings_from_environment());
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void frame() {
        a->update_and_render();
        b->update_and_render();
        std::this_thread::sleep_for(5ms);
    }
    template <class Pred>
    bool frames_until(Pred pred, std::chrono::milliseconds limit = 30s) {
        for (auto end = Clock::now() + limit; Clock::now() < end; frame())
            if (pred()) return true;
        return pred();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    // A hosts "shared" (announcing nothing) and B joins it, signed.
    // B joins the host signed with a key of its own and is placed in the world.
    void join_signed() {
        b->net.join_job = JoinJob::start(address(), signer_for(nostr::generate_keys()));
        ASSERT_TRUE(frames_until([&] {
            if (b->net.join_job && b->net.join_job->failure()) return true;
            return remote_play::joined(b->net) && std::holds_alternative<PlayingMode>(b->mode) && b->net.remote_game->placed;
        })) << (b->net.join_job && b->net.join_job->failure() ? *b->net.join_job->failure() : "no join");
        ASSERT_TRUE(remote_play::joined(b->net)) << *b->net.join_job->failure();
    }
    void host_and_join() {
        carry_out_menu_action(*a, menu_action::HostWorld{"shared"});
        ASSERT_TRUE(host::hosting(a->net));
        a->net.host_game->server->endpoint.broadcaster.reset();
        ASSERT_TRUE(frames_until([&] { return std::holds_alternative<PlayingMode>(a->mode); }));
        join_signed();
        if (HasFatalFailure()) return;
        ASSERT_EQ(host::guests(*a).size(), 1u);
    }
    // B's record in the host's world.
    PlayerRecord& guest() { return *host::guests(*a).at(0).record; }
    // Moves B's record 100 blocks east of the host, high in the air; B sends
    // no movement, so it stays there.
    void send_guest_far() {
        const auto& h = a->players.slots[0].position;
        guest().position = {h[0] + 100.0f, 90.0f, h[2]};
        guest().velocity = {};
    }
    // The lowest air cell beside a player, within reach.
    static BlockChange glass_beside(const GameState& g, std::int32_t dx) {
        const auto& p = g.players.slots[0].position;
        BlockChange c{static_cast<std::int32_t>(std::floor(p[0])) + dx, static_cast<std::int32_t>(std::floor(p[1])),
                      static_cast<std::int32_t>(std::floor(p[2])), block::GLASS, 0};
        while (c.y < static_cast<std::int32_t>(p[1]) + 3 && g.sim.world.get_block(c.x, c.y, c.z) != block::AIR) ++c.y;
        return c;
    }
};

TEST_F(HostAndGuest, OneWorldSharedBothWays) {
    carry_out_menu_action(*a, menu_action::HostWorld{"shared"});
    ASSERT_TRUE(host::hosting(a->net));
    // Tests keep to loopback: no LAN announcements.
    ASSERT_TRUE(a->net.host_game->server->endpoint.broadcaster);
    a->net.host_game->server->endpoint.broadcaster.reset();
    EXPECT_EQ(a->hud.ui.notice, "Hosting on LAN (port " + std::to_string(port) + ")");
    EXPECT_NEAR(std::chrono::duration<double>(a->hud.ui.notice_until - a->hud.ui.notice_raised).count(), 5.0, 1e-6);
    ASSERT_TRUE(frames_until([&] { return std::holds_alternative<PlayingMode>(a->mode); }));
    HostedServer& served = *a->net.host_game->server;
    EXPECT_EQ(&served.server.sim, &a->sim) << "the host serves its own world, no copy";
    EXPECT_EQ(served.endpoint.local_count + served.endpoint.max_remote, 5u);

    // A guest is refused; a signed join gets in.
    b->net.join_job = JoinJob::start(address(), std::nullopt);
    ASSERT_TRUE(frames_until([&] { return !b->net.join_job || b->net.join_job->failure(); }));
    ASSERT_TRUE(b->net.join_job);
    EXPECT_NE(b->net.join_job->failure()->find("This server requires sign-in (verified Varnet identity)."),
              std::string::npos)
        << *b->net.join_job->failure();
    b->net.join_job.reset();
    ASSERT_NO_FATAL_FAILURE(join_signed());
    EXPECT_EQ(b->sim.biomes.seed, 23u);

    // Each sees the other's body where it stands.
    ASSERT_TRUE(frames_until([&] { return b->net.remote_game->entities.players.size() == 1; }));
    ASSERT_EQ(a->net.host_game->guests.players.size(), 1u);
    EXPECT_NEAR(a->net.host_game->guests.players[0].x, b->players.slots[0].position[0], 1e-3);

    // The host places a block: the guest sees it.
    const BlockChange from_a = glass_beside(*a, 2);
    ASSERT_EQ(a->sim.world.get_block(from_a.x, from_a.y, from_a.z), block::AIR);
    a->sim.world.set_block(from_a.x, from_a.y, from_a.z, block::GLASS);
    a->sim.changes.push_back(from_a);
    EXPECT_TRUE(frames_until([&] { return b->sim.world.get_block(from_a.x, from_a.y, from_a.z) == block::GLASS; }));

    // The guest places one from the glass in its hand: it lands in the host's world.
    b->players.slots[0].inventory.slots[b->players.slots[0].hotbar_slot] = ItemStack{Item::block(block::GLASS), 2};
    // A placement takes what the hand held at the step before it, as a player's would.
    ASSERT_TRUE(frames_until([&] {
        const auto& before = b->net.remote_game->hands.hotbar_before;
        return before && (*before)[b->players.slots[0].hotbar_slot].id == block::GLASS;
    }));
    const BlockChange from_b = glass_beside(*b, -2);
    b->sim.world.set_block(from_b.x, from_b.y, from_b.z, block::GLASS);
    b->sim.changes.push_back(from_b);
    EXPECT_TRUE(frames_until([&] { return a->sim.world.get_block(from_b.x, from_b.y, from_b.z) == block::GLASS; }));

    // The host's way back to the lobby stops serving: the guest loses the world.
    return_to_lobby_with(*a, std::nullopt);
    EXPECT_FALSE(a->net.host_game);
    EXPECT_TRUE(frames_until([&] { return !remote_play::joined(b->net); }, 40s));
}

TEST_F(HostAndGuest, AGuestWalksToADroppedStackAndIsGrantedIt) {
    ASSERT_NO_FATAL_FAILURE(host_and_join());
    auto glass_held = [](const GameState& g) {
        std::uint32_t n = 0;
        for (const Slot& slot : g.players.slots[0].inventory.slots)
            if (slot && slot->item == Item::block(block::GLASS)) n += slot->count;
        return n;
    };
    ASSERT_EQ(glass_held(*b), 0u);
    // Let the guest land, then drop a stack ahead of it (at yaw 0 forward is -z),
    // out of the host's reach.
    ASSERT_TRUE(frames_until([&] { return guest().on_ground; }));
    const auto at = guest().position;
    spawn_item(a->sim.entities, {at[0], at[1] + 0.5f, at[2] - 3.5f}, ItemStack{Item::block(block::GLASS), 5}, 7);
    b->players.slots[0].yaw = 0.0f;
    b->hud.play.input.key_pressed(SDL_SCANCODE_W, InputClock::now());
    EXPECT_TRUE(frames_until([&] { return glass_held(*b) == 5; }, 15s)) << "the guest is granted the stack";
    EXPECT_EQ(glass_held(*a), 0u);
    std::size_t lying = 0;
    a->sim.entities.each<const ItemEntity>([&](Entity, const ItemEntity& i) {
        if (i.stack.item == Item::block(block::GLASS)) ++lying;
    });
    EXPECT_EQ(lying, 0u);
    // Handed over, not kept: the served record does not fill up.
    for (const Slot& slot : guest().inventory.slots) EXPECT_FALSE(slot.has_value());
}

TEST_F(HostAndGuest, TheWorldStaysInPlayAroundAFarGuest) {
    ASSERT_NO_FATAL_FAILURE(host_and_join());
    send_guest_far();
    const ColumnKey there = sim::column_of(guest().position[0], guest().position[2]);
    ASSERT_FALSE(a->sim.world.is_column_loaded(there.x, there.z));
    EXPECT_TRUE(frames_until([&] { return a->sim.world.is_column_loaded(there.x, there.z); }))
        << "the host's streaming loads the guest's column";
    // The guest falls onto the host's terrain there.
    EXPECT_TRUE(frames_until([&] { return guest().on_ground; }));
    // An edit the host's world holds out of the guest's own sight reaches the
    // guest's game in that column's chunks: generation there would lack it.
    const std::int32_t x = there.x * 16 + 3, z = there.z * 16 + 3, y = 93;
    const ColumnKey beyond{there.x + 1, there.z};
    ASSERT_TRUE(frames_until([&] { return a->sim.world.is_column_loaded(beyond.x, beyond.z); }));
    a->sim.world.set_block(x + 16, y, z, block::GLASS);
    a->sim.world.mark_edited(x + 16, z);
    // Out of the guest's own play the column waits parked, chunks and all.
    auto guest_holds_glass = [&] {
        const World& gw = b->sim.world;
        if (gw.get_block(x + 16, y, z) == block::GLASS) return true;
        auto parked = gw.parked_columns.find(beyond);
        if (parked == gw.parked_columns.end()) return false;
        for (const auto& [key, chunk] : parked->second)
            if (key.y == y >> 4 && chunk.blocks[cell_index(x + 16, y, z)] == block::GLASS) return true;
        return false;
    };
    EXPECT_TRUE(frames_until(guest_holds_glass)) << "the guest is sent the edited column";
    // The host stays in play at home as well.
    const ColumnKey home = sim::column_of(a->players.slots[0].position[0], a->players.slots[0].position[2]);
    EXPECT_TRUE(a->sim.world.is_column_loaded(home.x, home.z));
    EXPECT_TRUE(a->sim.world.is_column_loaded(there.x, there.z));
}

// The render distance the host applies in play is how far its guests are
// served from then on: an edit five columns from a guest reaches it once the
// host goes from three to five.
TEST_F(HostAndGuest, GuestsAreServedAtTheHostsCurrentRenderDistance) {
    ASSERT_NO_FATAL_FAILURE(host_and_join());
    ASSERT_EQ(a->net.host_game->server->server.render_distance, 3u);
    send_guest_far();
    const ColumnKey there = sim::column_of(guest().position[0], guest().position[2]);
    ASSERT_TRUE(frames_until([&] { return a->sim.world.is_column_loaded(there.x, there.z); }));

    // The settings file lands in the test's folder, not the working one.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    a->display.settings.render_distance = 5;
    menu::SettingsPanelResult applied;
    applied.changed = true;
    carry_out_settings(*a, applied);
    fs::current_path(before);
    EXPECT_EQ(a->net.host_game->server->server.render_distance, 5u);

    const ColumnKey far{there.x + 5, there.z};
    ASSERT_TRUE(frames_until([&] { return a->sim.world.is_column_loaded(far.x, far.z); }))
        << "the host keeps the world in play five columns round the guest";
    const std::int32_t x = far.x * 16 + 3, z = far.z * 16 + 3, y = 93;
    a->sim.world.set_block(x, y, z, block::GLASS);
    a->sim.world.mark_edited(x, z);
    EXPECT_TRUE(frames_until([&] {
        const World& gw = b->sim.world;
        if (gw.get_block(x, y, z) == block::GLASS) return true;
        auto parked = gw.parked_columns.find(far);
        if (parked == gw.parked_columns.end()) return false;
        for (const auto& [key, chunk] : parked->second)
            if (key.y == y >> 4 && chunk.blocks[cell_index(x, y, z)] == block::GLASS) return true;
        return false;
    })) << "the guest is sent the edited column";
}

TEST_F(HostAndGuest, AHostileBesideAFarGuestChasesAndHurtsTheGuest) {
    ASSERT_NO_FATAL_FAILURE(host_and_join());
    send_guest_far();
    ASSERT_TRUE(frames_until([&] { return guest().on_ground; }));
    a->sim.clock.time_of_day = 12000;
    const auto at = guest().position;
    // A clear floor between them, whatever grows there.
    const std::int32_t gx = static_cast<std::int32_t>(std::floor(at[0])), gy = static_cast<std::int32_t>(std::floor(at[1])),
                       gz = static_cast<std::int32_t>(std::floor(at[2]));
    for (std::int32_t x = gx - 1; x <= gx + 8; ++x)
        for (std::int32_t z = gz - 1; z <= gz + 1; ++z) {
            a->sim.world.set_block(x, gy - 1, z, block::STONE);
            for (std::int32_t y = gy; y <= gy + 3; ++y) a->sim.world.set_block(x, y, z, block::AIR);
        }
    const Entity berserker = spawn_mob(a->sim.entities, MobType::Berserker, {at[0] + 6.0f, at[1], at[2]});
    auto distance = [&] {
        const auto* p = a->sim.entities.get<Position>(berserker);
        if (!p) return 1e9f;
        const float dx = p->x - guest().position[0], dz = p->z - guest().position[2];
        return std::sqrt(dx * dx + dz * dz);
    };
    EXPECT_TRUE(frames_until([&] {
        const auto* ai = a->sim.entities.get<MobAi>(berserker);
        return ai && std::holds_alternative<ai_state::Chase>(ai->state);
    }, 10s));
    EXPECT_TRUE(frames_until([&] { return distance() < 2.0f; }, 20s)) << "still " << distance() << " away";
    EXPECT_TRUE(frames_until([&] { return guest().health < guest().max_health; }, 20s)) << "the guest's record is hit";
    EXPECT_EQ(a->players.slots[0].health, a->players.slots[0].max_health) << "the host, far off, is not";

    // The guest's own hearts fall with its record.
    PlayerSlot& own = b->players.slots[0];
    EXPECT_TRUE(frames_until([&] { return own.health < own.max_health; }, 5s)) << "the guest's screen shows the hit";
    EXPECT_FALSE(own.dead);
    // Weakened, the next blows kill it: the guest's game shows its death screen.
    guest().health = 1.0f;
    ASSERT_TRUE(frames_until([&] { return own.dead; }, 20s)) << "the guest's game learns of its death";
    EXPECT_EQ(own.health, 0.0f);
    EXPECT_TRUE(guest().dead);
    a->sim.entities.despawn(berserker);
    // Respawn, as the death screen's button does it: both get up at the guest's spawn point.
    own.respawn_asked = true;
    EXPECT_TRUE(frames_until([&] { return !guest().dead && !own.dead; }, 10s));
    EXPECT_EQ(guest().health, guest().max_health);
    EXPECT_EQ(own.health, own.max_health);
    // It stays up: the record's old word of its death does not kill it again.
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_FALSE(own.dead);
    EXPECT_FALSE(guest().dead);
}

TEST_F(HostAndGuest, ABuildingTheHostCommissionsRisesOnTheGuestsScreen) {
    ASSERT_NO_FATAL_FAILURE(host_and_join());
    GameState& host = *a;
    ASSERT_TRUE(frames_until([&] { return host.players.slots[0].on_ground; }));
    const auto& at = host.players.slots[0].position;
    const BlockPos feet{static_cast<std::int32_t>(std::floor(at[0])), static_cast<std::int32_t>(std::floor(at[1])),
                        static_cast<std::int32_t>(std::floor(at[2]))};
    auto set = [&](BlockPos c, std::uint16_t id) {
        host.sim.world.set_block(c.x, c.y, c.z, id);
        host.sim.changes.push_back({c.x, c.y, c.z, id, 0});
    };
    // A cleared stone floor three blocks east (its ground row is the site),
    // and a Builder at a drafting table beside the host.
    const BlockPos site{feet.x + 3, feet.y - 1, feet.z - 1};
    for (std::int32_t x = 0; x < 3; ++x)
        for (std::int32_t z = 0; z < 3; ++z) {
            set({site.x + x, site.y, site.z + z}, block::STONE);
            for (std::int32_t y = 1; y <= 3; ++y) set({site.x + x, site.y + y, site.z + z}, block::AIR);
        }
    const BlockPos table{feet.x - 2, feet.y, feet.z};
    set(table, block::DRAFTING_TABLE);
    const Entity hired = spawn_mob(host.sim.entities, MobType::Villager, {site.x + 1.5f, site.y + 1.0f, site.z - 0.5f});
    auto* trade = host.sim.entities.get<VillagerComponent>(hired);
    trade->profession = Profession::Builder;
    trade->workstation = table;

    PlayerSlot& patron = host.players.slots[0];
    const PlanData plan = PlanData::debug_3x3_stone();
    patron.inventory.slots[0] = ItemStack{Item::plan(plan), 1};
    patron.inventory.slots[1] = ItemStack{Item::block(block::STONE), 9};
    patron.sats_tally = 10'000;  // the builder's fee leaves the patron's tally
    interaction::open_commission(patron, hired, table);
    patron.commission_form->plan_slot = 0;
    patron.commission_form->site = site;
    ASSERT_TRUE(plan_frame::confirm_commission(host, 0));
    EXPECT_FALSE(patron.inventory.slots[1]) << "the builder holds the blocks";

    // The builder walks the step to the site and raises it there; the
    // guest's world follows cell by cell, plaque and all.
    auto risen_for_guest = [&] {
        if (!host.sim.world.construction_anchors.empty()) return false;
        for (const CapturedCell& c : plan.cells) {
            const BlockPos cell{site.x + c.rx, site.y + 1 + c.ry, site.z + c.rz};
            const std::uint16_t there = host.sim.world.get_block(cell.x, cell.y, cell.z);
            if (there == block::AIR || b->sim.world.get_block(cell.x, cell.y, cell.z) != there) return false;
        }
        return true;
    };
    ASSERT_TRUE(frames_until(risen_for_guest));
    std::size_t plaques = 0;
    for (const CapturedCell& c : plan.cells)
        plaques += b->sim.world.get_block(site.x + c.rx, site.y + 1 + c.ry, site.z + c.rz) == block::ARCHITECT_PLAQUE;
    EXPECT_EQ(plaques, 1u);
}

TEST_F(HostAndGuest, PortInUseLeavesTheWorldToPlayAlone) {
    auto taken = HostedServer::start(1, "other", 5, 4, false, port, 1);
    ASSERT_TRUE(taken) << taken.error();
    (*taken)->endpoint.broadcaster.reset();
    carry_out_menu_action(*a, menu_action::HostWorld{"shared"});
    EXPECT_FALSE(host::hosting(a->net));
    EXPECT_TRUE(a->hud.ui.notice.starts_with("Failed to start hosted server: ")) << a->hud.ui.notice;
    EXPECT_TRUE(frames_until([&] { return std::holds_alternative<PlayingMode>(a->mode); }));
}

TEST_F(HostAndGuest, AGuestCanWriteToTheMakers) {
    ASSERT_NO_FATAL_FAILURE(host_and_join());
    setenv("MORVATEL_MAKERS_KEY", "", 1);  // no makers' key: the worker leaves files and network alone
    set_process_settings(settings_from_environment());
    native_mailbox::init(dir / "profile");
    run_chat_command(*b, "/bug the door sticks");
    EXPECT_EQ(b->hud.screens_ui.chat.log.back().text,
              "Queued on this computer — this build has no makers' mailbox to send it to. (bug)");
    run_chat_command(*b, "/mailbox");
    EXPECT_EQ(b->hud.screens_ui.chat.log.back().text, "No messages from the makers yet.");
    unsetenv("MORVATEL_MAKERS_KEY");
}

}  // namespace
}  // namespace morvatel
