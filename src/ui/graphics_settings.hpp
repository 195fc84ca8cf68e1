// The player's display, camera, control and accessibility preferences, kept in
// settings.json in the working directory.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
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

    // Never fails: a file that does not read is warned about and moved aside
    // to "<path>.bad", and the defaults are used; values are clamped.
    // `kept_as`, when given, gets the name the damaged file now has.
    static GraphicsSettings load(const std::filesystem::path& path = "settings.json",
                                 std::optional<std::string>* kept_as = nullptr);
    static GraphicsSettings from_json_text(const std::string& text);
    // The reason a text does not read: bad JSON, a repeated key or a value of the wrong kind.
    static Result<GraphicsSettings> parse_json_text(const std::string& text);
    std::string to_json_text() const;
    // A failed write is logged as a warning; the settings in memory stay as they are.
    void save(const std::filesystem::path& path = "settings.json") const;
    // The same write, with its failure for the caller to report.
    Status save_checked(const std::filesystem::path& path = "settings.json") const;
    // 0..4 for the preset the seven preset values match, else 5 ("Custom").
    std::uint8_t preset() const;
    // The preset's seven values, and the camera, HUD and help choices back to
    // their start; the field of view, mouse sensitivity and the debug overlay
    // (F3 flips it anyway) stay the player's.
    void apply_preset(std::uint8_t index);
    void clamp();
};

const char* preset_name(std::uint8_t index);

// The preset rules are header-only so the settings panel can use them.
struct GraphicsPreset {
    const char* name;
    std::int32_t render_distance;
    float render_scale;
    FrameLimit frame_limit;
    bool fog, mipmaps, smooth_lighting;
    ParticleLevel particles;
};

inline constexpr GraphicsPreset GRAPHICS_PRESETS[5] = {
    {"Potato", 4, 0.5f, {FrameLimit::Kind::Cap, 30}, false, false, false, ParticleLevel::Off},
    {"Low", 5, 0.75f, {FrameLimit::Kind::Cap, 60}, true, false, false, ParticleLevel::Reduced},
    {"Medium", 7, 1.0f, {FrameLimit::Kind::Cap, 60}, true, true, false, ParticleLevel::Full},
    {"High", 10, 1.0f, {FrameLimit::Kind::VSync, 0}, true, true, true, ParticleLevel::Full},
    {"Ultra", 14, 1.0f, {FrameLimit::Kind::Uncapped, 0}, true, true, true, ParticleLevel::Full},
};

inline std::uint8_t GraphicsSettings::preset() const {
    for (std::uint8_t i = 0; i < 5; ++i) {
        const GraphicsPreset& p = GRAPHICS_PRESETS[i];
        if (p.render_distance != render_distance) continue;
        bool same = std::fabs(render_scale - p.render_scale) < 0.0001f && frame_limit == p.frame_limit &&
                    fog == p.fog && mipmaps == p.mipmaps && smooth_lighting == p.smooth_lighting &&
                    particles == p.particles;
        return same ? i : 5;
    }
    return 5;
}

inline void GraphicsSettings::apply_preset(std::uint8_t index) {
    if (index >= 5) return;
    const GraphicsPreset& p = GRAPHICS_PRESETS[index];
    render_distance = p.render_distance;
    render_scale = p.render_scale;
    frame_limit = p.frame_limit;
    fog = p.fog;
    mipmaps = p.mipmaps;
    smooth_lighting = p.smooth_lighting;
    particles = p.particles;
    third_person_distance = 1.0f;
    freelook_sensitivity = 1.0f;
    auto_centre_delay = 1.0f;
    auto_centre_speed = 2.5f;
    zoom_fov = 20.0f;
    brightness = 1.0f;
    minimap_zoom = 1.0f;
    avatar_fade = true;
    third_person_freelook = false;
    auto_refill = true;
    minimap_enabled = true;
    narration_enabled = false;
    has_seen_license_onboarding = false;
    default_camera_mode = CameraMode::FirstPerson;
}

inline void GraphicsSettings::clamp() {
    render_distance = std::clamp(render_distance, 4, 16);
    render_scale = std::clamp(render_scale, 0.5f, 1.0f);
    fov_y = std::clamp(fov_y, 60.0f, 100.0f);
    mouse_sensitivity = std::clamp(mouse_sensitivity, 0.0005f, 0.01f);
    third_person_distance = std::clamp(third_person_distance, 0.5f, 2.0f);
    freelook_sensitivity = std::clamp(freelook_sensitivity, 0.25f, 3.0f);
    auto_centre_delay = std::clamp(auto_centre_delay, 0.0f, 3.0f);
    auto_centre_speed = std::clamp(auto_centre_speed, 0.5f, 8.0f);
    zoom_fov = std::clamp(zoom_fov, 15.0f, 45.0f);
    brightness = std::clamp(brightness, 0.6f, 2.0f);
    minimap_zoom = std::clamp(minimap_zoom, 0.5f, 4.0f);
}

inline const char* preset_name(std::uint8_t index) { return index < 5 ? GRAPHICS_PRESETS[index].name : "Custom"; }

}  // namespace morvatel
