/*
 * Keeps the GLSL text of the drawing stages as fragments and joins them on request. source starts
 * with the prelude, adds the declarations and helper functions a stage shares with others, and
 * ends with the piece that holds main. Vertex and fragment stages meet through variables of the
 * same name, so a change to an output on one side needs the same change on the other. is_vertex
 * and name classify and label stages by their enum value.
 */
#include "render/shaders.hpp"

namespace morvatel::shaders {

namespace {

// The #version line has to come first in a shader, so this piece leads every source. The block
// takes 160 bytes in std140, one matrix and six vectors, and the buffer filled by the program must
// match that order. Some fourth components carry separate values: camera_pos.w above 0.5 means the
// eye is in water, and sun_dir.w is the daylight level. fog holds a start and end distance for
// terrain in xy and for water in zw.
constexpr std::string_view PRELUDE = R"(#version 450 core
layout(std140, binding = 0) uniform Camera {
    mat4 view_proj;
    vec4 camera_pos;
    vec4 sun_dir;
    vec4 fog;
    vec4 params;
    vec4 cam_right;
    vec4 cam_up;
} camera;
)";

// Shared by the fragment stages.
constexpr std::string_view FS_COMMON = R"(
layout(binding = 0) uniform sampler2DArray block_textures;
layout(binding = 1) uniform sampler2DArray skin_texture;
layout(binding = 2) uniform sampler2D painting_tex;

in vec3 v_normal;
in vec3 v_world_pos;
flat in uint v_tex_layer;
in vec2 v_uv;
in float v_light;
in float v_sky_light;
layout(location = 0) out vec4 out_color;

float sky_b() { return camera.sun_dir.w; }
vec4 block_texel() { return texture(block_textures, vec3(v_uv, float(int(v_tex_layer)))); }
vec3 sun_color() { return vec3(1.0, 0.98, 0.9) * sky_b(); }
vec3 world_ambient() { return vec3(0.12, 0.13, 0.18) + vec3(0.28, 0.29, 0.32) * sky_b(); }
float lambert(vec3 n) { return max(dot(n, normalize(camera.sun_dir.xyz)), 0.0); }
vec3 fog_blend(vec3 c, float start, float end_, vec3 f_col) {
    float d = distance(v_world_pos, camera.camera_pos.xyz);
    float f = clamp((d - start) / (end_ - start), 0.0, 1.0);
    return c * (1.0 - f) + f_col * f;
}
vec3 terrain_fog(vec3 c) {
    float b = sky_b();
    return fog_blend(c, camera.fog.x, camera.fog.y, vec3(0.01 + 0.52 * b, 0.01 + 0.71 * b, 0.05 + 0.85 * b));
}
// Terrain fog, or the under-water fog and tint when the eye is in water.
vec3 world_fog(vec3 c) {
    if (camera.camera_pos.w > 0.5) {
        return fog_blend(c, 16.0, 48.0, vec3(0.1, 0.3, 0.6) * sky_b()) * vec3(0.4, 0.6, 0.9);
    }
    return terrain_fog(c);
}
vec3 user_brightness(vec3 c) {
    float x = camera.params.x;
    float e = x > 0.001 ? 1.0 / x : 1.0;
    return pow(max(c, vec3(0.0)), vec3(e));
}
float sky_level() { return v_sky_light < -0.5 ? -1.0 - v_sky_light : v_sky_light; }
float light_factor() { return min(max(max(v_light, sky_level() * sky_b()), 0.08), 1.0); }
)";

// Mirrors the inputs declared in FS_COMMON, so the stages using this block can pair with those
// fragment stages. The layer index is flat because integers cannot be interpolated.
constexpr std::string_view VS_OUT = R"(
out vec3 v_normal;
out vec3 v_world_pos;
flat out uint v_tex_layer;
out vec2 v_uv;
out float v_light;
out float v_sky_light;
)";

constexpr std::string_view VS_MAIN = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in uint tex_layer;
layout(location = 3) in vec2 uv;
layout(location = 4) in float light;
layout(location = 5) in float sky_light;
void main() {
    gl_Position = camera.view_proj * vec4(position, 1.0);
    v_world_pos = position;
    v_normal = normal;
    v_tex_layer = tex_layer;
    v_uv = uv;
    v_light = light;
    v_sky_light = sky_light;
}
)";

