// PNG files of rendered pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/error.hpp"

namespace morvatel {

// RGBA8 pixels, top row first. Only ".png" paths are written; the file
// appears whole or not at all.
Status write_png(const std::string& path, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

}  // namespace morvatel
