#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>

#include "common/encoding.hpp"
#include "fixtures.hpp"
#include "identity/varnet/auth_event.hpp"
#include "nostr/event.hpp"
#include "save/save.hpp"
#include "server/console_telemetry.hpp"
#include "server/server.hpp"
#include "server/server_main.hpp"

namespace morvatel::returning_players {
namespace {

using namespace std::chrono_literals;

PublicKey key_of(std::uint8_t b) {
    PublicKey k{};
    k.fill(b);
    return k;
}

// A player of the slot as the hosted server leaves it once they joined.
ServerPlayer& joined(GameServer& gs, std::optional<PublicKey> key) {
    ServerPlayer p = ServerPlayer::make(SERVER_SPAWN);
    p.server_driven = p.joined = true;
    p.verified_key = key;
    gs.players.push_back(std::move(p));
    return gs.players.back();
}

std::unique_ptr<GameServer> loaded(const std::string& world) {
    auto gs = std::make_unique<GameServer>(0, world, 5);
    gs->render_distance = 0;
    EXPECT_TRUE(gs->initial_load());
    return gs;
}

TEST(ReturningPlayers, ASignedInPlayerGetsTheirRecordBackAfterARestartAndAGuestDoesNot) {
    test::TempWorlds worlds;
    const PublicKey me = key_of(0xA1), dead = key_of(0xB2);
    {
        auto server = loaded("w");
        GameServer& gs = *server;
        gs.players.reserve(3);
        ServerPlayer& p = joined(gs, me);
        p.position = {23.7f, 59.0f, -14.9f};
        p.yaw = 1.25f;
        p.health = 13.0f;
        p.spawn_point = {4.5f, 61.0f, 4.5f};
        p.inventory.slots[3] = ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron), 1};
        p.armour[1] = ArmourItem{ArmourSlot::Chestplate, ArmourMaterial::Iron, 100};
        p.sats_tally = 500;
        ServerPlayer& fallen = joined(gs, dead);
        fallen.position = {40.5f, 30.0f, 40.5f};
        fallen.spawn_point = {8.5f, 62.0f, 8.5f};
        fallen.health = 0.0f;
        fallen.dead = true;
        joined(gs, std::nullopt).position = {99.5f, 70.0f, 99.5f};
        ASSERT_TRUE(gs.save());
    }
    auto known = save::load_known_players("w", false);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->size(), 2u) << "the guest has no key to be kept by";

    auto server = loaded("w");
    GameServer& gs = *server;
    gs.players.reserve(4);
    ServerPlayer& back = joined(gs, me);
    ASSERT_TRUE(gs.welcome_back(0));
    EXPECT_EQ(back.position, (std::array<float, 3>{23.7f, 59.0f, -14.9f}));
    EXPECT_EQ(back.spawn_point, (std::array<float, 3>{4.5f, 61.0f, 4.5f}));
    EXPECT_FLOAT_EQ(back.yaw, 1.25f);
    EXPECT_FLOAT_EQ(back.health, 13.0f);
    ASSERT_TRUE(back.inventory.slots[3]);
    EXPECT_EQ(back.inventory.slots[3]->item, Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron));
    EXPECT_TRUE(back.armour[1]);
    EXPECT_EQ(back.sats_tally, 500u);

    ServerPlayer& fallen = joined(gs, dead);
    ASSERT_TRUE(gs.welcome_back(1));
    EXPECT_EQ(fallen.position, (std::array<float, 3>{8.5f, 62.0f, 8.5f})) << "left dead: back at their spawn point";
    EXPECT_FALSE(fallen.dead);
    EXPECT_FLOAT_EQ(fallen.health, fallen.max_health);

    for (std::optional<PublicKey> stranger : {std::optional<PublicKey>(key_of(0xC3)), std::optional<PublicKey>()}) {
        joined(gs, stranger);
        EXPECT_FALSE(gs.welcome_back(gs.players.size() - 1));
        EXPECT_EQ(gs.players.back().position, SERVER_SPAWN);
    }
}

