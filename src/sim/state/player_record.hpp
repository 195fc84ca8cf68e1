// One player as the world rules see it, in single player and on the server
// alike: body, look, items, armour, vitals and what the save keeps. Hosts add
// what is theirs (the desktop its input and camera, the server its session).
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "items/inventory.hpp"
#include "save/world_save.hpp"
#include "sim/state/combat_record.hpp"
#include "sim/state/quests.hpp"
#include "sim/state/reputation.hpp"
#include "world/block_entity_records.hpp"
#include "world/physics.hpp"

namespace morvatel {

// The pack a player has open: the animal, and its block where it stood then.
struct OpenPack {
    Entity animal;
    BlockPos at;
    bool operator==(const OpenPack&) const = default;
};

struct PlayerRecord : PlayerCombat {
    // Body: position is the bottom centre.
    std::array<float, 3> position{0.5f, 80.0f, 0.5f};
    std::array<float, 3> velocity{};
    float speed_factor = 1.0f;
    bool on_ground = false;
    bool flying = false;
    bool in_water = false;
    float yaw = 0.0f;
    float pitch = 0.0f;
    std::array<float, 3> spawn_point{0.5f, 80.0f, 0.5f};
    bool riding = false;
    // The cart or animal this player rides (riding is set with it); never saved.
    std::optional<Entity> mount;
    // At most one pack open at a time; never saved.
    std::optional<OpenPack> open_pack;
    // A virurare's run: its pace (blocks per second) and facing; (0, 0) when
    // just mounted, so the first direction the rider asks for is taken at once.
    float ride_speed = 0.0f;
    std::array<float, 2> ride_heading{};

    Inventory inventory;  // its locks live with it
    std::size_t hotbar_slot = 0;
    // A stick being rubbed on a campfire: the cell and the tick it began.
    std::optional<std::pair<BlockPos, std::uint64_t>> friction_strike;

    std::array<std::optional<ArmourItem>, 4> armour{};

    // The villager records: when this player was last warned off hitting a
    // villager, and when killing one last cost reputation.
    std::optional<std::uint64_t> villager_warning_tick;
    std::optional<std::uint64_t> villager_penalty_tick;
    // The Virurarees' Vow: from this tick for one day.
    std::optional<std::uint64_t> vow_since;

    // Fishing: 2 no line out, 0 waiting for a bite, 1 biting.
    std::uint8_t fishing_state = 2;
    std::uint64_t bite_tick = 0;

    Reputation reputation;
    std::map<MobType, std::uint32_t> kill_counter;  // saturating counts
    // Accepted villager quests and the kill tally they count against; never saved.
    QuestBook quests;
    // Kept for the save until its system arrives; never dropped on the way.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bounties_claimed;

    // Whose blocks this player's vendors, jars, hubs and plots are.
    TradeOwner owner = TradeOwner::local(0);
    // The in-game sats this player has earned (saturating). Only the payout
    // and refunds of what was paid put sats here; only economy::charge and
    // the repair tax take them out.
    std::uint64_t sats_tally = 0;
    // The account's sats flag: on for every player, nothing turns it off.
    bool bitcoin_enabled = true;

    Player body() const;
    void set_body(const Player& body);
    std::optional<Tool> held_tool() const;
    bool holds_material(MaterialId m) const;
    std::uint8_t total_armour_points() const;
    // What last hurt this player, told on the death screen; empty when unknown.
    std::string hurt_by;

    // False when the hit did not land (hurt cooldown or already dead). `by`
    // says what dealt it ("Killed by a Brigand").
    bool take_damage_with_armour(float amount, std::string_view by = {});
    // The same path without armour (and without wearing it).
    bool take_damage_unarmoured(float amount, std::string_view by = {});
};

std::uint8_t armour_points(ArmourSlot piece, ArmourMaterial material);

namespace player_record {

PlayerSaveData to_saved(const PlayerRecord& p);
// Takes a record into the player. A position or spawn point outside the
// world's reach (within_world_reach) becomes `spawn`, and items that do not
// exist are dropped and stacks cut (sanitise_player_items). What was changed,
// for the caller's warning; empty when the record was taken as written.
std::string restore(PlayerRecord& p, const PlayerSaveData& saved, std::array<float, 3> spawn);

}  // namespace player_record

}  // namespace morvatel
