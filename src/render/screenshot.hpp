// The headless world picture: a generated landscape rendered to a PNG file.
#pragma once

#include <string>
#include <vector>

#include "render/renderer.hpp"

namespace morvatel {

class BlockRegistry;

// One flat-coloured 16×16 layer per texture layer, from the colours of the
// blocks that use it, with a little texel noise. Stands in for generated
// textures where a test needs pixels that never change.
std::vector<Layer> flat_block_layers(const BlockRegistry& registry);

// "--screenshot [path]": renders the fixed scene (seed, camera, time of day)
// to path (default "screenshot.png"). 0 on success, 1 when anything fails.
int run_screenshot(const std::vector<std::string>& args);

}  // namespace morvatel
