/*
 * Edits a 64×64 RGBA picture in place from hits on the figure and keeps whole copies of it for
 * undo and redo. A stroke turns each hit into a texel through the skin layout, then fills a square
 * clipped to that face. Undo and redo are one swap with the two stacks exchanged, so every
 * successful step can be reversed.
 */
#include "models/skin_paint.hpp"

#include <algorithm>

namespace morvatel::skin_paint {

namespace {

constexpr std::size_t SKIN_BYTES = 64 * 64 * 4;

bool swap_in(std::vector<std::vector<std::uint8_t>>& from, std::vector<std::vector<std::uint8_t>>& to,
             std::vector<std::uint8_t>& pixels) {
    if (from.empty()) return false;
    std::vector<std::uint8_t> snap = std::move(from.back());
    from.pop_back();
    // The misfit snapshot is already off the stack here, while the picture and the other stack are
    // unchanged.
    if (snap.size() != pixels.size()) return false;
    // The current picture must go to the other stack before it is overwritten on the next line.
    push_snapshot(to, std::move(pixels));
    pixels = std::move(snap);
    return true;
}

}  // namespace

void push_snapshot(std::vector<std::vector<std::uint8_t>>& stack, std::vector<std::uint8_t> pixels) {
    // Makes room before adding: a full stack of 24 loses its oldest entry, leaving 23 plus the new
    // one.
    if (stack.size() >= HISTORY) stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(stack.size() - HISTORY + 1));
    stack.push_back(std::move(pixels));
}

bool undo(SkinPaintSession& s) { return swap_in(s.undo, s.redo, s.pixels); }
bool redo(SkinPaintSession& s) { return swap_in(s.redo, s.undo, s.pixels); }

void release_colour(SkinPaintSession& s, std::uint64_t selected_slot, bool dye_in_hand) {
    // While the slot is still `pick_slot`, the chosen colour wins even over a dye held there.
    if (s.colour && dye_in_hand && selected_slot != s.pick_slot) s.colour.reset();
}

void stroke_step(SkinPaintSession& s, const SkinHit& hit, bool stroke_active, std::optional<SkinRgba> dye,
                 std::span<const std::uint8_t> default_skin) {
    if (s.pixels.size() != SKIN_BYTES) return;
    if (!stroke_active) {
        // Copied before any texel changes, so one undo takes back the whole stroke and not just a
        // frame.
        push_snapshot(s.undo, s.pixels);
        s.redo.clear();
    }
    const std::optional<SkinRgba> paint = s.colour ? s.colour : dye;
    const bool erase = s.eraser || !paint;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parts{{hit.part, hit.face}};
    std::vector<float> us{hit.u};
    if (s.mirror) {
        const MirroredHit m = mirror_hit(hit.part, hit.face, hit.u);
        parts.emplace_back(m.part, m.face);
        us.push_back(m.u);
    }
    const auto size = static_cast<std::int32_t>(std::max<std::uint32_t>(s.brush, 1));
    // Size 2 covers the texel before the hit and the hit itself; size 3 is centred on it.
    const std::int32_t half = size / 2;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const auto [part, face] = parts[k];
        const auto texel = texel_for(part, face, s.clothes, us[k], hit.v);
        const auto rect = face_rect_px(part, face, s.clothes);
        if (!texel || !rect) continue;
        for (std::int32_t j = 0; j < size; ++j)
            for (std::int32_t i = 0; i < size; ++i) {
                const std::int32_t x = (*texel)[0] - half + i, y = (*texel)[1] - half + j;
                // Neighbouring rectangles in the skin belong to other faces, so without this clip
                // a brush at an edge would paint elsewhere on the body. It also keeps `at` inside
                // the picture.
                if (x < (*rect)[0] || x >= (*rect)[2] || y < (*rect)[1] || y >= (*rect)[3]) continue;
                const std::size_t at = (static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)) * 4;
                for (std::size_t c = 0; c < 4; ++c) {
                    // Zero in all four channels is transparent. It stays for erased clothes, and
                    // for body texels when `default_skin` has the wrong size.
                    std::uint8_t value = 0;
                    if (!erase) value = (*paint)[c];
                    else if (!s.clothes && default_skin.size() == SKIN_BYTES) value = default_skin[at + c];
                    s.pixels[at + c] = value;
                }
            }
    }
}

std::optional<SkinRgba> pick(const SkinPaintSession& s, const SkinHit& hit) {
    if (s.pixels.size() != SKIN_BYTES) return std::nullopt;
    const auto texel = texel_for(hit.part, hit.face, s.clothes, hit.u, hit.v);
    if (!texel) return std::nullopt;
    // Rows of 64 texels, 4 bytes each: texel (12, 12) starts at byte 3120.
    const std::size_t at = (static_cast<std::size_t>((*texel)[1]) * 64 + static_cast<std::size_t>((*texel)[0])) * 4;
    return SkinRgba{s.pixels[at], s.pixels[at + 1], s.pixels[at + 2], s.pixels[at + 3]};
}

}  // namespace morvatel::skin_paint