// The normal is straight up whatever way a face points, so all faces of a plant get the same
// sunlight.
constexpr std::string_view VS_PLANT = R"(
layout(location = 0) in vec3 local_pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec3 inst_pos;
layout(location = 3) in vec3 inst_size;
layout(location = 4) in uint tex_layer;
layout(location = 5) in float light;
layout(location = 6) in float sky;
void main() {
    vec3 world = inst_pos + local_pos * inst_size;
    gl_Position = camera.view_proj * vec4(world, 1.0);
    v_world_pos = world;
    v_normal = vec3(0.0, 1.0, 0.0);
    v_tex_layer = tex_layer;
    v_uv = uv;
    v_light = light;
    v_sky_light = sky;
}
)";

// Locations 0 to 5 repeat the VS_MAIN vertex layout. Light is taken from the instance instead of
// the vertex, so one model can stand in bright and dark places, while the texture layer still
// comes from the vertex.
constexpr std::string_view VS_MICRO = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in uint tex_layer;
layout(location = 3) in vec2 uv;
layout(location = 4) in float light;
layout(location = 5) in float sky_light;
layout(location = 6) in vec3 inst_pos;
layout(location = 7) in vec3 inst_size;
layout(location = 8) in uint inst_tex_layer;
layout(location = 9) in float inst_light;
layout(location = 10) in float inst_sky;
void main() {
    vec3 world = inst_pos + position * inst_size;
    gl_Position = camera.view_proj * vec4(world, 1.0);
    v_world_pos = world;
    v_normal = normal;
    v_tex_layer = tex_layer;
    v_uv = uv;
    v_light = inst_light;
    v_sky_light = inst_sky;
}
)";

// Corners are spread along the camera's right and up axes, which turns the quad to the viewer. A
// corner at local x 0.5 with size 0.1 moves 0.5 * 0.1 * 2 = 0.1, so for such corners the size is
// half the width.
constexpr std::string_view VS_PARTICLE = R"(
layout(location = 0) in vec3 local_pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 pos_size;
layout(location = 3) in vec4 color;
layout(location = 4) in uint tex_layer;
out vec2 p_uv;
out vec4 p_color;
flat out uint p_tex_layer;
void main() {
    float s = pos_size.w;
    vec3 world = pos_size.xyz + camera.cam_right.xyz * (local_pos.x * s * 2.0) + camera.cam_up.xyz * (local_pos.y * s * 2.0);
    gl_Position = camera.view_proj * vec4(world, 1.0);
    p_uv = uv;
    p_color = color;
    p_tex_layer = tex_layer;
}
)";

// Needs no vertex buffer: vertices 0, 1 and 2 land at (-1, 1), (3, 1) and (-1, -3), one triangle
// that covers the whole target. Inside the visible part b_uv stays within 0 to 1.
constexpr std::string_view VS_BLIT = R"(
out vec2 b_uv;
void main() {
    float x = float((gl_VertexID << 1) & 2);
    float y = float(gl_VertexID & 2);
    // The offscreen image is stored bottom row first.
    b_uv = vec2(x, 1.0 - y);
    gl_Position = vec4(2.0 * x - 1.0, 1.0 - 2.0 * y, 0.0, 1.0);
}
)";

constexpr std::string_view VS_WIRE = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
out vec4 w_color;
void main() {
    gl_Position = camera.view_proj * vec4(position, 1.0);
    w_color = color;
}
)";

// Positions are already in clip space, so the camera does not move them.
constexpr std::string_view VS_CROSSHAIR = R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
out vec4 w_color;
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
    w_color = color;
}
)";

// Texels under half alpha are dropped and the rest written opaque, so plants need no blending or
// sorting. In full daylight, facing the sun, red is scaled by 0.12 + 0.28 + 0.6 = 1.0 before
// light_factor.
constexpr std::string_view FS_PLANT = R"(
void main() {
    vec4 t = block_texel();
    if (t.a < 0.5) discard;
    vec3 lit = t.rgb * (world_ambient() + sun_color() * lambert(v_normal) * 0.6) * light_factor();
    out_color = vec4(user_brightness(world_fog(lit)), 1.0);
}
)";

