/*
 * Draws the block world, its overlays and the interface through OpenGL, into a window or a
 * headless target. Construction makes the context first, then init builds the textures, pipelines
 * and fixed buffers that drawing relies on. Between frames, callers upload section meshes, cameras
 * and overlay vertices, the latter two kept per player slot. render draws every screen that has a
 * slot into one world target, stretches it over the surface when the render scale is reduced, then
 * paints the interface and swaps. The PNG methods work only headless and read the pixels back from
 * the target.
 */
#include "render/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <SDL.h>
#include <epoxy/gl.h>

#include "common/log.hpp"
#include "render/gl_context.hpp"
#include "render/png_output.hpp"
#include "render/shaders.hpp"
#include "textures/texture_gen.hpp"

namespace morvatel {

namespace {

auto logger() { return log::get("morvatel_engine::renderer"); }

// The user pointer is the error counter registered by new_headless. Errors are counted and logged,
// other messages are logged only at high severity, and the rest are dropped. The cast removes the
// const that GL's callback signature adds.
void GLAPIENTRY on_gl_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                              const void* user) {
    if (type == GL_DEBUG_TYPE_ERROR) {
        ++*static_cast<std::uint32_t*>(const_cast<void*>(user));
        logger()->error("GL: {}", message);
    } else if (severity == GL_DEBUG_SEVERITY_HIGH) {
        logger()->warn("GL: {}", message);
    }
}

// On success the caller owns the shader name and must delete it. On failure the shader is deleted
// here and the error carries the driver's log, cut to fit the buffer.
Result<unsigned> compile(shaders::Stage stage) {
    auto src = shaders::source(stage);
    unsigned s = glCreateShader(shaders::is_vertex(stage) ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    // p points into src, which has to outlive the glShaderSource call; GL takes its own copy of
    // the text there.
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
        glDeleteShader(s);
        return std::unexpected(fail(std::string("compile ") + std::string(shaders::name(stage)), buf));
    }
    return s;
}

// Compiles both stages and joins them into a program owned by the caller. Every early return
// releases what was created up to that point.
Result<unsigned> link(const char* label, shaders::Stage vs, shaders::Stage fs) {
    auto v = compile(vs);
    if (!v) return std::unexpected(v.error());
    auto f = compile(fs);
    if (!f) {
        // The vertex shader already exists when the fragment stage fails, so it must go here.
        glDeleteShader(*v);
        return std::unexpected(f.error());
    }
    unsigned prog = glCreateProgram();
    glAttachShader(prog, *v);
    glAttachShader(prog, *f);
    glLinkProgram(prog);
    // A shader deleted while attached is only marked, and disappears together with the program.
    // The program is already linked and no longer needs the sources.
    glDeleteShader(*v);
    glDeleteShader(*f);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        glGetProgramInfoLog(prog, sizeof buf, nullptr, buf);
        glDeleteProgram(prog);
        return std::unexpected(fail(std::string("link ") + label, buf));
    }
    // Length -1 tells GL that the label ends at its null character.
    glObjectLabel(GL_PROGRAM, prog, -1, label);
    return prog;
}

// Vertex formats. Binding 0 carries vertices, binding 1 instances.
void attr_f(unsigned vao, unsigned loc, int n, unsigned off, unsigned binding) {
    // off is in bytes from the start of one element of the binding. Only the format is recorded;
    // no buffer or stride is attached here.
    glEnableVertexArrayAttrib(vao, loc);
    glVertexArrayAttribFormat(vao, loc, n, GL_FLOAT, GL_FALSE, off);
    glVertexArrayAttribBinding(vao, loc, binding);
}
void attr_u(unsigned vao, unsigned loc, unsigned off, unsigned binding) {
    glEnableVertexArrayAttrib(vao, loc);
    glVertexArrayAttribIFormat(vao, loc, 1, GL_UNSIGNED_INT, off);
    glVertexArrayAttribBinding(vao, loc, binding);
}

// Names the attribute set a pipeline reads. None has no attributes at all, which suits the blit,
// as it draws without vertex buffers.
enum class Layout { World, Plant, Micro, Particle, Wire, Crosshair, None };

// Offsets here must follow the field order of the structs copied into the buffers, and locations
// must match the shader inputs. A field moved in a struct without its offset makes the shader read
// other data with no error from GL.
unsigned make_vao(Layout layout) {
    unsigned vao = 0;
    glCreateVertexArrays(1, &vao);
    // Position at 0, normal at 12, texture layer at 24, uv at 28, light at 36 and sky light at 40,
    // which adds up to 44 bytes a vertex.
    auto world = [&](unsigned binding) {
        attr_f(vao, 0, 3, 0, binding);
        attr_f(vao, 1, 3, 12, binding);
        attr_u(vao, 2, 24, binding);
        attr_f(vao, 3, 2, 28, binding);
        attr_f(vao, 4, 1, 36, binding);
        attr_f(vao, 5, 1, 40, binding);
    };
    switch (layout) {
    case Layout::World: world(0); break;
    case Layout::Plant:
        attr_f(vao, 0, 3, 0, 0);
        attr_f(vao, 1, 2, 12, 0);
        attr_f(vao, 2, 3, 0, 1);
        attr_f(vao, 3, 3, 12, 1);
        attr_u(vao, 4, 24, 1);
        attr_f(vao, 5, 1, 28, 1);
        attr_f(vao, 6, 1, 32, 1);
        // Divisor 1 advances binding 1 once per instance instead of once per vertex, so the whole
        // plant shape shares one instance record.
        glVertexArrayBindingDivisor(vao, 1, 1);
        break;
    case Layout::Micro:
        // The world attributes occupy locations 0 to 5, so the instance fields start at 6. Their
        // offsets are the same as in the plant instance.
        world(0);
        attr_f(vao, 6, 3, 0, 1);
        attr_f(vao, 7, 3, 12, 1);
        attr_u(vao, 8, 24, 1);
        attr_f(vao, 9, 1, 28, 1);
        attr_f(vao, 10, 1, 32, 1);
        glVertexArrayBindingDivisor(vao, 1, 1);
        break;
    case Layout::Particle:
        attr_f(vao, 0, 3, 0, 0);
        attr_f(vao, 1, 2, 12, 0);
        attr_f(vao, 2, 4, 0, 1);
        attr_f(vao, 3, 4, 16, 1);
        attr_u(vao, 4, 32, 1);
        glVertexArrayBindingDivisor(vao, 1, 1);
        break;
    case Layout::Wire:
        // Three floats of position, then four of colour from byte 12.
        attr_f(vao, 0, 3, 0, 0);
        attr_f(vao, 1, 4, 12, 0);
        break;
    case Layout::Crosshair:
        attr_f(vao, 0, 2, 0, 0);
        attr_f(vao, 1, 4, 8, 0);
        break;
    case Layout::None: break;
    }
    return vao;
}

