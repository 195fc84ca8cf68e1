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

void GLAPIENTRY on_gl_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                              const void* user) {
    if (type == GL_DEBUG_TYPE_ERROR) {
        ++*static_cast<std::uint32_t*>(const_cast<void*>(user));
        logger()->error("GL: {}", message);
    } else if (severity == GL_DEBUG_SEVERITY_HIGH) {
        logger()->warn("GL: {}", message);
    }
}

Result<unsigned> compile(shaders::Stage stage) {
    auto src = shaders::source(stage);
    unsigned s = glCreateShader(shaders::is_vertex(stage) ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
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

Result<unsigned> link(const char* label, shaders::Stage vs, shaders::Stage fs) {
    auto v = compile(vs);
    if (!v) return std::unexpected(v.error());
    auto f = compile(fs);
    if (!f) {
        glDeleteShader(*v);
        return std::unexpected(f.error());
    }
    unsigned prog = glCreateProgram();
    glAttachShader(prog, *v);
    glAttachShader(prog, *f);
    glLinkProgram(prog);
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
    glObjectLabel(GL_PROGRAM, prog, -1, label);
    return prog;
}

// Vertex formats. Binding 0 carries vertices, binding 1 instances.
void attr_f(unsigned vao, unsigned loc, int n, unsigned off, unsigned binding) {
    glEnableVertexArrayAttrib(vao, loc);
    glVertexArrayAttribFormat(vao, loc, n, GL_FLOAT, GL_FALSE, off);
    glVertexArrayAttribBinding(vao, loc, binding);
}
void attr_u(unsigned vao, unsigned loc, unsigned off, unsigned binding) {
    glEnableVertexArrayAttrib(vao, loc);
    glVertexArrayAttribIFormat(vao, loc, 1, GL_UNSIGNED_INT, off);
    glVertexArrayAttribBinding(vao, loc, binding);
}

enum class Layout { World, Plant, Micro, Particle, Wire, Crosshair, None };

unsigned make_vao(Layout layout) {
    unsigned vao = 0;
    glCreateVertexArrays(1, &vao);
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
        glVertexArrayBindingDivisor(vao, 1, 1);
        break;
    case Layout::Micro:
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

GpuTexture make_texture_2d(const char* label, std::uint32_t w, std::uint32_t h, GLenum format) {
    GpuTexture t;
    glCreateTextures(GL_TEXTURE_2D, 1, &t.id);
    glTextureStorage2D(t.id, 1, format, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    glObjectLabel(GL_TEXTURE, t.id, -1, label);
    t.width = w;
    t.height = h;
    t.layers = 1;
    return t;
}

RenderTarget make_target(const char* label, std::uint32_t w, std::uint32_t h) {
    RenderTarget t;
    t.color = make_texture_2d(label, w, h, GL_SRGB8_ALPHA8);
    t.depth = make_texture_2d("depth_texture", w, h, GL_DEPTH_COMPONENT32F);
    glCreateFramebuffers(1, &t.fbo);
    glNamedFramebufferTexture(t.fbo, GL_COLOR_ATTACHMENT0, t.color.id, 0);
    glNamedFramebufferTexture(t.fbo, GL_DEPTH_ATTACHMENT, t.depth.id, 0);
    return t;
}

// GL counts rows from the bottom; viewports here count from the top.
void set_viewport(Viewport vp, std::uint32_t target_height) {
    auto y = static_cast<GLint>(target_height) - static_cast<GLint>(vp.y + vp.height);
    glViewport(static_cast<GLint>(vp.x), y, static_cast<GLsizei>(vp.width), static_cast<GLsizei>(vp.height));
    glScissor(static_cast<GLint>(vp.x), y, static_cast<GLsizei>(vp.width), static_cast<GLsizei>(vp.height));
}

template <typename T>
std::span<const std::uint8_t> bytes_of(std::span<T> v) {
    return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size_bytes()};
}

std::array<float, 3> fpos(BlockPos p) { return {float(p.x), float(p.y), float(p.z)}; }

}  // namespace

// --- owned GL objects ---------------------------------------------------------

GpuBuffer::GpuBuffer(const char* label, const void* data, std::uint64_t bytes, bool writable) : size(bytes) {
    glCreateBuffers(1, &id);
    glNamedBufferStorage(id, static_cast<GLsizeiptr>(bytes), data, writable ? GL_DYNAMIC_STORAGE_BIT : 0);
    glObjectLabel(GL_BUFFER, id, -1, label);
}
GpuBuffer& GpuBuffer::operator=(GpuBuffer&& o) noexcept {
    if (this != &o) {
        if (id) glDeleteBuffers(1, &id);
        id = o.id;
        size = o.size;
        o.id = 0;
    }
    return *this;
}
GpuBuffer::~GpuBuffer() {
    if (id) glDeleteBuffers(1, &id);
}

GpuTexture& GpuTexture::operator=(GpuTexture&& o) noexcept {
    if (this != &o) {
        if (id) glDeleteTextures(1, &id);
        id = o.id;
        width = o.width;
        height = o.height;
        layers = o.layers;
        o.id = 0;
    }
    return *this;
}
GpuTexture::~GpuTexture() {
    if (id) glDeleteTextures(1, &id);
}

RenderTarget& RenderTarget::operator=(RenderTarget&& o) noexcept {
    if (this != &o) {
        if (fbo) glDeleteFramebuffers(1, &fbo);
        color = std::move(o.color);
        depth = std::move(o.depth);
        fbo = o.fbo;
        o.fbo = 0;
    }
    return *this;
}
RenderTarget::~RenderTarget() {
    if (fbo) glDeleteFramebuffers(1, &fbo);
}

// --- pure helpers -----------------------------------------------------------

std::uint64_t dynamic_buffer_size(std::uint64_t len) {
    std::uint64_t a = len + len / 4;
    return a < 5 ? 4 : (a + 3) / 4 * 4;
}

std::array<CrosshairVertex, 12> crosshair_vertices(std::uint32_t w, std::uint32_t h) {
    float fw = static_cast<float>(w), fh = static_cast<float>(h);
    float hx = 12 / fw, hy = 2 / fh, vx = 2 / fw, vy = 12 / fh;
    std::array<float, 4> c = {1, 1, 1, 0.8f};
    return {{{{-hx, -hy}, c}, {{hx, -hy}, c}, {{hx, hy}, c}, {{-hx, -hy}, c}, {{hx, hy}, c}, {{-hx, hy}, c},
             {{-vx, -vy}, c}, {{vx, -vy}, c}, {{vx, vy}, c}, {{-vx, -vy}, c}, {{vx, vy}, c}, {{-vx, vy}, c}}};
}

std::uint32_t layer_side(const std::vector<Layer>& layers) {
    if (layers.empty()) return 16;
    double s = std::floor(std::sqrt(static_cast<double>(layers[0].size() / 4)));
    return static_cast<std::uint32_t>(std::clamp(s, 0.0, 4294967295.0));
}

std::uint32_t design_layers_that_fit(std::uint32_t designs, std::uint32_t device_max) {
    if (device_max <= BASE_LAYER_COUNT) return 0;
    return std::min(designs, device_max - BASE_LAYER_COUNT);
}

Viewport viewport_for_screen(const Screen& s, float scale) {
    auto sat = [](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 4294967295.0)); };
    Viewport v;
    v.x = sat(std::trunc(double(s.x) * scale));
    v.y = sat(std::trunc(double(s.y) * scale));
    v.width = std::max(1u, sat(std::round(double(s.width) * scale)));
    v.height = std::max(1u, sat(std::round(double(s.height) * scale)));
    return v;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> offscreen_size(std::uint32_t w, std::uint32_t h, float scale) {
    if (scale >= 0.999f) return std::nullopt;
    auto sat = [](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 4294967295.0)); };
    return std::pair{std::max(1u, sat(std::round(double(w) * scale))), std::max(1u, sat(std::round(double(h) * scale)))};
}

