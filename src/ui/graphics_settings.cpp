/*
 * Reads player settings from JSON text and writes them back, in memory or as a file. All reading
 * goes through parse_json_text, which gives either a full, clamped set of values or an error.
 * from_json_text and load answer that error with clamped defaults, and load also has the damaged
 * file moved aside. Writing builds the text by hand and passes it to an atomic file write. Key
 * names and enum words are spelled out separately in the reader and the writer, so a change to one
 * must be made in both.
 */
#include "ui/graphics_settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/files.hpp"
#include "common/kept_copies.hpp"
#include "common/strict_json.hpp"
#include "common/log.hpp"

namespace morvatel {

namespace {

using json = nlohmann::json;

// A settings file holds a few dozen values; anything near this is not one.
constexpr std::uint64_t MAX_SETTINGS_BYTES = 1 << 20;

// Shortest text that reads back as the same f32, always with a decimal point.
std::string float_text(float v) {
    char buf[64];
    // With no format given, to_chars picks the shortest digits that round-trip, so 0.002f becomes
    // "0.002". It adds no terminating null, which is why the string is built up to res.ptr.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    // 70.0f comes out as "70" and becomes "70.0"; text with an exponent is left alone, since
    // "1e+20.0" would not be a number.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

const char* camera_mode_name(CameraMode m) {
    switch (m) {
    case CameraMode::FirstPerson: return "FirstPerson";
    case CameraMode::OverShoulder: return "OverShoulder";
    case CameraMode::OrbitBehind: return "OrbitBehind";
    }
    return "FirstPerson";
}

const char* particle_name(ParticleLevel p) {
    switch (p) {
    case ParticleLevel::Off: return "Off";
    case ParticleLevel::Reduced: return "Reduced";
    case ParticleLevel::Full: return "Full";
    }
    return "Full";
}

// Carries no detail, because parse_json_text catches it and reports the key instead.
struct BadSettings {};

// Whole numbers pass too, so a hand-written 70 works for a float setting. Range is left to clamp.
float read_float(const json& v) {
    if (!v.is_number()) throw BadSettings{};
    return static_cast<float>(v.get<double>());
}

bool read_bool(const json& v) {
    if (!v.is_boolean()) throw BadSettings{};
    return v.get<bool>();
}

// nlohmann parses a non-negative integer as unsigned and a negative one as signed, so both need a
// branch. The unsigned branch skips lo, which is enough while lo is zero or below, as in both
// calls here.
std::int64_t read_int(const json& v, std::int64_t lo, std::int64_t hi) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        // Compared while still unsigned: converted first, a huge value could turn negative and
        // pass as below hi.
        if (u > static_cast<std::uint64_t>(hi)) throw BadSettings{};
        return static_cast<std::int64_t>(u);
    }
    // A number written with a fraction is refused even when whole: 10.0 fails where 10 passes.
    if (!v.is_number_integer()) throw BadSettings{};
    auto i = v.get<std::int64_t>();
    if (i < lo || i > hi) throw BadSettings{};
    return i;
}

FrameLimit read_frame_limit(const json& v) {
    if (v.is_string()) {
        if (v == "VSync") return FrameLimit::vsync();
        if (v == "Uncapped") return FrameLimit::uncapped();
        throw BadSettings{};
    }
    // Cap must be the sole member. The 0 to 65535 range makes the narrowing to 16 bits lossless; a
    // cap of 0 is accepted here and dealt with in software_cap_interval.
    if (v.is_object() && v.size() == 1 && v.contains("Cap"))
        return FrameLimit::cap(static_cast<std::uint16_t>(read_int(v.at("Cap"), 0, 65535)));
    throw BadSettings{};
}

// A JSON value of another kind compares unequal to a string, so a number or null also ends at the
// throw.
ParticleLevel read_particles(const json& v) {
    if (v == "Off") return ParticleLevel::Off;
    if (v == "Reduced") return ParticleLevel::Reduced;
    if (v == "Full") return ParticleLevel::Full;
    throw BadSettings{};
}

CameraMode read_camera_mode(const json& v) {
    if (v == "FirstPerson") return CameraMode::FirstPerson;
    if (v == "OverShoulder") return CameraMode::OverShoulder;
    if (v == "OrbitBehind") return CameraMode::OrbitBehind;
    throw BadSettings{};
}

}  // namespace

