/*
 * Carves a maze into an 11 x 11 map, widens that to the 31 x 31 grid and spreads picture slots
 * over the walls that stayed closed. The random sequence starts from a constant, so each build
 * gives the same result, and layout() keeps one copy for its callers.
 */
#include "worldgen/gallery_layout.hpp"

#include <utility>

namespace morvatel::gallery {

namespace {

constexpr int ROOMS = 5;
constexpr int SMALL = 11;
constexpr std::size_t MAX_SLOTS = 26;

// Rows (and columns) of the widened map covered by each row of the small map:
// walls stay one block thick, rooms become five blocks wide.
constexpr std::pair<int, int> widened(int k) {
    // Even k is a wall line, odd k a room: 2 gives {6, 6}, 3 gives {7, 11}, and 10 gives {30, 30},
    // the last row of the grid.
    if (k % 2 == 0) return {k * 3, k * 3};
    return {(k - 1) * 3 + 1, (k - 1) * 3 + 5};
}

}  // namespace

std::array<std::uint8_t, 121> build_room_map() {
    std::array<std::uint8_t, 121> map;
    map.fill(1);
    for (int i = 0; i < ROOMS; ++i)
        for (int j = 0; j < ROOMS; ++j) map[(2 * i + 1) * SMALL + 2 * j + 1] = 0;

    // Depth-first maze from room (0, 0) with a fixed LCG, so the maze is a tree.
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    std::array<bool, ROOMS * ROOMS> visited{};
    visited[0] = true;
    std::vector<std::pair<int, int>> stack{{0, 0}};
    while (!stack.empty()) {
        auto [i, j] = stack.back();
        std::pair<int, int> options[4];
        int n = 0;
        auto offer = [&](int ni, int nj) {
            if (!visited[ni * ROOMS + nj]) options[n++] = {ni, nj};
        };
        // The order of these offers decides which neighbour a draw picks, so changing it changes
        // the maze.
        if (i + 1 <= ROOMS - 1) offer(i + 1, j);
        if (i >= 1) offer(i - 1, j);
        if (j + 1 <= ROOMS - 1) offer(i, j + 1);
        if (j >= 1) offer(i, j - 1);
        if (n == 0) {
            stack.pop_back();
            continue;
        }
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of an LCG modulo a power of two repeat quickly, so the draw uses bits 33
        // and up.
        auto [ni, nj] = options[(s >> 33) % static_cast<std::uint64_t>(n)];
        // Room i sits at 2i + 1, so the wall between two rooms is at i + ni + 1: rooms (0, 0) and
        // (1, 0) open row 2, column 1.
        map[(i + ni + 1) * SMALL + (j + nj + 1)] = 0;
        visited[ni * ROOMS + nj] = true;
        stack.push_back({ni, nj});
    }
    return map;
}

Layout build_layout() {
    Layout out;
    auto small = build_room_map();
    for (int r = 0; r < SMALL; ++r) {
        auto [r0, r1] = widened(r);
        for (int c = 0; c < SMALL; ++c) {
            auto [c0, c1] = widened(c);
            for (int R = r0; R <= r1; ++R)
                for (int C = c0; C <= c1; ++C)
                    out.grid[static_cast<std::size_t>(R) * LAYOUT_SIDE + static_cast<std::size_t>(C)] =
                        small[r * SMALL + c];
        }
    }

    // Every closed wall of every room may carry a picture, 0.03 in front of it.
    std::vector<GallerySlot> candidates;
    auto wall = [&](int r, int c) { return small[r * SMALL + c] == 1; };
    for (int i = 0; i < ROOMS; ++i) {
        for (int j = 0; j < ROOMS; ++j) {
            double cx = 6.0 * i + 2.5, cz = 6.0 * j + 2.5;
            auto at = [](double x, double z) {
                return std::array<float, 3>{static_cast<float>(x), 81.74f, static_cast<float>(z)};
            };
            if (wall(2 * i + 2, 2 * j + 1)) candidates.push_back({0, at(cx + 2.47, cz), {-1, 0, 0}});
            if (wall(2 * i, 2 * j + 1)) candidates.push_back({0, at(cx - 2.47, cz), {1, 0, 0}});
            if (wall(2 * i + 1, 2 * j + 2)) candidates.push_back({0, at(cx, cz + 2.47), {0, 0, -1}});
            if (wall(2 * i + 1, 2 * j)) candidates.push_back({0, at(cx, cz - 2.47), {0, 0, 1}});
        }
    }
    // The 25 rooms have 100 sides, and the tree's 24 openings take away two each. That leaves 52
    // candidates for 26 slots, so m * n / k picks every second one.
    std::size_t n = candidates.size();
    std::size_t k = n < MAX_SLOTS ? n : MAX_SLOTS;
    for (std::size_t m = 0; m < k; ++m) {
        GallerySlot slot = candidates[m * n / k];
        slot.id = m;
        out.slots.push_back(slot);
    }
    return out;
}

const Layout& layout() {
    static const Layout shared = build_layout();
    return shared;
}

}  // namespace morvatel::gallery