Mat4 viewmodel_projection(float aspect) {
    float f = 1.0f / std::tan(27.5f * 0.017453292f);
    float a = std::max(aspect, 0.0001f);
    Mat4 m{};
    m[0] = f / a;
    m[5] = f;
    m[10] = 10.0f / (0.01f - 10.0f);
    m[11] = -1;
    m[14] = (0.01f * 10.0f) / (0.01f - 10.0f);
    return m;
}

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
    float x0 = p[0], y0 = p[1], z0 = p[2], x1 = p[0] + s[0], y1 = p[1] + s[1], z1 = p[2] + s[2];
    std::vector<WireVertex> out;
    out.reserve(72);
    auto edge = [&](std::array<float, 3> a, std::array<float, 3> b) {
        auto e = thick_edge(a, b, c, t);
        out.insert(out.end(), e.begin(), e.end());
    };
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
    return build_wireframe_box_t({p[0] - 0.002f, p[1] - 0.002f, p[2] - 0.002f}, {1.004f, 1.004f, 1.004f}, c, t);
}

std::vector<mesh::Vertex> build_crack_cube(BlockPos pos, std::uint8_t stage) {
    auto p = fpos(pos);
    float x0 = p[0] - 0.003f, y0 = p[1] - 0.003f, z0 = p[2] - 0.003f;
    float x1 = p[0] + 1.003f, y1 = p[1] + 1.003f, z1 = p[2] + 1.003f;
    using V3 = std::array<float, 3>;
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
    std::uint32_t layer = 207u + stage;
    std::vector<mesh::Vertex> out;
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
    auto ctx = GlContext::create_headless(debug);
    if (!ctx) return std::unexpected(ctx.error());
    std::unique_ptr<Renderer> r(new Renderer());
    r->context = std::move(*ctx);
    r->width = std::max(1u, w);
    r->height = std::max(1u, h);
    logger()->info("Headless adapter: \"{}\"", r->context->adapter_name());
    if (debug) {
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(on_gl_message, &r->gl_errors);
    }
    r->recreate_headless_target();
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
    r->texture_pack = std::move(texture_pack);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    r->width = static_cast<std::uint32_t>(std::max(1, w));
    r->height = static_cast<std::uint32_t>(std::max(1, h));
    SDL_GL_SetSwapInterval(1);
    logger()->info("GPU adapter: \"{}\"", r->context->adapter_name());
    if (auto s = r->init(base_layers); !s) return std::unexpected(s.error());
    logger()->info("GPU device created successfully");
    return r;
}

Renderer::~Renderer() {
    // GL objects must go while the context is still current.
    if (context) context->make_current();
    chunk_meshes.clear();
    water_meshes.clear();
    transparent_meshes.clear();
    plant_instance_buffers.clear();
    micro_billboard_buffers.clear();
    decal_meshes.clear();
    micro_instance_buffers.clear();
    micro_geometry.clear();
    crosshair_buffers.clear();
    painting_textures.clear();
    painting_quads.clear();
    billboard_quads.clear();
    player_resources.clear();
    offscreen.reset();
    headless_target.reset();
    block_textures = GpuTexture();
    skin_texture_ = GpuTexture();
    plant_geo_vbuf_ = GpuBuffer();
    plant_geo_ibuf_ = GpuBuffer();
    particle_geo_vbuf_ = GpuBuffer();
    particle_geo_ibuf_ = GpuBuffer();
    particle_instances_ = GpuBuffer();
    crosshair_buffer_ = GpuBuffer();
    for (auto& p : pipelines_) {
        glDeleteProgram(p.program);
        glDeleteVertexArrays(1, &p.vao);
    }
    unsigned samplers[] = {block_sampler_, blit_sampler_, painting_sampler_};
    glDeleteSamplers(3, samplers);
    context.reset();
}

void Renderer::recreate_headless_target() {
    headless_target = make_target("headless_color_target", width, height);
}

