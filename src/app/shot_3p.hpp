// "--shot-3p": the camera check. Renders the three camera modes, a night
// view, a view pulled in by a wall and a faded one, and judges each picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace morvatel::shot_3p {

struct Assessment {
    std::uint32_t colours = 0;  // exact up to 13
    std::uint32_t avatar_px = 0;
};

// Measures a written picture: its distinct colours and its magenta figure pixels.
Result<Assessment> assess(const std::string& path);
// Mean luma of a picture (0..255); NaN for an empty one.
Result<float> image_luma(const std::string& path);

// The same measures on pixels in memory (RGBA8, rows from the top).
Assessment assess_pixels(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height);

struct Options {
    bool upload_avatar = true;  // off: the figure never reaches the renderer
};

// The process exit status: 0 when every check passes, 1 otherwise.
int run_shot_3p(const std::vector<std::string>& args, Options options = {});

}  // namespace morvatel::shot_3p