// Kinds other than Cap give no interval. A rate of 0 counts as 1, which avoids dividing by zero
// and gives one second. The period is worked out in f32 and then rounded to nanoseconds: 60 gives
// 16666668, because the f32 nearest to 1/60 lies slightly above it.
std::optional<std::chrono::nanoseconds> FrameLimit::software_cap_interval() const {
    if (kind != Kind::Cap) return std::nullopt;
    float secs = 1.0f / static_cast<float>(std::max<std::uint16_t>(rate, 1));
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(static_cast<double>(secs) * 1e9)));
}

std::uint32_t particle_limit(ParticleLevel level) {
    switch (level) {
    case ParticleLevel::Off: return 0;
    case ParticleLevel::Reduced: return 512;
    case ParticleLevel::Full: return 2048;
    }
    return 2048;
}


// Starts from the defaults and overwrites what the text names, so a missing key keeps its default
// and an unknown key is ignored. One bad value fails the whole text; partly read settings are
// never returned.
Result<GraphicsSettings> GraphicsSettings::parse_json_text(const std::string& text) {
    auto parsed = strict_json::parse<json>(text);
    if (!parsed) return fail(parsed.error());
    if (!parsed->is_object()) return fail("not a JSON object");
    const json& doc = *parsed;
    GraphicsSettings s;
    for (auto& [key, v] : doc.items()) {
        try {
            if (key == "render_distance") s.render_distance = static_cast<std::int32_t>(read_int(v, INT32_MIN, INT32_MAX));
            else if (key == "render_scale") s.render_scale = read_float(v);
            else if (key == "fov_y") s.fov_y = read_float(v);
            else if (key == "mouse_sensitivity") s.mouse_sensitivity = read_float(v);
            else if (key == "frame_limit") s.frame_limit = read_frame_limit(v);
            else if (key == "fog") s.fog = read_bool(v);
            else if (key == "mipmaps") s.mipmaps = read_bool(v);
            else if (key == "particles") s.particles = read_particles(v);
            else if (key == "smooth_lighting") s.smooth_lighting = read_bool(v);
            else if (key == "avatar_fade") s.avatar_fade = read_bool(v);
            else if (key == "default_camera_mode") s.default_camera_mode = read_camera_mode(v);
            else if (key == "third_person_distance") s.third_person_distance = read_float(v);
            else if (key == "third_person_freelook") s.third_person_freelook = read_bool(v);
            else if (key == "freelook_sensitivity") s.freelook_sensitivity = read_float(v);
            else if (key == "auto_centre_delay") s.auto_centre_delay = read_float(v);
            else if (key == "auto_centre_speed") s.auto_centre_speed = read_float(v);
            else if (key == "show_debug_hud") s.show_debug_hud = read_bool(v);
            else if (key == "zoom_fov") s.zoom_fov = read_float(v);
            else if (key == "auto_refill") s.auto_refill = read_bool(v);
            else if (key == "brightness") s.brightness = read_float(v);
            else if (key == "minimap_enabled") s.minimap_enabled = read_bool(v);
            else if (key == "minimap_zoom") s.minimap_zoom = read_float(v);
            else if (key == "narration_enabled") s.narration_enabled = read_bool(v);
            else if (key == "has_seen_license_onboarding") s.has_seen_license_onboarding = read_bool(v);
        } catch (...) {
            return fail(fmt::format("`{}` holds a value it cannot take", key));
        }
    }
    // Numbers out of range are corrected, not refused: a render_distance of 100 becomes 16 and one
    // of 0 becomes 4.
    s.clamp();
    return s;
}

GraphicsSettings GraphicsSettings::from_json_text(const std::string& text) {
    auto s = parse_json_text(text);
    if (s) return *s;
    GraphicsSettings defaults;
    defaults.clamp();
    return defaults;
}

