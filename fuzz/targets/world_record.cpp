// world.dat as loading a world reads it: the current record, short records
// and the older form, then the state put into a world.
#include "save/player_items.hpp"
#include "save/save.hpp"
#include "save/world_save.hpp"
#include "sim/state/player_record.hpp"
#include "world/physics.hpp"
#include "world/world.hpp"

#include "fuzz_target.hpp"
#include "restored_player.hpp"
#include "sample_world.hpp"

MORVATEL_FUZZ_TARGET(world_record) {
    std::string damage;
    auto save = morvatel::read_world_save({data, size}, &damage);
    if (!save) return 0;
    (void)morvatel::sanitise_stored_items(*save);
    (void)morvatel::place_stored_bodies(*save);
    for (const auto& pet : save->tamed_pets)
        if (!morvatel::within_world_reach({pet.x, pet.y, pet.z})) __builtin_trap();
    for (const auto& player : save->players) morvatel::fuzz::restore_checked(player);
    for (auto& player : save->players) (void)morvatel::sanitise_player_items(player);
    morvatel::World world;
    morvatel::save::apply_world_save_state(world, *save);
    // A record that loads is saved again on the next save: it must read back.
    auto bytes = morvatel::encode_world_save(*save);
    if (!bytes || !morvatel::read_world_save(*bytes)) __builtin_trap();
    return 0;
}

MORVATEL_FUZZ_SEEDS(world_record) {
    using morvatel::fuzz::Bytes;
    morvatel::WorldSave fresh;
    fresh.seed = 42;
    fresh.players.emplace_back();
    fresh.sats_tallies = {0};
    morvatel::LegacyWorldSave legacy;
    legacy.seed = 77;
    legacy.player_x = 1, legacy.player_y = 70, legacy.player_z = 3, legacy.player_health = 9;
    legacy.hotbar_slot = 2;
    legacy.inventory = {{5, 12}, {0, 0}, {7, 1}};
    legacy.players = {{1, 70, 3, 0.5f, -0.25f, 9, 2, legacy.inventory}};
    return {{"full", morvatel::encode_world_save(morvatel::full_fixture()).value_or(Bytes{})},
            {"new_world", morvatel::encode_world_save(fresh).value_or(Bytes{})},
            {"legacy", legacy.encode()}};
}