// Two vertex values carry extra signals. A v_light of 1.5 or more marks a glowing surface, which
// keeps 85 % of its texel colour even in the dark. A struck creature stores its sky light s as -1
// - s: 0.8 arrives as -1.8, and sky_level turns it back into 0.8.
constexpr std::string_view FS_MAIN = R"(
void main() {
    vec4 t = block_texel();
    vec3 lit = t.rgb * (world_ambient() + sun_color() * lambert(v_normal) * 0.6) * light_factor();
    if (v_light >= 1.5) lit = lit * 0.15 + t.rgb * 0.85;
    // A struck creature flashes red.
    if (v_sky_light < -0.5) lit = mix(lit, vec3(0.85, 0.1, 0.08), 0.5);
    out_color = vec4(user_brightness(world_fog(lit)), 1.0);
}
)";

// Here v_light is the fade and v_sky_light the light level, used without the daylight factor.
// Fading drops pixels in a 4 by 4 pattern instead of blending: at 0.5 the thresholds 0 to 8 pass,
// so 9 of 16 pixels remain, and at 0 one of 16 still does.
constexpr std::string_view FS_AVATAR = R"(
// The stipple pattern counts rows from the top of the target.
layout(origin_upper_left) in vec4 gl_FragCoord;
const float DITHER[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
void main() {
    vec4 t = texture(skin_texture, vec3(v_uv, float(int(v_tex_layer))));
    if (t.a < 0.5) discard;
    float fade = v_light;
    if (fade < 0.999) {
        uint px = uint(gl_FragCoord.x) % 4u;
        uint py = uint(gl_FragCoord.y) % 4u;
        if (fade < DITHER[py * 4u + px] / 16.0) discard;
    }
    float k = min(max(v_sky_light, 0.08), 1.0);
    vec3 lit = t.rgb * (world_ambient() + sun_color() * lambert(v_normal) * 0.6) * k;
    out_color = vec4(user_brightness(world_fog(lit)), 1.0);
}
)";

constexpr std::string_view FS_CRACK = R"(
void main() { out_color = block_texel(); }
)";

// Lit by light_factor alone, without sun direction, fog or the brightness setting.
constexpr std::string_view FS_DECAL = R"(
void main() {
    vec4 c = block_texel();
    if (c.a < 0.5) discard;
    out_color = vec4(c.rgb * light_factor(), c.a);
}
)";

// Not a stage by itself; it goes ahead of either painting main, which calls painting_lit. The base
// light of 0.45 or more keeps pictures readable at night, and block light plays no part.
constexpr std::string_view FS_PAINTING_BODY = R"(
vec4 painting_lit() {
    vec4 t = texture(painting_tex, v_uv);
    float b = sky_b();
    vec3 g = vec3(0.45, 0.46, 0.48) + vec3(0.4, 0.41, 0.42) * b;
    vec3 lit = t.rgb * (g + sun_color() * lambert(normalize(v_normal)) * 0.25);
    return vec4(user_brightness(terrain_fog(lit)), t.a);
}
)";

constexpr std::string_view FS_PAINTING = R"(
void main() { out_color = vec4(painting_lit().rgb, 1.0); }
)";

constexpr std::string_view FS_PAINTING_ALPHA = R"(
void main() {
    vec4 c = painting_lit();
    if (c.a < 0.5) discard;
    out_color = c;
}
)";

// The fixed alpha of 0.65 shows the ground beneath only when blending is on. Fog uses water's own
// distances from fog.zw.
constexpr std::string_view FS_WATER = R"(
void main() {
    vec4 t = block_texel();
    float b = sky_b();
    vec3 tint = vec3(0.3, 0.5, 0.9) * (0.3 + 0.7 * b);
    // Daylight reaches water too: without the sky channel lakes draw black at noon.
    vec3 lit = t.rgb * tint * max(max(v_light, v_sky_light * b), 0.08);
    lit = fog_blend(lit, camera.fog.z, camera.fog.w, vec3(0.3, 0.5, 0.7) * b);
    out_color = vec4(user_brightness(lit), 0.65);
}
)";

