#include "app/server_bags.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ranges>
#include <thread>

#include <fmt/format.h>

#include "common/files.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "net/remote_client.hpp"
#include "save/player_items.hpp"
#include "save/save.hpp"
#include "save/worlds_folder.hpp"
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
    const auto& proved = client.proved_operator ? client.proved_operator : client.verified_operator;
    const std::string server = proved ? "op:" + *proved : server_of(address);
    return fmt::format("{} world {} {}", server, connected->seed, *client.signed_as);
}

std::optional<std::string> address_key_of(const RemoteClient& client, std::string_view address) {
    const auto* connected = std::get_if<ConnConnected>(&client.state);
    if (!client.signed_as || !connected) return std::nullopt;
    auto by_address = fmt::format("{} world {} {}", server_of(address), connected->seed, *client.signed_as);
    if (by_address == key_of(client, address)) return std::nullopt;
    return by_address;
}

namespace {

// The first bytes of the file; the digits are its form. Files without it are
// of the older form, one bag a key.
constexpr std::string_view BAGS_HEAD = "MVBAGS02";
constexpr std::uint64_t BAGS_MAX_BYTES = 256ull << 20;

// Held while the file is read, and while it is read and written again: two
// games on one profile take turns.
class FileLock {
public:
    FileLock(const std::filesystem::path& profile, bool create) {
        std::error_code ec;
        if (create) std::filesystem::create_directories(profile, ec);
        fd_ = ::open((profile / LOCK_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
    }
    // Without the lock file (no profile folder yet) the bags are kept unlocked.
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

Result<std::vector<KeptBag>> decode_bags(std::span<const std::uint8_t> bytes, std::string& damage) {
    if (bytes.size() < BAGS_HEAD.size() || !std::equal(BAGS_HEAD.begin(), BAGS_HEAD.end(), bytes.begin())) {
        auto older = decode_kept_players(bytes);
        if (!older) return fail(older.error());
        damage = older->damage;
        std::vector<KeptBag> out;
        for (KeptPlayer& p : older->players) out.push_back(KeptBag{std::move(p.key), std::move(p.record), {}});
        return out;
    }
    Reader r(bytes.subspan(BAGS_HEAD.size()));
    const std::size_t count = r.len(8);
    if (!r.ok()) return fail("kept bags", r.error());
    if (count > BAGS_LIMIT) return fail("kept bags", fmt::format("{} bags, at most {}", count, BAGS_LIMIT));
    std::vector<KeptBag> out;
    for (std::size_t i = 0; i < count; ++i) {
        KeptBag b;
        b.key = r.str();
        if (r.ok() && b.key.size() > KEPT_KEY_BYTES) r.set_error(fmt::format("a key of {} bytes", b.key.size()));
        if (r.ok()) b.bag = r.get<PlayerSaveData>();
        if (r.ok()) b.places = SavedList<Place>::get(r);
        if (!r.ok()) {
            damage = fmt::format("bag {} of {}: {}", i + 1, count, r.error());
            return out;
        }
        out.push_back(std::move(b));
    }
    if (r.remaining() != 0) damage = fmt::format("{} bytes after the last bag", r.remaining());
    return out;
}

// Every bag of the file; none when there is none. A file that does not read
// whole is copied beside itself first, so the next write over it loses nothing.
Result<std::vector<KeptBag>> read_bags(const std::filesystem::path& profile) {
    const auto path = profile / FILE_NAME;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::vector<KeptBag>{};
    auto bytes = read_own_file(path, BAGS_MAX_BYTES);
    if (!bytes) return fail(fmt::format("read {}", path.filename().string()), bytes.error());
    std::string damage;
    auto read = decode_bags(*bytes, damage);
    if (!read) damage = read.error();
    if (damage.empty()) return read;
    auto copy = path;
    copy += fmt::format(".damaged-{}", save::unix_now());
    if (auto kept = write_file_atomic(copy, std::span<const std::uint8_t>(*bytes)); !kept)
        return fail(fmt::format("keep the damaged {}", path.filename().string()), kept.error());
    bags_log()->warn("{} is damaged ({}); kept as {}", path.filename().string(), damage, copy.filename().string());
    return read ? std::move(*read) : std::vector<KeptBag>{};
}

Status write_bags(const std::filesystem::path& profile, std::span<const KeptBag> bags, bool synced = true) {
    Writer w;
    for (char c : BAGS_HEAD) w.u8(static_cast<std::uint8_t>(c));
    w.len(bags.size());
    for (const KeptBag& b : bags) {
        if (b.key.size() > KEPT_KEY_BYTES) return fail("keep bag", fmt::format("a key of {} bytes", b.key.size()));
        w.put(b);
    }
    std::error_code ec;
    std::filesystem::create_directories(profile, ec);
    if (ec) return fail(fmt::format("create {}", profile.string()), ec.message());
    if (!synced)
        return replace_file_unsynced(profile / FILE_NAME,
                                     std::string_view(reinterpret_cast<const char*>(w.bytes.data()), w.bytes.size()), {});
    return write_file_atomic(profile / FILE_NAME, std::span<const std::uint8_t>(w.bytes));
}

}  // namespace

namespace {

bool same_spot(const Place& a, const Place& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool same_look(const Place& a, const Place& b) { return same_spot(a, b) && a.yaw == b.yaw && a.pitch == b.pitch; }
bool near_enough(const Place& a, const Place& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz < NEAR_ENOUGH * NEAR_ENOUGH;
}

}  // namespace

void add_place(std::vector<Place>& places, const Place& p) {
    if (!places.empty() && same_look(places.back(), p))
        places.back().tick = p.tick;  // the later word, though a server started again counts from 0
    else
        places.push_back(p);
}

namespace {

// A bag read from the file is outside input like any record: no made-up item,
// and no spawn point a step could never get back from.
void sanitise(PlayerSaveData& bag) {
    if (auto changed = sanitise_player_items(bag); !changed.empty())
        bags_log()->warn("The kept bag for this server: {}", changed);
    if (bag.spawn_pos && !within_world_reach(*bag.spawn_pos)) {
        bags_log()->warn("The kept bag's spawn point lies outside the world; the server's spawn is used");
        bag.spawn_pos.reset();
    }
}

// The first bag of a key stays; past the limits the oldest after it go.
void trim(std::vector<KeptBag>& bags, std::string_view key) {
    std::vector<std::size_t> mine;
    for (std::size_t i = 0; i < bags.size(); ++i)
        if (bags[i].key == key) mine.push_back(i);
    for (std::size_t i : mine)
        if (bags[i].places.size() > PLACES_PER_BAG)
            bags[i].places.erase(bags[i].places.begin() + 1,
                                 bags[i].places.end() - static_cast<std::ptrdiff_t>(PLACES_PER_BAG - 1));
    if (mine.size() > BAGS_PER_KEY) {
        const std::size_t drop = mine.size() - BAGS_PER_KEY;
        for (std::size_t n = drop; n-- > 0;) bags.erase(bags.begin() + static_cast<std::ptrdiff_t>(mine[1 + n]));
    }
    // Bags set aside go first, oldest first, when the file is full.
    while (bags.size() > BAGS_LIMIT) {
        auto aside = std::ranges::find_if(bags, [](const KeptBag& b) { return b.key.find(" aside ") != std::string::npos; });
        bags.erase(aside != bags.end() ? aside : bags.begin());
    }
}

}  // namespace

std::vector<KeptBag> bags_of(const std::filesystem::path& profile, std::string_view key) {
    FileLock lock(profile, false);
    auto bags = read_bags(profile);
    if (!bags) {
        bags_log()->warn("The kept bags cannot be read: {}", bags.error());
        return {};
    }
    std::vector<KeptBag> out;
    for (KeptBag& b : *bags)
        if (b.key == key) {
            sanitise(b.bag);
            out.push_back(std::move(b));
        }
    return out;
}

std::optional<PlayerSaveData> find(const std::filesystem::path& profile, std::string_view key) {
    auto bags = bags_of(profile, key);
    if (bags.empty()) return std::nullopt;
    return std::move(bags.back().bag);
}

Status keep(const std::filesystem::path& profile, std::string_view key, std::span<const KeptBag> held, bool synced) {
    FileLock lock(profile, true);
    auto bags = read_bags(profile);
    if (!bags) return fail(bags.error());
    for (const KeptBag& h : held) {
        auto latest = std::ranges::find(*bags | std::views::reverse, key, &KeptBag::key);
        if (latest != bags->rend() && latest->bag == h.bag) {
            std::vector<Place>& places = latest->places;
            for (const Place& p : h.places) add_place(places, p);
        } else {
            bags->push_back(KeptBag{std::string(key), h.bag, h.places});
        }
    }
    trim(*bags, key);
    return write_bags(profile, *bags, synced);
}

Status keep(const std::filesystem::path& profile, std::string_view key, const PlayerSaveData& bag) {
    const KeptBag held{std::string(key), bag, {}};
    return keep(profile, key, std::span(&held, 1));
}

Status rename(const std::filesystem::path& profile, std::string_view from, std::string_view to) {
    FileLock lock(profile, true);
    auto bags = read_bags(profile);
    if (!bags) return fail(bags.error());
    std::vector<KeptBag> moved;
    std::erase_if(*bags, [&](KeptBag& b) {
        if (b.key != from) return false;
        b.key = std::string(to);
        moved.push_back(std::move(b));
        return true;
    });
    if (moved.empty()) return {};
    bags->insert(bags->end(), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
    return write_bags(profile, *bags);
}

Status set_aside(const std::filesystem::path& profile, std::string_view key, std::size_t count) {
    FileLock lock(profile, true);
    auto bags = read_bags(profile);
    if (!bags) return fail(bags.error());
    const std::string aside = fmt::format("{} aside {}", key, save::unix_now());
    std::size_t seen = 0;
    for (KeptBag& b : *bags)
        if (b.key == key && seen++ >= count) b.key = aside.size() <= KEPT_KEY_BYTES ? aside : aside.substr(0, KEPT_KEY_BYTES);
    if (seen <= count) return {};
    return write_bags(profile, *bags);
}

void Holding::release() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Holding hold(const std::filesystem::path& profile, std::string_view key, std::chrono::milliseconds wait) {
    std::error_code ec;
    const std::filesystem::path dir = profile / HOLDS_DIR;
    std::filesystem::create_directories(dir, ec);
    // One small file a key, named by its hash: keys hold text a name must not.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : key) h = (h ^ c) * 0x100000001b3ull;
    const int fd = ::open((dir / fmt::format("{:016x}", h)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {};
    for (const auto end = std::chrono::steady_clock::now() + wait;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Holding(fd);
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    return {};
}

Choice choose(std::span<const KeptBag> bags, const Place& at) {
    const std::size_t n = bags.size();
    if (n == 0) return {Return::Latest, 0};
    // The newest bag held as `same` finds, counted from 1; 0 for none.
    auto newest = [&](auto same) {
        for (std::size_t i = n; i-- > 0;)
            if (std::ranges::any_of(bags[i].places, [&](const Place& p) { return same(p, at); })) return i + 1;
        return std::size_t{0};
    };
    std::size_t held = newest(same_look);
    // A look that turned as the player left, or after the save, is not the one
    // the server kept with the place.
    if (held == 0) held = newest(same_spot);
    // Within one run of a server its ticks only grow: a first tick at or below
    // the last one seen means the server started again since.
    const Place* last = nullptr;
    for (std::size_t i = n; i-- > 0 && !last;)
        if (!bags[i].places.empty()) last = &bags[i].places.back();
    const bool started_again = last && last->tick != 0 && at.tick <= last->tick;
    // Within one run the server keeps the player where it last had them, a
    // step past the last place this game was shown: an older bag held at that
    // very spot (a corner walked into twice) is no sign of a world gone back.
    if (!started_again && last && near_enough(*last, at)) return {Return::Latest, n};
    // The bag before it held there too: the save may have been made before
    // what the player did there without moving.
    const bool stood_still = started_again && held > 1 && std::ranges::any_of(bags[held - 2].places, [&](const Place& p) {
                                 return same_look(p, at);
                             });
    if (held == n) return {stood_still ? Return::StoodStill : Return::Latest, n};
    if (held > 0) return {stood_still ? Return::StoodStill : Return::Earlier, held};
    // A place none of the bags was held at, in the same run: the server walked
    // the player on after this game last heard (it was cut off).
    if (!started_again) return {Return::Latest, n};
    // Started again from a save whose update never came: it was made in the
    // last round trip (a kill right after it, or the server walked the player
    // on after this game's last word): the newest bag held within a step.
    held = newest(near_enough);
    if (held == n) return {Return::Latest, n};
    if (held > 0) return {Return::Earlier, held};
    return {Return::NotHeld, 0};
}

std::string_view return_notice(Return how) {
    switch (how) {
        case Return::Latest: return {};
        case Return::StoodStill:
            return "This server went back to a save made while you stood here: what you dug or placed here "
                   "without moving since may not match your things.";
        case Return::Earlier: return "This server went back to an earlier save: your things are as they were then.";
        case Return::NotHeld:
            return "This server's world has not held you before: you start with nothing here, and what was kept "
                   "for it stays aside on this computer.";
    }
    return {};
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