Status Renderer::init(const std::vector<Layer>& base_layers) {
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);  // depth runs 0..1 like the projection
    glEnable(GL_FRAMEBUFFER_SRGB);
    GLint max_layers = 0;
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &max_layers);
    max_texture_layers = static_cast<std::uint32_t>(std::max(max_layers, 1));

    player_resources.push_back(create_player_resources());

    block_sampler_ = make_sampler(false, true);
    blit_sampler_ = make_sampler(true, false);
    painting_sampler_ = make_sampler(true, false);
    build_block_texture_array(base_layers, {});

    // Every figure starts in the default skin until someone writes its layer.
    glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &skin_texture_.id);
    glTextureStorage3D(skin_texture_.id, 1, GL_SRGB8_ALPHA8, 64, 64, SKIN_LAYERS);
    glObjectLabel(GL_TEXTURE, skin_texture_.id, -1, "avatar_skin_texture");
    const auto default_skin = texture_gen::default_skin_rgba();
    for (std::uint32_t layer = 0; layer < SKIN_LAYERS; ++layer) write_skin_layer(layer, default_skin);

    using S = shaders::Stage;
    using B = Pipeline::Blend;
    struct Def {
        const char* label;
        S vs, fs;
        Layout layout;
        B blend;
        bool depth_test, depth_write, less_equal, bias, cull;
    };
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
    chunk_ = pipeline("chunk_render_pipeline");
    entity_ = pipeline("entity_render_pipeline");
    water_ = pipeline("water_render_pipeline");
    transparent_ = pipeline("transparent_render_pipeline");
    avatar_ = pipeline("avatar_render_pipeline");
    crosshair_ = pipeline("crosshair_pipeline");
    wire_ = pipeline("wire_pipeline");
    marker_ = pipeline("marker_pipeline");
    crack_ = pipeline("crack_render_pipeline");
    decal_ = pipeline("decal_render_pipeline");
    plant_ = pipeline("plant_instanced_pipeline");
    particle_ = pipeline("particle_pipeline");
    micro_ = pipeline("micro_model_pipeline");
    blit_ = pipeline("blit_pipeline");
    painting_ = pipeline("painting_render_pipeline");
    painting_alpha_ = pipeline("painting_alpha_render_pipeline");

    auto cross = crosshair_vertices(width, height);
    crosshair_buffer_ = GpuBuffer("crosshair_buffer", cross.data(), sizeof cross, false);
    auto [pv, pi] = mesh::plant_unit_cross();
    plant_geo_vbuf_ = GpuBuffer("plant_geo_vbuf", pv.data(), pv.size() * sizeof pv[0], false);
    plant_geo_ibuf_ = GpuBuffer("plant_geo_ibuf", pi.data(), pi.size() * 4, false);
    plant_index_count_ = static_cast<std::uint32_t>(pi.size());
    auto [qv, qi] = mesh::particle_unit_quad();
    particle_geo_vbuf_ = GpuBuffer("particle_geo_vbuf", qv.data(), qv.size() * sizeof qv[0], false);
    particle_geo_ibuf_ = GpuBuffer("particle_geo_ibuf", qi.data(), qi.size() * 4, false);
    particle_index_count_ = static_cast<std::uint32_t>(qi.size());
    particle_instances_ = GpuBuffer("particle_instances", nullptr, 2048 * sizeof(mesh::ParticleInstance), true);
    return {};
}

const Pipeline* Renderer::pipeline(std::string_view label) const {
    for (const auto& p : pipelines_)
        if (label == p.label) return &p;
    return nullptr;
}

// --- block texture array ------------------------------------------------------

void Renderer::build_block_texture_array(const std::vector<Layer>& base, const std::vector<Layer>& designs) {
    std::uint32_t s = layer_side(base);
    auto kept = design_layers_that_fit(static_cast<std::uint32_t>(designs.size()), max_texture_layers);
    if (kept < designs.size())
        logger()->warn("block-texture array: the device holds {} layers; {} of {} design layers are left out",
                       max_texture_layers, designs.size() - kept, designs.size());
    // Base layers always draw; a device below the base count keeps what it can.
    std::uint32_t total = std::min(BASE_LAYER_COUNT, max_texture_layers) + kept;
    GpuTexture tex;
    glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &tex.id);
    glTextureStorage3D(tex.id, 1, GL_SRGB8_ALPHA8, static_cast<GLsizei>(s), static_cast<GLsizei>(s),
                       static_cast<GLsizei>(total));
    glObjectLabel(GL_TEXTURE, tex.id, -1, "block_textures");
    tex.width = tex.height = s;
    tex.layers = total;
    const std::size_t want = std::size_t{s} * s * 4;
    auto write = [&](std::uint32_t layer, const Layer& bytes) {
        if (layer >= total || bytes.size() != want) return;
        glTextureSubImage3D(tex.id, 0, 0, 0, static_cast<GLint>(layer), static_cast<GLsizei>(s), static_cast<GLsizei>(s), 1,
                            GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    };
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (std::size_t i = 0; i < base.size() && i < BASE_LAYER_COUNT; ++i) write(static_cast<std::uint32_t>(i), base[i]);
    for (std::uint32_t j = 0; j < kept; ++j) {
        auto side = static_cast<std::uint32_t>(std::floor(std::sqrt(static_cast<double>(designs[j].size() / 4))));
        write(BASE_LAYER_COUNT + j, texture_registry::scale_layer(designs[j], side, s));
    }
    block_textures = std::move(tex);
    block_texture_layers = total;
    texture_resolution = s;
    animations = texture_registry::load_active_animations(s, texture_pack);
    animation_frames_shown.assign(animations.size(), 0xFFFFFFFFu);
}

void Renderer::rebuild_block_textures(const std::vector<Layer>& design_layers) {
    context->make_current();
    build_block_texture_array(texture_registry::base_textures(texture_pack), design_layers);
}

Status Renderer::upload_painting_image(std::uint64_t image_id, std::uint32_t w, std::uint32_t h,
                                       std::span<const std::uint8_t> rgba) {
    if (w == 0 || h == 0 || std::uint64_t{w} * h * 4 > rgba.size())
        return std::unexpected(fail("upload picture", fmt::format("{} bytes for {}x{}", rgba.size(), w, h)));
    if (w > 4096 || h > 4096)
        return std::unexpected(fail("upload picture", fmt::format("size {}x{} outside 1..4096", w, h)));
    context->make_current();
    auto tex = make_texture_2d("painting_texture", w, h, GL_SRGB8_ALPHA8);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(tex.id, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE,
                        rgba.data());
    painting_textures[image_id] = std::move(tex);
    return {};
}

