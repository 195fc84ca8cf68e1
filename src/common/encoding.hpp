// Hex and Base64 text forms of bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace morvatel {

std::string hex_encode(std::span<const std::uint8_t> bytes);
// Accepts upper and lower case; refuses odd lengths and non-hex characters.
Result<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// Standard alphabet with '=' padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Accepts padded or unpadded standard Base64; refuses anything else.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace morvatel
