// One brigand hideout's running state, kept in the world by hideout cell and
// saved with it.
#pragma once

#include <cstdint>
#include <optional>

#include "common/binary.hpp"
#include "common/geom.hpp"

namespace morvatel {

struct HideoutData {
    BlockPos centre;  // centre column and its ground height
    std::int32_t grid_x = 0, grid_z = 0;
    std::uint32_t alive = 0;
    std::uint32_t max_brigands = 4;
    bool has_berserker = false;
    std::uint64_t last_spawn_tick = 0;  // 0 = never
    // When the chest was first seen empty with nobody home.
    std::optional<std::uint64_t> emptied_at;
    std::uint32_t seed = 0;  // to re-roll the loot

    bool operator==(const HideoutData&) const = default;

    void encode(Writer& w) const {
        w.i32(centre.x);
        w.i32(centre.y);
        w.i32(centre.z);
        w.i32(grid_x);
        w.i32(grid_z);
        w.u32(alive);
        w.u32(max_brigands);
        w.boolean(has_berserker);
        w.u64(last_spawn_tick);
        w.put(emptied_at);
        w.u32(seed);
    }
    static HideoutData decode(Reader& r) {
        HideoutData h;
        h.centre.x = r.i32();
        h.centre.y = r.i32();
        h.centre.z = r.i32();
        h.grid_x = r.i32();
        h.grid_z = r.i32();
        h.alive = r.u32();
        h.max_brigands = r.u32();
        h.has_berserker = r.boolean();
        h.last_spawn_tick = r.u64();
        h.emptied_at = r.get<std::optional<std::uint64_t>>();
        h.seed = r.u32();
        return h;
    }
};

}  // namespace morvatel
