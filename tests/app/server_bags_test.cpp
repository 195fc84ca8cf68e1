#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <thread>

#include "app/game_state.hpp"
#include "app/remote_play.hpp"
#include "app/server_bags.hpp"
#include "common/files.hpp"
#include "net/remote_client.hpp"
#include "net/transport.hpp"
#include "save/kept_players.hpp"
#include "sim/blocks/living.hpp"
#include "common/binary.hpp"
#include "world/block_ids.hpp"

namespace morvatel::server_bags_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Profile {
    fs::path dir = fs::temp_directory_path() / ("morvatel-bags-" + std::to_string(::getpid()));
    Profile() { fs::remove_all(dir); }
    ~Profile() { fs::remove_all(dir); }
};

// One server under two names is one server; another port or host is another.
TEST(ServerBags, AServerIsOneWhateverItIsCalled) {
    struct Case {
        const char* typed;
        const char* server;
    };
    const Case cases[] = {
        {"ws://127.0.0.1:7/ws", "loopback:7"},
        {"ws://localhost:7/ws", "loopback:7"},
        {" WS://LocalHost.:7/ws#op=npub1x", "loopback:7"},
        {"ws://[::1]:7/", "loopback:7"},
        {"127.0.0.1:7", "loopback:7"},
        {"ws://127.0.0.2:007", "loopback:7"},
        {"ws://127.0.0.1:8/ws", "loopback:8"},
        {"wss://Play.Example.org/ws", "play.example.org:443"},
        {"morvatel://play.example.org", "play.example.org:443"},
        {"ws://play.example.org", "play.example.org:80"},
        {"[fe80::1]:9", "[fe80::1]:9"},
        {"10.0.0.2:7", "10.0.0.2:7"},
    };
    for (const Case& c : cases) EXPECT_EQ(server_bags::server_of(c.typed), c.server) << c.typed;
}

TEST(ServerBags, KeptPerServerWorldAndKeyAndNoneForAGuest) {
    RemoteClient client(nullptr);
    client.state = ConnConnected{0, 42};
    EXPECT_FALSE(server_bags::key_of(client, "ws://127.0.0.1:7/ws")) << "a guest";
    client.signed_as = std::string(64, 'a');
    const std::string me = std::string(64, 'a');
    EXPECT_EQ(server_bags::key_of(client, "ws://localhost:7/ws"), "loopback:7 world 42 " + me);
    client.state = ConnConnected{0, 43};
    EXPECT_EQ(server_bags::key_of(client, "ws://127.0.0.1:7/ws"), "loopback:7 world 43 " + me)
        << "another world served at the same address";
    EXPECT_FALSE(server_bags::address_key_of(client, "ws://127.0.0.1:7/ws")) << "no other name to look under";
    client.proved_operator = "npub1op";
    EXPECT_EQ(server_bags::key_of(client, "ws://10.0.0.2:7/ws"), "op:npub1op world 43 " + me)
        << "a server that proved its operator, pinned or not, is known by them at any address";
    EXPECT_EQ(server_bags::address_key_of(client, "ws://10.0.0.2:7/ws"), "10.0.0.2:7 world 43 " + me)
        << "where it was kept before it proved who it is";
    client.proved_operator.reset();
    client.verified_operator = "npub1op";
    EXPECT_EQ(server_bags::key_of(client, "ws://10.0.0.2:7/ws"), "op:npub1op world 43 " + me);
    client.state = ConnConnecting{};
    EXPECT_FALSE(server_bags::key_of(client, "ws://127.0.0.1:7/ws")) << "no world before the server accepted";
}

TEST(ServerBags, ABagComesBackWhereItWasKeptAndOnlyThere) {
    Profile profile;
    PlayerRecord mine;
    mine.inventory.slots[0] = ItemStack{Item::block(3), 12};
    mine.inventory.slots[20] = ItemStack{Item::tool_new(ToolType::Axe, ToolMaterial::Stone), 1};
    mine.armour[0] = ArmourItem{ArmourSlot::Helmet, ArmourMaterial::Leather, 30};
    mine.hotbar_slot = 5;
    mine.hunger = 9;
    mine.spawn_point = {4.5f, 61.0f, -3.5f};
    PlayerRecord other;
    other.inventory.slots[1] = ItemStack{Item::block(5), 3};
    ASSERT_TRUE(server_bags::keep(profile.dir, "here me", server_bags::bag_of(mine)));
    ASSERT_TRUE(server_bags::keep(profile.dir, "there me", server_bags::bag_of(other)));
    mine.hunger = 4;  // kept again later: the newer bag wins
    ASSERT_TRUE(server_bags::keep(profile.dir, "here me", server_bags::bag_of(mine)));
    EXPECT_FALSE(server_bags::find(profile.dir, "elsewhere me"));

    auto bag = server_bags::find(profile.dir, "here me");
    ASSERT_TRUE(bag);
    PlayerRecord back;
    back.inventory.slots[7] = ItemStack{Item::block(1), 1};  // what the fresh game held goes
    server_bags::take_bag(back, *bag);
    EXPECT_EQ(back.inventory.slots, mine.inventory.slots);
    EXPECT_EQ(back.armour, mine.armour);
    EXPECT_EQ(back.hotbar_slot, 5u);
    EXPECT_EQ(back.hunger, 4);
    EXPECT_EQ(back.spawn_point, mine.spawn_point);
}

TEST(ServerBags, ADamagedFileIsKeptAsideAndKeepingStartsAgain) {
    Profile profile;
    fs::create_directories(profile.dir);
    std::ofstream(profile.dir / server_bags::FILE_NAME) << "not a file of bags";
    EXPECT_FALSE(server_bags::find(profile.dir, "here me"));
    PlayerRecord mine;
    mine.hunger = 3;
    ASSERT_TRUE(server_bags::keep(profile.dir, "here me", server_bags::bag_of(mine)));
    EXPECT_EQ(server_bags::find(profile.dir, "here me")->hunger, 3);
    std::size_t aside = 0;
    for (const auto& e : fs::directory_iterator(profile.dir))
        if (e.path().filename().string().starts_with("server_bags.dat.damaged-")) ++aside;
    EXPECT_GE(aside, 1u);
}

// The bag file is outside input too: a made-up item, an overfull stack or a
// spawn point past the world's edge never comes back into play.
TEST(ServerBags, AHostileBagComesBackInsideTheGame) {
    Profile profile;
    PlayerSaveData bag;
    bag.inventory.push_back(SavedSlot::block(65535, 5));
    bag.inventory.push_back(SavedSlot::block(3, 255));
    bag.spawn_pos = std::array<float, 3>{3e9f, 60.0f, 0.0f};
    ASSERT_TRUE(server_bags::keep(profile.dir, "here me", bag));
    auto back = server_bags::find(profile.dir, "here me");
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->spawn_pos);
    PlayerRecord player;
    player.spawn_point = {1.5f, 60.0f, 1.5f};
    server_bags::take_bag(player, *back);
    EXPECT_EQ(player.spawn_point, (std::array<float, 3>{1.5f, 60.0f, 1.5f}));
    int held = 0;
    for (const auto& slot : player.inventory.slots)
        if (slot) {
            EXPECT_EQ(slot->item, Item::block(3));
            EXPECT_LE(slot->count, 64);
            held += slot->count;
        }
    EXPECT_GT(held, 0);
    EXPECT_LE(held, 64);
}

// A game killed at any moment has its bag as it was a second before: every
// change is written within a second, and a way out writes it at once.
TEST(ServerBags, AChangedBagIsKeptWithinASecond) {
    Profile profile;
    auto gs = GameState::create(nullptr);
    gs->trial.profile_dir = profile.dir;
    gs->players.slots.emplace_back();
    auto game = std::make_shared<RemoteGame>();
    game->bag_key = game->keeper.key = "here me";
    gs->net.remote_game = game;
    PlayerSlot& me = gs->players.slots[0];
    me.inventory.slots[0] = ItemStack{Item::block(block::DIRT), 2};
    auto dirt_kept = [&] {
        auto bag = server_bags::find(profile.dir, "here me");
        PlayerRecord back;
        if (bag) server_bags::take_bag(back, *bag);
        return back.inventory.slots[0] ? back.inventory.slots[0]->count : 0;
    };
    const auto t0 = std::chrono::steady_clock::now();

    remote_play::tend_bag(*gs, t0);
    remote_play::keep_bag(*gs);
    EXPECT_FALSE(fs::exists(profile.dir / server_bags::FILE_NAME))
        << "before the kept bag was given back the hand is not the player's";

    game->placed = game->bag_back = true;
    remote_play::tend_bag(*gs, t0);
    EXPECT_EQ(dirt_kept(), 2);
    me.inventory.slots[0]->count = 5;
    remote_play::tend_bag(*gs, t0 + 500ms);
    EXPECT_EQ(dirt_kept(), 2) << "at most one write a second";
    remote_play::tend_bag(*gs, t0 + 1s);
    EXPECT_EQ(dirt_kept(), 5);
    fs::remove(profile.dir / server_bags::FILE_NAME);
    remote_play::tend_bag(*gs, t0 + 5s);
    EXPECT_FALSE(fs::exists(profile.dir / server_bags::FILE_NAME)) << "an unchanged bag is not written again";

    me.inventory.slots[0]->count = 3;
    remote_play::keep_before_edits(*gs);
    EXPECT_EQ(dirt_kept(), 3) << "an edit on its way is kept before it goes, whatever the second";
    EXPECT_TRUE(game->keeper.unsynced);
    remote_play::tend_bag(*gs, t0 + 6s);
    EXPECT_FALSE(game->keeper.unsynced) << "and made safe with the next write";

    me.inventory.slots[0]->count = 4;
    const auto before_edit = read_own_file(profile.dir / server_bags::FILE_NAME, 1 << 20);
    remote_play::keep_before_edits(*gs);
    const auto after_edit = read_own_file(profile.dir / server_bags::FILE_NAME, 1 << 20);
    ASSERT_TRUE(before_edit && after_edit);
    ASSERT_GT(after_edit->size(), before_edit->size());
    EXPECT_TRUE(std::equal(before_edit->begin(), before_edit->end(), after_edit->begin()))
        << "one record appended on the frame, not the file written again";

    me.inventory.slots[0]->count = 1;
    remote_play::keep_bag(*gs);
    EXPECT_EQ(dirt_kept(), 1) << "leaving keeps it at once";

    // The server refuses a break: its drop goes back, and is kept gone at
    // once, or a game killed now would come back with it.
    const BlockPos cell{4, 70, 4};
    const Inventory before = me.inventory;
    me.inventory.slots[0]->count = 2;
    remote_play::note_own_break(*game, cell, before, me.inventory);
    remote_play::note_sent_edits(*game, {{cell.x, cell.y, cell.z, block::AIR, 0}}, 2);
    remote_play::keep_before_edits(*gs);
    ASSERT_EQ(dirt_kept(), 2);
    const remote_play::BagPlay at{me, gs->sim.entities, gs->sim.registry, profile.dir, t0 + 7s};
    remote_play::settle_answers(*game, at,
                                std::vector<BlockChange>{{cell.x, cell.y, cell.z, block::BEDROCK, 0},
                                                         {cell.x, cell.y, cell.z, block::DIRT, 0}},
                                3);
    EXPECT_EQ(me.inventory.slots[0]->count, 1);
    EXPECT_EQ(dirt_kept(), 1);
}

