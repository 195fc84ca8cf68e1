#include <gtest/gtest.h>

#include "app/chunk_meshes.hpp"
#include "app/game_state.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

// A fresh game knows the three flowers, and its meshing turns a flower cell
// into an instance of the model instead of a crossed billboard.
TEST(FlowerModels, GameMeshesFlowersAsModels) {
    auto gs = GameState::create(nullptr);
    for (std::uint16_t id : {block::CORNFLOWER, block::FIELD_POPPY, block::BUTTERCUP}) {
        ASSERT_NE(gs->workshop.micro_models.find(id), nullptr) << id;
        EXPECT_FALSE(gs->workshop.micro_models.find(id)->mesh.indices.empty()) << id;
    }
    World& w = gs->sim.world;
    w.set_block(2, 3, 4, block::STONE);
    w.set_block(2, 4, 4, block::FIELD_POPPY);
    auto m = chunk_meshes::build({0, 0, 0}, w, gs->sim.registry, &gs->workshop.micro_models.ids());
    ASSERT_EQ(m.micro_instances.size(), 1u);
    EXPECT_EQ(m.micro_instances[0].first, block::FIELD_POPPY);
    EXPECT_EQ(m.micro_instances[0].second.inst_pos, (std::array<float, 3>{2, 4, 4}));
    EXPECT_TRUE(m.plant_instances.empty());

    auto plain = chunk_meshes::build({0, 0, 0}, w, gs->sim.registry);
    EXPECT_TRUE(plain.micro_instances.empty());
}

}  // namespace
}  // namespace morvatel
