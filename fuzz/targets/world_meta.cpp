// world_meta.json as the world list and loading read it, with the salvage of
// what still reads when the whole does not.
#include "save/world_meta.hpp"

#include "fuzz_target.hpp"
#include "sample_world.hpp"

MORVATEL_FUZZ_TARGET(world_meta) {
    using morvatel::WorldMeta;
    auto meta = WorldMeta::from_json_bytes({data, size});
    if (!meta) {
        (void)WorldMeta::salvage_json(morvatel::fuzz::as_text(data, size), WorldMeta::create_at("Fuzz", 0, 1));
        return 0;
    }
    // What loads is written back on the next save and must read again.
    if (!WorldMeta::from_json_str(meta->to_json())) __builtin_trap();
    return 0;
}

MORVATEL_FUZZ_SEEDS(world_meta) {
    using morvatel::fuzz::bytes_of;
    return {{"new_world", bytes_of(morvatel::WorldMeta::create_at("New World", 1700000000, 42).to_json())},
            {"played", bytes_of(morvatel::fuzz::sample_meta().to_json())},
            {"served", bytes_of([] {
                 auto m = morvatel::fuzz::sample_meta();
                 m.saved_by_run = morvatel::SavedRun{0x51f0c2d4e6a8b1c3, 4270};
                 return m;
             }().to_json())}};
}
