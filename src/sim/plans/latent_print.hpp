// Latent prints: plans that must lie in daylight under the open sky before
// they count as developed, as laid sheets or as print blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "common/geom.hpp"
#include "world/item.hpp"

namespace morvatel {

struct World;
class Inventory;

namespace latent_print {

inline constexpr std::uint16_t DEVELOP_TICKS = 1800;
inline constexpr float MIN_DAYLIGHT = 0.3f;
inline constexpr const char* INVENTORY_FULL_TEXT = "Inventory full — can't retrieve the print.";

// 0.05 at the darkest, 1.0 at noon; `time` is the effective time of day.
float daylight_factor(std::uint32_t time);

// One tick of exposure for every print block and laid sheet in the open.
// Returns the positions of sheets that developed this tick (their chunks
// look different now); print blocks look the same either way.
std::vector<BlockPos> tick_develop(World& world, std::uint32_t time);

enum class Retrieved : std::uint8_t { NoPrint, Taken, InventoryFull };
struct RetrieveResult {
    Retrieved outcome = Retrieved::NoPrint;
    std::vector<ItemStack> recovered;  // the items of the attachments that came off with it
};
// Takes the print block at `p` into the inventory as a plan in whatever state
// it is; the block, its record and its attachments go only when it fits.
RetrieveResult retrieve_print(World& world, Inventory& inv, BlockPos p);

}  // namespace latent_print
}  // namespace morvatel
