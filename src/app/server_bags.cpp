#include "app/server_bags.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/files.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "net/remote_client.hpp"
#include "save/player_items.hpp"
#include "save/save.hpp"
#include "world/physics.hpp"

namespace morvatel::server_bags {

namespace {

auto bags_log() { return log::get("morvatel_engine::remote_play"); }

bool loopback_host(const std::string& host) {
    if (host == "localhost" || host.ends_with(".localhost") || host == "ip6-localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

}  // namespace

std::string server_of(std::string_view address) {
    std::string_view a = trim(address.substr(0, address.find('#')));
    std::string scheme;
    if (const auto s = a.find("://"); s != std::string_view::npos) {
        for (char c : a.substr(0, s)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        a.remove_prefix(s + 3);
    }
    a = a.substr(0, a.find_first_of("/?"));
    std::string_view host = a, port;
    if (a.starts_with('[')) {
        const auto close = a.find(']');
        host = a.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        if (close != std::string_view::npos && a.substr(close + 1).starts_with(':')) port = a.substr(close + 2);
    } else if (const auto colon = a.rfind(':'); colon != std::string_view::npos && a.find(':') == colon) {
        host = a.substr(0, colon);
        port = a.substr(colon + 1);
    }
    std::string name;
    for (char c : host) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (name.ends_with('.')) name.pop_back();
    if (loopback_host(name)) name = "loopback";
    else if (name.find(':') != std::string::npos) name = "[" + name + "]";
    unsigned number = 0;
    if (port.empty()) number = scheme == "wss" || scheme == "morvatel" ? 443 : scheme == "ws" ? 80 : 0;
    else if (auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
             ec != std::errc{} || end != port.data() + port.size())
        return fmt::format("{}:{}", name, port);
    return number ? fmt::format("{}:{}", name, number) : name;
}

std::optional<std::string> key_of(const RemoteClient& client, std::string_view address) {
    const auto* connected = std::get_if<ConnConnected>(&client.state);
    if (!client.signed_as || !connected) return std::nullopt;
    const std::string server = client.verified_operator ? "op:" + *client.verified_operator : server_of(address);
    return fmt::format("{} world {} {}", server, connected->seed, *client.signed_as);
}

std::optional<PlayerSaveData> find(const std::filesystem::path& profile, std::string_view key) {
    auto bags = read_kept_players_file(profile / FILE_NAME);
    if (!bags) {
        bags_log()->warn("The kept bags cannot be read: {}", bags.error());
        return std::nullopt;
    }
    for (KeptPlayer& b : *bags) {
        if (b.key != key) continue;
        // The file is outside input like any record: no made-up item, and no
        // spawn point a step could never get back from.
        if (auto changed = sanitise_player_items(b.record); !changed.empty())
            bags_log()->warn("The kept bag for this server: {}", changed);
        if (b.record.spawn_pos && !within_world_reach(*b.record.spawn_pos)) {
            bags_log()->warn("The kept bag's spawn point lies outside the world; the server's spawn is used");
            b.record.spawn_pos.reset();
        }
        return std::move(b.record);
    }
    return std::nullopt;
}

Status keep(const std::filesystem::path& profile, std::string_view key, const PlayerSaveData& bag) {
    auto bags = read_kept_players_file(profile / FILE_NAME);
    if (!bags) return fail(bags.error());
    auto it = std::ranges::find(*bags, key, &KeptPlayer::key);
    if (it == bags->end()) {
        if (bags->size() >= KEPT_PLAYERS_LIMIT) return fail("keep bag", "too many servers kept");
        it = bags->insert(bags->end(), KeptPlayer{std::string(key), {}, 0});
    }
    it->record = bag;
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
        player.armour[i] = bag.armour_slots[i] && is_known(bag.armour_slots[i]->piece)
                              ? std::optional<ArmourItem>(bag.armour_slots[i]->piece)
                              : std::nullopt;
}

}  // namespace morvatel::server_bags