// A game taking over another on this computer under the same key waits for
// the other to let go of it (after writing its bag), and no longer.
TEST(ServerBags, OneGameAtATimeHoldsAKey) {
    Profile profile;
    auto first = server_bags::hold(profile.dir, "here me");
    ASSERT_TRUE(first.held());
    EXPECT_TRUE(server_bags::hold(profile.dir, "elsewhere me", 0ms).held()) << "another key is another hold";
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(server_bags::hold(profile.dir, "here me", 50ms).held());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 50ms);
    std::thread let_go([&] {
        std::this_thread::sleep_for(30ms);
        first = {};
    });
    EXPECT_TRUE(server_bags::hold(profile.dir, "here me", 5s).held()) << "taken as soon as the first lets go";
    let_go.join();

    // Games of one process take turns while one waits: the turn that lets go
    // ends the wait, and one that can do nothing more ends it at once.
    first = server_bags::hold(profile.dir, "here me");
    int turns = 0;
    EXPECT_TRUE(server_bags::hold(profile.dir, "here me", 5s, [&] { return ++turns, first = {}, true; }).held());
    EXPECT_EQ(turns, 1);
    auto again = server_bags::hold(profile.dir, "here me");
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_FALSE(server_bags::hold(profile.dir, "here me", 5s, [] { return false; }).held());
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 1s);

    // A wait counted by the caller's clock: each turn a tenth of a second of
    // it, whatever the wall clock does meanwhile.
    auto clock = std::chrono::steady_clock::time_point{} + 1h;
    turns = 0;
    EXPECT_FALSE(server_bags::hold(profile.dir, "here me", 3s, [&] { return ++turns, clock += 100ms, true; },
                                   [&] { return clock; })
                     .held());
    EXPECT_EQ(turns, 30);
}

PlayerSaveData dirt_bag(std::uint8_t count) {
    PlayerRecord p;
    if (count) p.inventory.slots[0] = ItemStack{Item::block(block::DIRT), count};
    return server_bags::bag_of(p);
}

std::uint8_t dirt_in(const PlayerSaveData& bag) {
    PlayerRecord p;
    server_bags::take_bag(p, bag);
    return p.inventory.slots[0] ? p.inventory.slots[0]->count : 0;
}

using server_bags::Place;
using server_bags::Return;

// An address as long as a URL may be keeps the player's things too: where
// the key would not fit a record the server is named by a digest, and a key
// that fits stays as it was, so files kept before still match. A key of a
// record's full length is set aside like any other.
TEST(ServerBags, AKeyOfAnyLengthIsKeptAndSetAside) {
    Profile profile;
    RemoteClient client(nullptr);
    client.state = ConnConnected{0, 42};
    client.signed_as = std::string(64, 'a');
    const std::string host(170, 'h');
    const auto key = server_bags::key_of(client, "ws://" + host + ".example.org:7/ws");
    ASSERT_TRUE(key);
    EXPECT_LE(key->size(), KEPT_KEY_BYTES);
    EXPECT_EQ(server_bags::key_of(client, "WS://" + host + ".Example.org.:7"), key) << "the same server, spelt otherwise";
    EXPECT_NE(server_bags::key_of(client, "ws://" + host + ".example.org:8/ws"), key) << "another port";
    EXPECT_EQ(server_bags::key_of(client, "ws://localhost:7/ws"), "loopback:7 world 42 " + std::string(64, 'a'));
    ASSERT_TRUE(server_bags::keep(profile.dir, *key, dirt_bag(3)));
    EXPECT_EQ(dirt_in(server_bags::find(profile.dir, *key).value()), 3);

    const std::string edge(KEPT_KEY_BYTES, 'e');
    ASSERT_TRUE(server_bags::keep(profile.dir, edge, dirt_bag(1)));
    ASSERT_TRUE(server_bags::keep(profile.dir, edge, dirt_bag(2)));
    ASSERT_TRUE(server_bags::set_aside(profile.dir, edge, 1));
    const auto bags = server_bags::bags_of(profile.dir, edge);
    ASSERT_EQ(bags.size(), 1u);
    EXPECT_EQ(dirt_in(bags[0].bag), 1);
    const auto bytes = read_own_file(profile.dir / server_bags::FILE_NAME, 1 << 20);
    ASSERT_TRUE(bytes);
    std::string damage;
    const auto journal = server_bags::decode_journal(*bytes, damage);
    ASSERT_TRUE(journal);
    EXPECT_TRUE(std::ranges::any_of(journal->bags, [](const server_bags::KeptBag& b) {
        return b.key.find(" aside ") != std::string::npos && dirt_in(b.bag) == 2;
    })) << "the later bag is aside, not gone";
}

// The place (and look) the server gives back on a join is where its world
// last kept the player: the bag held there is the one its blocks agree with.
TEST(ServerBags, AJoinComesBackWithTheBagHeldWhereTheWorldKeptThePlayer) {
    const Place a{1, 60, 1, 0.5f, 0, 100}, b{2, 60, 1, 0.5f, 0, 200}, b_turned{2, 60, 1, 1.5f, 0, 210};
    const Place c{3, 60, 1, 0.5f, 0, 300};
    auto at = [](Place p, std::uint64_t tick) { return p.tick = tick, p; };
    struct Case {
        const char* what;
        std::vector<std::vector<Place>> held;  // places of each bag, oldest bag first
        Place at;
        Return how;
        std::size_t count;
    };
    const Case cases[] = {
        {"nothing kept", {}, at(a, 5), Return::Latest, 0},
        {"a plain return", {{a}, {b, c}}, at(c, 900), Return::Latest, 2},
        {"a server killed and started from its save", {{a}, {b}, {c}}, at(b, 5), Return::Earlier, 2},
        {"a backup put back while the server ran on", {{a}, {b}, {c}}, at(a, 900), Return::Earlier, 1},
        {"the look turned as the player left", {{a}, {b}}, Place{2, 60, 1, 2.5f, 0, 900}, Return::Latest, 2},
        {"the newest bag at the place and look wins", {{b_turned}, {b}, {c}}, at(b_turned, 5), Return::Earlier, 1},
        {"cut off while walking, same run", {{a}, {b}}, Place{9, 60, 9, 0, 0, 900}, Return::Latest, 2},
        {"cut off a step from a spot held before, same run", {{a}, {b, Place{1.5f, 60, 1, 0.5f, 0, 250}}}, at(a, 900),
         Return::Latest, 2},
        {"a world that never held the player", {{a}, {b}}, Place{9, 60, 9, 0, 0, 5}, Return::NotHeld, 0},
        {"the update of the save never came", {{a}, {b}, {c}}, Place{2.7f, 60, 1, 0, 0, 5}, Return::Latest, 3},
        {"walked on after the last word, back near an older spot", {{a}, {b}}, Place{1.4f, 60, 1, 0, 0, 5},
         Return::Latest, 2},
        {"the update of an older save never came", {{a}, {b}, {Place{5, 60, 1, 0, 0, 400}}},
         Place{2.3f, 60, 1, 0, 0, 5}, Return::Earlier, 2},
        {"a save while standing still", {{a}, {b}, {b}}, at(b, 5), Return::StoodStill, 3},
        {"a save while standing still, walked on since", {{a}, {b}, {b, c}, {c}}, at(b, 5), Return::StoodStill, 3},
        {"bags kept before places were", {{}, {}}, at(a, 5), Return::Latest, 2},
    };
    for (const Case& k : cases) {
        std::vector<server_bags::KeptBag> bags;
        for (const auto& places : k.held) bags.push_back({"k", dirt_bag(static_cast<std::uint8_t>(bags.size() + 1)), places});
        const server_bags::Choice got = server_bags::choose(bags, k.at);
        EXPECT_EQ(got.how, k.how) << k.what;
        EXPECT_EQ(got.count, k.count) << k.what;
        EXPECT_EQ(server_bags::return_notice(got.how).empty(), k.how == Return::Latest) << k.what;
    }
}

TEST(ServerBags, BagsAreKeptWithThePlacesTheyWereHeldAt) {
    Profile profile;
    const Place a{1, 60, 1, 0, 0, 10}, b{2, 60, 1, 0, 0, 20};
    const std::vector<server_bags::KeptBag> held{{"k", dirt_bag(1), {a}}, {"k", dirt_bag(1), {b}}, {"k", dirt_bag(2), {}}};
    ASSERT_TRUE(server_bags::keep(profile.dir, "k", held));
    ASSERT_TRUE(server_bags::keep(profile.dir, "k", dirt_bag(2)));
    auto bags = server_bags::bags_of(profile.dir, "k");
    ASSERT_EQ(bags.size(), 2u) << "an unchanged bag only gains places";
    EXPECT_EQ(bags[0].places, (std::vector<Place>{a, b}));
    EXPECT_EQ(dirt_in(bags[1].bag), 2);

    // The same spot and look again moves the tick on, so restarts still show.
    std::vector<Place> places{a};
    server_bags::add_place(places, Place{1, 60, 1, 0, 0, 30});
    EXPECT_EQ(places, (std::vector<Place>{Place{1, 60, 1, 0, 0, 30}}));

    ASSERT_TRUE(server_bags::set_aside(profile.dir, "k", 1));
    bags = server_bags::bags_of(profile.dir, "k");
    ASSERT_EQ(bags.size(), 1u) << "a later bag the world never saw is no longer come back with";
    EXPECT_EQ(dirt_in(bags[0].bag), 1);
    ASSERT_TRUE(server_bags::rename(profile.dir, "k", "op k"));
    EXPECT_TRUE(server_bags::bags_of(profile.dir, "k").empty());
    EXPECT_EQ(server_bags::bags_of(profile.dir, "op k").size(), 1u);

    // What was set aside is still in the file.
    auto bytes = read_own_file(profile.dir / server_bags::FILE_NAME, 1 << 20);
    ASSERT_TRUE(bytes);
    EXPECT_NE(std::string(bytes->begin(), bytes->end()).find("k aside "), std::string::npos);
}

