// Exporting a saved world folder to archive bytes and importing archive bytes
// as a new world folder, on the desktop.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace morvatel::native_world_io {

Result<std::vector<std::uint8_t>> export_world_native(std::string_view folder);
// Returns the new world's folder name.
Result<std::string> import_world_native(std::span<const std::uint8_t> bytes);

}  // namespace morvatel::native_world_io
