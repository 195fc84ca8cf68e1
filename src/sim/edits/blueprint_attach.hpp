// Blueprint paper and sheets laid on the top face of a block, and what a
// removed sheet gives back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/geom.hpp"
#include "world/block_entity.hpp"
#include "world/item.hpp"

namespace morvatel {

struct World;
struct BlockRegistry;

namespace blueprint_attach {

inline constexpr std::size_t TOP_FACE = 0;

// Paper and sheets lie only on the top face of a solid block. What was on
// that face before is handed back so the caller can return its item.
struct Laid {
    bool ok = false;
    std::optional<FaceAttachment> replaced;
};
Laid lay_blank_blueprint_paper(World& world, const BlockRegistry& reg, BlockPos p, std::array<std::int32_t, 3> normal);
Laid lay_blueprint_on_floor(World& world, const BlockRegistry& reg, BlockPos p, std::array<std::int32_t, 3> normal,
                            PlanData plan);

// The item a removed attachment gives back.
ItemStack recovered_item_for(const FaceAttachment& a);

inline constexpr std::int32_t MAX_PAPER_DROP = 32;
bool is_paper(const World& world, BlockPos p);
// The highest of p and the 32 positions below it whose top face carries paper.
std::optional<BlockPos> paper_tile_under(const World& world, BlockPos p);

}  // namespace blueprint_attach

}  // namespace morvatel
