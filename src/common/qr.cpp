/*
 * Encodes bytes as a QR matrix through libqrencode and draws such a matrix as lines of text.
 */
#include "common/qr.hpp"

#include <cerrno>
#include <cstring>
#include <memory>

#include <qrencode.h>

namespace morvatel {

Result<QrMatrix> encode_qr(std::string_view text, QrLevel level) {
    static constexpr QRecLevel LEVELS[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          LEVELS[static_cast<int>(level)]),
        &QRcode_free);
    if (!code) return fail("QR code", errno == ERANGE ? "text too long" : std::strerror(errno));
    QrMatrix m;
    m.size = code->width;
    m.dark.resize(static_cast<std::size_t>(m.size * m.size));
    // Bit 0 of a libqrencode module byte is its colour; the higher bits mark its role in the
    // symbol.
    for (std::size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = (code->data[i] & 1) != 0;
    return m;
}

std::string qr_half_blocks(const QrMatrix& m, int quiet) {
    const int side = m.size + 2 * quiet;
    // at() is false outside the matrix, so the quiet zone comes out light.
    auto light = [&](int x, int y) { return !m.at(x - quiet, y - quiet); };
    std::string out;
    for (int y = 0; y < side; y += 2) {
        for (int x = 0; x < side; ++x) {
            const bool top = light(x, y);
            // An odd side leaves the last line without a lower row: size 21 with quiet 2 gives 25
            // rows in 13 lines.
            const bool bottom = y + 1 < side && light(x, y + 1);
            out += top && bottom ? "█" : top ? "▀" : bottom ? "▄" : " ";
        }
        out += '\n';
    }
    return out;
}

}  // namespace morvatel
