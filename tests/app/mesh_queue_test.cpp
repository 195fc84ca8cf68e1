// Meshing on the worker pool: the same meshes whatever the number of workers,
// and never an old mesh over a newer one.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "app/chunk_meshes.hpp"
#include "app/game_state.hpp"
#include "finish_meshing.hpp"
#include "common/worker_pool.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using Key = std::tuple<int, int, int>;

std::uint64_t mesh_digest(const mesh::ChunkMeshes& m) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    auto bytes = [&](const void* p, std::size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ULL;
    };
    for (const mesh::ChunkMesh* cm : {&m.opaque_mesh, &m.water_mesh, &m.transparent_mesh}) {
        bytes(cm->vertices.data(), cm->vertices.size() * sizeof(mesh::Vertex));
        bytes(cm->indices.data(), cm->indices.size() * 4);
    }
    bytes(m.plant_instances.data(), m.plant_instances.size() * sizeof(mesh::PlantInstance));
    bytes(m.decal_vertices.data(), m.decal_vertices.size() * sizeof(mesh::Vertex));
    for (const auto& [id, inst] : m.micro_instances) {
        bytes(&id, sizeof id);
        bytes(&inst, sizeof inst);
    }
    bytes(m.micro_billboards.data(), m.micro_billboards.size() * sizeof(mesh::PlantInstance));
    return h;
}

// A headless game that loads render distance 2 and keeps the last mesh
// uploaded for each section.
struct MeshedGame {
    WorkerPool pool;
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    std::map<Key, std::uint64_t> shown;

    explicit MeshedGame(unsigned workers) : pool(workers) {
        gs->display.settings.render_distance = 2;
        gs->streaming.meshing = std::make_unique<chunk_meshes::MeshQueue>(pool);
        gs->streaming.on_chunk_uploaded = [this](ChunkKey k, const mesh::ChunkMeshes& m) { shown[{k.x, k.y, k.z}] = mesh_digest(m); };
    }
    // Frames as the loading screen runs them, then whatever is left.
    void load() {
        gs->begin_load();
        while (gs->step_load(4) > 0) gs->pump_meshes(16, 16);
        test::finish_meshing(*gs);
    }
    std::map<Key, std::uint64_t> expected() const {
        std::map<Key, std::uint64_t> out;
        for (const auto& [k, c] : gs->sim.world.chunks)
            out[{k.x, k.y, k.z}] =
                mesh_digest(chunk_meshes::build(k, gs->sim.world, gs->sim.registry, &gs->workshop.micro_models.ids()));
        return out;
    }
};

TEST(MeshQueue, TheSameMeshesWithAnyNumberOfWorkers) {
    std::map<Key, std::uint64_t> first;
    for (unsigned workers : {0u, 1u, 7u}) {
        MeshedGame g(workers);
        g.load();
        // Edits while meshes may be in flight: each section shows its last state.
        for (int i = 0; i < 40; ++i) {
            g.gs->sim.world.set_block(i % 20 - 10, 70 + i % 7, (i * 7) % 20 - 10, block::GLASS);
            g.gs->rebuild_chunk_at({i % 20 - 10, 70 + i % 7, (i * 7) % 20 - 10});
            g.gs->process_dirty_meshes();
        }
        test::finish_meshing(*g.gs);
        EXPECT_EQ(g.shown, g.expected()) << workers << " workers";
        if (workers == 0) first = g.shown;
        else EXPECT_EQ(g.shown, first) << workers << " workers";
        EXPECT_EQ(g.shown.size(), g.gs->sim.world.chunks.size());
    }
}

// Loading asks for each section's mesh once, and what it shows is what the
// loaded world looks like: no edge meshed before its neighbour came.
TEST(MeshQueue, LoadingMeshesEachSectionOnce) {
    MeshedGame g(1);
    std::map<Key, int> asked;
    g.gs->streaming.on_chunk_meshed = [&](ChunkKey k) { ++asked[{k.x, k.y, k.z}]; };
    g.load();
    ASSERT_EQ(asked.size(), g.gs->sim.world.chunks.size());
    for (const auto& [k, n] : asked)
        EXPECT_EQ(n, 1) << std::get<0>(k) << "," << std::get<1>(k) << "," << std::get<2>(k);
    EXPECT_EQ(g.shown, g.expected());
}

