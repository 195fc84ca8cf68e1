// The headless world picture: a generated landscape rendered to a PNG file.
#pragma once

#include <string>
#include <vector>

#include "render/renderer.hpp"

namespace morvatel {

class BlockRegistry;
struct World;

// One flat-coloured 16×16 layer per texture layer, from the colours of the
// blocks that use it, with a little texel noise. Stands in for generated
// textures where a test needs pixels that never change.
std::vector<Layer> flat_block_layers(const BlockRegistry& registry);

// "--screenshot [path]": renders the fixed scene (seed, camera, time of day)
// to path (default "screenshot.png"). 0 on success, 1 when anything fails.
int run_screenshot(const std::vector<std::string>& args);

// The fixed scene's land (seed 42, 6 columns around the origin, lit, with
// flowers) generated, meshed and uploaded; returns the sections with solid faces.
std::size_t build_shot_world(World& world, Renderer& r, const BlockRegistry& reg);

// The height the fixed picture is framed by: one above the highest block of
// column (0, 0) from y 80 down to 1, else 1.
std::int32_t surface_height(const World& world);
// The fixed picture's camera: 70 degrees, 16:9, far plane 300, fixed sun and fog.
CameraUniform fixed_shot_camera(std::array<float, 3> eye, std::array<float, 3> target);

}  // namespace morvatel