// A profile from before bags kept their places reads as one bag a key.
TEST(ServerBags, AnOlderFileOfBagsStillComesBack) {
    Profile profile;
    fs::create_directories(profile.dir);
    const KeptPlayer old{"k", dirt_bag(7), 0};
    auto bytes = encode_kept_players(std::span(&old, 1));
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(write_file_atomic(profile.dir / server_bags::FILE_NAME, std::span<const std::uint8_t>(*bytes)));
    auto bag = server_bags::find(profile.dir, "k");
    ASSERT_TRUE(bag);
    EXPECT_EQ(dirt_in(*bag), 7);
}

TEST(ServerBags, TwoGamesOnOneProfileLoseNoneOfEachOthersBags) {
    Profile profile;
    auto play = [&](std::string who) {
        for (std::uint8_t n = 1; n <= 20; ++n) ASSERT_TRUE(server_bags::keep(profile.dir, who, dirt_bag(n)));
    };
    std::thread one(play, "one"), two(play, "two");
    one.join();
    two.join();
    for (const char* who : {"one", "two"}) {
        auto bags = server_bags::bags_of(profile.dir, who);
        ASSERT_EQ(bags.size(), 20u) << who;
        EXPECT_EQ(dirt_in(bags.back().bag), 20) << who;
    }
}

// A server as a channel: the join is accepted at a place, and updates show the player.
struct ChannelServer {
    ChannelPair pair = make_channel_pair();
    std::unique_ptr<ServerTransport> server = std::move(pair.server);

    std::unique_ptr<RemoteClient> client() {
        auto c = std::make_unique<RemoteClient>(std::make_unique<ChannelClientTransport>(std::move(pair.client)));
        c->signed_as = std::string(64, 'a');
        return c;
    }
    void accept(std::array<float, 3> at) {
        JoinAcceptPacket a;
        a.seed = 42;
        a.spawn_x = at[0], a.spawn_y = at[1], a.spawn_z = at[2];
        server->send_to_client(serialize_packet(PacketType::JoinAccept, a));
    }
    void update(std::uint64_t tick, const Place& p) {
        StateUpdatePacket u;
        u.tick = tick;
        PlayerState me;
        me.x = p.x, me.y = p.y, me.z = p.z, me.yaw = p.yaw, me.pitch = p.pitch, me.health = 20;
        u.players.push_back(me);
        server->send_to_client(serialize_packet(PacketType::StateUpdate, u));
    }
};

// A game in play on `profile`, joined signed in under "k" through `server`.
std::unique_ptr<GameState> joined_game(const fs::path& profile, ChannelServer& server) {
    auto gs = GameState::create(nullptr);
    gs->trial.profile_dir = profile;
    gs->players.slots.emplace_back();
    gs->mode = PlayingMode{};
    auto game = std::make_shared<RemoteGame>();
    game->client = server.client();
    game->bag_key = game->keeper.key = "k";
    gs->net.remote_game = game;
    return gs;
}

// A server killed after the player dug on comes back from its save: the game
// comes back with the bag held where that save kept the player, says so, and
// sets the later one aside; from then on its bags follow the new updates.
TEST(ServerBags, AJoinedGameComesBackWithTheBagItsWorldAgreesWith) {
    Profile profile;
    const Place saved{4.5f, 61, 2.5f, 0.25f, 0.5f, 400}, later{6.5f, 61, 2.5f, 0.25f, 0.5f, 500};
    ASSERT_TRUE(server_bags::keep(profile.dir, "k", std::vector<server_bags::KeptBag>{{"k", dirt_bag(2), {saved}},
                                                                                      {"k", dirt_bag(5), {later}}}));
    ChannelServer server;
    auto gs = joined_game(profile.dir, server);
    auto game = gs->net.remote_game;

    server.accept({saved.x, saved.y, saved.z});
    remote_play::intake(*gs);
    EXPECT_FALSE(game->placed) << "the bag waits for the server's first word on the player";
    server.update(3, saved);
    remote_play::intake(*gs);
    ASSERT_TRUE(game->placed);
    const Slot& hand = gs->players.slots[0].inventory.slots[0];
    ASSERT_TRUE(hand);
    EXPECT_EQ(hand->count, 2) << "the bag of the save, not the one held after it";
    ASSERT_FALSE(gs->hud.screens_ui.chat.log.empty());
    EXPECT_EQ(gs->hud.screens_ui.chat.log.back().text, server_bags::return_notice(Return::Earlier));

    gs->players.slots[0].inventory.slots[0]->count = 3;  // a dig
    const Place walked{5.5f, 61, 2.5f, 0.25f, 0.5f, 0};
    server.update(9, walked);
    remote_play::intake(*gs);
    remote_play::keep_bag(*gs);
    auto bags = server_bags::bags_of(profile.dir, "k");
    ASSERT_EQ(bags.size(), 2u) << "the bag of the save, then the one dug on since";
    EXPECT_EQ(dirt_in(bags[0].bag), 2);
    EXPECT_EQ(bags[0].places.back(), (Place{saved.x, saved.y, saved.z, saved.yaw, saved.pitch, 3}));
    EXPECT_EQ(dirt_in(bags[1].bag), 3);
    EXPECT_EQ(bags[1].places, (std::vector<Place>{Place{saved.x, saved.y, saved.z, saved.yaw, saved.pitch, 3},
                                                  Place{walked.x, walked.y, walked.z, walked.yaw, walked.pitch, 9}}))
        << "held from where the dig was made";

    // A second game on this computer takes the player over: it comes back
    // with what the first held as it was let go, written after the join.
    gs->players.slots[0].inventory.slots[0]->count = 7;
    server.update(11, walked);
    remote_play::intake(*gs);
    ChannelServer server2;
    auto gs2 = joined_game(profile.dir, server2);
    auto game2 = gs2->net.remote_game;
    server2.accept({walked.x, walked.y, walked.z});
    server2.update(12, walked);
    std::thread first_goes([&] {
        std::this_thread::sleep_for(50ms);
        remote_play::drop(*gs);
    });
    remote_play::intake(*gs2);
    first_goes.join();
    ASSERT_TRUE(game2->placed);
    ASSERT_TRUE(gs2->players.slots[0].inventory.slots[0]);
    EXPECT_EQ(gs2->players.slots[0].inventory.slots[0]->count, 7);
}


using server_bags::Cell;

// The cells a game dug and placed tell the world's point in time where its
// ticks cannot: a server killed and started from its save, rejoined after the
// new run outlived the old one, looks like the same run by its ticks.
TEST(ServerBags, TheCellsTellWhichBagTheWorldAgreesWith) {
    const Place p{4.5f, 61, 2.5f, 0.25f, 0.5f, 400}, q{8.5f, 61, 2.5f, 0.25f, 0.5f, 700};
    const Cell dug{5, 60, 2, block::AIR}, placed{6, 61, 2, block::DIRT}, far_dug{40, 60, 2, block::AIR};
    const Cell dug_back{5, 60, 2, block::STONE}, placed_gone{6, 61, 2, block::AIR};
    const Cell dug_again{7, 60, 2, block::AIR}, dug_again_filled{7, 60, 2, block::STONE};
    auto at = [](Place pl, std::uint64_t tick) { return pl.tick = tick, pl; };
    struct Case {
        const char* what;
        std::vector<std::pair<std::vector<Place>, std::vector<Cell>>> held;  // each bag: places, cells before it
        Place at;
        std::vector<Cell> seen;
        Return how;
        std::size_t count;
    };
    const Case cases[] = {
        {"killed after a dig and a placement, the new run outlived the old",
         {{{q}, {}}, {{p}, {}}, {{p}, {dug}}, {{p}, {placed}}}, at(p, 9000), {dug_back, placed_gone}, Return::Earlier, 2},
        {"killed after a placement, the dig saved", {{{q}, {}}, {{p}, {}}, {{p}, {dug}}, {{p}, {placed}}}, at(p, 9000),
         {dug, placed_gone}, Return::Earlier, 3},
        {"the same run, or a save with everything in it", {{{p}, {}}, {{p}, {dug}}, {{p, q}, {placed}}}, at(q, 5),
         {dug, placed}, Return::Latest, 3},
        {"a clean restart where the player stood: nothing differs, nothing said",
         {{{p}, {}}, {{p}, {dug}}, {{p}, {}}}, at(p, 5), {dug}, Return::Latest, 3},
        {"a new world with the same seed", {{{p}, {}}, {{p, q}, {dug}}, {{q}, {placed}}}, at(p, 5),
         {dug_back, placed_gone}, Return::Anew, 1},
        {"a break the server refused is kept as it answered",
         {{{p}, {}}, {{p}, {dug}}, {{p}, {dug_back}}}, at(p, 9000), {dug_back}, Return::Latest, 3},
        {"cells that cannot tell: the bag held where the world kept the player",
         {{{p}, {}}, {{q}, {dug}}, {{p}, {}}, {{q}, {}}}, at(p, 9000), {dug}, Return::Earlier, 3},
        {"a cell far off not seen, where the player stood", {{{p}, {}}, {{p}, {dug}}, {{p}, {far_dug}}}, at(p, 9000),
         {dug_back}, Return::StoodStill, 1},
        {"a far cell not seen, dug after a save that kept the dig before, where the player stood",
         {{{p}, {}}, {{p}, {dug}}, {{p}, {far_dug}}}, at(p, 9000), {dug}, Return::StoodStill, 3},
        {"no cell seen: places alone", {{{p}, {}}, {{q}, {far_dug}}}, at(p, 5), {}, Return::Earlier, 1},
        {"a placement never answered, broken by another player, which the game heard later: the bags since hold",
         {{{q}, {}}, {{p}, {placed}}, {{q}, {placed_gone}}}, at(q, 5), {placed_gone}, Return::Latest, 3},
        {"held where the game was first shown them after the placement: another player broke it since",
         {{{q}, {}}, {{p}, {placed}}}, at(p, 5), {placed_gone}, Return::Latest, 2},
        {"held where they stood before the placement: the world went back past it", {{{q}, {}}, {{p}, {placed}}},
         at(q, 5), {placed_gone}, Return::Anew, 1},
        {"back at the spawn's look after edits, a dug cell filled by another player since",
         {{{p}, {}}, {{q}, {dug}}, {{q}, {placed}}, {{p}, {dug_again}}}, at(p, 5), {dug, placed, dug_again_filled},
         Return::Latest, 4},
        {"held at the look of the last placement, nudged off its spot: another player broke it since",
         {{{q}, {}}, {{p}, {placed}}}, at(Place{p.x + 0.05f, p.y, p.z - 0.1f, p.yaw, p.pitch, 0}, 5), {placed_gone},
         Return::Latest, 2},
        {"back at the spawn's look, the world gone back to the first time there",
         {{{p}, {}}, {{q}, {dug}}, {{q}, {placed}}, {{p}, {dug_again}}}, at(p, 5),
         {dug_back, placed_gone, dug_again_filled}, Return::Anew, 1},
    };
    for (const Case& k : cases) {
        std::vector<server_bags::KeptBag> bags;
        for (const auto& [places, cells] : k.held)
            bags.push_back({"k", dirt_bag(static_cast<std::uint8_t>(bags.size() + 1)), places, cells});
        const server_bags::Choice got = server_bags::choose(bags, k.at, k.seen);
        EXPECT_EQ(got.how, k.how) << k.what;
        EXPECT_EQ(got.count, k.count) << k.what;
    }
    EXPECT_EQ(server_bags::cells_to_see(std::vector<server_bags::KeptBag>{{"k", {}, {}, {dug, placed}}, {"k", {}, {}, {dug_back}}}),
              (std::vector<Cell>{dug, placed}));
}

