#include "app/server_bags.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/files.hpp"
#include "common/log.hpp"
#include "net/remote_client.hpp"
#include "save/save.hpp"

namespace morvatel::server_bags {

namespace {

auto bags_log() { return log::get("morvatel_engine::remote_play"); }

}  // namespace

std::optional<std::string> key_of(const RemoteClient& client, std::string_view address) {
    if (!client.signed_as) return std::nullopt;
    const std::string server = client.verified_operator ? "op:" + *client.verified_operator : std::string(address);
    return fmt::format("{} {}", server, *client.signed_as);
}

std::optional<PlayerSaveData> find(const std::filesystem::path& profile, std::string_view key) {
    auto bags = read_kept_players_file(profile / FILE_NAME);
    if (!bags) {
        bags_log()->warn("The kept bags cannot be read: {}", bags.error());
        return std::nullopt;
    }
    for (KeptPlayer& b : *bags)
        if (b.key == key) return std::move(b.record);
    return std::nullopt;
}

Status keep(const std::filesystem::path& profile, std::string_view key, const PlayerRecord& player) {
    auto bags = read_kept_players_file(profile / FILE_NAME);
    if (!bags) return fail(bags.error());
    auto it = std::ranges::find(*bags, key, &KeptPlayer::key);
    if (it == bags->end()) {
        if (bags->size() >= KEPT_PLAYERS_LIMIT) return fail("keep bag", "too many servers kept");
        it = bags->insert(bags->end(), KeptPlayer{std::string(key), {}, 0});
    }
    it->record = bag_of(player);
    auto bytes = encode_kept_players(*bags);
    if (!bytes) return fail(bytes.error());
    std::error_code ec;
    std::filesystem::create_directories(profile, ec);
    if (ec) return fail(fmt::format("create {}", profile.string()), ec.message());
    return write_file_atomic(profile / FILE_NAME, std::span<const std::uint8_t>(*bytes));
}

PlayerSaveData bag_of(const PlayerRecord& player) {
    PlayerSaveData bag;
    bag.hotbar_slot = player.hotbar_slot;
    bag.hunger = player.hunger;
    // Where a death sends the player, here and on the server alike.
    bag.spawn_pos = player.spawn_point;
    bag.inventory = save::serialize_inventory(player.inventory.slots);
    for (std::size_t i = 0; i < player.armour.size(); ++i)
        if (player.armour[i]) bag.armour_slots[i] = SavedArmourPiece{*player.armour[i]};
    return bag;
}

void take_bag(PlayerRecord& player, const PlayerSaveData& bag) {
    player.inventory.slots.fill(std::nullopt);
    save::restore_inventory(player.inventory.slots, bag.inventory);
    player.hotbar_slot = static_cast<std::size_t>(std::min<std::uint64_t>(bag.hotbar_slot, 8));
    player.hunger = std::min(bag.hunger, player.max_food);
    if (bag.spawn_pos && std::ranges::all_of(*bag.spawn_pos, [](float v) { return std::isfinite(v); }))
        player.spawn_point = *bag.spawn_pos;
    for (std::size_t i = 0; i < player.armour.size(); ++i)
        player.armour[i] = bag.armour_slots[i] ? std::optional<ArmourItem>(bag.armour_slots[i]->piece) : std::nullopt;
}

}  // namespace morvatel::server_bags