// The file beside the world as a crash or a disk error may leave it: the
// world loads, the file is kept aside and the records before the damage count.
TEST(ReturningPlayers, ADamagedFileIsKeptAsideAndTheWorldLoads) {
    std::vector<KeptPlayer> two(2);
    two[0].key = hex_encode(key_of(1));
    two[0].record.x = 7.5f;
    two[1].key = hex_encode(key_of(2));
    auto whole = encode_kept_players(two);
    ASSERT_TRUE(whole);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t known;
    };
    const Case cases[] = {
        {"not ours", {'n', 'o', 't', ' ', 'o', 'u', 'r', 's', 0, 0, 0, 0}, 0},
        {"cut in its last record", {whole->begin(), whole->end() - 3}, 1},
        {"bytes after its records", [&] { auto b = *whole; b.push_back(0); return b; }(), 2},
    };
    for (const Case& c : cases) {
        test::TempWorlds worlds;
        ASSERT_TRUE(loaded("w")->save());
        const auto dir = worlds.dir() / "w";
        std::ofstream(dir / save::KNOWN_PLAYERS_FILE, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        GameServer gs(0, "w", 5);
        gs.render_distance = 0;
        ASSERT_TRUE(gs.initial_load()) << c.what;
        EXPECT_EQ(gs.known_players.size(), c.known) << c.what;
        std::size_t kept_aside = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().starts_with("known_players.dat.damaged-")) ++kept_aside;
        EXPECT_EQ(kept_aside, 1u) << c.what;
    }
}

// A signer that answers at once with the player's own key.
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

// `morvatel --server` on a loopback port until the scope ends (SIGTERM, which saves).
struct RunningServer {
    std::uint16_t port = test::free_loopback_port();
    std::future<int> done;
    explicit RunningServer(test::LogCapture& banner) {
        std::vector<std::string> args{"morvatel", "--server", "--port", std::to_string(port), "--world", "back",
                                      "--seed", "11"};
        const std::size_t before = banner.count_containing("native join");
        done = std::async(std::launch::async, [args] { return server_main::run(args); });
        EXPECT_TRUE(test::wait_until([&] { return banner.count_containing("native join") > before; }, 60s));
    }
    ~RunningServer() {
        std::raise(SIGTERM);
        EXPECT_EQ(done.wait_for(30s), std::future_status::ready);
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/ws"; }
};

std::unique_ptr<RemoteClient> join(const RunningServer& server, const std::optional<nostr::Keys>& keys) {
    auto client = keys ? RemoteClient::connect_websocket_authed(server.url(), "Player", signer_for(*keys), std::nullopt)
                       : RemoteClient::connect_websocket(server.url(), "Player", std::nullopt);
    if (!client) return nullptr;
    if (!test::wait_until([&] { (*client)->poll(); return (*client)->connected(); }, 20s)) return nullptr;
    return std::move(*client);
}

// Steps sent one after another, then idle ones until the server has the
// player standing still: where it stands then.
std::optional<std::array<float, 3>> walk(RemoteClient& c, int steps) {
    const std::uint32_t me = std::get<ConnConnected>(c.state).player_index;
    std::array<float, 3> at = *c.spawn_point;
    std::uint64_t seen_tick = 0;
    int sent = 0, still = 0;
    const bool stood = test::wait_until(
        [&] {
            std::this_thread::sleep_for(50ms);
            InputPacket in;
            in.x = at[0], in.y = at[1], in.z = at[2];
            in.yaw = 0.6f;
            in.move_forward = sent++ < steps ? 1.0f : 0.0f;
            c.send_input(in);
            c.poll();
            if (!c.latest_state || c.latest_state->tick == seen_tick) return false;
            seen_tick = c.latest_state->tick;
            for (const PlayerState& p : c.latest_state->players)
                if (p.player_index == me) {
                    const bool same = std::abs(p.x - at[0]) + std::abs(p.y - at[1]) + std::abs(p.z - at[2]) < 1e-4f;
                    still = same ? still + 1 : 0;
                    at = {p.x, p.y, p.z};
                }
            return sent > steps && still >= 8;
        },
        40s);
    if (!stood) return std::nullopt;
    return at;
}

void expect_near(const std::array<float, 3>& got, const std::array<float, 3>& want, const char* when) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-3f) << when << " axis " << i;
}