// Neither filter reads mipmaps, so textures bound with these samplers need only their base level.
// The caller owns the returned name.
unsigned make_sampler(bool linear, bool repeat) {
    unsigned s = 0;
    glCreateSamplers(1, &s);
    GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, 0.0f);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, 32.0f);
    return s;
}

// GL counts rows from the bottom; viewports here count from the top.
void set_viewport(Viewport vp, std::uint32_t target_height) {
    // In a target 1080 high, a viewport at y 0 with height 540 becomes GL y 540, the upper half.
    // target_height must be that of the framebuffer being drawn to, which differs from the window
    // height when the world is rendered at a reduced scale.
    auto y = static_cast<GLint>(target_height) - static_cast<GLint>(vp.y + vp.height);
    glViewport(static_cast<GLint>(vp.x), y, static_cast<GLsizei>(vp.width), static_cast<GLsizei>(vp.height));
    // The scissor box equals the viewport, so with the scissor test on, drawing for one screen
    // cannot spill into its neighbour.
    glScissor(static_cast<GLint>(vp.x), y, static_cast<GLsizei>(vp.width), static_cast<GLsizei>(vp.height));
}

// Reinterprets the elements in place without copying, so the result is valid only as long as the
// storage behind v.
template <typename T>
std::span<const std::uint8_t> bytes_of(std::span<T> v) {
    return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size_bytes()};
}

// A float holds whole numbers exactly up to 16777216; beyond that, neighbouring blocks can land on
// the same coordinate.
std::array<float, 3> fpos(BlockPos p) { return {float(p.x), float(p.y), float(p.z)}; }

}  // namespace

// --- pure helpers -----------------------------------------------------------

std::uint64_t dynamic_buffer_size(std::uint64_t len) {
    // Adds a quarter of headroom and rounds up to a multiple of 4, with a floor of 4 so that empty
    // data still gets a nonzero size. A length of 100 becomes 125, then 128.
    std::uint64_t a = len + len / 4;
    return a < 5 ? 4 : (a + 3) / 4 * 4;
}

// Two bars of two triangles each. Clip space is 2 units wide, so a half length of 12 / w makes the
// bar 12 pixels long, and 2 / h makes it 2 pixels thick. The result fits one screen size only,
// which is why render keeps a buffer per size.
std::array<CrosshairVertex, 12> crosshair_vertices(std::uint32_t w, std::uint32_t h) {
    float fw = static_cast<float>(w), fh = static_cast<float>(h);
    float hx = 12 / fw, hy = 2 / fh, vx = 2 / fw, vy = 12 / fh;
    std::array<float, 4> c = {1, 1, 1, 0.8f};
    return {{{{-hx, -hy}, c}, {{hx, -hy}, c}, {{hx, hy}, c}, {{-hx, -hy}, c}, {{hx, hy}, c}, {{-hx, hy}, c},
             {{-vx, -vy}, c}, {{vx, -vy}, c}, {{vx, vy}, c}, {{-vx, -vy}, c}, {{vx, vy}, c}, {{-vx, vy}, c}}};
}

std::uint32_t layer_side(const std::vector<Layer>& layers) {
    // Works out the side of a square RGBA layer from its byte count, looking only at the first
    // layer: 1024 bytes are 256 pixels, so the side is 16. With no layers the answer is 16 as
    // well.
    if (layers.empty()) return 16;
    double s = std::floor(std::sqrt(static_cast<double>(layers[0].size() / 4)));
    return static_cast<std::uint32_t>(std::clamp(s, 0.0, 4294967295.0));
}

std::uint32_t design_layers_that_fit(std::uint32_t designs, std::uint32_t device_max) {
    // Base layers take their share of the device limit first. Returning early also keeps the
    // unsigned subtraction below from wrapping round to a huge count.
    if (device_max <= BASE_LAYER_COUNT) return 0;
    return std::min(designs, device_max - BASE_LAYER_COUNT);
}

Viewport viewport_for_screen(const Screen& s, float scale) {
    // Clamping as a double comes before the cast, because converting a negative or too large value
    // to an unsigned integer is undefined.
    auto sat = [](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 4294967295.0)); };
    Viewport v;
    // The origin is cut down while the size is rounded: at scale 0.5, x 641 and width 639 become
    // 320 and 320. Sizes are held to at least 1 so a tiny screen keeps a usable viewport.
    v.x = sat(std::trunc(double(s.x) * scale));
    v.y = sat(std::trunc(double(s.y) * scale));
    v.width = std::max(1u, sat(std::round(double(s.width) * scale)));
    v.height = std::max(1u, sat(std::round(double(s.height) * scale)));
    return v;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> offscreen_size(std::uint32_t w, std::uint32_t h, float scale) {
    // No value means the world is drawn straight to the surface at full size. The threshold sits
    // just under 1 so that float noise does not cost an extra target. At 0.5, 1920 by 1080 becomes
    // 960 by 540.
    if (scale >= 0.999f) return std::nullopt;
    auto sat = [](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 4294967295.0)); };
    return std::pair{std::max(1u, sat(std::round(double(w) * scale))), std::max(1u, sat(std::round(double(h) * scale)))};
}

Mat4 viewmodel_projection(float aspect) {
    // The vertical field of view is 55 degrees, so its half angle goes into the tangent.
    float f = 1.0f / std::tan(27.5f * 0.017453292f);
    // The floor keeps a zero aspect from dividing by zero.
    float a = std::max(aspect, 0.0001f);
    Mat4 m{};
    m[0] = f / a;
    m[5] = f;
    // The matrix is column by column, near plane 0.01, far plane 10, for the 0..1 depth range set
    // in init. At z = -0.01 the depth terms cancel to 0; at z = -10 they give 10, and w is also
    // 10, so the depth is 1.
    m[10] = 10.0f / (0.01f - 10.0f);
    m[11] = -1;
    m[14] = (0.01f * 10.0f) / (0.01f - 10.0f);
    return m;
}

// Turns an edge into a flat ribbon of two triangles, since GL line widths above 1 are not
// dependable. The ribbon is shifted by t along both axes other than the edge's longest one, so it
// lies diagonally and shows from either of those axes. For an edge along x with t 0.01, the
// corners move by 0.01 down and up in both y and z.
std::array<WireVertex, 6> thick_edge(std::array<float, 3> a, std::array<float, 3> b, std::array<float, 4> c, float t) {
    float dx = std::abs(b[0] - a[0]), dy = std::abs(b[1] - a[1]), dz = std::abs(b[2] - a[2]);
    std::array<float, 3> o = dx > dy && dx > dz ? std::array<float, 3>{0, t, t}
                             : dy > dz          ? std::array<float, 3>{t, 0, t}
                                                : std::array<float, 3>{t, t, 0};
    auto m = [&](std::array<float, 3> p) { return std::array<float, 3>{p[0] - o[0], p[1] - o[1], p[2] - o[2]}; };
    auto pl = [&](std::array<float, 3> p) { return std::array<float, 3>{p[0] + o[0], p[1] + o[1], p[2] + o[2]}; };
    return {{{m(a), c}, {m(b), c}, {pl(b), c}, {m(a), c}, {pl(b), c}, {pl(a), c}}};
}

