// The player's display, camera, control and accessibility preferences, kept in
// settings.json in the working directory.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "common/player_intent.hpp"

namespace morvatel {

struct FrameLimit {
    enum class Kind : std::uint8_t { VSync, Uncapped, Cap };
    Kind kind = Kind::VSync;
    std::uint16_t rate = 0;  // frames per second, for Cap

    static FrameLimit vsync() { return {Kind::VSync, 0}; }
    static FrameLimit uncapped() { return {Kind::Uncapped, 0}; }
    static FrameLimit cap(std::uint16_t n) { return {Kind::Cap, n}; }

    // The minimum time between frames that the frame update sleeps out.
    std::optional<std::chrono::nanoseconds> software_cap_interval() const;
    friend bool operator==(const FrameLimit&, const FrameLimit&) = default;
};

enum class ParticleLevel : std::uint8_t { Off, Reduced, Full };
std::uint32_t particle_limit(ParticleLevel level);

struct GraphicsSettings {
    std::int32_t render_distance = 10;
    float render_scale = 1.0f;
    float fov_y = 70.0f;
    float mouse_sensitivity = 0.002f;
    FrameLimit frame_limit = FrameLimit::vsync();
    bool fog = true;
    bool mipmaps = true;
    ParticleLevel particles = ParticleLevel::Full;
    bool smooth_lighting = true;
    bool avatar_fade = true;
    CameraMode default_camera_mode = CameraMode::FirstPerson;
    float third_person_distance = 1.0f;
    bool third_person_freelook = false;
    float freelook_sensitivity = 1.0f;
    float auto_centre_delay = 1.0f;
    float auto_centre_speed = 2.5f;
    bool show_debug_hud = false;
    float zoom_fov = 20.0f;
    bool auto_refill = true;
    float brightness = 1.0f;
    bool minimap_enabled = true;
    float minimap_zoom = 1.0f;
    bool narration_enabled = false;
    bool has_seen_license_onboarding = false;

    // Never fails: anything unreadable gives the defaults; values are clamped.
    static GraphicsSettings load(const std::filesystem::path& path = "settings.json");
    static GraphicsSettings from_json_text(const std::string& text);
    std::string to_json_text() const;
    // Failures are ignored: the settings in memory stay as they are.
    void save(const std::filesystem::path& path = "settings.json") const;
    // The same write, with its failure for the caller to report.
    Status save_checked(const std::filesystem::path& path = "settings.json") const;
    // 0..4 for the preset the seven preset values match, else 5 ("Custom").
    std::uint8_t preset() const;
    void apply_preset(std::uint8_t index);
    void clamp();
};

const char* preset_name(std::uint8_t index);

}  // namespace morvatel