TEST(ReturningPlayers, OnALoopbackServerASignedInPlayerComesBackWhereTheyLeft) {
    test::TempWorlds worlds;
    test::LogCapture banner("morvatel_engine::server_main");
    const nostr::Keys keys = nostr::generate_keys();
    std::array<float, 3> left{};
    {
        RunningServer server(banner);
        auto first = join(server, keys);
        ASSERT_TRUE(first);
        ASSERT_TRUE(walk(*first, 0)) << "it landed";
        auto at = walk(*first, 40);
        ASSERT_TRUE(at);
        left = *at;
        EXPECT_GT(std::hypot(left[0] - SERVER_SPAWN[0], left[2] - SERVER_SPAWN[2]), 2.0f) << "it walked";
        first.reset();  // says goodbye

        auto again = join(server, keys);
        ASSERT_TRUE(again);
        expect_near(*again->spawn_point, left, "a plain rejoin");
        auto moved = walk(*again, 10);
        ASSERT_TRUE(moved);
        left = *moved;
    }
    RunningServer server(banner);
    auto after_restart = join(server, keys);
    ASSERT_TRUE(after_restart);
    expect_near(*after_restart->spawn_point, left, "after a restart");

    // Neither a guest nor another key is given this record.
    for (const auto& who : {std::optional<nostr::Keys>(), std::optional<nostr::Keys>(nostr::generate_keys())}) {
        auto other = join(server, who);
        ASSERT_TRUE(other);
        const auto& at = *other->spawn_point;
        EXPECT_GT(std::hypot(at[0] - left[0], at[2] - left[2]), 1.0f) << (who ? "another key" : "a guest");
    }
}

// The world as written on disk holds a signed-in player within seconds while
// they play and at once when they leave: a server killed then agrees with the
// bag their game kept.
TEST(ReturningPlayers, TheServerWritesASignedInPlayerWhilePlayingAndAsTheyLeave) {
    test::TempWorlds worlds;
    test::LogCapture banner("morvatel_engine::server_main");
    RunningServer server(banner);
    auto me = join(server, nostr::generate_keys());
    ASSERT_TRUE(me);
    const std::string key = *me->signed_as;
    auto on_disk = [&]() -> std::optional<std::array<float, 3>> {
        // Read as a kill would leave it, without finishing the server's own save under its feet.
        auto known = read_kept_players_file(worlds.dir() / "back" / save::KNOWN_PLAYERS_FILE);
        if (!known) return std::nullopt;
        for (const KeptPlayer& k : *known)
            if (k.key == key) return std::array<float, 3>{k.record.x, k.record.y, k.record.z};
        return std::nullopt;
    };
    auto at = walk(*me, 0);
    ASSERT_TRUE(at);
    EXPECT_TRUE(test::wait_until([&] { return on_disk().has_value(); }, 3s + std::chrono::seconds(server_main::SIGNED_IN_SAVE_SECS)))
        << "written while on, though the autosave is a minute";

    at = walk(*me, 30);
    ASSERT_TRUE(at);
    me.reset();  // says goodbye
    EXPECT_TRUE(test::wait_until([&] {
        auto kept = on_disk();
        return kept && std::abs((*kept)[0] - (*at)[0]) + std::abs((*kept)[2] - (*at)[2]) < 1e-3f;
    }, 3s)) << "written as they left";
}

}  // namespace
}  // namespace morvatel::returning_players
