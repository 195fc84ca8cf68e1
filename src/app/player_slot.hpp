// One local player: body, view and the state the frame keeps for it.
#pragma once

#include <array>
#include <cstdint>

#include "common/player_intent.hpp"

namespace morvatel {

struct PlayerSlot {
    std::uint32_t index = 0;
    std::array<float, 3> position{0.5f, 80.0f, 0.5f};  // feet
    std::array<float, 3> velocity{};
    float yaw = 0.0f;
    float pitch = 0.0f;
    Camera camera;

    static PlayerSlot create(std::uint32_t index, std::array<float, 3> position, float aspect) {
        PlayerSlot s;
        s.index = index;
        s.position = position;
        s.camera.aspect = aspect;
        s.camera.eye = {position[0], position[1] + EYE_HEIGHT, position[2]};
        return s;
    }
};

}  // namespace morvatel
