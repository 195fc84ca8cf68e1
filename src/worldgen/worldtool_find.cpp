/*
 * Searches outwards from the cell holding a column, one square ring of cells at a time, and prints
 * the village or hideout found in the first ring that has one. No world is built: each cell is
 * decided from the seed and the biome generator.
 */
#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <ostream>

#include "worldgen/biome.hpp"
#include "worldgen/hideouts.hpp"
#include "worldgen/villages.hpp"
#include "worldgen/worldtool.hpp"

namespace morvatel::worldgen {

int run_find_command(std::uint32_t seed, std::int32_t cx, std::int32_t cz, std::string_view what, std::ostream& out,
                     std::ostream& err) {
    bool village = what == "village";
    if (!village && what != "hideout") {
        err << "worldtool: --find takes village or hideout\n";
        return 2;
    }
    BiomeGenerator gen(seed);
    // Columns per cell as a power of two: 512 / 16 = 32 for villages, 64 for hideouts. The shift
    // rounds down, so column −1 lies in cell −1.
    const int shift = village ? 5 : 6;
    const std::int32_t gx0 = cx >> shift, gz0 = cz >> shift;
    const double px = cx * 16.0 + 8, pz = cz * 16.0 + 8;
    for (std::int32_t r = 0; r < FIND_RINGS; ++r) {
        std::optional<std::pair<double, std::string>> best;
        for (std::int32_t gz = gz0 - r; gz <= gz0 + r; ++gz)
            for (std::int32_t gx = gx0 - r; gx <= gx0 + r; ++gx) {
                if (std::max(std::abs(gx - gx0), std::abs(gz - gz0)) != r) continue;  // the ring only
                std::optional<BlockPos> centre;
                if (village) {
                    if (auto l = village_gen::layout_for_cell(seed, gx, gz, gen)) centre = l->centre;
                } else if (auto l = brigand_hideout_gen::hideout_for_cell(seed, gx, gz, gen)) {
                    centre = l->centre;
                }
                if (!centre) continue;
                double d = std::hypot(centre->x - px, centre->z - pz);
                // Distance ranks only cells of the same ring, and on a tie the first one visited
                // stays.
                if (!best || d < best->first)
                    best = {d, fmt::format("{} {} {} {} {} {}", what, gx, gz, centre->x, centre->y, centre->z)};
            }
        if (best) {
            out << best->second << '\n';
            return 0;
        }
    }
    err << "no " << what << " within " << FIND_RINGS << " rings of column " << cx << ' ' << cz << '\n';
    return 1;
}

}  // namespace morvatel::worldgen