// The cut at 0.04 drops alpha 10 of 255 and below, so nearly invisible texels write neither colour
// nor depth.
constexpr std::string_view FS_TRANSPARENT = R"(
void main() {
    vec4 t = block_texel();
    if (t.a < 0.04) discard;
    // Lit like solid blocks: leaves and glass under the open sky are not dark.
    vec3 lit = t.rgb * (world_ambient() + sun_color() * lambert(v_normal) * 0.6) * light_factor();
    out_color = vec4(user_brightness(terrain_fog(lit)), t.a);
}
)";

// Its inputs differ from those in FS_COMMON, so it declares the block texture itself, at the same
// binding 0.
constexpr std::string_view FS_PARTICLE = R"(
layout(binding = 0) uniform sampler2DArray block_textures;
in vec2 p_uv;
in vec4 p_color;
flat in uint p_tex_layer;
layout(location = 0) out vec4 out_color;
void main() {
    vec4 t = texture(block_textures, vec3(p_uv, float(int(p_tex_layer))));
    float night = 0.35 + 0.65 * camera.sun_dir.w;
    float a = t.a * p_color.a;
    if (a < 0.01) discard;
    out_color = vec4(t.rgb * p_color.rgb * night, a);
}
)";

constexpr std::string_view FS_BLIT = R"(
layout(binding = 3) uniform sampler2D blit_tex;
in vec2 b_uv;
layout(location = 0) out vec4 out_color;
void main() { out_color = texture(blit_tex, b_uv); }
)";

constexpr std::string_view FS_WIRE = R"(
in vec4 w_color;
layout(location = 0) out vec4 out_color;
void main() { out_color = w_color; }
)";

}  // namespace

// Relies on the enum listing all vertex stages first, with VsCrosshair the last of them.
bool is_vertex(Stage s) { return s <= Stage::VsCrosshair; }

// Pieces are appended in dependency order, since GLSL needs a function declared before it is
// called.
std::string source(Stage s) {
    std::string out(PRELUDE);
    switch (s) {
    case Stage::VsMain: return out.append(VS_OUT).append(VS_MAIN);
    case Stage::VsPlant: return out.append(VS_OUT).append(VS_PLANT);
    case Stage::VsMicro: return out.append(VS_OUT).append(VS_MICRO);
    case Stage::VsParticle: return out.append(VS_PARTICLE);
    case Stage::VsBlit: return out.append(VS_BLIT);
    case Stage::VsWire: return out.append(VS_WIRE);
    case Stage::VsCrosshair: return out.append(VS_CROSSHAIR);
    case Stage::FsMain: return out.append(FS_COMMON).append(FS_MAIN);
    case Stage::FsPlant: return out.append(FS_COMMON).append(FS_PLANT);
    case Stage::FsAvatar: return out.append(FS_COMMON).append(FS_AVATAR);
    case Stage::FsCrack: return out.append(FS_COMMON).append(FS_CRACK);
    case Stage::FsDecal: return out.append(FS_COMMON).append(FS_DECAL);
    case Stage::FsPainting: return out.append(FS_COMMON).append(FS_PAINTING_BODY).append(FS_PAINTING);
    case Stage::FsPaintingAlpha: return out.append(FS_COMMON).append(FS_PAINTING_BODY).append(FS_PAINTING_ALPHA);
    case Stage::FsWater: return out.append(FS_COMMON).append(FS_WATER);
    case Stage::FsTransparent: return out.append(FS_COMMON).append(FS_TRANSPARENT);
    case Stage::FsParticle: return out.append(FS_PARTICLE);
    case Stage::FsBlit: return out.append(FS_BLIT);
    case Stage::FsWire:
    case Stage::FsCrosshair: return out.append(FS_WIRE);
    }
    // A value without a case above gets the prelude alone, which has no main.
    return out;
}

// The table is indexed by enum value without a range check, so a new stage needs its label at the
// matching position.
std::string_view name(Stage s) {
    static constexpr std::string_view NAMES[] = {
        "vs_main", "vs_plant", "vs_micro", "vs_particle", "vs_blit", "vs_main(overlay)", "vs_crosshair",
        "fs_main", "fs_plant", "fs_avatar", "fs_crack", "fs_decal", "fs_painting", "fs_painting_alpha", "fs_water",
        "fs_transparent", "fs_particle", "fs_blit", "fs_main(overlay)", "fs_crosshair",
    };
    return NAMES[static_cast<int>(s)];
}

}  // namespace morvatel::shaders