namespace {

GpuBuffer picture_index_buffer(const char* label) {
    return GpuBuffer(label, PICTURE_QUAD_INDICES.data(), sizeof PICTURE_QUAD_INDICES, false);
}

}  // namespace

void Renderer::add_painting_quad(std::uint64_t image_id, std::array<float, 3> centre, std::array<float, 3> facing,
                                 float height, float aspect) {
    context->make_current();
    const PictureQuadShape q = painting_quad(centre, facing, height, aspect);
    PaintingQuad p;
    p.vertex_buffer = GpuBuffer("painting_vertex_buffer", q.vertices.data(), sizeof q.vertices, false);
    p.index_buffer = picture_index_buffer("painting_index_buffer");
    p.image_id = image_id;
    p.bounds_min = q.bounds_min;
    p.bounds_max = q.bounds_max;
    painting_quads.push_back(std::move(p));
}

void Renderer::add_billboard_quad(std::uint64_t image_id, std::array<float, 3> centre, float height, float aspect) {
    context->make_current();
    // A viewer straight ahead on +Z leaves the board as it starts.
    const PictureQuadShape q = picture_quad(centre, {0, 0, 1}, {1, 0, 0}, height, aspect);
    BillboardQuad b;
    b.vertex_buffer = GpuBuffer("billboard_vertex_buffer", q.vertices.data(), sizeof q.vertices, true);
    b.index_buffer = picture_index_buffer("billboard_index_buffer");
    b.image_id = image_id;
    b.centre = centre;
    b.height = height;
    b.aspect = aspect;
    b.bounds_min = q.bounds_min;
    b.bounds_max = q.bounds_max;
    billboard_quads.push_back(std::move(b));
}

void Renderer::reorient_billboards(std::array<float, 3> viewer) {
    if (billboard_quads.empty()) return;
    context->make_current();
    for (BillboardQuad& b : billboard_quads) {
        const PictureQuadShape q = billboard_quad(b.centre, viewer, b.height, b.aspect);
        glNamedBufferSubData(b.vertex_buffer.id, 0, sizeof q.vertices, q.vertices.data());
        b.bounds_min = q.bounds_min;
        b.bounds_max = q.bounds_max;
    }
}

void Renderer::clear_painting_quads() {
    if (context) context->make_current();
    painting_quads.clear();
    billboard_quads.clear();
}

void Renderer::clear_paintings() {
    clear_painting_quads();
    painting_textures.clear();
}

// --- targets --------------------------------------------------------------------

void Renderer::resize(std::uint32_t w, std::uint32_t h) {
    if (w == 0 || h == 0) return;
    context->make_current();
    width = w;
    height = h;
    crosshair_buffers.clear();
    if (headless_target) recreate_headless_target();
    recreate_offscreen();
}

void Renderer::set_present_mode(PresentMode mode) {
    if (mode == present_mode) return;
    present_mode = mode;
    if (context->window()) SDL_GL_SetSwapInterval(mode == PresentMode::AutoVsync ? 1 : 0);
}

void Renderer::recreate_offscreen() {
    auto size = offscreen_size(width, height, render_scale);
    if (!size) {
        offscreen.reset();
        return;
    }
    context->make_current();
    offscreen = make_target("offscreen_world_color", size->first, size->second);
}

void Renderer::set_render_scale(float scale) {
    scale = std::clamp(scale, 0.5f, 1.0f);
    if (std::abs(scale - render_scale) < 0.0001f) return;
    render_scale = scale;
    recreate_offscreen();
}

// --- players --------------------------------------------------------------------

PlayerGpuResources Renderer::create_player_resources() {
    context->make_current();
    auto init = CameraUniform::initial();
    PlayerGpuResources r;
    r.camera_buffer = GpuBuffer("player_camera_uniform", &init, sizeof init, true);
    r.viewmodel_camera_buffer = GpuBuffer("viewmodel_camera_uniform", &init, sizeof init, true);
    return r;
}

void Renderer::update_viewmodel_camera(std::size_t slot, float aspect) {
    if (slot >= player_resources.size()) return;
    context->make_current();
    auto u = CameraUniform::initial();
    u.view_proj = viewmodel_projection(aspect);
    glNamedBufferSubData(player_resources[slot].viewmodel_camera_buffer.id, 0, sizeof u, &u);
}

void Renderer::write_camera(std::size_t slot, const CameraUniform& camera) {
    if (slot >= player_resources.size()) return;
    context->make_current();
    glNamedBufferSubData(player_resources[slot].camera_buffer.id, 0, sizeof camera, &camera);
    player_resources[slot].view_proj = camera.view_proj;
}

// --- section meshes --------------------------------------------------------------