TEST(MeshQueue, ANewerMeshIsNeverReplacedAndForgottenSectionsStayAway) {
    for (unsigned workers : {0u, 1u, 7u}) {
        WorkerPool pool(workers);
        chunk_meshes::MeshQueue q(pool);
        World w;
        BlockRegistry reg;
        const ChunkKey k{0, 0, 0};
        w.set_block(1, 1, 1, block::STONE);
        for (int i = 0; i < 6; ++i) {
            w.set_block(2 + i, 1, 1, block::STONE);  // each copy differs from the one before
            q.submit(k, w, reg, nullptr);
        }
        const auto newest = mesh_digest(chunk_meshes::build(k, w, reg));
        q.wait();
        auto got = q.take(k, 10);
        ASSERT_EQ(got.size(), 1u) << workers;
        EXPECT_EQ(mesh_digest(got[0].second), newest) << workers;
        q.submit(k, w, reg, nullptr);
        q.forget(k);
        q.submit({1, 0, 0}, w, reg, nullptr);
        q.clear();
        q.wait();
        EXPECT_TRUE(q.take(k, 10).empty()) << workers;
        EXPECT_TRUE(q.idle()) << workers;
    }
}

// The queue's copies find the records of their section through an index of
// the world: a sheet or a frame added after the index was made still shows,
// and one in another column never does.
TEST(MeshQueue, RecordsAddedAfterTheIndexWasMadeStillShow) {
    WorkerPool pool(1);
    chunk_meshes::MeshQueue q(pool);
    World w;
    BlockRegistry reg;
    const ChunkKey here{0, 0, 0}, other{1, 0, 0};
    w.set_block(1, 1, 1, block::STONE);
    w.set_block(5, 5, 5, 292);
    w.set_meta({5, 5, 5}, 3);
    w.set_block(17, 1, 1, block::STONE);
    w.set_face_attachment({17, 1, 1}, FACE_TOP, FaceAttachment::blank_paper());
    auto meshed = [&](ChunkKey k) {
        q.submit(k, w, reg, nullptr);
        q.wait();
        auto got = q.take(k, 10);
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? 0 : mesh_digest(got[0].second);
    };
    EXPECT_EQ(meshed(here), mesh_digest(chunk_meshes::build(here, w, reg)));
    w.set_face_attachment({1, 1, 1}, FACE_TOP, FaceAttachment::blank_paper());
    EXPECT_EQ(meshed(here), mesh_digest(chunk_meshes::build(here, w, reg))) << "a sheet added since";
    w.insert_item_frame({5, 5, 5}, ItemFrameData{ItemStack{Item::block(block::STONE), 1}});
    EXPECT_EQ(meshed(here), mesh_digest(chunk_meshes::build(here, w, reg))) << "a frame added since";
    EXPECT_EQ(meshed(other), mesh_digest(chunk_meshes::build(other, w, reg)));
    w.remove_face_attachments_at({17, 1, 1});
    EXPECT_EQ(meshed(other), mesh_digest(chunk_meshes::build(other, w, reg))) << "a sheet taken off since";
}

// A section changed again while its mesh is being made goes again, and the
// screen ends with its last state.
TEST(MeshQueue, ASectionDirtiedWhileInFlightIsMeshedAgain) {
    MeshedGame g(7);
    g.load();
    const BlockPos cell{3, 75, 3};
    for (int round = 0; round < 10; ++round) {
        g.gs->sim.world.set_block(cell.x, cell.y, cell.z, round % 2 ? block::STONE : block::GLASS);
        g.gs->streaming.remesh_chunks.insert(chunk_key_of(cell));
        g.gs->process_dirty_meshes();
    }
    test::finish_meshing(*g.gs);
    const ChunkKey k = chunk_key_of(cell);
    EXPECT_EQ(g.shown.at({k.x, k.y, k.z}), g.expected().at({k.x, k.y, k.z}));
}

// A slow renderer gets more sections a frame, so a flying player does not
// outrun the meshes; a fast one keeps the plain budget, and the growth is capped.
TEST(MeshQueue, FrameBudgetGrowsWithTheFrameUpToFourTimes) {
    const struct {
        double seconds;
        std::size_t budget;
    } cases[] = {
        {0.0, 32}, {-1.0, 32}, {std::nan(""), 32}, {1.0 / 120, 32}, {1.0 / 60, 32},
        {1.0 / 30, 64}, {0.05, 96}, {0.1, 128}, {2.0, 128},
    };
    for (const auto& c : cases) EXPECT_EQ(chunk_meshes::frame_budget(32, c.seconds), c.budget) << c.seconds;
}

}  // namespace
}  // namespace morvatel
