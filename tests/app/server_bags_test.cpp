#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/server_bags.hpp"
#include "net/remote_client.hpp"

namespace morvatel::server_bags_test {
namespace {

namespace fs = std::filesystem;

struct Profile {
    fs::path dir = fs::temp_directory_path() / ("morvatel-bags-" + std::to_string(::getpid()));
    Profile() { fs::remove_all(dir); }
    ~Profile() { fs::remove_all(dir); }
};

TEST(ServerBags, KeptPerServerAndKeyAndNoneForAGuest) {
    RemoteClient client(nullptr);
    EXPECT_FALSE(server_bags::key_of(client, "ws://127.0.0.1:7/ws")) << "a guest";
    client.signed_as = std::string(64, 'a');
    EXPECT_EQ(server_bags::key_of(client, "ws://127.0.0.1:7/ws"), "ws://127.0.0.1:7/ws " + std::string(64, 'a'));
    client.verified_operator = "npub1op";
    EXPECT_EQ(server_bags::key_of(client, "ws://10.0.0.2:7/ws"), "op:npub1op " + std::string(64, 'a'))
        << "a server that proved its operator is known by them at any address";
}

TEST(ServerBags, ABagComesBackWhereItWasKeptAndOnlyThere) {
    Profile profile;
    PlayerRecord mine;
    mine.inventory.slots[0] = ItemStack{Item::block(3), 12};
    mine.inventory.slots[20] = ItemStack{Item::tool_new(ToolType::Axe, ToolMaterial::Stone), 1};
    mine.armour[0] = ArmourItem{ArmourSlot::Helmet, ArmourMaterial::Leather, 40};
    mine.hotbar_slot = 5;
    mine.hunger = 9;
    mine.spawn_point = {4.5f, 61.0f, -3.5f};
    PlayerRecord other;
    other.inventory.slots[1] = ItemStack{Item::block(5), 3};
    ASSERT_TRUE(server_bags::keep(profile.dir, "here me", mine));
    ASSERT_TRUE(server_bags::keep(profile.dir, "there me", other));
    mine.hunger = 4;  // kept again later: the newer bag wins
    ASSERT_TRUE(server_bags::keep(profile.dir, "here me", mine));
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
    ASSERT_TRUE(server_bags::keep(profile.dir, "here me", mine));
    EXPECT_EQ(server_bags::find(profile.dir, "here me")->hunger, 3);
    std::size_t aside = 0;
    for (const auto& e : fs::directory_iterator(profile.dir))
        if (e.path().filename().string().starts_with("server_bags.dat.damaged-")) ++aside;
    EXPECT_GE(aside, 1u);
}

}  // namespace
}  // namespace morvatel::server_bags_test