void Renderer::upload_chunk(ChunkKey key, const mesh::ChunkMeshes& m) {
    context->make_current();
    auto mesh_into = [&](auto& table, const mesh::ChunkMesh& cm, const char* vlabel, const char* ilabel) {
        if (cm.vertices.empty()) {
            table.erase(key);
            return;
        }
        GpuChunkMesh g;
        g.vertex_buffer = GpuBuffer(vlabel, cm.vertices.data(), cm.vertices.size() * sizeof(mesh::Vertex), false);
        g.index_buffer = GpuBuffer(ilabel, cm.indices.data(), cm.indices.size() * 4, false);
        g.index_count = static_cast<std::uint32_t>(cm.indices.size());
        table.insert_or_assign(key, std::move(g));
    };
    mesh_into(chunk_meshes, m.opaque_mesh, "chunk_vertex_buffer", "chunk_index_buffer");
    mesh_into(water_meshes, m.water_mesh, "water_vertex_buffer", "water_index_buffer");
    mesh_into(transparent_meshes, m.transparent_mesh, "transparent_vertex_buffer", "transparent_index_buffer");
    auto instances_into = [&](auto& table, const std::vector<mesh::PlantInstance>& list, const char* label) {
        if (list.empty()) {
            table.erase(key);
            return;
        }
        table.insert_or_assign(key, GpuPlantInstances{GpuBuffer(label, list.data(), list.size() * sizeof list[0], false),
                                                      static_cast<std::uint32_t>(list.size())});
    };
    instances_into(plant_instance_buffers, m.plant_instances, "plant_instance_buffer");
    if (m.decal_vertices.empty()) decal_meshes.erase(key);
    else
        decal_meshes.insert_or_assign(
            key, GpuDecalMesh{GpuBuffer("decal_vertex_buffer", m.decal_vertices.data(),
                                        m.decal_vertices.size() * sizeof(mesh::Vertex), false),
                              static_cast<std::uint32_t>(m.decal_vertices.size())});
    if (m.micro_instances.empty()) {
        micro_instance_buffers.erase(key);
    } else {
        std::vector<std::pair<std::uint16_t, GpuPlantInstances>> list;
        for (auto& [id, insts] : mesh::group_micro_instances(m.micro_instances))
            list.emplace_back(id, GpuPlantInstances{GpuBuffer("micro_instance_buffer", insts.data(),
                                                              insts.size() * sizeof(mesh::MicroInstance), false),
                                                    static_cast<std::uint32_t>(insts.size())});
        micro_instance_buffers.insert_or_assign(key, std::move(list));
    }
    instances_into(micro_billboard_buffers, m.micro_billboards, "micro_billboard_buffer");
}

void Renderer::clear_chunks() {
    context->make_current();
    chunk_meshes.clear();
    water_meshes.clear();
    transparent_meshes.clear();
    plant_instance_buffers.clear();
    decal_meshes.clear();
    micro_instance_buffers.clear();
    micro_billboard_buffers.clear();
}

void Renderer::sync_micro_models(
    const std::unordered_map<std::uint16_t, std::pair<std::vector<mesh::Vertex>, std::vector<std::uint32_t>>>& models) {
    context->make_current();
    for (const auto& [id, model] : models) {
        const auto& [verts, idx] = model;
        if (micro_geometry.contains(id) || idx.empty() || verts.empty()) continue;
        GpuChunkMesh g;
        g.vertex_buffer = GpuBuffer("micro_geo_vbuf", verts.data(), verts.size() * sizeof(mesh::Vertex), false);
        g.index_buffer = GpuBuffer("micro_geo_ibuf", idx.data(), idx.size() * 4, false);
        g.index_count = static_cast<std::uint32_t>(idx.size());
        micro_geometry.emplace(id, std::move(g));
    }
}

