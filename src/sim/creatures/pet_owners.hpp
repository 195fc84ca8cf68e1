// Whose pets are whose: the owner key a tamed creature carries, the keys and
// numbers local players own them by, and the pets one player has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/ecs.hpp"
#include "sim/state/player_record.hpp"

namespace morvatel::sim::pet_owners {

// The owner key of a tamed entity, searched wolf, companion, virurare, then
// kept horse family; none for a wild or missing entity.
std::optional<std::string> pet_owner_of(const EntityStore& store, Entity e);
// The key a local player's pets are recorded by ("local-player-" and the
// player's owner number); none for a player from elsewhere, who owns no pets here.
std::optional<std::string> owner_key_of(const PlayerRecord& p);
std::optional<std::uint64_t> owner_number_of(const PlayerRecord& p);
// A horse is its keeper's by owner number; every other pet by its owner key.
bool is_players_own_pet(const EntityStore& store, Entity e, const std::string& key, std::uint64_t owner_number);
// Every pet of one player; perched parrots are not among them.
std::vector<Entity> owned_pet_entities(EntityStore& store, const std::string& key, std::uint64_t owner_number);
std::vector<Entity> exclude_ridden(std::vector<Entity> pets, const std::vector<Entity>& ridden);

}  // namespace morvatel::sim::pet_owners
