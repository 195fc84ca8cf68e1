#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/game_state.hpp"
#include "app/remote_play.hpp"
#include "app/server_bags.hpp"
#include "net/remote_client.hpp"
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
    client.verified_operator = "npub1op";
    EXPECT_EQ(server_bags::key_of(client, "ws://10.0.0.2:7/ws"), "op:npub1op world 43 " + me)
        << "a server that proved its operator is known by them at any address";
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
    game->bag_key = "here me";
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

    game->placed = true;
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

    me.inventory.slots[0]->count = 1;
    remote_play::keep_bag(*gs);
    EXPECT_EQ(dirt_kept(), 1) << "leaving keeps it at once";
}

}  // namespace
}  // namespace morvatel::server_bags_test