void Renderer::write_dynamic(std::size_t slot, SlotBuffer which, std::span<const std::uint8_t> bytes, std::uint32_t count) {
    if (slot >= player_resources.size()) return;
    auto& d = player_resources[slot].slot(which);
    if (!d.buffer || d.buffer->size < bytes.size())
        d.buffer.emplace(SLOT_BUFFER_LABELS[static_cast<std::size_t>(which)], nullptr, dynamic_buffer_size(bytes.size()), true);
    glNamedBufferSubData(d.buffer->id, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    d.count = count;
}

void Renderer::clear_dynamic(std::size_t slot, SlotBuffer which) {
    if (slot >= player_resources.size()) return;
    auto& d = player_resources[slot].slot(which);
    d.buffer.reset();
    d.count = 0;
}

void Renderer::put_slot(std::size_t slot, SlotBuffer which, std::span<const std::uint8_t> bytes, std::size_t count) {
    context->make_current();
    if (count == 0) clear_dynamic(slot, which);
    else write_dynamic(slot, which, bytes, static_cast<std::uint32_t>(count));
}

void Renderer::upload_entity_vertices(std::size_t slot, std::span<const mesh::Vertex> v) { put_slot(slot, SlotBuffer::Entity, bytes_of(std::span(v)), v.size()); }
void Renderer::write_skin_layer(std::uint32_t layer, std::span<const std::uint8_t> rgba) {
    if (layer >= SKIN_LAYERS || rgba.size() != texture_gen::SKIN_BYTES) return;
    context->make_current();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTextureSubImage3D(skin_texture_.id, 0, 0, 0, static_cast<GLint>(layer), 64, 64, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                        rgba.data());
}

void Renderer::write_avatar_skin(std::span<const std::uint8_t> rgba) { write_skin_layer(0, rgba); }

void Renderer::write_skin_tints() {
    if (skin_tints_written) return;
    for (std::uint32_t layer = 1; layer < SKIN_LAYERS; ++layer)
        write_skin_layer(layer, texture_gen::tinted_default_skin_rgba(static_cast<std::uint8_t>(layer)));
    skin_tints_written = true;
}

std::vector<std::uint8_t> Renderer::read_skin_layer(std::uint32_t layer) {
    std::vector<std::uint8_t> out(texture_gen::SKIN_BYTES);
    if (layer >= SKIN_LAYERS) return {};
    context->make_current();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTextureSubImage(skin_texture_.id, 0, 0, 0, static_cast<GLint>(layer), 64, 64, 1, GL_RGBA, GL_UNSIGNED_BYTE,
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
    auto n = std::min<std::size_t>(instances.size(), 2048);
    particle_count_ = static_cast<std::uint32_t>(n);
    if (n) glNamedBufferSubData(particle_instances_.id, 0, static_cast<GLsizeiptr>(n * sizeof(mesh::ParticleInstance)),
                                instances.data());
}

// --- overlays ----------------------------------------------------------------------

void Renderer::set_block_highlight(std::size_t slot, std::optional<BlockPos> pos, bool flat) {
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
        v.insert(v.end(), o.begin(), o.end());
    }
    put_slot(slot, SlotBuffer::GhostWire, bytes_of(std::span(v)), v.size());
}

void Renderer::set_spawn_markers(std::size_t slot, const std::vector<BlockPos>& positions) {
    std::vector<WireVertex> v;
    for (auto p : positions) {
        auto o = build_wireframe_cube_colored_t(p, {0.95f, 0.2f, 0.2f, 0.85f}, 0.012f);
        v.insert(v.end(), o.begin(), o.end());
    }
    put_slot(slot, SlotBuffer::SpawnMarker, bytes_of(std::span(v)), v.size());
}

void Renderer::set_build_guide_markers(std::size_t slot, const std::vector<std::pair<BlockPos, std::array<float, 4>>>& items) {
    std::vector<WireVertex> v;
    for (const auto& [p, c] : items) {
        auto o = build_wireframe_cube_colored_t(p, c, 0.01f);
        v.insert(v.end(), o.begin(), o.end());
    }
    put_slot(slot, SlotBuffer::BuildGuide, bytes_of(std::span(v)), v.size());
}

void Renderer::set_trial_ghost(
    std::size_t slot, const std::vector<std::tuple<std::array<float, 3>, std::array<float, 3>, std::array<float, 4>>>& boxes) {
    std::vector<WireVertex> v;
    for (const auto& [o, s, c] : boxes) {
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
        v = build_wireframe_box_t({(*base)[0] - 0.5f, (*base)[1], (*base)[2] - 0.5f}, {1.0f, HEIGHT, 1.0f},
                                  {1.0f, 0.88f, 0.2f, 0.7f}, 0.3f);
    }
    put_slot(slot, SlotBuffer::TrialBeacon, bytes_of(std::span(v)), v.size());
}

void Renderer::set_beam_lines(std::size_t slot,
                              const std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>>& lines) {
    // Stored as a line list and drawn with line topology.
    std::vector<WireVertex> v;
    std::array<float, 4> c = {1.0f, 0.18f, 0.14f, 0.55f};
    for (const auto& [a, b] : lines) {
        v.push_back({a, c});
        v.push_back({b, c});
    }
    put_slot(slot, SlotBuffer::BeamWire, bytes_of(std::span(v)), v.size());
}

void Renderer::set_crack_overlay(std::size_t slot, std::optional<std::pair<BlockPos, std::uint8_t>> crack) {
    std::vector<mesh::Vertex> v;
    if (crack) v = build_crack_cube(crack->first, crack->second);
    put_slot(slot, SlotBuffer::Crack, bytes_of(std::span(v)), v.size());
}

// --- drawing -------------------------------------------------------------------------

void Renderer::use(const Pipeline& p) const {
    glUseProgram(p.program);
    glBindVertexArray(p.vao);
    if (p.blend == Pipeline::Blend::Alpha) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    if (p.depth_test) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(p.depth_less_equal ? GL_LEQUAL : GL_LESS);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(p.depth_write ? GL_TRUE : GL_FALSE);
    if (p.depth_bias) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(-1.0f, -2.0f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    if (p.cull_back) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

void Renderer::bind_world_groups(const PlayerGpuResources& res) const {
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, res.camera_buffer.id);
    glBindTextureUnit(0, block_textures.id);
    glBindSampler(0, block_sampler_);
    glBindTextureUnit(1, skin_texture_.id);
    glBindSampler(1, block_sampler_);
}

namespace {

void draw_indexed(const Pipeline& p, const GpuChunkMesh& m) {
    glVertexArrayVertexBuffer(p.vao, 0, m.vertex_buffer.id, 0, sizeof(mesh::Vertex));
    glVertexArrayElementBuffer(p.vao, m.index_buffer.id);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m.index_count), GL_UNSIGNED_INT, nullptr);
}

void draw_vertices(const Pipeline& p, const GpuBuffer& b, std::uint32_t count, std::uint32_t stride, GLenum mode = GL_TRIANGLES) {
    glVertexArrayVertexBuffer(p.vao, 0, b.id, 0, static_cast<GLsizei>(stride));
    glDrawArrays(mode, 0, static_cast<GLsizei>(count));
}

std::array<float, 3> section_min(ChunkKey k) { return {k.x * 16.0f, k.y * 16.0f, k.z * 16.0f}; }
std::array<float, 3> section_max(ChunkKey k) { return {k.x * 16.0f + 16, k.y * 16.0f + 16, k.z * 16.0f + 16}; }

}  // namespace