std::vector<WireVertex> build_wireframe_box_t(std::array<float, 3> p, std::array<float, 3> s, std::array<float, 4> c,
                                              float t) {
    // p is the minimum corner and s the size, so the opposite corner is their sum.
    float x0 = p[0], y0 = p[1], z0 = p[2], x1 = p[0] + s[0], y1 = p[1] + s[1], z1 = p[2] + s[2];
    std::vector<WireVertex> out;
    // 12 edges of 6 vertices each make 72.
    out.reserve(72);
    auto edge = [&](std::array<float, 3> a, std::array<float, 3> b) {
        auto e = thick_edge(a, b, c, t);
        out.insert(out.end(), e.begin(), e.end());
    };
    // The loop traces the bottom and the top rectangle; the four uprights follow it.
    for (float y : {y0, y1}) {
        edge({x0, y, z0}, {x1, y, z0});
        edge({x1, y, z0}, {x1, y, z1});
        edge({x1, y, z1}, {x0, y, z1});
        edge({x0, y, z1}, {x0, y, z0});
    }
    edge({x0, y0, z0}, {x0, y1, z0});
    edge({x1, y0, z0}, {x1, y1, z0});
    edge({x1, y0, z1}, {x1, y1, z1});
    edge({x0, y0, z1}, {x0, y1, z1});
    return out;
}

std::vector<WireVertex> build_wireframe_cube_colored_t(BlockPos pos, std::array<float, 4> c, float t) {
    auto p = fpos(pos);
    // Growing the cube by 0.002 on every side lifts the wires off the block's faces, which would
    // otherwise compete with them for the same depth.
    return build_wireframe_box_t({p[0] - 0.002f, p[1] - 0.002f, p[2] - 0.002f}, {1.004f, 1.004f, 1.004f}, c, t);
}

std::vector<mesh::Vertex> build_crack_cube(BlockPos pos, std::uint8_t stage) {
    auto p = fpos(pos);
    // The shell stands 0.003 outside the block, for the same reason as the wire cube and slightly
    // further out.
    float x0 = p[0] - 0.003f, y0 = p[1] - 0.003f, z0 = p[2] - 0.003f;
    float x1 = p[0] + 1.003f, y1 = p[1] + 1.003f, z1 = p[2] + 1.003f;
    using V3 = std::array<float, 3>;
    // A face is its normal and four corners in order round the edge; the loop below splits it
    // along the a to c diagonal.
    struct F {
        V3 n, a, b, c, d;
    };
    const F faces[6] = {
        {{0, 1, 0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}},
        {{0, -1, 0}, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}},
        {{0, 0, 1}, {x0, y1, z1}, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}},
        {{0, 0, -1}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}},
        {{1, 0, 0}, {x1, y1, z1}, {x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}},
        {{-1, 0, 0}, {x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}},
    };
    // Crack pictures occupy consecutive texture layers, so stage 3 reads layer 210.
    std::uint32_t layer = 207u + stage;
    std::vector<mesh::Vertex> out;
    // 6 faces of 6 vertices each. No index buffer is used, so the two shared corners are repeated.
    out.reserve(36);
    for (const auto& f : faces) {
        auto v = [&](V3 pos3, float u, float vv) { out.push_back({pos3, f.n, layer, {u, vv}, 1.0f, 0.0f}); };
        v(f.a, 0, 1);
        v(f.b, 1, 1);
        v(f.c, 1, 0);
        v(f.a, 0, 1);
        v(f.c, 1, 0);
        v(f.d, 0, 0);
    }
    return out;
}

// --- construction -----------------------------------------------------------

Result<std::unique_ptr<Renderer>> Renderer::new_headless(std::uint32_t w, std::uint32_t h,
                                                         const std::vector<Layer>& base_layers, bool debug) {
    // Any failure from here on returns an error, and the unique_ptr then runs the destructor,
    // which must cope with a renderer that is only partly built.
    auto ctx = GlContext::create_headless(debug);
    if (!ctx) return std::unexpected(ctx.error());
    std::unique_ptr<Renderer> r(new Renderer());
    r->context = std::move(*ctx);
    // The size has to be known before init, which shapes the crosshair from it. A zero would make
    // an invalid target, hence the minimum of 1.
    r->frame.width = std::max(1u, w);
    r->frame.height = std::max(1u, h);
    logger()->info("Headless adapter: \"{}\"", r->context->adapter_name());
    if (debug) {
        glEnable(GL_DEBUG_OUTPUT);
        // Synchronous output runs the callback inside the GL call that caused it, on the same
        // thread, so the counter is up to date when the call returns and needs no lock.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        // GL keeps this address, so it must stay valid as long as the context can report. The
        // renderer lives on the heap and does not move when the unique_ptr does.
        glDebugMessageCallback(on_gl_message, &r->frame.gl_errors);
    }
    recreate_headless_target(r->frame);
    if (auto s = r->init(base_layers); !s) return std::unexpected(s.error());
    return r;
}

Result<std::unique_ptr<Renderer>> Renderer::new_windowed(SDL_Window* window, const std::vector<Layer>& base_layers,
                                                        std::optional<std::filesystem::path> texture_pack) {
    logger()->info("Creating OpenGL context...");
    auto ctx = GlContext::create_for_window(window);
    if (!ctx) return std::unexpected(ctx.error());
    std::unique_ptr<Renderer> r(new Renderer());
    r->context = std::move(*ctx);
    // Set before init, because init passes textures to the array builder.
    r->textures.pack = std::move(texture_pack);
    int w = 0, h = 0;
    // This size is in pixels, which on high density displays is larger than the window size in
    // screen units.
    SDL_GL_GetDrawableSize(window, &w, &h);
    r->frame.width = static_cast<std::uint32_t>(std::max(1, w));
    r->frame.height = static_cast<std::uint32_t>(std::max(1, h));
    // Interval 1 waits for the display's refresh; set_present_mode can change it later.
    SDL_GL_SetSwapInterval(1);
    logger()->info("GPU adapter: \"{}\"", r->context->adapter_name());
    if (auto s = r->init(base_layers); !s) return std::unexpected(s.error());
    logger()->info("GPU device created successfully");
    return r;
}

Renderer::~Renderer() {
    // GL objects must go while the context is still current.
    if (context) context->make_current();
    // These names are plain numbers which the resets below overwrite, so they are copied out first
    // and deleted at the end. Names still 0 after an early failure are ignored by GL.
    const unsigned samplers[] = {textures.sampler, frame.blit_sampler, pictures.sampler};
    // Assigning an empty value releases the old members now, while the context exists. Leaving it
    // to the ordinary member destruction would come after the context is gone.
    sections = SectionPass();
    micro = MicroModelPass();
    hud = HudPass();
    pictures = PicturePass();
    players = PlayerPass();
    frame = FrameTargets();
    textures = BlockTextures();
    skins = SkinPass();
    particles = ParticlePass();
    // Pipelines hold raw names, so they are deleted by hand. After a failed init the list contains
    // just those that linked.
    for (auto& p : pipelines_) {
        glDeleteProgram(p.program);
        glDeleteVertexArrays(1, &p.vao);
    }
    glDeleteSamplers(3, samplers);
    // Last, since every deletion above needs it.
    context.reset();
}

