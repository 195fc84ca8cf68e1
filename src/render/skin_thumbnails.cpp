// Small offscreen portraits of skins for the wardrobe's cards.
#include <array>
#include <cmath>

#include <epoxy/gl.h>

#include "render/gl_context.hpp"
#include "render/renderer.hpp"
#include "textures/texture_gen.hpp"

namespace morvatel {

namespace {

// Makes the color or the depth target of one portrait, depending on the format. Both get the same
// size and a single level, so the two attachments of a framebuffer match.
GpuTexture thumb_texture(const char* label, GLenum format) {
    GpuTexture t;
    glCreateTextures(GL_TEXTURE_2D, 1, &t.id);
    glTextureStorage2D(t.id, 1, format, Renderer::SKIN_THUMB_W, Renderer::SKIN_THUMB_H);
    glObjectLabel(GL_TEXTURE, t.id, -1, label);
    t.width = Renderer::SKIN_THUMB_W;
    t.height = Renderer::SKIN_THUMB_H;
    t.layers = 1;
    return t;
}

// The figure seen from a little above its chest, in front of it.
CameraUniform thumb_camera() {
    CameraUniform u = CameraUniform::initial();
    constexpr float DIST = 2.6f, TILT = 0.06f, TARGET_Y = 0.95f;
    // The eye sits on the negative z side at height 0.95 + 2.6 * sin(0.06), about 1.11, and at z
    // of about -2.6, so it looks down at the target by 0.06 radians, roughly 3.4 degrees.
    const std::array<float, 3> eye{0, TARGET_Y + DIST * std::sin(TILT), -DIST * std::cos(TILT)};
    // The cast to float comes before the division; two integers would give a truncated aspect.
    const Mat4 proj = perspective_rh_zo(45.0f * 3.14159265f / 180.0f, float(Renderer::SKIN_THUMB_W) / Renderer::SKIN_THUMB_H,
                                        0.05f, 50.0f);
    u.view_proj = mat4_mul(proj, look_at_rh(eye, {0, TARGET_Y, 0}, {0, 1, 0}));
    u.camera_pos = {eye[0], eye[1], eye[2], 0};
    u.sun_dir = {0.3f, 1.0f, 0.5f, 1.0f};
    u.fog = {1e9f, 1e9f, 1e9f, 1e9f};
    u.params = {1, 0, 0, 0};
    u.cam_right = {1, 0, 0, 0};
    u.cam_up = {0, 1, 0, 0};
    return u;
}

}  // namespace

// Draws the portrait into a target cached by id and returns its color texture, which keeps its
// name while the entry stays in skins.thumbs.
unsigned Renderer::render_skin_thumbnail(std::uint32_t id, std::span<const std::uint8_t> rgba, std::uint64_t stamp,
                                         std::span<const mesh::Vertex> figure) {
    auto found = skins.thumbs.find(id);
    // A matching stamp returns before any GL call and ignores rgba and figure, so a caller that
    // changes either has to pass another stamp.
    if (found != skins.thumbs.end() && found->second.stamp == stamp) return found->second.target.color.id;
    context->make_current();
    if (found == skins.thumbs.end()) {
        SkinThumb t;
        t.target.color = thumb_texture("skin_thumb_color", GL_SRGB8_ALPHA8);
        t.target.depth = thumb_texture("depth_texture", GL_DEPTH_COMPONENT32F);
        glTextureParameteri(t.target.color.id, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(t.target.color.id, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glCreateFramebuffers(1, &t.target.fbo);
        glNamedFramebufferTexture(t.target.fbo, GL_COLOR_ATTACHMENT0, t.target.color.id, 0);
        glNamedFramebufferTexture(t.target.fbo, GL_DEPTH_ATTACHMENT, t.target.depth.id, 0);
        // thumb_camera takes no input, so the buffer is filled once here and later redraws of the
        // entry reuse it.
        const CameraUniform cam = thumb_camera();
        t.camera_buffer = GpuBuffer("skin_thumb_camera", &cam, sizeof cam, false);
        found = skins.thumbs.emplace(id, std::move(t)).first;
    }
    SkinThumb& t = found->second;
    // Anything but a whole skin would leave the last portrait's skin in the
    // scratch layer, so this card would show someone else.
    if (rgba.size() == texture_gen::SKIN_BYTES) write_skin_layer(7, rgba);
    else write_skin_layer(7, texture_gen::default_skin_rgba());

    const std::size_t bytes = figure.size_bytes();
    // Without a figure the old vertices are dropped too, and the card shows only the clear color.
    if (figure.empty()) {
        t.vertices = {};
    } else {
        // A buffer that is large enough is reused. After a smaller figure it still holds old
        // vertices at its end, and count keeps the draw from reaching them.
        if (!t.vertices.buffer || t.vertices.buffer->size < bytes)
            t.vertices.buffer = GpuBuffer("skin_thumb_vbuf", nullptr, dynamic_buffer_size(bytes), true);
        glNamedBufferSubData(t.vertices.buffer->id, 0, static_cast<GLsizeiptr>(bytes), figure.data());
        t.vertices.count = static_cast<std::uint32_t>(figure.size());
    }

    GLint old_fbo = 0;
    std::array<GLint, 4> old_viewport{};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &old_fbo);
    glGetIntegerv(GL_VIEWPORT, old_viewport.data());
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // The scissor test clips framebuffer clears as well as draws, so left on it could leave part
    // of the last portrait standing.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, t.target.fbo);
    glViewport(0, 0, SKIN_THUMB_W, SKIN_THUMB_H);
    // The depth mask gates the depth clear too. With it off, old depth values would stay and hide
    // parts of the new figure.
    glDepthMask(GL_TRUE);
    const std::array<float, 4> clear{0.06f, 0.07f, 0.1f, 1.0f};
    glClearNamedFramebufferfv(t.target.fbo, GL_COLOR, 0, clear.data());
    const float one = 1.0f;
    glClearNamedFramebufferfv(t.target.fbo, GL_DEPTH, 0, &one);
    if (t.vertices.buffer && t.vertices.count > 0) {
        use_pipeline(*players.avatar);
        bind_world_groups(textures, skins, t.camera_buffer.id);
        // The binding is kept in the avatar pipeline's vertex array after this draw, so whatever
        // draws with that array next has to attach its own buffer first.
        glVertexArrayVertexBuffer(players.avatar->vao, 0, t.vertices.buffer->id, 0, sizeof(mesh::Vertex));
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(t.vertices.count));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(old_fbo));
    glViewport(old_viewport[0], old_viewport[1], old_viewport[2], old_viewport[3]);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    t.stamp = stamp;
    ++skins.thumb_renders;
    return t.target.color.id;
}

// The context is made current before the erase because the entry holds GL objects. An id with no
// portrait erases nothing.
void Renderer::forget_skin_thumbnail(std::uint32_t id) {
    if (skins.thumbs.empty()) return;
    context->make_current();
    skins.thumbs.erase(id);
}

// Gives the portrait as RGBA bytes, top row first, or an empty vector when the id has none. It
// reads what was last drawn and never draws.
std::vector<std::uint8_t> Renderer::read_skin_thumbnail(std::uint32_t id) {
    auto found = skins.thumbs.find(id);
    if (found == skins.thumbs.end()) return {};
    context->make_current();
    std::vector<std::uint8_t> out(std::size_t{SKIN_THUMB_W} * SKIN_THUMB_H * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(found->second.target.color.id, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(out.size()),
                      out.data());
    // GL's rows run from the bottom.
    const std::size_t row = std::size_t{SKIN_THUMB_W} * 4;
    // Row 0 trades places with the last row, row 1 with the one before it, and so on to the
    // middle. Going over all rows would swap each pair back.
    for (std::size_t y = 0; y < SKIN_THUMB_H / 2; ++y)
        std::swap_ranges(out.begin() + y * row, out.begin() + (y + 1) * row, out.begin() + (SKIN_THUMB_H - 1 - y) * row);
    return out;
}

}  // namespace morvatel