std::pair<std::uint32_t, std::uint32_t> Renderer::render_world_viewport(unsigned fbo, std::uint32_t target_height,
                                                                        const PlayerGpuResources& res, Viewport vp,
                                                                        const Frustum& frustum, const GpuBuffer& crosshair,
                                                                        bool draw_crosshair) {
    std::uint32_t drawn = 0, culled = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glEnable(GL_SCISSOR_TEST);
    set_viewport(vp, target_height);
    bind_world_groups(res);
    auto visible = [&](ChunkKey k) {
        if (frustum.contains_aabb(section_min(k), section_max(k))) return true;
        ++culled;
        return false;
    };
    auto view_depth = [&](ChunkKey k) {
        const auto& m = res.view_proj;
        float x = k.x * 16.0f + 8, y = k.y * 16.0f + 8, z = k.z * 16.0f + 8;
        return m[3] * x + m[7] * y + m[11] * z + m[15];
    };

    // world
    use(*chunk_);
    for (const auto& [k, m] : chunk_meshes)
        if (visible(k)) {
            draw_indexed(*chunk_, m);
            ++drawn;
        }
    // plants
    if (!plant_instance_buffers.empty()) {
        use(*plant_);
        glVertexArrayVertexBuffer(plant_->vao, 0, plant_geo_vbuf_.id, 0, sizeof(mesh::PlantGeoVertex));
        glVertexArrayElementBuffer(plant_->vao, plant_geo_ibuf_.id);
        for (const auto& [k, inst] : plant_instance_buffers)
            if (visible(k)) {
                glVertexArrayVertexBuffer(plant_->vao, 1, inst.instance_buffer.id, 0, sizeof(mesh::PlantInstance));
                glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(plant_index_count_), GL_UNSIGNED_INT, nullptr,
                                        static_cast<GLsizei>(inst.instance_count));
                ++drawn;
            }
    }
    // micro models, near in full and far as billboards
    if (!micro_instance_buffers.empty()) {
        use(*micro_);
        for (const auto& [k, list] : micro_instance_buffers) {
            if (!visible(k) || view_depth(k) > micro_model_distance) continue;
            for (const auto& [id, inst] : list) {
                auto g = micro_geometry.find(id);
                if (g == micro_geometry.end()) continue;
                glVertexArrayVertexBuffer(micro_->vao, 0, g->second.vertex_buffer.id, 0, sizeof(mesh::Vertex));
                glVertexArrayElementBuffer(micro_->vao, g->second.index_buffer.id);
                glVertexArrayVertexBuffer(micro_->vao, 1, inst.instance_buffer.id, 0, sizeof(mesh::MicroInstance));
                glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(g->second.index_count), GL_UNSIGNED_INT, nullptr,
                                        static_cast<GLsizei>(inst.instance_count));
                ++drawn;
            }
        }
        use(*plant_);
        glVertexArrayVertexBuffer(plant_->vao, 0, plant_geo_vbuf_.id, 0, sizeof(mesh::PlantGeoVertex));
        glVertexArrayElementBuffer(plant_->vao, plant_geo_ibuf_.id);
        for (const auto& [k, inst] : micro_billboard_buffers) {
            if (!frustum.contains_aabb(section_min(k), section_max(k)) || view_depth(k) <= micro_model_distance) continue;
            glVertexArrayVertexBuffer(plant_->vao, 1, inst.instance_buffer.id, 0, sizeof(mesh::PlantInstance));
            glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(plant_index_count_), GL_UNSIGNED_INT, nullptr,
                                    static_cast<GLsizei>(inst.instance_count));
            ++drawn;
        }
    }
    // pictures: hung ones opaque, standing ones cut out along their alpha
    if (!painting_quads.empty() || !billboard_quads.empty()) {
        glBindSampler(2, painting_sampler_);
        auto draw_pictures = [&](const Pipeline& p, const auto& quads) {
            if (quads.empty()) return;
            use(p);
            for (const auto& q : quads) {
                auto tex = painting_textures.find(q.image_id);
                if (tex == painting_textures.end() || !frustum.contains_aabb(q.bounds_min, q.bounds_max)) continue;
                glBindTextureUnit(2, tex->second.id);
                glVertexArrayVertexBuffer(p.vao, 0, q.vertex_buffer.id, 0, sizeof(mesh::Vertex));
                glVertexArrayElementBuffer(p.vao, q.index_buffer.id);
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(q.index_count), GL_UNSIGNED_INT, nullptr);
                ++drawn;
            }
        };
        draw_pictures(*painting_, painting_quads);
        draw_pictures(*painting_alpha_, billboard_quads);
    }
    // decals
    if (!decal_meshes.empty()) {
        use(*decal_);
        for (const auto& [k, d] : decal_meshes)
            if (visible(k)) {
                draw_vertices(*decal_, d.vertex_buffer, d.vertex_count, sizeof(mesh::Vertex));
                ++drawn;
            }
    }
    // see-through, then water
    use(*transparent_);
    for (const auto& [k, m] : transparent_meshes)
        if (visible(k)) {
            draw_indexed(*transparent_, m);
            ++drawn;
        }
    use(*water_);
    for (const auto& [k, m] : water_meshes)
        if (visible(k)) {
            draw_indexed(*water_, m);
            ++drawn;
        }
    // particles
    if (particle_count_ > 0) {
        use(*particle_);
        glVertexArrayVertexBuffer(particle_->vao, 0, particle_geo_vbuf_.id, 0, sizeof(mesh::PlantGeoVertex));
        glVertexArrayVertexBuffer(particle_->vao, 1, particle_instances_.id, 0, sizeof(mesh::ParticleInstance));
        glVertexArrayElementBuffer(particle_->vao, particle_geo_ibuf_.id);
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(particle_index_count_), GL_UNSIGNED_INT, nullptr,
                                static_cast<GLsizei>(particle_count_));
        ++drawn;
    }
    auto slot_draw = [&](const Pipeline& p, SlotBuffer which, std::uint32_t stride, GLenum mode = GL_TRIANGLES) {
        const auto& d = res.slot(which);
        if (!d.buffer) return;
        use(p);
        draw_vertices(p, *d.buffer, d.count, stride, mode);
    };
    slot_draw(*entity_, SlotBuffer::Entity, sizeof(mesh::Vertex));
    slot_draw(*avatar_, SlotBuffer::Avatar, sizeof(mesh::Vertex));
    slot_draw(*wire_, SlotBuffer::Wire, sizeof(WireVertex));
    slot_draw(*wire_, SlotBuffer::GhostWire, sizeof(WireVertex));
    slot_draw(*wire_, SlotBuffer::SpawnMarker, sizeof(WireVertex));
    slot_draw(*wire_, SlotBuffer::TrialGhost, sizeof(WireVertex));
    slot_draw(*wire_, SlotBuffer::BuildGuide, sizeof(WireVertex));
    slot_draw(*wire_, SlotBuffer::BeamWire, sizeof(WireVertex), GL_LINES);
    slot_draw(*marker_, SlotBuffer::TrialBeacon, sizeof(WireVertex));
    slot_draw(*crack_, SlotBuffer::Crack, sizeof(mesh::Vertex));
    // First-person view: depth cleared so the arm and held item are never hidden.
    const auto& skin = res.slot(SlotBuffer::ViewmodelSkin);
    const auto& held = res.slot(SlotBuffer::Viewmodel);
    if (skin.buffer || held.buffer) {
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, res.viewmodel_camera_buffer.id);
        slot_draw(*avatar_, SlotBuffer::ViewmodelSkin, sizeof(mesh::Vertex));
        slot_draw(*entity_, SlotBuffer::Viewmodel, sizeof(mesh::Vertex));
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, res.camera_buffer.id);
    }
    if (draw_crosshair) {
        use(*crosshair_);
        draw_vertices(*crosshair_, crosshair, 12, sizeof(CrosshairVertex));
    }
    glDisable(GL_SCISSOR_TEST);
    return {drawn, culled};
}