Status Renderer::init(const std::vector<Layer>& base_layers) {
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);  // depth runs 0..1 like the projection
    // Shader output is treated as linear and encoded on writing to an sRGB target; other targets
    // are left as they are.
    glEnable(GL_FRAMEBUFFER_SRGB);
    GLint max_layers = 0;
    // The limit decides how many design layers fit in the block array beside the base layers, so
    // it is read before the array is built.
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &max_layers);
    textures.max_layers = static_cast<std::uint32_t>(std::max(max_layers, 1));

    // Slot 0 exists from here on; render_to_png relies on it when it takes the front element.
    players.resources.push_back(create_player_resources());

    // Nearest filtering keeps the block pixels sharp, and repeat lets texture coordinates beyond 1
    // tile across a surface.
    textures.sampler = make_sampler(false, true);
    // Linear filtering smooths the stretch from the reduced world target to the full surface;
    // clamping stops the opposite edge from bleeding in.
    frame.blit_sampler = make_sampler(true, false);
    pictures.sampler = make_sampler(true, false);
    textures.base = base_layers;
    // The base layers are stored first because the builder reads them from textures. No designs
    // exist yet, so that list is empty.
    build_block_texture_array(textures, {});

    // Every figure starts in the default skin until someone writes its layer.
    glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &skins.texture.id);
    // One mip level of 64 by 64 sRGB pixels per layer. The storage is immutable, so skins can be
    // rewritten but the layer count cannot grow.
    glTextureStorage3D(skins.texture.id, 1, GL_SRGB8_ALPHA8, 64, 64, SKIN_LAYERS);
    glObjectLabel(GL_TEXTURE, skins.texture.id, -1, "avatar_skin_texture");
    const auto default_skin = texture_gen::default_skin_rgba();
    for (std::uint32_t layer = 0; layer < SKIN_LAYERS; ++layer) write_skin_layer(layer, default_skin);

    using S = shaders::Stage;
    using B = Pipeline::Blend;
    // One row per pipeline: a label, two shader stages, the vertex layout and the fixed state that
    // goes with them.
    struct Def {
        const char* label;
        S vs, fs;
        Layout layout;
        B blend;
        bool depth_test, depth_write, less_equal, bias, cull;
    };
    // Solid kinds write depth. Blended ones test it without writing, so a see-through surface does
    // not hide what is drawn after it. Wires, cracks and decals lie on block faces and therefore
    // add less-equal and a bias. The marker and crosshair skip the depth test and show through
    // walls. Only chunks cull back faces. Labels must match the lookups below exactly.
    const Def defs[] = {
        {"chunk_render_pipeline", S::VsMain, S::FsMain, Layout::World, B::Replace, true, true, false, false, true},
        {"entity_render_pipeline", S::VsMain, S::FsMain, Layout::World, B::Replace, true, true, false, false, false},
        {"water_render_pipeline", S::VsMain, S::FsWater, Layout::World, B::Alpha, true, false, false, false, false},
        {"transparent_render_pipeline", S::VsMain, S::FsTransparent, Layout::World, B::Alpha, true, false, false, false, false},
        {"avatar_render_pipeline", S::VsMain, S::FsAvatar, Layout::World, B::Replace, true, true, false, false, false},
        {"painting_render_pipeline", S::VsMain, S::FsPainting, Layout::World, B::Replace, true, true, false, false, false},
        {"painting_alpha_render_pipeline", S::VsMain, S::FsPaintingAlpha, Layout::World, B::Replace, true, true, false, false, false},
        {"crosshair_pipeline", S::VsCrosshair, S::FsCrosshair, Layout::Crosshair, B::Alpha, false, false, false, false, false},
        {"wire_pipeline", S::VsWire, S::FsWire, Layout::Wire, B::Alpha, true, false, true, true, false},
        {"marker_pipeline", S::VsWire, S::FsWire, Layout::Wire, B::Alpha, false, false, false, false, false},
        {"crack_render_pipeline", S::VsMain, S::FsCrack, Layout::World, B::Alpha, true, false, true, true, false},
        {"decal_render_pipeline", S::VsMain, S::FsDecal, Layout::World, B::Alpha, true, false, true, true, false},
        {"plant_instanced_pipeline", S::VsPlant, S::FsPlant, Layout::Plant, B::Replace, true, true, false, false, false},
        {"particle_pipeline", S::VsParticle, S::FsParticle, Layout::Particle, B::Alpha, true, false, false, false, false},
        {"micro_model_pipeline", S::VsMicro, S::FsMain, Layout::Micro, B::Replace, true, true, false, false, false},
        {"blit_pipeline", S::VsBlit, S::FsBlit, Layout::None, B::None, false, false, false, false, false},
    };
    pipelines_.reserve(std::size(defs));
    for (const auto& d : defs) {
        auto prog = link(d.label, d.vs, d.fs);
        // Pipelines already in the list are freed by the destructor once the caller drops the
        // renderer.
        if (!prog) return std::unexpected(prog.error());
        Pipeline p;
        p.label = d.label;
        p.program = *prog;
        p.vao = make_vao(d.layout);
        p.blend = d.blend;
        p.depth_test = d.depth_test;
        p.depth_write = d.depth_write;
        p.depth_less_equal = d.less_equal;
        p.depth_bias = d.bias;
        p.cull_back = d.cull;
        pipelines_.push_back(p);
    }
    // These are pointers into pipelines_, so the list must not grow or be reordered afterwards. A
    // misspelt label would give a null pointer that shows up only at the first draw.
    sections.chunk = pipeline("chunk_render_pipeline");
    players.entity = pipeline("entity_render_pipeline");
    sections.water = pipeline("water_render_pipeline");
    sections.transparent = pipeline("transparent_render_pipeline");
    players.avatar = pipeline("avatar_render_pipeline");
    hud.crosshair = pipeline("crosshair_pipeline");
    players.wire = pipeline("wire_pipeline");
    players.marker = pipeline("marker_pipeline");
    players.crack = pipeline("crack_render_pipeline");
    sections.decal = pipeline("decal_render_pipeline");
    sections.plant = pipeline("plant_instanced_pipeline");
    particles.pipeline = pipeline("particle_pipeline");
    micro.pipeline = pipeline("micro_model_pipeline");
    frame.blit = pipeline("blit_pipeline");
    pictures.hung = pipeline("painting_render_pipeline");
    pictures.standing = pipeline("painting_alpha_render_pipeline");

    auto cross = crosshair_vertices(frame.width, frame.height);
    // Used by render_to_png, which has no screen list; render uses the buffers it keeps per screen
    // size.
    hud.headless_crosshair = GpuBuffer("crosshair_buffer", cross.data(), sizeof cross, false);
    // One cross shape serves the plants; their position and look come from the instance binding.
    auto [pv, pi] = mesh::plant_unit_cross();
    sections.plant_geo_vbuf = GpuBuffer("plant_geo_vbuf", pv.data(), pv.size() * sizeof pv[0], false);
    // Indices are 32 bit, hence 4 bytes each.
    sections.plant_geo_ibuf = GpuBuffer("plant_geo_ibuf", pi.data(), pi.size() * 4, false);
    sections.plant_index_count = static_cast<std::uint32_t>(pi.size());
    create_particle_buffers(particles);
    return {};
}

