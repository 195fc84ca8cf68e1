// QR codes for links a phone camera should read (signer pairing).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace morvatel {

enum class QrLevel : std::uint8_t { L, M, Q, H };

// Modules row by row, true for dark; no quiet zone.
struct QrMatrix {
    int size = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < size && y < size && dark[static_cast<std::size_t>(y * size + x)];
    }
};

// Byte mode, the smallest version that fits. Text longer than any version holds is an error.
Result<QrMatrix> encode_qr(std::string_view text, QrLevel level = QrLevel::M);

// Terminal form: two module rows per line with half blocks, dark drawn as
// spaces on a light quiet zone of `quiet` modules, so dark terminals scan it.
std::string qr_half_blocks(const QrMatrix& m, int quiet = 2);

}  // namespace morvatel