void Renderer::advance_animations() {
    for (std::size_t i = 0; i < animations.size(); ++i) {
        const auto& a = animations[i];
        std::uint32_t due = texture_anim::due_frame(a.schedule, animation_tick);
        if (i < animation_frames_shown.size() && animation_frames_shown[i] == due) continue;
        static const Layer NONE;
        const Layer& frame = due < a.frames.size() ? a.frames[due] : NONE;
        if (frame.size() == std::size_t{texture_resolution} * texture_resolution * 4 && a.layer < block_texture_layers)
            glTextureSubImage3D(block_textures.id, 0, 0, 0, static_cast<GLint>(a.layer), static_cast<GLsizei>(texture_resolution),
                                static_cast<GLsizei>(texture_resolution), 1, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        if (i < animation_frames_shown.size()) animation_frames_shown[i] = due;
    }
}

std::optional<SurfaceError> Renderer::render(const std::vector<Screen>& screens) {
    context->make_current();
    advance_animations();
    for (const auto& s : screens) {
        auto key = std::pair{s.width, s.height};
        if (!crosshair_buffers.contains(key)) {
            auto v = crosshair_vertices(s.width, s.height);
            crosshair_buffers.emplace(key, GpuBuffer("crosshair_buffer", v.data(), sizeof v, false));
        }
    }
    unsigned surface_fbo = headless_target ? headless_target->fbo : 0;
    unsigned world_fbo = offscreen ? offscreen->fbo : surface_fbo;
    std::uint32_t world_h = offscreen ? offscreen->color.height : height;
    float scale = offscreen ? render_scale : 1.0f;

    glBindFramebuffer(GL_FRAMEBUFFER, world_fbo);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(clear_color[0], clear_color[1], clear_color[2], 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    std::uint32_t drawn = 0, culled = 0;
    for (const auto& s : screens) {
        const auto& cross = crosshair_buffers.at({s.width, s.height});
        if (s.index >= player_resources.size()) continue;
        const auto& res = player_resources[s.index];
        auto [d, c] = render_world_viewport(world_fbo, world_h, res, viewport_for_screen(s, scale),
                                            Frustum::from_view_proj(res.view_proj), cross,
                                            s.index != 0 || !hide_primary_crosshair);
        drawn += d;
        culled += c;
    }
    chunks_drawn = drawn;
    chunks_culled = culled;

    glBindFramebuffer(GL_FRAMEBUFFER, surface_fbo);
    if (offscreen) {
        glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        use(*blit_);
        glBindTextureUnit(3, offscreen->color.id);
        glBindSampler(3, blit_sampler_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    if (gui_paint) {
        glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        gui_paint(width, height);
    }
    context->swap_buffers();
    return std::nullopt;
}

Status Renderer::render_to_png(const std::string& path) {
    if (!headless_target) {
        logger()->error("render_to_png requires headless renderer");
        std::abort();
    }
    context->make_current();
    const auto& res = player_resources.front();
    glBindFramebuffer(GL_FRAMEBUFFER, headless_target->fbo);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glDepthMask(GL_TRUE);
    glClearColor(clear_color[0], clear_color[1], clear_color[2], 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    bind_world_groups(res);
    use(*chunk_);
    for (const auto& [k, m] : chunk_meshes) draw_indexed(*chunk_, m);
    use(*micro_);
    for (const auto& [k, list] : micro_instance_buffers)
        for (const auto& [id, inst] : list) {
            auto g = micro_geometry.find(id);
            if (g == micro_geometry.end()) continue;
            glVertexArrayVertexBuffer(micro_->vao, 0, g->second.vertex_buffer.id, 0, sizeof(mesh::Vertex));
            glVertexArrayElementBuffer(micro_->vao, g->second.index_buffer.id);
            glVertexArrayVertexBuffer(micro_->vao, 1, inst.instance_buffer.id, 0, sizeof(mesh::MicroInstance));
            glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(g->second.index_count), GL_UNSIGNED_INT, nullptr,
                                    static_cast<GLsizei>(inst.instance_count));
        }
    for (auto [p, which] : {std::pair{entity_, SlotBuffer::Entity}, std::pair{avatar_, SlotBuffer::Avatar}}) {
        const auto& d = res.slot(which);
        if (!d.buffer || d.count == 0) continue;
        use(*p);
        draw_vertices(*p, *d.buffer, d.count, sizeof(mesh::Vertex));
    }
    use(*water_);
    for (const auto& [k, m] : water_meshes) draw_indexed(*water_, m);
    use(*transparent_);
    for (const auto& [k, m] : transparent_meshes) draw_indexed(*transparent_, m);
    use(*crosshair_);
    draw_vertices(*crosshair_, crosshair_buffer_, 12, sizeof(CrosshairVertex));
    auto pixels = read_color_target();
    if (auto s = write_png(path, width, height, pixels); !s) {
        logger()->error("Failed to save screenshot: {}", s.error());
        return std::unexpected(fail("Failed to save screenshot", s.error()));
    }
    logger()->info("Screenshot saved to {}", path);
    return {};
}

std::vector<std::uint8_t> Renderer::read_color_target() {
    std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
    if (!headless_target) return out;
    context->make_current();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, headless_target->fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<std::uint8_t> raw(out.size());
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    // GL's first row is the bottom one.
    const std::size_t row = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(&out[y * row], &raw[(height - 1 - y) * row], row);
    return out;
}

Status Renderer::render_menu_to_png(const std::string& path,
                                    const std::function<void(std::uint32_t, std::uint32_t)>& draw_gui) {
    if (!headless_target) {
        logger()->error("render_menu_to_png requires headless renderer");
        std::abort();
    }
    context->make_current();
    glBindFramebuffer(GL_FRAMEBUFFER, headless_target->fbo);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glClearColor(0.05f, 0.07f, 0.12f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (draw_gui) draw_gui(width, height);
    context->make_current();
    return save_color_target_png(path);
}

Status Renderer::save_color_target_png(const std::string& path) {
    if (!headless_target) {
        logger()->error("save_color_target_png requires headless renderer");
        std::abort();
    }
    auto pixels = read_color_target();
    if (auto s = write_png(path, width, height, pixels); !s) {
        logger()->error("Failed to save menu screenshot: {}", s.error());
        return std::unexpected(fail("Failed to save menu screenshot", s.error()));
    }
    logger()->info("Menu screenshot saved to {}", path);
    return {};
}

}  // namespace morvatel