// Searches in order and compares text, which is fine for a short list read only in init. An
// unknown label gives null.
const Pipeline* Renderer::pipeline(std::string_view label) const {
    for (const auto& p : pipelines_)
        if (label == p.label) return &p;
    return nullptr;
}

// --- block texture array ------------------------------------------------------

void Renderer::rebuild_block_textures(const std::vector<Layer>& design_layers) {
    // The base layers stay in textures, so a change of designs needs only the new design list.
    context->make_current();
    build_block_texture_array(textures, design_layers);
}

// Replaces the pack, its layers and its animations together before rebuilding, so the array is not
// made from a mix of two packs. The parameter hides the pictures member within this method.
void Renderer::use_pack(texture_registry::PackPictures pictures, const std::vector<Layer>& design_layers) {
    textures.pack = std::move(pictures.pack);
    textures.base = std::move(pictures.layers);
    textures.animations = std::move(pictures.animations);
    rebuild_block_textures(design_layers);
}

Status Renderer::upload_painting_image(std::uint64_t image_id, std::uint32_t w, std::uint32_t h,
                                       std::span<const std::uint8_t> rgba) {
    // The 64-bit product keeps large sizes from wrapping past the check. A longer buffer is
    // accepted, and only its first w * h * 4 bytes are read.
    if (w == 0 || h == 0 || std::uint64_t{w} * h * 4 > rgba.size())
        return std::unexpected(fail("upload picture", fmt::format("{} bytes for {}x{}", rgba.size(), w, h)));
    if (w > 4096 || h > 4096)
        return std::unexpected(fail("upload picture", fmt::format("size {}x{} outside 1..4096", w, h)));
    context->make_current();
    auto tex = make_texture_2d("painting_texture", w, h, GL_SRGB8_ALPHA8);
    // Unpack alignment is context state that other uploads change, so it is set here and not
    // assumed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(tex.id, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE,
                        rgba.data());
    // Uploading an id again replaces its picture. Quads store only the id, not the texture, so
    // they need no update.
    pictures.textures[image_id] = std::move(tex);
    return {};
}

namespace {

// Each quad gets its own copy of the six indices, so removing one does not affect the others.
GpuBuffer picture_index_buffer(const char* label) {
    return GpuBuffer(label, PICTURE_QUAD_INDICES.data(), sizeof PICTURE_QUAD_INDICES, false);
}

}  // namespace

void Renderer::add_painting_quad(std::uint64_t image_id, std::array<float, 3> centre, std::array<float, 3> facing,
                                 float height, float aspect) {
    context->make_current();
    const PictureQuadShape q = painting_quad(centre, facing, height, aspect);
    PaintingQuad p;
    // Created without the update flag: a wall picture stays as it was hung.
    p.vertex_buffer = GpuBuffer("painting_vertex_buffer", q.vertices.data(), sizeof q.vertices, false);
    p.index_buffer = picture_index_buffer("painting_index_buffer");
    p.image_id = image_id;
    p.bounds_min = q.bounds_min;
    p.bounds_max = q.bounds_max;
    // PaintingQuad owns its buffers, so it is moved into the list and not copied.
    pictures.paintings.push_back(std::move(p));
}

void Renderer::add_billboard_quad(std::uint64_t image_id, std::array<float, 3> centre, float height, float aspect) {
    context->make_current();
    // A viewer straight ahead on +Z leaves the board as it starts.
    const PictureQuadShape q = picture_quad(centre, {0, 0, 1}, {1, 0, 0}, height, aspect);
    BillboardQuad b;
    // Created with the update flag, since reorient_billboards overwrites these vertices in place.
    b.vertex_buffer = GpuBuffer("billboard_vertex_buffer", q.vertices.data(), sizeof q.vertices, true);
    b.index_buffer = picture_index_buffer("billboard_index_buffer");
    b.image_id = image_id;
    // Centre, height and aspect are kept because each turn recomputes the quad from them; turning
    // the previous vertices instead would pile up rounding errors.
    b.centre = centre;
    b.height = height;
    b.aspect = aspect;
    b.bounds_min = q.bounds_min;
    b.bounds_max = q.bounds_max;
    pictures.billboards.push_back(std::move(b));
}

// Turns every board toward one viewer. The buffers are shared by all screens, so with several
// players the latest call decides how the boards stand for everyone.
void Renderer::reorient_billboards(std::array<float, 3> viewer) {
    if (pictures.billboards.empty()) return;
    context->make_current();
    for (BillboardQuad& b : pictures.billboards) {
        const PictureQuadShape q = billboard_quad(b.centre, viewer, b.height, b.aspect);
        // The vertex count does not change, so the new data fits the old buffer exactly.
        glNamedBufferSubData(b.vertex_buffer.id, 0, sizeof q.vertices, q.vertices.data());
        // The box has to follow the turn: a board 2 wide spans x from -1 to 1 when it faces +Z,
        // but z from -1 to 1 when it faces +X.
        b.bounds_min = q.bounds_min;
        b.bounds_max = q.bounds_max;
    }
}

// Drops the quads and keeps the uploaded pictures, so the same ids can be placed again without
// another upload.
void Renderer::clear_painting_quads() {
    if (context) context->make_current();
    pictures.paintings.clear();
    pictures.billboards.clear();
}

void Renderer::clear_paintings() {
    // Makes the context current as well, which the texture deletion below depends on.
    clear_painting_quads();
    pictures.textures.clear();
}

// --- targets --------------------------------------------------------------------

void Renderer::resize(std::uint32_t w, std::uint32_t h) {
    // A minimised window can report zero; the old targets then stay until a real size arrives.
    if (w == 0 || h == 0) return;
    context->make_current();
    frame.width = w;
    frame.height = h;
    // The crosshair shapes depend on screen size, and render builds the ones it needs again.
    hud.crosshairs.clear();
    if (frame.headless_target) recreate_headless_target(frame);
    // The reduced target is a fraction of the frame size, so it follows every resize.
    recreate_offscreen();
}

// The mode is remembered even without a window, but the swap interval applies only to a window's
// context.
void Renderer::set_present_mode(PresentMode mode) {
    if (mode == frame.present_mode) return;
    frame.present_mode = mode;
    if (context->window()) SDL_GL_SetSwapInterval(mode == PresentMode::AutoVsync ? 1 : 0);
}