// The world's own rules go on on the player's cells while they are away: a
// cell grown, fallen or flowed from what the player left agrees with that
// edit; one the rules cannot make from it does not.
TEST(ServerBags, ACellTheWorldsRulesChangedAgreesWithTheEdit) {
    const Place p{4.5f, 61, 2.5f, 0.25f, 0.5f, 400};
    const Cell dug{5, 60, 2, block::AIR}, planted{6, 61, 3, block::WHEAT_STAGE_0}, sand{8, 61, 2, block::SAND};
    const Cell flooded{5, 60, 2, block::WATER}, dug_back{5, 60, 2, block::STONE};
    const Cell grown{6, 61, 3, block::WHEAT_STAGE_2}, crop_gone{6, 61, 3, block::AIR};
    const Cell fallen{8, 61, 2, block::AIR}, sand_kept{8, 61, 2, block::SAND};
    auto at = [](Place pl, std::uint64_t tick) { return pl.tick = tick, pl; };
    struct Case {
        const char* what;
        std::vector<Cell> seen;
        Return how;
        std::size_t count;
    };
    const Case cases[] = {
        {"as left", {dug, planted, sand_kept}, Return::Latest, 2},
        {"the seed grew, the sand fell, water flowed into the hole", {flooded, grown, fallen}, Return::Latest, 2},
        {"the seed grew, but the dug cell stands again: gone back past the edits", {dug_back, grown, fallen},
         Return::Anew, 1},
        {"no crop where the seed was planted, the dug cell stands again", {dug_back, crop_gone, sand_kept},
         Return::Anew, 1},
    };
    for (const Case& k : cases) {
        const std::vector<server_bags::KeptBag> bags{{"k", dirt_bag(1), {p}, {}},
                                                     {"k", dirt_bag(2), {p}, {dug, planted, sand}}};
        const server_bags::Choice got = server_bags::choose(bags, at(p, 9000), k.seen);
        EXPECT_EQ(got.how, k.how) << k.what;
        EXPECT_EQ(got.count, k.count) << k.what;
    }
    // What the shared rules can make of a block.
    const std::tuple<std::uint16_t, std::uint16_t, bool> becomes[] = {
        {block::WHEAT_STAGE_0, block::WHEAT_STAGE_3, true}, {block::WHEAT_STAGE_3, block::WHEAT_STAGE_0, false},
        {block::WHEAT_STAGE_0, block::AIR, false},          {block::SAPLING_OAK, block::OAK_LOG, true},
        {block::SAND, block::AIR, true},                     {block::AIR, block::GRAVEL, true},
        {block::AIR, block::WATER, true},                    {block::AIR, block::DIRT, false},
        {block::OAK_LEAVES, block::AIR, true},               {block::DIRT, block::AIR, false},
        {block::LAVA, block::OBSIDIAN, true},                {block::STONE, block::STONE, false},
    };
    for (const auto& [left, now, can] : becomes) EXPECT_EQ(sim::may_become(left, now), can) << left << " to " << now;
}

// Two servers of one operator with one seed share a key, each with a world
// of its own: playing on one, then the other, then back, sets neither's
// things aside, and each return chooses among its own server's bags.
TEST(ServerBags, TwoServersOfOneOperatorKeepEachTheirOwn) {
    Profile profile;
    const std::string a = "loopback:7", b = "loopback:8";
    const Place pa{4.5f, 61, 2.5f, 0.25f, 0.5f, 400}, pb{0.5f, 70, 0.5f, 0, 0, 30};
    const Cell dug_a{5, 60, 2, block::AIR};
    constexpr std::uint64_t HEARD = 1'790'000'000'000;
    ASSERT_TRUE(server_bags::keep(profile.dir, "k",
                                  std::vector<server_bags::KeptBag>{{"k", dirt_bag(1), {pa}, {}, {}, HEARD, a},
                                                                    {"k", dirt_bag(5), {pa}, {dug_a}, {}, HEARD, a}}));
    // A return to `server`, as the game makes it, seeing `seen`.
    auto visit = [&](const std::string& server, const Place& at, std::span<const Cell> seen) {
        server_bags::Keeper keeper{.key = "k"};
        keeper.heard_from = server;
        const auto bags = server_bags::bags_for(server_bags::bags_of(profile.dir, "k"), server);
        const server_bags::Choice choice = server_bags::choose(bags, at, seen);
        auto back = server_bags::come_back(keeper, profile.dir, bags, choice, at);
        return std::pair{back.bag ? dirt_in(*back.bag) : -1, keeper};
    };
    // The other server first: its world is a copy, with the first one's edits.
    auto [on_b, keeper_b] = visit(b, pb, std::vector<Cell>{dug_a});
    EXPECT_EQ(on_b, 5);
    server_bags::note(keeper_b, dirt_bag(5), std::span(&pb, 1), HEARD + 1000);
    ASSERT_TRUE(server_bags::write(keeper_b, profile.dir, true));
    const Cell dug_b{1, 69, 0, block::AIR};
    server_bags::note_cells(keeper_b, std::array{dug_b});
    server_bags::note(keeper_b, dirt_bag(6), {}, HEARD + 2000);
    ASSERT_TRUE(server_bags::write(keeper_b, profile.dir, true));

    EXPECT_EQ(visit(a, pa, std::vector<Cell>{dug_a}).first, 5) << "back on the first, as it was left there";
    EXPECT_EQ(visit(b, pb, std::vector<Cell>{dug_a, dug_b}).first, 6) << "back on the second, as it was left there";
    EXPECT_EQ(visit(a, pa, std::vector<Cell>{dug_a}).first, 5);

    // A third server whose world has none of the edits: the bag from before
    // them comes back, and nothing of the others is set aside.
    const std::size_t kept = server_bags::bags_of(profile.dir, "k").size();
    const Place pc{9.5f, 64, 9.5f, 1, 0, 20};
    EXPECT_EQ(visit("loopback:9", pc, std::vector<Cell>{{dug_a.x, dug_a.y, dug_a.z, block::STONE}}).first, 1);
    EXPECT_EQ(server_bags::bags_of(profile.dir, "k").size(), kept);
    EXPECT_EQ(visit(a, pa, std::vector<Cell>{dug_a}).first, 5);
}

// The bags of a game shown at `shown` that placed `placed` and sent it from
// `sent`, and heard no more.
server_bags::Keeper placed_then_sent(const Place& shown, const Place& sent, const Cell& placed) {
    server_bags::Keeper keeper;
    keeper.key = "k";
    server_bags::note(keeper, dirt_bag(2), std::span(&shown, 1));
    server_bags::note_cells(keeper, std::array{placed});
    server_bags::note(keeper, dirt_bag(1), {});
    server_bags::note_sent(keeper, sent);
    return keeper;
}

// A game killed right after its edit left was never shown where it sent the
// player with it; the server that took the edit holds them there, so the bag
// after the edit is held there too, and a cell another player changed since
// is no sign of the world going back.
TEST(ServerBags, ThePlaceAnEditWentFromHoldsTheBagAfterIt) {
    const Place shown{4.5f, 61, 2.5f, 0.25f, 0.5f, 400}, sent{4.5f, 61, 2.5f, 1.75f, -0.25f, 0};
    const Cell placed{6, 61, 2, block::DIRT}, placed_gone{6, 61, 2, block::AIR};
    server_bags::Keeper keeper = placed_then_sent(shown, sent, placed);
    ASSERT_EQ(keeper.held.size(), 2u);
    EXPECT_EQ(keeper.held.back().places.back(), (Place{sent.x, sent.y, sent.z, sent.yaw, sent.pitch, shown.tick}))
        << "held where the edit went from, as of the last word heard";
    Place at = sent;
    at.tick = 30;  // a run started since
    EXPECT_EQ(server_bags::choose(keeper.held, at, std::vector<Cell>{placed_gone}).how, Return::Latest);
    at.yaw = shown.yaw, at.pitch = shown.pitch;
    EXPECT_EQ(server_bags::choose(keeper.held, at, std::vector<Cell>{placed_gone}).count, 1u)
        << "held where it stood before: the edit was never made";
    // A bag that changes next (the server's answer) is held there too.
    server_bags::note(keeper, dirt_bag(3), {});
    EXPECT_EQ(keeper.held.back().places.front(), (Place{sent.x, sent.y, sent.z, sent.yaw, sent.pitch, shown.tick}));
}

