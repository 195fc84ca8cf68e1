// Tones and particles that the rules ask for, as plain records. The sound and
// particle code plays and draws them; until something takes them the list
// keeps only the newest few, so nothing grows without bound.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace morvatel {

struct SimEffect {
    enum class Kind : std::uint8_t {
        UseTone,    // 0.06 s, 600 Hz, volume 0.25
        TakeTone,   // 0.12 s, 880 Hz, volume 0.28
        PoofGreen,  // green particles
        Blast,      // chips, smoke and embers, a low tone and a noise burst
        Smoke,      // a puff of smoke where a mob died
        BreakNoise, // 0.08 s noise, volume 0.3: a block or a sheet taken away by hand
        FirstGemChime,  // the rising chime of the world's first gem
    };
    Kind kind = Kind::UseTone;
    std::array<float, 3> at{};
    std::uint64_t seed = 0;
    std::uint32_t count = 0;  // particles
};

inline constexpr std::size_t MAX_PENDING_EFFECTS = 64;

inline void emit_effect(std::vector<SimEffect>& effects, SimEffect e) {
    if (effects.size() >= MAX_PENDING_EFFECTS) effects.erase(effects.begin());
    effects.push_back(e);
}

}  // namespace morvatel