void Renderer::recreate_offscreen() {
    auto size = offscreen_size(frame.width, frame.height, frame.render_scale);
    if (!size) {
        // Without an offscreen target render draws directly to the surface and skips the stretch.
        frame.offscreen.reset();
        return;
    }
    context->make_current();
    frame.offscreen = make_target("offscreen_world_color", size->first, size->second);
}

void Renderer::set_render_scale(float scale) {
    // Clamped before the comparison, so repeated requests beyond the range count as no change.
    // Tiny differences are ignored because every accepted change may allocate a new target.
    scale = std::clamp(scale, 0.5f, 1.0f);
    if (std::abs(scale - frame.render_scale) < 0.0001f) return;
    frame.render_scale = scale;
    recreate_offscreen();
}

// --- players --------------------------------------------------------------------

PlayerGpuResources Renderer::create_player_resources() {
    context->make_current();
    auto init = CameraUniform::initial();
    PlayerGpuResources r;
    // Both cameras start with a complete uniform, so a slot drawn before its first camera write
    // reads defined values.
    r.camera_buffer = GpuBuffer("player_camera_uniform", &init, sizeof init, true);
    r.viewmodel_camera_buffer = GpuBuffer("viewmodel_camera_uniform", &init, sizeof init, true);
    return r;
}

void Renderer::update_viewmodel_camera(std::size_t slot, float aspect) {
    // A slot that was never created is ignored.
    if (slot >= players.resources.size()) return;
    context->make_current();
    auto u = CameraUniform::initial();
    // Only the projection differs from the initial uniform: the held item is drawn relative to the
    // eye, so the player's position does not enter it.
    u.view_proj = viewmodel_projection(aspect);
    glNamedBufferSubData(players.resources[slot].viewmodel_camera_buffer.id, 0, sizeof u, &u);
}

void Renderer::write_camera(std::size_t slot, const CameraUniform& camera) {
    if (slot >= players.resources.size()) return;
    context->make_current();
    glNamedBufferSubData(players.resources[slot].camera_buffer.id, 0, sizeof camera, &camera);
    // The copy on this side feeds the frustum and section culling in render. It must change
    // together with the buffer, or sections would be culled for a different view than the one
    // drawn.
    players.resources[slot].view_proj = camera.view_proj;
}

// --- section meshes --------------------------------------------------------------

void Renderer::upload_chunk(ChunkKey key, const mesh::ChunkMeshes& m) {
    context->make_current();
    // Both kinds of geometry for the key are handed over together, so they describe the same state
    // of the section.
    upload_section(sections, key, m);
    upload_micro_section(micro, key, m);
}

void Renderer::clear_chunks() {
    context->make_current();
    clear_sections(sections);
    clear_micro_sections(micro);
}

void Renderer::sync_micro_models(
    const std::unordered_map<std::uint16_t, std::pair<std::vector<mesh::Vertex>, std::vector<std::uint32_t>>>& models) {
    context->make_current();
    sync_micro_geometry(micro, models);
}

// Makes the context current and forwards to the free function of the same name, which needs the
// full qualification because this member hides it. count is in vertices while bytes is the raw
// data; the two must agree. The overlay setters below clear their slot by passing nothing.
void Renderer::put_slot(std::size_t slot, SlotBuffer which, std::span<const std::uint8_t> bytes, std::size_t count) {
    context->make_current();
    ::morvatel::put_slot(players, slot, which, bytes, count);
}

void Renderer::upload_entity_vertices(std::size_t slot, std::span<const mesh::Vertex> v) { put_slot(slot, SlotBuffer::Entity, bytes_of(std::span(v)), v.size()); }
void Renderer::write_skin_layer(std::uint32_t layer, std::span<const std::uint8_t> rgba) {
    // The upload reads 64 * 64 * 4 bytes, so data of another size is refused before GL could read
    // past its end. Refusal is silent.
    if (layer >= SKIN_LAYERS || rgba.size() != texture_gen::SKIN_BYTES) return;
    context->make_current();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTextureSubImage3D(skins.texture.id, 0, 0, 0, static_cast<GLint>(layer), 64, 64, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                        rgba.data());
}

// Layer 0 is the avatar's own skin, which write_skin_tints leaves alone.
void Renderer::write_avatar_skin(std::span<const std::uint8_t> rgba) { write_skin_layer(0, rgba); }

// Runs once per renderer. It overwrites layers 1 and up, so a skin written to one of them before
// the first call is lost, while one written afterwards stays.
void Renderer::write_skin_tints() {
    if (skins.tints_written) return;
    for (std::uint32_t layer = 1; layer < SKIN_LAYERS; ++layer)
        write_skin_layer(layer, texture_gen::tinted_default_skin_rgba(static_cast<std::uint8_t>(layer)));
    skins.tints_written = true;
}

std::vector<std::uint8_t> Renderer::read_skin_layer(std::uint32_t layer) {
    std::vector<std::uint8_t> out(texture_gen::SKIN_BYTES);
    // An unknown layer gives an empty vector, which a caller can tell apart from a black skin of
    // full size.
    if (layer >= SKIN_LAYERS) return {};
    context->make_current();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTextureSubImage(skins.texture.id, 0, 0, 0, static_cast<GLint>(layer), 64, 64, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         static_cast<GLsizei>(out.size()), out.data());
    return out;
}

void Renderer::upload_avatar_vertices(std::size_t slot, std::span<const mesh::Vertex> v) { put_slot(slot, SlotBuffer::Avatar, bytes_of(std::span(v)), v.size()); }
void Renderer::upload_viewmodel_vertices(std::size_t slot, std::span<const mesh::Vertex> v) {
    put_slot(slot, SlotBuffer::Viewmodel, bytes_of(std::span(v)), v.size());
}
void Renderer::upload_viewmodel_skin_vertices(std::size_t slot, std::span<const mesh::Vertex> v) {
    put_slot(slot, SlotBuffer::ViewmodelSkin, bytes_of(std::span(v)), v.size());
}

void Renderer::set_particles(std::span<const mesh::ParticleInstance> instances) {
    context->make_current();
    ::morvatel::set_particles(particles, instances);
}

// --- overlays ----------------------------------------------------------------------

void Renderer::set_block_highlight(std::size_t slot, std::optional<BlockPos> pos, bool flat) {
    // With no position the list stays empty and the highlight disappears. A flat target gets a box
    // 0.15 high with no outward growth; others get the slightly enlarged cube.
    std::vector<WireVertex> v;
    if (pos) {
        std::array<float, 4> c = {0.1f, 0.1f, 0.1f, 0.6f};
        v = flat ? build_wireframe_box_t(fpos(*pos), {1.0f, 0.15f, 1.0f}, c, 0.01f) : build_wireframe_cube_colored_t(*pos, c, 0.01f);
    }
    put_slot(slot, SlotBuffer::Wire, bytes_of(std::span(v)), v.size());
}