// A return that finds a cell of the player's changed by another player holds
// it as found in the bags after, so a later return does not take that cell
// for the world going back past the player's edit.
TEST(ServerBags, ACellFoundChangedOnReturnIsHeldAsFound) {
    const Cell dug{5, 60, 2, block::AIR}, dug_back{5, 60, 2, block::STONE};
    const Cell placed{6, 61, 2, block::DIRT}, placed_gone{6, 61, 2, block::AIR};
    const std::vector<server_bags::KeptBag> three{{"k", {}, {}, {}}, {"k", {}, {}, {dug}}, {"k", {}, {}, {placed}}};
    struct Case {
        const char* what;
        std::size_t count;
        std::vector<Cell> seen, shown, changed;
    };
    const Case cases[] = {
        {"back with the latest: a placement broken since", 3, {dug, placed_gone}, {dug, placed_gone}, {placed_gone}},
        {"back with the first: the cells the player touched only later tell nothing", 1, {dug, placed}, {}, {}},
        {"back with the second: its dug cell filled since", 2, {dug_back, placed_gone}, {dug_back}, {dug_back}},
        {"a cell no bag made tells nothing", 3, {Cell{9, 60, 2, block::AIR}}, {}, {}},
    };
    for (const Case& k : cases) {
        const server_bags::Found found = server_bags::found_on_return(three, k.count, k.seen);
        EXPECT_EQ(found.shown, k.shown) << k.what;
        EXPECT_EQ(found.changed, k.changed) << k.what;
    }

    // Seen through a game killed after its placement left, come back to
    // where it sent it, then later to where it first stood.
    const Place shown{4.5f, 61, 2.5f, 0.25f, 0.5f, 400}, sent{4.5f, 61, 2.5f, 1.75f, -0.25f, 0};
    server_bags::Keeper keeper = placed_then_sent(shown, sent, placed);
    Place at = sent;
    at.tick = 30;
    const server_bags::Choice back = server_bags::choose(keeper.held, at, std::vector<Cell>{placed_gone});
    ASSERT_EQ(back.count, 2u);
    server_bags::note_cells(keeper, server_bags::found_on_return(keeper.held, back.count, std::vector{placed_gone}).changed);
    Place again = shown;
    again.tick = 40;
    server_bags::note(keeper, dirt_bag(1), std::span(&again, 1));
    again.tick = 9;  // started again since, and the player walked back to where they first stood
    EXPECT_EQ(server_bags::choose(keeper.held, again, std::vector<Cell>{placed_gone}).count, keeper.held.size());
}

// Within one run of the server the world never goes back: a cell the server
// answered that another player changed since is no sign of it, while one
// never answered (the game killed with the edit on its way) still decides.
// Told by the server's ticks against the game's clock since it last heard.
TEST(ServerBags, WithinOneRunWhatTheServerAnsweredStands) {
    constexpr std::uint64_t HEARD = 1'790'000'000'000;
    const Place p{4.5f, 61, 2.5f, 0.25f, 0.5f, 6000};
    const Cell dug{5, 60, 2, block::AIR}, placed{6, 61, 2, block::DIRT};
    const Cell dug_filled{5, 60, 2, block::STONE}, placed_gone{6, 61, 2, block::AIR};
    auto at = [&](std::uint64_t tick) { return Place{p.x, p.y, p.z, p.yaw, p.pitch, tick}; };
    auto later = [&](std::uint64_t seconds) { return HEARD + seconds * 1000; };
    using Via = server_bags::Via;
    struct Case {
        const char* what;
        std::vector<Cell> answered;  // of the placement's bag
        Place at;
        Via via;
        std::vector<Cell> seen;
        Return how;
        std::size_t count;
    };
    const Case cases[] = {
        {"the same run, back after a minute: another player broke what was placed", {placed}, at(6000 + 1200),
         {"loopback:7", later(60)}, {dug, placed_gone}, Return::Latest, 3},
        {"the same run: another player filled what was dug", {placed}, at(6000 + 1200), {"loopback:7", later(60)},
         {dug_filled, placed}, Return::Latest, 3},
        {"the same run, the game killed with the placement on its way: not made", {}, at(6000 + 1200),
         {"loopback:7", later(60)}, {dug, placed_gone}, Return::Earlier, 2},
        {"a new run that outlived the old: it went back, answered or not", {placed}, at(6000 + 1200),
         {"loopback:7", later(600)}, {dug, placed_gone}, Return::Earlier, 2},
        {"a server that ran ahead of the clock is another one", {placed}, at(6000 + 4000), {"loopback:7", later(60)},
         {dug, placed_gone}, Return::Earlier, 2},
        {"the game's clock went back: the cells decide", {placed}, at(6000 + 1200), {"loopback:7", HEARD - 1000},
         {dug, placed_gone}, Return::Earlier, 2},
        {"a new run younger than the old", {placed}, at(600), {"loopback:7", later(60)}, {dug, placed_gone},
         Return::Earlier, 2},
        {"another server of the operator's, ticking in step with the first: the cells decide", {placed},
         at(6000 + 1200), {"loopback:8", later(60)}, {dug, placed_gone}, Return::Earlier, 2},
    };
    for (const Case& k : cases) {
        std::vector<server_bags::KeptBag> bags{{"k", dirt_bag(1), {at(5000)}, {}},
                                               {"k", dirt_bag(2), {at(5500)}, {dug}, {dug}},
                                               {"k", dirt_bag(3), {p}, {placed}, k.answered, HEARD, "loopback:7"}};
        const server_bags::Choice got = server_bags::choose(bags, k.at, k.seen, k.via);
        EXPECT_EQ(got.how, k.how) << k.what;
        EXPECT_EQ(got.count, k.count) << k.what;
    }
    // Killed with a placement on its way, which another player then dug: the
    // answered dig before it stands, though the player looked that way before it too.
    {
        Place elsewhere = at(5500);
        elsewhere.yaw = 2.0f;
        const std::vector<server_bags::KeptBag> bags{{"k", dirt_bag(1), {at(5000)}, {}},
                                                     {"k", dirt_bag(2), {elsewhere}, {dug}, {dug}},
                                                     {"k", dirt_bag(3), {p}, {placed}, {}, HEARD, "loopback:7"}};
        const auto got = server_bags::choose(bags, at(6000 + 1200), std::vector<Cell>{dug_filled, placed_gone},
                                             later(60), "loopback:7");
        EXPECT_EQ(got.how, Return::Earlier);
        EXPECT_EQ(got.count, 2u);
    }
    // Put back where they first came, within the run: the server let them go
    // (its known players were full) and started them again; after a restart
    // it is a save from then.
    const Place first_came{0.5f, 61, 0.5f, 0, 0, 5000};
    const std::vector<server_bags::KeptBag> let_go{{"k", dirt_bag(1), {first_came}, {}},
                                                   {"k", dirt_bag(3), {p}, {}, {}, HEARD, "loopback:7"}};
    Place again = first_came;
    again.tick = 6000 + 1200;
    EXPECT_EQ(server_bags::choose(let_go, again, {}, later(60), "loopback:7").how, Return::Forgotten);
    EXPECT_EQ(server_bags::choose(let_go, again, {}, later(60), "loopback:7").count, 2u);
    EXPECT_EQ(server_bags::choose(let_go, again, {}, later(600), "loopback:7").count, 1u);
    // However the cells came: a dig of the killed game's last input, seen made, says so too.
    const std::vector<server_bags::KeptBag> let_go_dug{{"k", dirt_bag(1), {first_came}, {}},
                                                       {"k", dirt_bag(3), {p}, {dug}, {}, HEARD, "loopback:7"}};
    EXPECT_EQ(server_bags::choose(let_go_dug, again, std::vector<Cell>{dug}, later(60), "loopback:7").how,
              Return::Forgotten);
    EXPECT_EQ(server_bags::choose(let_go_dug, again, std::vector<Cell>{dug}, later(60), "loopback:7").count, 2u);
    // The same spot shown by an earlier run (a backup put back since) says nothing of this one.
    std::vector<server_bags::KeptBag> earlier_run = let_go;
    earlier_run[0].places[0].tick = 9000;
    EXPECT_EQ(server_bags::choose(earlier_run, again, {}, later(60), "loopback:7").how, Return::Latest);
    EXPECT_EQ(server_bags::choose(earlier_run, again, {}, later(60), "loopback:7").count, 2u);
    // Walked on by the server after the last word, into a wall the player
    // had walked into before in this run: nothing let them go.
    const Place wall{4.3f, 61, -1.7f, 0, 0, 5600};
    const std::vector<server_bags::KeptBag> walked{{"k", dirt_bag(1), {first_came, wall}, {}},
                                                   {"k", dirt_bag(3), {p}, {}, {}, HEARD, "loopback:7"}};
    Place at_wall = wall;
    at_wall.tick = 6000 + 1200;
    EXPECT_EQ(server_bags::choose(walked, at_wall, {}, later(60), "loopback:7").how, Return::Latest);
    EXPECT_FALSE(server_bags::return_notice(Return::Forgotten).empty());

    // A server young when the game last heard it cannot be told from a new
    // run: the cells decide (its last tick was within the slack).
    std::vector<server_bags::KeptBag> young{{"k", dirt_bag(1), {at(2)}, {}},
                                            {"k", dirt_bag(2), {at(5)}, {placed}, {placed}, HEARD, "loopback:7"}};
    EXPECT_EQ(server_bags::choose(young, at(5 + 1200), std::vector<Cell>{placed_gone}, later(60), "loopback:7").count, 1u);

    // What the server answered and when the game last heard it are kept.
    Profile profile;
    ASSERT_TRUE(server_bags::keep(profile.dir, "k",
                                  std::vector<server_bags::KeptBag>{{"k", dirt_bag(3), {p}, {placed}, {placed}, HEARD, "loopback:7"}}));
    ASSERT_TRUE(server_bags::compact(profile.dir));
    const auto kept = server_bags::bags_of(profile.dir, "k");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].answered, std::vector<Cell>{placed});
    EXPECT_EQ(kept[0].heard_at, HEARD);
    EXPECT_EQ(kept[0].heard_from, "loopback:7");
}

