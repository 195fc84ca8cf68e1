// settings.json in the working folder, read at every start.
#include "ui/graphics_settings.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(settings) {
    std::string text(morvatel::fuzz::as_text(data, size));
    // Text that does not parse is an ordinary result and ends the run quietly. The trap is only
    // for settings that were accepted once and whose own rewritten text is then refused; the
    // values of the two are not compared.
    auto settings = morvatel::GraphicsSettings::parse_json_text(text);
    // What reads is written back when the player changes anything.
    if (settings && !morvatel::GraphicsSettings::parse_json_text(settings->to_json_text())) __builtin_trap();
    return 0;
}

MORVATEL_FUZZ_SEEDS(settings) {
    using morvatel::GraphicsSettings;
    GraphicsSettings changed;
    changed.render_distance = 6;
    changed.render_scale = 0.75f;
    changed.fov_y = 90;
    changed.mouse_sensitivity = 0.004f;
    // A numbered cap here and no cap in the third seed give the fuzzer both forms of the frame
    // limit to start from.
    changed.frame_limit = morvatel::FrameLimit::cap(144);
    changed.fog = false;
    changed.particles = morvatel::ParticleLevel::Reduced;
    changed.default_camera_mode = morvatel::CameraMode::OverShoulder;
    changed.third_person_freelook = true;
    changed.show_debug_hud = true;
    changed.brightness = 1.4f;
    changed.minimap_zoom = 2;
    changed.narration_enabled = true;
    changed.has_seen_license_onboarding = true;
    // Starts from the defaults again, not from `changed`, so only the three fields set below are
    // chosen here.
    GraphicsSettings uncapped;
    uncapped.frame_limit = morvatel::FrameLimit::uncapped();
    uncapped.particles = morvatel::ParticleLevel::Off;
    uncapped.default_camera_mode = morvatel::CameraMode::OrbitBehind;
    return {{"defaults", morvatel::fuzz::bytes_of(GraphicsSettings{}.to_json_text())},
            {"changed", morvatel::fuzz::bytes_of(changed.to_json_text())},
            {"uncapped", morvatel::fuzz::bytes_of(uncapped.to_json_text())}};
}
