// world.dat as loading a world reads it: the current record, short records
// and the older form, then the state put into a world.
#include "save/save.hpp"
#include "save/world_save.hpp"
#include "world/world.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(world_record) {
    std::string damage;
    auto save = morvatel::read_world_save({data, size}, &damage);
    if (!save) return 0;
    morvatel::World world;
    morvatel::save::apply_world_save_state(world, *save);
    // A record that loads is saved again on the next save: it must read back.
    auto bytes = morvatel::encode_world_save(*save);
    if (!bytes || !morvatel::read_world_save(*bytes)) __builtin_trap();
    return 0;
}
