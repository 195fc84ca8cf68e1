// What a joined game holds of its player and the server never hears of: the
// bag, the armour worn, the hotbar selection, hunger and the spawn point its
// deaths go back to. For a server joined signed in it is kept in the profile
// per server, world and key, written within a second of each change and at
// every way out, and given back on the next signed join there; the server
// gives back the place and health itself. A guest has no key to be known by,
// so nothing is kept for one.
//
// A world can go back in time under the game's feet (a server killed and
// started from its save, a backup put back) or be another world with the same
// seed. So each bag is kept with the places the server showed the player at
// while they held it, and the ticks it showed them at: the place a server
// gives back on a join is where its world last kept the player, so the bag
// held there is the one that world's blocks agree with.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "save/kept_players.hpp"
#include "sim/state/player_record.hpp"

namespace morvatel {

class RemoteClient;

namespace server_bags {

inline constexpr std::string_view FILE_NAME = "server_bags.dat";
inline constexpr std::string_view LOCK_NAME = "server_bags.lock";
inline constexpr std::string_view HOLDS_DIR = "server_bags.held";
// A changed bag is written at most this long after the change, and no more
// often: a kill loses at most this much of it.
inline constexpr auto KEEP_WITHIN = std::chrono::seconds(1);

// The server an address reaches, whatever it was called: no scheme, path or
// pin, the host in lower case, every loopback name as one and the port always
// given ("ws://LocalHost:7/ws" and "127.0.0.1:7" are both "loopback:7").
std::string server_of(std::string_view address);
// "<server> world <seed> <player key>": the server by the operator it proved
// to be, else by `server_of` the address; the world by the seed it serves.
// None for a guest or before the server accepted the join.
std::optional<std::string> key_of(const RemoteClient& client, std::string_view address);
// The key by `server_of` the address, where `key_of` names the server by its
// operator: what was kept before the server proved who it is.
std::optional<std::string> address_key_of(const RemoteClient& client, std::string_view address);

// Bags kept for one key at most, and places kept with one bag at most: past
// them the oldest go, but never the first bag, which the world held the player
// with when they first came.
inline constexpr std::size_t BAGS_PER_KEY = 128;
inline constexpr std::size_t PLACES_PER_BAG = 128;
// Bags in the whole file at most, those set aside included.
inline constexpr std::size_t BAGS_LIMIT = 8192;

// A place and look the server showed the player at, and the tick of the
// update that did.
struct Place {
    float x = 0, y = 0, z = 0, yaw = 0, pitch = 0;
    std::uint64_t tick = 0;

    bool operator==(const Place&) const = default;
    static constexpr auto FIELDS =
        std::tuple{&Place::x, &Place::y, &Place::z, &Place::yaw, &Place::pitch, &Place::tick};
};

// One bag as the player held it, and where the server showed them meanwhile.
struct KeptBag {
    std::string key;
    PlayerSaveData bag;
    std::vector<Place> places;  // oldest first

    bool operator==(const KeptBag&) const = default;
    static constexpr auto FIELDS = std::tuple{&KeptBag::key, &KeptBag::bag, Via<&KeptBag::places, SavedList<Place>>{}};
};

// Adds a place the player stood at; the same spot and look again only moves its tick on.
void add_place(std::vector<Place>& places, const Place& p);

// The bags kept under `key`, oldest first; the last is the latest. Files of
// the older form (one bag a key, no places) read as bags without places. A
// damaged file is kept aside and counts as none.
std::vector<KeptBag> bags_of(const std::filesystem::path& profile, std::string_view key);
// The latest bag kept under `key`, if any.
std::optional<PlayerSaveData> find(const std::filesystem::path& profile, std::string_view key);
// Adds `held` (oldest first) to what is kept under `key`: a bag equal to the
// latest kept only adds its places. The file is read and written under a lock,
// so two games on one profile lose none of each other's bags, and written
// whole beside the old one and then put in its place, so a kill leaves one or
// the other. Unsynced, it is only safe from a kill of the game, not from a
// power cut: for writes a synced one follows soon.
Status keep(const std::filesystem::path& profile, std::string_view key, std::span<const KeptBag> held,
            bool synced = true);
Status keep(const std::filesystem::path& profile, std::string_view key, const PlayerSaveData& bag);
// Moves what is kept under `from` to `to`, after anything `to` has.
Status rename(const std::filesystem::path& profile, std::string_view from, std::string_view to);
// Keeps the first `count` bags of `key` under it and sets the rest aside
// under "<key> aside <unix time>", where no join finds them.
Status set_aside(const std::filesystem::path& profile, std::string_view key, std::size_t count);

// A game playing under a key holds it. A second game on this profile joining
// under the same key takes the first one's place on the server: the first is
// let go and writes its bag as it goes, and the hold makes the second wait
// for that before it reads. Let go when the Holding goes.
class Holding {
public:
    Holding() = default;
    explicit Holding(int fd) : fd_(fd) {}
    Holding(Holding&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Holding& operator=(Holding&& o) noexcept {
        if (this != &o) {
            release();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Holding() { release(); }
    bool held() const { return fd_ >= 0; }

private:
    void release();
    int fd_ = -1;
};
inline constexpr auto HOLD_WAIT = std::chrono::seconds(3);
// Takes the hold on `key`, waiting up to `wait` for another game to let it go.
// Without it (the other game hangs, or no profile folder) the game goes on
// and the Holding is empty.
Holding hold(const std::filesystem::path& profile, std::string_view key,
             std::chrono::milliseconds wait = HOLD_WAIT);

// Which of the kept bags a join comes back with, given the place and look the
// server put the player at and the tick of the first update after the join.
// The newest bag held at that place and look is the one, else the newest held
// at that place; after a restart, else the one held nearest it.
enum class Return {
    Latest,       // the world is as the bag last saw it
    StoodStill,   // it went back to a save made while the player stood and looked where it put them
    Earlier,      // it went back to an earlier point of its life
    NotHeld,      // it never held the player at any point the bags know
};
struct Choice {
    Return how = Return::Latest;
    std::size_t count = 0;  // bags that stay kept; the one come back with is the last of them
};
Choice choose(std::span<const KeptBag> bags, const Place& at);
// How near a place must be to count when none is the one the server gave back.
inline constexpr float NEAR_ENOUGH = 1.0f;
// The line the player is told on coming back other than with their latest bag.
std::string_view return_notice(Return how);

// The player's part of a record that its own game holds, and giving it back.
PlayerSaveData bag_of(const PlayerRecord& player);
void take_bag(PlayerRecord& player, const PlayerSaveData& bag);

}  // namespace server_bags
}  // namespace morvatel