void Renderer::set_ghost_wireframe(std::size_t slot, const std::vector<BlockPos>& positions, std::array<float, 3> rgb) {
    std::vector<WireVertex> v;
    for (auto p : positions) {
        auto o = build_wireframe_cube_colored_t(p, {rgb[0], rgb[1], rgb[2], 0.75f}, 0.004f);
        // All cubes share one buffer at 72 vertices each, so 10 positions make 720 vertices in a
        // single draw list.
        v.insert(v.end(), o.begin(), o.end());
    }
    put_slot(slot, SlotBuffer::GhostWire, bytes_of(std::span(v)), v.size());
}

void Renderer::set_spawn_markers(std::size_t slot, const std::vector<BlockPos>& positions) {
    std::vector<WireVertex> v;
    for (auto p : positions) {
        // Thicker edges than the ghost wires above, 0.012 against 0.004.
        auto o = build_wireframe_cube_colored_t(p, {0.95f, 0.2f, 0.2f, 0.85f}, 0.012f);
        v.insert(v.end(), o.begin(), o.end());
    }
    put_slot(slot, SlotBuffer::SpawnMarker, bytes_of(std::span(v)), v.size());
}

void Renderer::set_build_guide_markers(std::size_t slot, const std::vector<std::pair<BlockPos, std::array<float, 4>>>& items) {
    std::vector<WireVertex> v;
    for (const auto& [p, c] : items) {
        // Unlike the ghosts, each item brings its own colour and opacity.
        auto o = build_wireframe_cube_colored_t(p, c, 0.01f);
        v.insert(v.end(), o.begin(), o.end());
    }
    put_slot(slot, SlotBuffer::BuildGuide, bytes_of(std::span(v)), v.size());
}

void Renderer::set_trial_ghost(
    std::size_t slot, const std::vector<std::tuple<std::array<float, 3>, std::array<float, 3>, std::array<float, 4>>>& boxes) {
    std::vector<WireVertex> v;
    for (const auto& [o, s, c] : boxes) {
        // Boxes are given by minimum corner and size in world units, so they need not line up with
        // the block grid or be cubes.
        auto b = build_wireframe_box_t(o, s, c, 0.02f);
        v.insert(v.end(), b.begin(), b.end());
    }
    put_slot(slot, SlotBuffer::TrialGhost, bytes_of(std::span(v)), v.size());
}

void Renderer::set_trial_beacon(std::size_t slot, std::optional<std::array<float, 3>> base) {
    std::vector<WireVertex> v;
    if (base) {
        // Thick edges on a one-block box read as a solid pillar far off.
        constexpr float HEIGHT = 96.0f;
        // base is the middle of the pillar's foot, so half a block is taken off x and z. A base of
        // (10, 64, 10) spans 9.5 to 10.5 sideways and 64 to 160 upwards.
        v = build_wireframe_box_t({(*base)[0] - 0.5f, (*base)[1], (*base)[2] - 0.5f}, {1.0f, HEIGHT, 1.0f},
                                  {1.0f, 0.88f, 0.2f, 0.7f}, 0.3f);
    }
    put_slot(slot, SlotBuffer::TrialBeacon, bytes_of(std::span(v)), v.size());
}

void Renderer::set_beam_lines(std::size_t slot,
                              const std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>>& lines) {
    // Stored as a line list and drawn with line topology.
    std::vector<WireVertex> v;
    // One colour for every beam; each line adds two vertices, where a thick edge would add six.
    std::array<float, 4> c = {1.0f, 0.18f, 0.14f, 0.55f};
    for (const auto& [a, b] : lines) {
        v.push_back({a, c});
        v.push_back({b, c});
    }
    put_slot(slot, SlotBuffer::BeamWire, bytes_of(std::span(v)), v.size());
}

void Renderer::set_crack_overlay(std::size_t slot, std::optional<std::pair<BlockPos, std::uint8_t>> crack) {
    std::vector<mesh::Vertex> v;
    // Uses textured vertices and not wire vertices, as the crack is a picture laid over the
    // block's faces.
    if (crack) v = build_crack_cube(crack->first, crack->second);
    put_slot(slot, SlotBuffer::Crack, bytes_of(std::span(v)), v.size());
}

// --- drawing -------------------------------------------------------------------------

std::pair<std::uint32_t, std::uint32_t> Renderer::render_world_viewport(unsigned fbo, std::uint32_t target_height,
                                                                        const PlayerGpuResources& res, Viewport vp,
                                                                        const Frustum& frustum,
                                                                        const GpuBuffer& crosshair,
                                                                        bool draw_crosshair) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // Needed on top of the viewport, which limits clip space but not clears or wide primitives.
    glEnable(GL_SCISSOR_TEST);
    set_viewport(vp, target_height);
    // Selects this screen's camera; the passes below read it from the binding.
    bind_world_groups(textures, skins, res.camera_buffer.id);
    // Passed through the section passes so that they test against the same view and add to the
    // same counters.
    SectionCull cull{frustum, res.view_proj};
    // Order matters from here: solid geometry lays down depth first, then blended surfaces are
    // tested against it and mixed with the colours already there. Overlays come after the world,
    // and the crosshair goes on top of everything.
    draw_opaque_sections(sections, cull);
    draw_micro_models(micro, sections, cull);
    draw_pictures(pictures, frustum, cull.drawn);
    draw_blended_sections(sections, cull);
    draw_particles(particles, cull.drawn);
    draw_player_overlays(players, res);
    if (draw_crosshair) ::morvatel::draw_crosshair(hud, crosshair);
    // Switched off again so that the full-size stretch and interface are not cut to the last
    // screen's box.
    glDisable(GL_SCISSOR_TEST);
    return {cull.drawn, cull.culled};
}