// Each run of a server says which it is: the same number is the same run
// whatever the clocks say (a computer's clock set back after a crash, a
// server lagging far behind it), and another number is a restart though its
// ticks passed the old run's in just the time since. Untold, as before.
TEST(ServerBags, ARunIsToldByItsNumberNotByClocksOrTicks) {
    constexpr std::uint64_t HEARD = 1'790'000'000'000, RUN = 0x51f0c2d4e6a8b1c3, NEXT_RUN = 0x0ddba11cafe0f00d;
    const Place p{4.5f, 61, 2.5f, 0.25f, 0.5f, 6000};
    const Cell dug{5, 60, 2, block::AIR}, placed{6, 61, 2, block::DIRT}, placed_gone{6, 61, 2, block::AIR};
    auto at = [&](std::uint64_t tick) { return Place{p.x, p.y, p.z, p.yaw, p.pitch, tick}; };
    auto later = [&](std::int64_t seconds) { return static_cast<std::uint64_t>(HEARD + seconds * 1000); };
    struct Case {
        const char* what;
        std::uint64_t bag_run;  // of the placement's bag
        Place at;
        server_bags::Via via;
        Return how;
        std::size_t count;
    };
    // Another player broke the answered placement while the player was away:
    // within the run it stands; after a restart the world went back past it.
    const Case cases[] = {
        {"the same run, the clock set back an hour", RUN, at(6000 + 1200), {"loopback:7", later(-3600), RUN},
         Return::Latest, 3},
        {"the same run, lagging far behind the clock", RUN, at(6000 + 20), {"loopback:7", later(600), RUN},
         Return::Latest, 3},
        {"a restart whose ticks passed the old run's in just the time since", RUN, at(6000 + 1200),
         {"loopback:7", later(60), NEXT_RUN}, Return::Earlier, 2},
        {"a server that never says: its ticks and the clock", RUN, at(6000 + 1200), {"loopback:7", later(60)},
         Return::Latest, 3},
        {"a bag kept before runs were: its ticks and the clock", 0, at(6000 + 1200),
         {"loopback:7", later(60), NEXT_RUN}, Return::Latest, 3},
    };
    for (const Case& k : cases) {
        const std::vector<server_bags::KeptBag> bags{
            {"k", dirt_bag(1), {at(5000)}, {}},
            {"k", dirt_bag(2), {at(5500)}, {dug}, {dug}},
            {"k", dirt_bag(3), {p}, {placed}, {placed}, HEARD, "loopback:7", k.bag_run}};
        const server_bags::Choice got = server_bags::choose(bags, k.at, std::vector<Cell>{dug, placed_gone}, k.via);
        EXPECT_EQ(got.how, k.how) << k.what;
        EXPECT_EQ(got.count, k.count) << k.what;
    }

    // The run is kept with the bag, and the bag shown again in a later run takes that one.
    Profile profile;
    ASSERT_TRUE(server_bags::keep(profile.dir, "k",
                                  std::vector<server_bags::KeptBag>{{"k", dirt_bag(3), {p}, {placed}, {}, HEARD, "loopback:7", RUN}}));
    ASSERT_TRUE(server_bags::keep(profile.dir, "k",
                                  std::vector<server_bags::KeptBag>{{"k", dirt_bag(3), {at(40)}, {}, {}, later(5), "loopback:7", NEXT_RUN}}));
    for (bool whole : {false, true}) {
        if (whole) ASSERT_TRUE(server_bags::compact(profile.dir));
        const auto kept = server_bags::bags_of(profile.dir, "k");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].run, NEXT_RUN) << (whole ? "written whole" : "as appended");
        EXPECT_EQ(kept[0].places.back(), at(40));
    }
}

