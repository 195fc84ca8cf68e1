/*
 * Pins how graphics settings are read, written and matched to presets. JSON text goes through
 * from_json_text, which pulls out-of-range numbers back into range and skips unknown keys, but
 * answers a malformed file with the defaults. to_json_text must produce text that reads back to
 * the same text. The preset test changes single fields after apply_preset to show which of them
 * turn the result into "Custom".
 */
#include <gtest/gtest.h>

#include "ui/graphics_settings.hpp"

namespace morvatel {
namespace {

TEST(GraphicsSettings, MissingFileGivesHighDefaults) {
    auto s = GraphicsSettings::load("/nonexistent/settings.json");
    EXPECT_EQ(s.render_distance, 10);
    EXPECT_EQ(s.frame_limit, FrameLimit::vsync());
    EXPECT_EQ(s.particles, ParticleLevel::Full);
    EXPECT_EQ(s.default_camera_mode, CameraMode::FirstPerson);
    EXPECT_EQ(s.preset(), 3);
}

TEST(GraphicsSettings, ReadingClampsSkipsUnknownKeysAndRejectsWholeFileOnBadTypes) {
    EXPECT_EQ(GraphicsSettings::from_json_text(R"({"fov_y": 90})").fov_y, 90.0f);
    // The unknown key holds an array, so skipping must pass over a whole nested value and still
    // keep fov_y.
    EXPECT_EQ(GraphicsSettings::from_json_text(R"({"fov_y": 90, "shadows": [1,2]})").fov_y, 90.0f);

    struct Clamp {
        const char* text;
        // A pointer to member lets one loop check several float fields, each with its own limit.
        float GraphicsSettings::*field;
        float want;
    };
    for (auto c : {Clamp{R"({"render_scale": 0.3})", &GraphicsSettings::render_scale, 0.5f},
                   Clamp{R"({"brightness": 5})", &GraphicsSettings::brightness, 2.0f},
                   Clamp{R"({"minimap_zoom": 0.1})", &GraphicsSettings::minimap_zoom, 0.5f}})
        EXPECT_EQ(GraphicsSettings::from_json_text(c.text).*c.field, c.want) << c.text;
    EXPECT_EQ(GraphicsSettings::from_json_text(R"({"render_distance": 2})").render_distance, 4);
    // Together with the line above this gives the range 4 to 16: 2 is raised and 40 lowered, not
    // refused.
    EXPECT_EQ(GraphicsSettings::from_json_text(R"({"render_distance": 40})").render_distance, 16);

    // Any of these throws the whole file away, so fov_y falls back too.
    for (const char* bad : {R"({"fov_y": 90, "render_distance": 10.5})", R"({"fov_y": 90, "frame_limit": "Cap"})",
                            R"({"fov_y": 90, "particles": "Low"})", R"({"fov_y": 90, "fov_y": 80})",
                            R"({"fov_y": 90} x)", R"({"fov_y": 90, "frame_limit": {"Cap": 70000}})",
                            R"({"fov_y": "90"})", "[1]", ""}) {
        auto s = GraphicsSettings::from_json_text(bad);
        // Most of these inputs set fov_y to 90, so getting the default 70 shows that no part of
        // the file was kept. A repeated key, trailing text and a cap of 70000 all count as bad,
        // the last without being clamped.
        EXPECT_EQ(s.fov_y, 70.0f) << bad;
    }
    auto cap0 = GraphicsSettings::from_json_text(R"({"frame_limit": {"Cap": 0}})");
    EXPECT_EQ(cap0.frame_limit, FrameLimit::cap(0));
    // A cap of 0 is kept as read, but its interval is one second, so no division by zero takes
    // place.
    EXPECT_EQ(*cap0.frame_limit.software_cap_interval(), std::chrono::seconds(1));
}

TEST(GraphicsSettings, WriterFormatAndRoundTrip) {
    GraphicsSettings s;
    s.frame_limit = FrameLimit::cap(60);
    auto text = s.to_json_text();
    // Fixes the key order, the two-space indent and the number style: whole floats keep a ".0",
    // and 0.002 is written without rounding noise.
    EXPECT_TRUE(text.starts_with("{\n  \"render_distance\": 10,\n  \"render_scale\": 1.0,\n  \"fov_y\": 70.0,\n"
                                 "  \"mouse_sensitivity\": 0.002,\n  \"frame_limit\": {\n    \"Cap\": 60\n  },\n"))
        << text;
    // The text ends at the brace, with no line break after it.
    EXPECT_TRUE(text.ends_with("\"has_seen_license_onboarding\": false\n}"));
    auto back = GraphicsSettings::from_json_text(text);
    EXPECT_EQ(back.to_json_text(), text);
}

TEST(GraphicsSettings, PresetRecognition) {
    GraphicsSettings s;
    s.apply_preset(0);
    // The scale is compared with a tolerance: 0.50005 still counts as preset 0, while 0.5002 is
    // too far off and gives 5.
    s.render_scale = 0.50005f;
    EXPECT_EQ(s.preset(), 0);
    s.render_scale = 0.5002f;
    EXPECT_EQ(s.preset(), 5);
    s.apply_preset(2);
    // The field of view is not part of a preset, so changing it leaves preset 2 recognised; smooth
    // lighting is, and changing it gives 5.
    s.fov_y = 90;
    EXPECT_EQ(s.preset(), 2);
    s.smooth_lighting = true;
    EXPECT_EQ(s.preset(), 5);
    EXPECT_STREQ(preset_name(5), "Custom");
    auto i30 = FrameLimit::cap(30).software_cap_interval();
    EXPECT_NEAR(std::chrono::duration<double>(*i30).count(), 1.0 / 30, 1e-6);
    // Without a cap there is no interval at all, so callers must test the optional before using
    // it.
    EXPECT_FALSE(FrameLimit::uncapped().software_cap_interval());
}

}  // namespace
}  // namespace morvatel