GraphicsSettings GraphicsSettings::load(const std::filesystem::path& path, std::optional<std::string>* kept_as) {
    GraphicsSettings defaults;
    defaults.clamp();
    std::error_code ec;
    // Looks at the entry itself without following a link, so the check below can tell a link from
    // a plain file. A failed query throws nothing and counts as no file.
    const auto status = std::filesystem::symlink_status(path, ec);
    if (!std::filesystem::exists(status)) return defaults;
    // Only a damaged file is moved aside; a folder or link in its place is
    // left for the player, and saving over it will say it failed.
    if (!std::filesystem::is_regular_file(status)) {
        log::get("morvatel_engine::graphics_settings")
            ->warn("{} is not a plain file; starting with the defaults", path.string());
        return defaults;
    }
    auto text = read_text_file(path, MAX_SETTINGS_BYTES);
    // A failed read takes the same result type as a failed parse, so both are handled by the steps
    // below.
    auto s = text ? parse_json_text(*text) : Result<GraphicsSettings>(fail(text.error()));
    if (s) return *s;
    // Moved aside rather than overwritten by the next apply, so a hand edit
    // with one typo is not lost.
    auto log = log::get("morvatel_engine::graphics_settings");
    auto kept = keep_aside(path);
    if (!kept)
        log->warn("{} does not read ({}) and could not be kept aside ({}); starting with the defaults",
                  path.string(), s.error(), kept.error());
    else
        log->warn("{} does not read ({}); kept as {}, starting with the defaults", path.string(), s.error(),
                  kept->string());
    // Left untouched unless the move worked, so the caller should pass it in empty.
    if (kept && kept_as) *kept_as = kept->filename().string();
    return defaults;
}

std::string GraphicsSettings::to_json_text() const {
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    // Does no escaping, which holds only because it is given fixed enum words.
    auto q = [](const char* s) { return std::string("\"") + s + "\""; };
    std::string frame;
    switch (frame_limit.kind) {
    case FrameLimit::Kind::VSync: frame = "\"VSync\""; break;
    case FrameLimit::Kind::Uncapped: frame = "\"Uncapped\""; break;
    case FrameLimit::Kind::Cap: frame = "{\n    \"Cap\": " + std::to_string(frame_limit.rate) + "\n  }"; break;
    }
    // A plain array keeps the keys in this order in the file; nlohmann's default object would sort
    // them by name.
    const std::pair<const char*, std::string> entries[] = {
        {"render_distance", std::to_string(render_distance)},
        {"render_scale", float_text(render_scale)},
        {"fov_y", float_text(fov_y)},
        {"mouse_sensitivity", float_text(mouse_sensitivity)},
        {"frame_limit", frame},
        {"fog", b(fog)},
        {"mipmaps", b(mipmaps)},
        {"particles", q(particle_name(particles))},
        {"smooth_lighting", b(smooth_lighting)},
        {"avatar_fade", b(avatar_fade)},
        {"default_camera_mode", q(camera_mode_name(default_camera_mode))},
        {"third_person_distance", float_text(third_person_distance)},
        {"third_person_freelook", b(third_person_freelook)},
        {"freelook_sensitivity", float_text(freelook_sensitivity)},
        {"auto_centre_delay", float_text(auto_centre_delay)},
        {"auto_centre_speed", float_text(auto_centre_speed)},
        {"show_debug_hud", b(show_debug_hud)},
        {"zoom_fov", float_text(zoom_fov)},
        {"auto_refill", b(auto_refill)},
        {"brightness", float_text(brightness)},
        {"minimap_enabled", b(minimap_enabled)},
        {"minimap_zoom", float_text(minimap_zoom)},
        {"narration_enabled", b(narration_enabled)},
        {"has_seen_license_onboarding", b(has_seen_license_onboarding)},
    };
    std::string out = "{\n";
    bool first = true;
    for (const auto& [k, v] : entries) {
        if (!first) out += ",\n";
        first = false;
        out += "  \"";
        out += k;
        out += "\": ";
        out += v;
    }
    out += "\n}";
    return out;
}

void GraphicsSettings::save(const std::filesystem::path& path) const {
    // A settings file that cannot be written is not worth interrupting play
    // for, but the player is told why the choice will not last.
    if (auto written = write_file_atomic(path, to_json_text()); !written)
        log::get("morvatel_engine::settings")->warn("Failed to save settings to {}: {}", path.string(), written.error());
}

Status GraphicsSettings::save_checked(const std::filesystem::path& path) const {
    auto written = write_file_atomic(path, to_json_text());
    if (!written) return fail(path.string(), written.error());
    return {};
}

}  // namespace morvatel