// A game shown its player walking on, hung and then killed before it wrote
// the last places, and a server that saved the player there and was killed:
// its next run says it started from a save the run the game last heard made
// after its last word, so the latest bag is the world's, wherever the player is.
TEST(ServerBags, ASaveMadeAfterTheLastWordHoldsTheLatestBag) {
    constexpr std::uint64_t HEARD = 1'790'000'000'000, RUN = 0x51f0c2d4e6a8b1c3, NEXT_RUN = 0x0ddba11cafe0f00d;
    const Place start{39.5f, 80, 0.5f, 4.71f, 0, 571}, walked{58.8f, 80, 0.5f, 4.71f, 0, 4181};
    const Place came_back{60.6f, 80, 0.5f, 4.71f, 0, 2};  // shown to the hung game only
    struct Case {
        const char* what;
        std::vector<std::vector<Place>> held;
        std::uint64_t saved_by, saved_at;
        Return how;
        std::size_t count;
    };
    const Case cases[] = {
        {"saved after the last word", {{start}, {start, walked}}, RUN, 4270, Return::Latest, 2},
        {"saved at the last word", {{start}, {start, walked}}, RUN, 4181, Return::Latest, 2},
        {"saved after, back at an older bag's spot", {{came_back}, {start, walked}}, RUN, 4270, Return::Latest, 2},
        {"saved before the last word: a place no bag knows", {{start}, {start, walked}}, RUN, 4000, Return::NotHeld, 0},
        {"saved by another run", {{start}, {start, walked}}, 0x77, 4270, Return::NotHeld, 0},
        {"a save that does not say", {{start}, {start, walked}}, 0, 0, Return::NotHeld, 0},
    };
    for (const Case& k : cases) {
        std::vector<server_bags::KeptBag> bags;
        for (const auto& places : k.held)
            bags.push_back({"k", dirt_bag(static_cast<std::uint8_t>(bags.size() + 1)), places, {}, {}, HEARD,
                            "loopback:7", RUN});
        const server_bags::Choice got =
            server_bags::choose(bags, came_back, {}, {"loopback:7", HEARD + 30'000, NEXT_RUN, k.saved_by, k.saved_at});
        EXPECT_EQ(got.how, k.how) << k.what;
        EXPECT_EQ(got.count, k.count) << k.what;
    }
}

// Thinning merges a server's bags only with each other: a cell of another
// server's world (one operator's copy, played in between) never passes into
// the bags of the first, whose world never had it.
TEST(ServerBags, ThinningKeepsAnotherServersCellsWithItsOwnBags) {
    Profile profile;
    const std::string a = "loopback:7", b = "loopback:8";
    const Place p{4.5f, 61, 2.5f, 0, 0, 10};
    constexpr std::uint64_t HEARD = 1'790'000'000'000;
    const Cell dug_b{1, 69, 0, block::AIR};
    std::vector<server_bags::KeptBag> held{{"k", dirt_bag(1), {p}, {}, {}, HEARD, a}};
    for (int i = 0; i < 3; ++i)
        held.push_back({"k", dirt_bag(2 + i), {p}, {i == 0 ? dug_b : Cell{1, 69, i, block::AIR}}, {}, HEARD + 1 + i, b});
    for (int i = 1; i <= 300; ++i)
        held.push_back({"k", dirt_bag(5 + i % 3), {p}, {Cell{i, 60, 0, block::AIR}}, {}, HEARD + 10 + i, a});
    ASSERT_TRUE(server_bags::keep(profile.dir, "k", held));
    ASSERT_TRUE(server_bags::compact(profile.dir));
    const auto bags = server_bags::bags_of(profile.dir, "k");
    ASSERT_LT(bags.size(), held.size()) << "thinned";
    bool kept_b = false;
    for (const auto& bag : bags)
        for (const Cell& c : bag.cells)
            if (c.x == dug_b.x && c.y == dug_b.y && c.z == dug_b.z) {
                EXPECT_EQ(bag.heard_from, b) << "another server's cell in a bag of the first";
                kept_b = true;
            }
    EXPECT_TRUE(kept_b) << "the other server's bags keep their own cell";
}

// A backup from long ago finds a bag near it: the journal thins its old bags
// by merging them, and their cells go on to the next, so no kept bag hides
// behind an ended history. 300 digs, one bag each.
TEST(ServerBags, ABackupFromLongAgoComesBackWithABagNearIt) {
    Profile profile;
    const Place p{4.5f, 61, 2.5f, 0, 0, 10};
    std::vector<server_bags::KeptBag> held{{"k", {}, {p}, {}}};
    for (int i = 1; i <= 300; ++i) {
        PlayerSaveData bag;
        bag.spawn_pos = std::array<float, 3>{static_cast<float>(i), 60, 0};  // names the bag by its dig
        held.push_back({"k", bag, {p}, {Cell{i, 60, 0, block::AIR}}});
    }
    ASSERT_TRUE(server_bags::keep(profile.dir, "k", held));
    ASSERT_TRUE(server_bags::compact(profile.dir));
    auto bags = server_bags::bags_of(profile.dir, "k");
    ASSERT_LE(bags.size(), server_bags::BAGS_PER_KEY);
    EXPECT_EQ(bags.front().bag, PlayerSaveData{}) << "the first bag stays";
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(bags[bags.size() - 32 + i].bag.spawn_pos.value()[0], static_cast<float>(269 + i))
            << "the newest 32 stay one by one";
    // The world of the backup holds the first 100 digs.
    std::vector<Cell> seen;
    for (int i = 1; i <= 300; ++i) seen.push_back({i, 60, 0, i <= 100 ? block::AIR : block::STONE});
    const auto got = server_bags::choose(bags, p, seen);
    EXPECT_EQ(got.how, Return::Earlier);
    ASSERT_GE(got.count, 2u);
    const auto digs = static_cast<int>(bags[got.count - 1].bag.spawn_pos.value()[0]);
    EXPECT_LE(std::abs(digs - 100), 5) << "a bag within a few digs of the backup";

    // One dig that stays, then blocks placed and dug again cell after cell:
    // merged, such a cell ends as it began and tells nothing, so a world from
    // before all of it comes back with the first bag.
    Profile turns;
    std::vector<server_bags::KeptBag> history{{"k", {}, {p}, {}}, {"k", dirt_bag(1), {p}, {Cell{0, 60, 0, block::AIR}}}};
    for (int i = 1; i <= 150; ++i) {
        history.push_back({"k", {}, {p}, {Cell{i, 61, 0, block::DIRT}}});
        history.push_back({"k", dirt_bag(1), {p}, {Cell{i, 61, 0, block::AIR}}});
    }
    ASSERT_TRUE(server_bags::keep(turns.dir, "k", history));
    ASSERT_TRUE(server_bags::compact(turns.dir));
    const auto thinned = server_bags::bags_of(turns.dir, "k");
    ASSERT_LE(thinned.size(), server_bags::BAGS_PER_KEY);
    std::vector<Cell> before_all{{0, 60, 0, block::STONE}};
    for (int i = 1; i <= 150; ++i) before_all.push_back({i, 61, 0, block::AIR});
    EXPECT_EQ(server_bags::choose(thinned, p, before_all).count, 1u);
}

// The journal: older forms still read, a record cut short by a kill is left
// out quietly, and what the server handed over with no bag in hand is owed
// until a bag that took it in is written.
TEST(ServerBags, TheJournalReadsEveryFormAndKeepsWhatIsOwed) {
    Profile profile;
    fs::create_directories(profile.dir);
    Writer w;
    for (char c : std::string_view("MVBAGS02")) w.u8(static_cast<std::uint8_t>(c));
    w.len(1);
    w.str("k");
    w.put(dirt_bag(4));
    w.len(1);
    w.put(Place{1, 60, 1, 0, 0, 7});
    ASSERT_TRUE(write_file_atomic(profile.dir / server_bags::FILE_NAME, std::span<const std::uint8_t>(w.bytes)));
    auto bags = server_bags::bags_of(profile.dir, "k");
    ASSERT_EQ(bags.size(), 1u);
    EXPECT_EQ(dirt_in(bags[0].bag), 4);
    EXPECT_EQ(bags[0].places, (std::vector<Place>{Place{1, 60, 1, 0, 0, 7}}));

    ASSERT_TRUE(server_bags::keep_owed(profile.dir, "k", std::vector<server_bags::Owed>{{1, 3, 200}, {1, 5, 1}}));
    ASSERT_TRUE(server_bags::keep_owed(profile.dir, "k", std::vector<server_bags::Owed>{{1, 3, 100}}));
    EXPECT_EQ(server_bags::owed_of(profile.dir, "k"), (std::vector<server_bags::Owed>{{1, 3, 300}, {1, 5, 1}}))
        << "merged by item, past a stack's 255";
    EXPECT_TRUE(server_bags::owed_of(profile.dir, "other").empty());
    const server_bags::KeptBag took{"k", dirt_bag(9), {}, {Cell{1, 2, 3, block::DIRT}}};
    ASSERT_TRUE(server_bags::keep(profile.dir, "k", std::span(&took, 1), true, 0, true));
    EXPECT_TRUE(server_bags::owed_of(profile.dir, "k").empty());

    // A game killed while writing a record: the part written is left out.
    auto bytes = read_own_file(profile.dir / server_bags::FILE_NAME, 1 << 20);
    ASSERT_TRUE(bytes);
    const std::size_t whole = bytes->size();
    ASSERT_TRUE(server_bags::keep(profile.dir, "k", dirt_bag(11)));
    bytes = read_own_file(profile.dir / server_bags::FILE_NAME, 1 << 20);
    bytes->resize(whole + 20);
    ASSERT_TRUE(write_file_atomic(profile.dir / server_bags::FILE_NAME, std::span<const std::uint8_t>(*bytes)));
    bags = server_bags::bags_of(profile.dir, "k");
    ASSERT_EQ(bags.size(), 2u);
    EXPECT_EQ(dirt_in(bags.back().bag), 9);
    EXPECT_EQ(bags.back().cells, (std::vector<Cell>{Cell{1, 2, 3, block::DIRT}}));
    for (const auto& e : fs::directory_iterator(profile.dir))
        EXPECT_FALSE(e.path().filename().string().starts_with("server_bags.dat.damaged-")) << "a cut-off end is no damage";
}

// A record whose check fails is left out, however well its payload reads:
// a flipped byte anywhere in it never brings back a bag that was not kept,
// and the records after it still read.
TEST(ServerBags, ARecordThatDoesNotCheckIsLeftOut) {
    Profile profile;
    const server_bags::KeptBag first{"a", dirt_bag(5), {Place{1, 60, 1, 0, 0, 7}}, {Cell{1, 59, 1, block::AIR}}};
    ASSERT_TRUE(server_bags::keep(profile.dir, "a", std::span(&first, 1)));
    auto bytes = read_own_file(profile.dir / server_bags::FILE_NAME, 1 << 20);
    ASSERT_TRUE(bytes);
    const std::size_t first_ends = bytes->size();
    const std::size_t head = std::string_view("MVBAGS03").size();
    ASSERT_TRUE(server_bags::keep(profile.dir, "b", dirt_bag(9)));
    bytes = read_own_file(profile.dir / server_bags::FILE_NAME, 1 << 20);
    ASSERT_TRUE(bytes);
    std::string damage;
    const auto whole = server_bags::decode_journal(*bytes, damage);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->bags.size(), 2u);

    // 6 dirt where 5 were kept, under the check of the 5: it reads as well as ever.
    server_bags::KeptBag more = first;
    more.bag = dirt_bag(6);
    auto changed = server_bags::encode_journal({{more}, {}});
    const auto kept = server_bags::encode_journal({{first}, {}});
    ASSERT_EQ(changed.size(), first_ends);
    ASSERT_NE(changed, kept);
    std::copy_n(kept.begin() + static_cast<std::ptrdiff_t>(head + 8), 4, changed.begin() + static_cast<std::ptrdiff_t>(head + 8));
    changed.insert(changed.end(), bytes->begin() + static_cast<std::ptrdiff_t>(first_ends), bytes->end());
    auto read = server_bags::decode_journal(changed, damage);
    ASSERT_TRUE(read);
    EXPECT_NE(damage, "");
    ASSERT_EQ(read->bags.size(), 1u) << "the changed record is left out";
    EXPECT_EQ(read->bags[0], whole->bags[1]) << "the record after it reads";

    // Every byte of the first record flipped in turn: what reads is as kept.
    for (std::size_t at = head; at < first_ends; ++at) {
        auto flipped = *bytes;
        flipped[at] ^= 0x10;
        damage.clear();
        read = server_bags::decode_journal(flipped, damage);
        ASSERT_TRUE(read) << "byte " << at;
        for (const server_bags::KeptBag& b : read->bags)
            EXPECT_TRUE(b == whole->bags[0] || b == whole->bags[1]) << "byte " << at;
        EXPECT_TRUE(std::ranges::find(read->bags, whole->bags[1]) != read->bags.end()) << "byte " << at;
    }

    // As the game reads it: the damaged file is kept aside, the other bag comes back.
    ASSERT_TRUE(write_file_atomic(profile.dir / server_bags::FILE_NAME, std::span<const std::uint8_t>(changed)));
    EXPECT_TRUE(server_bags::bags_of(profile.dir, "a").empty());
    EXPECT_EQ(dirt_in(server_bags::find(profile.dir, "b").value()), 9);
}

// One server's records never hide another's bags: a flood of them, past any
// count the file once stopped reading at, reads whole with the others' bags,
// and the file written whole after keeps them.
TEST(ServerBags, OneServersFloodHidesNoOtherBags) {
    Profile profile;
    ASSERT_TRUE(server_bags::keep(profile.dir, "other", dirt_bag(7)));
    auto bytes = read_own_file(profile.dir / server_bags::FILE_NAME, 1 << 20);
    ASSERT_TRUE(bytes);
    const std::size_t head = std::string_view("MVBAGS03").size();
    const auto one_owed = server_bags::encode_journal({{}, {{"flood", {{1, 3, 1}}}}});
    const std::span<const std::uint8_t> record(one_owed.begin() + static_cast<std::ptrdiff_t>(head), one_owed.end());
    constexpr std::size_t FLOOD = 600'000;
    for (std::size_t i = 0; i < FLOOD; ++i) bytes->insert(bytes->end(), record.begin(), record.end());
    // And a bag of the flood's for every frame of a long wait.
    for (std::uint8_t i = 0; i < 200; ++i) {
        const auto bag = server_bags::encode_journal({{{"flood", dirt_bag(i + 1), {}, {Cell{i, 60, 0, block::AIR}}}}, {}});
        bytes->insert(bytes->end(), bag.begin() + static_cast<std::ptrdiff_t>(head), bag.end());
    }
    for (int i = 0; i < 9; ++i) {
        const auto bag = server_bags::encode_journal({{{"flood", dirt_bag(50), {}, {Cell{i, 61, 0, block::AIR}}}}, {}});
        bytes->insert(bytes->end(), bag.begin() + static_cast<std::ptrdiff_t>(head), bag.end());
    }
    ASSERT_TRUE(write_file_atomic(profile.dir / server_bags::FILE_NAME, std::span<const std::uint8_t>(*bytes)));

    EXPECT_EQ(dirt_in(server_bags::find(profile.dir, "other").value()), 7);
    EXPECT_EQ(server_bags::owed_of(profile.dir, "flood"), (std::vector<server_bags::Owed>{{1, 3, FLOOD}}));
    EXPECT_EQ(server_bags::bags_of(profile.dir, "flood").size(), 209u);
    ASSERT_TRUE(server_bags::compact(profile.dir));
    EXPECT_LT(fs::file_size(profile.dir / server_bags::FILE_NAME), 64u << 10);
    EXPECT_EQ(dirt_in(server_bags::find(profile.dir, "other").value()), 7);
    EXPECT_EQ(dirt_in(server_bags::find(profile.dir, "flood").value()), 50);
    EXPECT_EQ(server_bags::bags_of(profile.dir, "flood").size(), server_bags::BAGS_PER_KEY);
    EXPECT_EQ(server_bags::owed_of(profile.dir, "flood"), (std::vector<server_bags::Owed>{{1, 3, FLOOD}}));
    for (const auto& e : fs::directory_iterator(profile.dir))
        EXPECT_FALSE(e.path().filename().string().starts_with("server_bags.dat.damaged-")) << "nothing is damaged";
}

// The file written whole off the frame: what is appended while the new form
// is written aside is carried over, and the file on disk holds every bag at
// every step; a compaction given up, or overtaken by another write of the
// whole file, leaves the file as it stands.
TEST(ServerBags, AFileWrittenWholeAsideKeepsWhatWasAppendedMeanwhile) {
    enum class Then { Finish, GiveUp, Overtaken };
    struct Case {
        const char* what;
        Then then;
    };
    const Case cases[] = {{"finished", Then::Finish}, {"given up", Then::GiveUp}, {"overtaken", Then::Overtaken}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Profile profile;
        const auto file = profile.dir / server_bags::FILE_NAME;
        ASSERT_TRUE(server_bags::keep(profile.dir, "other", dirt_bag(7)));
        std::vector<server_bags::KeptBag> history;
        for (int i = 1; i <= 300; ++i) history.push_back({"k", dirt_bag(static_cast<std::uint8_t>(i % 60 + 1)), {}, {Cell{i, 60, 0, block::AIR}}});
        ASSERT_TRUE(server_bags::keep(profile.dir, "k", history));
        const auto before = fs::file_size(file);
        auto holds_every_bag = [&](std::uint8_t latest) {
            EXPECT_EQ(dirt_in(server_bags::find(profile.dir, "other").value()), 7);
            EXPECT_EQ(dirt_in(server_bags::find(profile.dir, "k").value()), latest);
        };
        int asked = 0;
        std::uintmax_t overtaken_at = 0;
        const auto done = server_bags::compact_aside(profile.dir, [&] {
            holds_every_bag(++asked == 1 ? 1 : 9);
            if (asked == 1) {
                // Another game on this computer goes on writing meanwhile.
                if (c.then == Then::Overtaken) EXPECT_TRUE(server_bags::compact(profile.dir));
                EXPECT_TRUE(server_bags::keep(profile.dir, "k", dirt_bag(9)));
                EXPECT_TRUE(server_bags::keep_owed(profile.dir, "k", std::vector<server_bags::Owed>{{1, 3, 2}}));
                overtaken_at = fs::file_size(file);
            }
            return c.then != Then::GiveUp || asked < 2;
        });
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(asked, 2);
        holds_every_bag(9);
        EXPECT_EQ(server_bags::owed_of(profile.dir, "k"), (std::vector<server_bags::Owed>{{1, 3, 2}}));
        const auto bags = server_bags::bags_of(profile.dir, "k");
        if (c.then == Then::GiveUp) EXPECT_GT(fs::file_size(file), before) << "as it was, and what was appended";
        else if (c.then == Then::Overtaken) EXPECT_EQ(fs::file_size(file), overtaken_at) << "the other write stands";
        else EXPECT_LT(fs::file_size(file), before) << "written whole, thinned";
        EXPECT_LE(bags.size(), c.then == Then::GiveUp ? 302u : server_bags::BAGS_PER_KEY + 1);
        for (const auto& e : fs::directory_iterator(profile.dir))
            EXPECT_FALSE(e.path().filename().string().starts_with("server_bags.dat.")) << e.path().filename();
    }
}

// The frame asks and goes on; the worker writes the file whole, and a test waits for it.
TEST(ServerBags, AJournalPastItsBoundIsWrittenWholeByTheWorker) {
    Profile profile;
    const auto file = profile.dir / server_bags::FILE_NAME;
    std::vector<server_bags::KeptBag> history;
    while (history.size() < 12'000) history.push_back({"k", dirt_bag(static_cast<std::uint8_t>(history.size() % 60 + 1)), {}, {}});
    ASSERT_TRUE(server_bags::keep(profile.dir, "k", history));
    const auto before = fs::file_size(file);
    ASSERT_GT(before, server_bags::COMPACT_AFTER_BYTES);
    server_bags::Keeper keeper{.key = "k"};
    keeper.whole_bytes = 1;  // as small as it was when this game last saw it written whole
    server_bags::note(keeper, dirt_bag(61), {});
    ASSERT_TRUE(server_bags::write(keeper, profile.dir, true));
    server_bags::wait_for_compactions();
    EXPECT_LT(fs::file_size(file), before / 8);
    EXPECT_EQ(dirt_in(server_bags::find(profile.dir, "k").value()), 61);
    EXPECT_LE(server_bags::bags_of(profile.dir, "k").size(), server_bags::BAGS_PER_KEY);
}

// What a server hands over while no bag is back is thinned as it grows: one
// handing over something every frame grows the file by the journal's bound
// at most, and nothing owed is lost.
TEST(ServerBags, WhatIsOwedIsThinnedAsItGrows) {
    Profile profile;
    ASSERT_TRUE(server_bags::keep(profile.dir, "other", dirt_bag(7)));
    server_bags::Keeper keeper{.key = "k"};
    constexpr std::uint32_t FRAMES = 2000;
    std::uintmax_t largest = 0;
    for (std::uint32_t frame = 0; frame < FRAMES; ++frame) {
        for (std::uint16_t id = 1; id <= 270; ++id) ASSERT_TRUE(server_bags::add_owed(keeper.owed, {200, id, 1}));
        ASSERT_TRUE(server_bags::write_owed(keeper, profile.dir));
        server_bags::wait_for_compactions();
        largest = std::max(largest, fs::file_size(profile.dir / server_bags::FILE_NAME));
    }
    EXPECT_LT(largest, server_bags::COMPACT_AFTER_BYTES + (64u << 10)) << "the appended records alone: " << FRAMES * 1.9 << " KB";
    const auto owed = server_bags::owed_of(profile.dir, "k");
    ASSERT_EQ(owed.size(), 270u);
    for (const server_bags::Owed& o : owed) EXPECT_EQ(o.count, FRAMES);
    EXPECT_EQ(dirt_in(server_bags::find(profile.dir, "other").value()), 7);
}

// A game hung past the takeover wait and woken later finds the key claimed by
// the game that took over, and writes nothing over its bags.
TEST(ServerBags, AGameTakenOverWritesNoMore) {
    Profile profile;
    server_bags::Keeper old_game{.key = "k"};
    old_game.claim = server_bags::claim(profile.dir, "k");
    server_bags::note(old_game, dirt_bag(3), {});
    ASSERT_TRUE(server_bags::write(old_game, profile.dir, true));
    server_bags::Keeper new_game{.key = "k"};
    new_game.claim = server_bags::claim(profile.dir, "k");
    ASSERT_NE(new_game.claim, old_game.claim);
    server_bags::note(new_game, dirt_bag(8), {});
    ASSERT_TRUE(server_bags::write(new_game, profile.dir, true));

    server_bags::note(old_game, dirt_bag(2), {});
    EXPECT_FALSE(server_bags::write(old_game, profile.dir, true));
    EXPECT_TRUE(old_game.taken_over);
    old_game.owed.push_back({1, 3, 5});
    EXPECT_FALSE(server_bags::write_owed(old_game, profile.dir));
    EXPECT_EQ(dirt_in(server_bags::find(profile.dir, "k").value()), 8);
    EXPECT_TRUE(server_bags::owed_of(profile.dir, "k").empty());
}

// The wait for the cells: done once every near cell's column came, or once
// the server ticked past the time it takes to send them, or at the bound.
// Only a cell whose column came is seen: an unsent column is never read as
// the seed's ground.
TEST(ServerBags, AReturnWaitsForTheCellsAndSeesOnlyWhatCame) {
    using remote_play::COME_BACK_WAIT;
    using remote_play::column_due_ticks;
    const std::vector<Cell> cells{{5, 60, 2, block::AIR}, {40, 60, 2, block::DIRT}, {900, 60, 2, block::DIRT}};
    const ColumnKey around{0, 0};
    ASSERT_LT(column_due_ticks(0), column_due_ticks(2));
    struct Case {
        const char* what;
        std::vector<ColumnKey> sent;
        std::uint64_t ticks;
        std::chrono::milliseconds waited;
        std::optional<std::size_t> seen;  // cells seen; none while waiting
    };
    const Case cases[] = {
        {"nothing came yet", {}, 0, 100ms, std::nullopt},
        {"the nearest is due, a farther one not yet", {}, column_due_ticks(0), 5s, std::nullopt},
        {"one near column came", {{0, 0}}, 10, 100ms, std::nullopt},
        {"every near column came", {{0, 0}, {2, 0}}, 5, 100ms, 2},
        {"the server ticked past them: the rest unseen", {{0, 0}}, column_due_ticks(2), 3s, 1},
        {"a far column that came is seen", {{56, 0}}, column_due_ticks(2), 3s, 1},
        {"a slow server at the bound", {{0, 0}}, 3, COME_BACK_WAIT, 1},
    };
    for (const Case& c : cases) {
        remote_play::CellSight sight{[&](ColumnKey k) { return std::ranges::find(c.sent, k) != c.sent.end(); },
                                     [](const Cell&) { return block::STONE; }};
        const auto seen = remote_play::seen_cells(cells, around, sight, c.ticks, c.waited);
        ASSERT_EQ(seen.has_value(), c.seen.has_value()) << c.what;
        if (seen) {
            EXPECT_EQ(seen->size(), *c.seen) << c.what;
        }
    }
}

// What the server hands a signed-in player before their bag is back is owed
// to it, written at once, and not lost to a leave before the bag came back:
// the next return brings it. Distinct items past the connection's queue do
// not stop the join.
TEST(ServerBags, GrantsBeforeTheBagIsBackAreOwedToIt) {
    Profile profile;
    {
        ChannelServer server;
        auto gs = joined_game(profile.dir, server);
        server.accept({4.5f, 61, 2.5f});
        server.server->send_to_client(serialize_packet(PacketType::InventoryGrant,
                                                       InventoryGrantPacket{WIRE_ITEM_BLOCK, block::DIRT, 6}));
        remote_play::intake(*gs);
        EXPECT_FALSE(gs->net.remote_game->bag_back);
        EXPECT_EQ(server_bags::owed_of(profile.dir, "k"),
                  (std::vector<server_bags::Owed>{{WIRE_ITEM_BLOCK, block::DIRT, 6}}))
            << "written as it came: a game killed now keeps it";
    }
    ChannelServer server;
    auto gs = joined_game(profile.dir, server);
    auto game = gs->net.remote_game;
    server.accept({4.5f, 61, 2.5f});
    for (std::uint16_t id = 1; id <= 300; ++id)
        server.server->send_to_client(
            serialize_packet(PacketType::InventoryGrant, InventoryGrantPacket{200, id, 1}));
    server.update(3, Place{4.5f, 61, 2.5f, 0, 0, 0});
    for (int frame = 0; frame < 4 && !game->bag_back; ++frame) remote_play::intake(*gs);
    ASSERT_TRUE(game->bag_back);
    EXPECT_EQ(dirt_in(server_bags::bag_of(gs->players.slots[0])), 6) << "what the last leave was owed";
    EXPECT_TRUE(server_bags::owed_of(profile.dir, "k").empty()) << "owed no more once the bag holding it is kept";

    // Once the bag is back, a grant is in the kept bag before the frame goes on.
    server.server->send_to_client(
        serialize_packet(PacketType::InventoryGrant, InventoryGrantPacket{WIRE_ITEM_BLOCK, block::DIRT, 2}));
    remote_play::intake(*gs);
    EXPECT_EQ(dirt_in(server_bags::find(profile.dir, "k").value()), 8) << "kept at once, not within the second";
}

// A server that never shows the player in its world is left once the wait is
// over, with a line that says so; what it handed over meanwhile is kept.
TEST(ServerBags, AServerThatNeverShowsThePlayerIsLeft) {
    Profile profile;
    ChannelServer server;
    auto gs = joined_game(profile.dir, server);
    server.accept({4.5f, 61, 2.5f});
    server.server->send_to_client(
        serialize_packet(PacketType::InventoryGrant, InventoryGrantPacket{WIRE_ITEM_BLOCK, block::DIRT, 6}));
    remote_play::intake(*gs);
    ASSERT_TRUE(remote_play::joined(gs->net));
    EXPECT_FALSE(gs->net.remote_game->placed);

    gs->net.remote_game->joined_at -= SHOW_WAIT + 1s;
    server.server->send_to_client(
        serialize_packet(PacketType::InventoryGrant, InventoryGrantPacket{WIRE_ITEM_BLOCK, block::DIRT, 2}));
    remote_play::intake(*gs);
    EXPECT_FALSE(remote_play::joined(gs->net));
    ASSERT_TRUE(gs->hud.ui.lobby);
    EXPECT_EQ(gs->hud.ui.lobby->status.value_or(""), NEVER_SHOWN_KEPT_TEXT);
    EXPECT_EQ(server_bags::owed_of(profile.dir, "k"), (std::vector<server_bags::Owed>{{WIRE_ITEM_BLOCK, block::DIRT, 8}}));
    server_bags::wait_for_compactions();
    const auto bytes = read_own_file(profile.dir / server_bags::FILE_NAME, 1 << 20);
    ASSERT_TRUE(bytes);
    std::string damage;
    const auto journal = server_bags::decode_journal(*bytes, damage);
    ASSERT_TRUE(journal);
    EXPECT_EQ(server_bags::encode_journal(*journal), *bytes) << "written whole as it left, owed in one record";
}

}  // namespace
}  // namespace morvatel::server_bags_test