std::optional<SurfaceError> Renderer::render(const std::vector<Screen>& screens) {
    context->make_current();
    // Once per frame and not per screen, or split screen would run animations faster.
    advance_animations(textures);
    for (const auto& s : screens) {
        auto key = std::pair{s.width, s.height};
        // Keyed by size, so two equal halves of a split screen share one buffer.
        if (!hud.crosshairs.contains(key)) {
            auto v = crosshair_vertices(s.width, s.height);
            hud.crosshairs.emplace(key, GpuBuffer("crosshair_buffer", v.data(), sizeof v, false));
        }
    }
    // Framebuffer 0 is the window's own surface.
    unsigned surface_fbo = frame.headless_target ? frame.headless_target->fbo : 0;
    unsigned world_fbo = frame.offscreen ? frame.offscreen->fbo : surface_fbo;
    // Flipping the viewport needs the height of the target really drawn to, so it follows the
    // offscreen choice.
    std::uint32_t world_h = frame.offscreen ? frame.offscreen->color.height : frame.height;
    float scale = frame.offscreen ? frame.render_scale : 1.0f;

    glBindFramebuffer(GL_FRAMEBUFFER, world_fbo);
    glDisable(GL_SCISSOR_TEST);
    // glClear obeys the depth mask, and the last pass of the previous frame may have left it off;
    // the depth buffer would then keep old values.
    glDepthMask(GL_TRUE);
    glClearColor(frame.clear_color[0], frame.clear_color[1], frame.clear_color[2], 1.0f);
    glClearDepth(1.0);
    // The whole target is cleared once, before any screen is drawn, so a later screen does not
    // wipe an earlier one.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    std::uint32_t drawn = 0, culled = 0;
    for (const auto& s : screens) {
        // Cannot miss: the first loop made an entry for every screen's size.
        const auto& cross = hud.crosshairs.at({s.width, s.height});
        // A screen without a player slot is skipped and keeps the clear colour.
        if (s.index >= players.resources.size()) continue;
        const auto& res = players.resources[s.index];
        // Only the crosshair of screen 0 can be hidden.
        auto [d, c] = render_world_viewport(world_fbo, world_h, res, viewport_for_screen(s, scale),
                                            Frustum::from_view_proj(res.view_proj), cross,
                                            s.index != 0 || !hud.hide_primary_crosshair);
        drawn += d;
        culled += c;
    }
    // Sums over the screens, so a section visible in two views counts twice.
    frame.chunks_drawn = drawn;
    frame.chunks_culled = culled;

    glBindFramebuffer(GL_FRAMEBUFFER, surface_fbo);
    if (frame.offscreen) {
        glViewport(0, 0, static_cast<GLsizei>(frame.width), static_cast<GLsizei>(frame.height));
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Three vertices without a buffer make one triangle covering the surface, with positions
        // left to the vertex shader.
        use_pipeline(*frame.blit);
        glBindTextureUnit(3, frame.offscreen->color.id);
        glBindSampler(3, frame.blit_sampler);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    // Painted after the stretch and at full size, so the interface stays sharp at a low render
    // scale.
    if (hud.gui_paint) {
        glViewport(0, 0, static_cast<GLsizei>(frame.width), static_cast<GLsizei>(frame.height));
        hud.gui_paint(frame.width, frame.height);
    }
    context->swap_buffers();
    return std::nullopt;
}

Status Renderer::render_to_png(const std::string& path) {
    // Calling this on a windowed renderer is a programming error and ends the process; it is not
    // reported through Status.
    if (!frame.headless_target) {
        logger()->error("render_to_png requires headless renderer");
        std::abort();
    }
    context->make_current();
    // Uses the camera of slot 0 over the full frame. Neither frustum culling nor the render scale
    // applies, so each chunk, micro, water and transparent mesh is submitted.
    const auto& res = players.resources.front();
    glBindFramebuffer(GL_FRAMEBUFFER, frame.headless_target->fbo);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, static_cast<GLsizei>(frame.width), static_cast<GLsizei>(frame.height));
    glDepthMask(GL_TRUE);
    glClearColor(frame.clear_color[0], frame.clear_color[1], frame.clear_color[2], 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    bind_world_groups(textures, skins, res.camera_buffer.id);
    use_pipeline(*sections.chunk);
    for (const auto& [k, m] : sections.chunk_meshes) draw_indexed(*sections.chunk, m);
    use_pipeline(*micro.pipeline);
    for (const auto& [k, list] : micro.instances) draw_micro_list(micro, list);
    // Figures come after the solid world and before water, so that water blends over them.
    for (auto [p, which] :
         {std::pair{players.entity, SlotBuffer::Entity}, std::pair{players.avatar, SlotBuffer::Avatar}}) {
        const auto& d = res.slot(which);
        // A slot may hold no buffer yet, or one whose vertices were cleared; both are skipped.
        if (!d.buffer || d.count == 0) continue;
        use_pipeline(*p);
        draw_vertices(*p, *d.buffer, d.count, sizeof(mesh::Vertex));
    }
    use_pipeline(*sections.water);
    for (const auto& [k, m] : sections.water_meshes) draw_indexed(*sections.water, m);
    use_pipeline(*sections.transparent);
    for (const auto& [k, m] : sections.transparent_meshes) draw_indexed(*sections.transparent, m);
    ::morvatel::draw_crosshair(hud, hud.headless_crosshair);
    auto pixels = read_color_target();
    if (auto s = write_png(path, frame.width, frame.height, pixels); !s) {
        logger()->error("Failed to save screenshot: {}", s.error());
        return std::unexpected(fail("Failed to save screenshot", s.error()));
    }
    logger()->info("Screenshot saved to {}", path);
    return {};
}

std::vector<std::uint8_t> Renderer::read_color_target() {
    std::vector<std::uint8_t> out(std::size_t{frame.width} * frame.height * 4);
    // Without a headless target the result is a black, fully transparent picture of the frame's
    // size.
    if (!frame.headless_target) return out;
    context->make_current();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame.headless_target->fbo);
    // Rows are packed with no padding, so raw holds exactly width * height * 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<std::uint8_t> raw(out.size());
    glReadPixels(0, 0, static_cast<GLsizei>(frame.width), static_cast<GLsizei>(frame.height), GL_RGBA, GL_UNSIGNED_BYTE,
                 raw.data());
    // GL's first row is the bottom one.
    const std::size_t row = std::size_t{frame.width} * 4;
    // Row y comes from row height - 1 - y: with 3 rows, the top one is read from raw row 2.
    for (std::uint32_t y = 0; y < frame.height; ++y)
        std::memcpy(&out[y * row], &raw[(frame.height - 1 - y) * row], row);
    return out;
}

Status Renderer::render_menu_to_png(const std::string& path,
                                    const std::function<void(std::uint32_t, std::uint32_t)>& draw_gui) {
    if (!frame.headless_target) {
        logger()->error("render_menu_to_png requires headless renderer");
        std::abort();
    }
    context->make_current();
    glBindFramebuffer(GL_FRAMEBUFFER, frame.headless_target->fbo);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, static_cast<GLsizei>(frame.width), static_cast<GLsizei>(frame.height));
    glClearColor(0.05f, 0.07f, 0.12f, 1.0f);
    // Only colour is cleared, as nothing here draws with the depth buffer before the callback.
    glClear(GL_COLOR_BUFFER_BIT);
    if (draw_gui) draw_gui(frame.width, frame.height);
    // The callback is outside code and may leave another context current; the readback needs this
    // one.
    context->make_current();
    return save_color_target_png(path);
}

// Saves whatever the headless target holds at the moment and draws nothing itself, so the drawing
// must be finished before the call.
Status Renderer::save_color_target_png(const std::string& path) {
    if (!frame.headless_target) {
        logger()->error("save_color_target_png requires headless renderer");
        std::abort();
    }
    auto pixels = read_color_target();
    if (auto s = write_png(path, frame.width, frame.height, pixels); !s) {
        logger()->error("Failed to save menu screenshot: {}", s.error());
        return std::unexpected(fail("Failed to save menu screenshot", s.error()));
    }
    logger()->info("Menu screenshot saved to {}", path);
    return {};
}

}  // namespace morvatel
