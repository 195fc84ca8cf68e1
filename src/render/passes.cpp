/*
 * Wraps OpenGL buffers, textures and framebuffers in move-only owners, and issues the draw calls
 * for terrain sections, micro models, particles, pictures, player overlays and the crosshair.
 * Section meshes arrive through the upload functions, which store them in maps by ChunkKey; the
 * draw functions later walk those maps, ask SectionCull what is in view and count what they draw.
 * The draw helpers attach buffers to a pipeline's vertex array and draw with the one currently
 * bound, so use_pipeline has to run first. World drawing also relies on bind_world_groups having
 * set the camera at uniform binding 0 and the block and skin textures at units 0 and 1; pictures
 * take unit 2. Storage is created with a fixed size, so changed content mostly arrives as a new
 * object moved over the old one, which frees the old GL name.
 */
#include "render/passes.hpp"

#include <algorithm>
#include <cmath>

#include <epoxy/gl.h>

#include "common/log.hpp"
#include "render/renderer.hpp"

namespace morvatel {

namespace {

// A section is a cube 16 units wide, so its key scales straight to world space: k.x = -2 covers x
// from -32 to -16.
std::array<float, 3> section_min(ChunkKey k) { return {k.x * 16.0f, k.y * 16.0f, k.z * 16.0f}; }
std::array<float, 3> section_max(ChunkKey k) { return {k.x * 16.0f + 16, k.y * 16.0f + 16, k.z * 16.0f + 16}; }

// Swaps only the per-instance buffer at binding 1. The plant pipeline must be in use and
// bind_plant_geometry must already have set binding 0 and the index buffer, which stay in the
// vertex array from one section to the next.
void draw_plant_instances(const Pipeline& plant, const SectionPass& sections, const GpuPlantInstances& inst) {
    glVertexArrayVertexBuffer(plant.vao, 1, inst.instance_buffer.id, 0, sizeof(mesh::PlantInstance));
    glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(sections.plant_index_count), GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(inst.instance_count));
}

}  // namespace

// --- owned GL objects ---------------------------------------------------------

GpuBuffer::GpuBuffer(const char* label, const void* data, std::uint64_t bytes, bool writable) : size(bytes) {
    glCreateBuffers(1, &id);
    // Storage is immutable: the size can't change later, and glNamedBufferSubData is refused
    // unless the buffer was made writable. GL also rejects a size of zero, which is why the upload
    // functions test for empty input before coming here.
    glNamedBufferStorage(id, static_cast<GLsizeiptr>(bytes), data, writable ? GL_DYNAMIC_STORAGE_BIT : 0);
    glObjectLabel(GL_BUFFER, id, -1, label);
}
// Frees the buffer held so far, then takes over the other's name. Zeroing o.id keeps the other's
// destructor from deleting a buffer that now belongs here.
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

// The framebuffer goes first, then the two texture assignments free their own old textures. Moving
// keeps the GL names, so the attachments made in make_target stay valid in the new owner.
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

GpuTexture make_texture_2d(const char* label, std::uint32_t w, std::uint32_t h, unsigned format) {
    GpuTexture t;
    glCreateTextures(GL_TEXTURE_2D, 1, &t.id);
    // One mip level in immutable storage: a new size or format needs a new texture, not another
    // call on this one.
    glTextureStorage2D(t.id, 1, format, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    glObjectLabel(GL_TEXTURE, t.id, -1, label);
    t.width = w;
    t.height = h;
    t.layers = 1;
    return t;
}

RenderTarget make_target(const char* label, std::uint32_t w, std::uint32_t h) {
    RenderTarget t;
    // The sRGB format lets GL convert linear shader output on write when GL_FRAMEBUFFER_SRGB is
    // enabled.
    t.color = make_texture_2d(label, w, h, GL_SRGB8_ALPHA8);
    t.depth = make_texture_2d("depth_texture", w, h, GL_DEPTH_COMPONENT32F);
    glCreateFramebuffers(1, &t.fbo);
    glNamedFramebufferTexture(t.fbo, GL_COLOR_ATTACHMENT0, t.color.id, 0);
    glNamedFramebufferTexture(t.fbo, GL_DEPTH_ATTACHMENT, t.depth.id, 0);
    return t;
}

// --- drawing ---------------------------------------------------------------------

void use_pipeline(const Pipeline& p) {
    // Every state below is set in both directions, on or off, so nothing leaks in from the
    // pipeline used before. A new field in Pipeline needs the same treatment.
    glUseProgram(p.program);
    glBindVertexArray(p.vao);
    // Only Alpha turns blending on; Replace and None both end in the else branch.
    if (p.blend == Pipeline::Blend::Alpha) {
        glEnable(GL_BLEND);
        // Alpha has its own source factor of one so that coverage adds up properly. Drawing alpha
        // 0.5 over an opaque 1.0 gives 0.5 + 1.0 * 0.5 = 1.0; with GL_SRC_ALPHA it would drop to
        // 0.75 and leave the target partly see-through.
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
    // The mask also governs glClear on the depth buffer, so whoever clears depth after a pipeline
    // without depth writes must switch it back on first.
    glDepthMask(p.depth_write ? GL_TRUE : GL_FALSE);
    if (p.depth_bias) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Negative values pull filled polygons towards the viewer, so a face lying on another
        // surface wins the depth test instead of flickering against it. Lines are not affected by
        // this state.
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

void draw_indexed(const Pipeline& p, const GpuChunkMesh& m) {
    // Attaches to p.vao, while glDrawElements reads whatever vertex array is bound; the two agree
    // only after use_pipeline(p).
    glVertexArrayVertexBuffer(p.vao, 0, m.vertex_buffer.id, 0, sizeof(mesh::Vertex));
    glVertexArrayElementBuffer(p.vao, m.index_buffer.id);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m.index_count), GL_UNSIGNED_INT, nullptr);
}

void draw_vertices(const Pipeline& p, const GpuBuffer& b, std::uint32_t count, std::uint32_t stride, bool lines) {
    // The stride has to match the vertex type in the buffer, such as 28 bytes for WireVertex and
    // 24 for CrosshairVertex, because nothing here can check it.
    glVertexArrayVertexBuffer(p.vao, 0, b.id, 0, static_cast<GLsizei>(stride));
    glDrawArrays(lines ? GL_LINES : GL_TRIANGLES, 0, static_cast<GLsizei>(count));
}

// Has a side effect: each rejected call adds to culled. A section with an opaque mesh and plants
// is asked about twice, so the counters count meshes or draws rather than distinct sections.
bool SectionCull::visible(ChunkKey k) {
    if (frustum.contains_aabb(section_min(k), section_max(k))) return true;
    ++culled;
    return false;
}

float SectionCull::view_depth(ChunkKey k) const {
    const auto& m = view_proj;
    // Half a section is added to reach the centre: k.x = 2 gives 2 * 16 + 8 = 40.
    float x = k.x * 16.0f + 8, y = k.y * 16.0f + 8, z = k.z * 16.0f + 8;
    // This is the w row of a column-major matrix times the centre. Under a perspective projection
    // w is the distance along the view direction, not the straight-line distance, and it is
    // negative behind the viewer.
    return m[3] * x + m[7] * y + m[11] * z + m[15];
}

// --- frame ---------------------------------------------------------------------------

void recreate_headless_target(FrameTargets& frame) {
    // Uses the width and height already in the frame, so set those first. The old target is freed
    // by the assignment, and its framebuffer and texture names must not be kept by anyone.
    frame.headless_target = make_target("headless_color_target", frame.width, frame.height);
}

// --- block textures --------------------------------------------------------------------

void build_block_texture_array(BlockTextures& textures, const std::vector<Layer>& designs) {
    const std::vector<Layer>& base = textures.base;
    std::uint32_t s = layer_side(base);
    auto kept = design_layers_that_fit(static_cast<std::uint32_t>(designs.size()), textures.max_layers);
    if (kept < designs.size())
        log::get("morvatel_engine::renderer")->warn("block-texture array: the device holds {} layers; {} of {} design layers are left out",
                       textures.max_layers, designs.size() - kept, designs.size());
    // Base layers always draw; a device below the base count keeps what it can.
    std::uint32_t total = std::min(BASE_LAYER_COUNT, textures.max_layers) + kept;
    GpuTexture tex;
    glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &tex.id);
    glTextureStorage3D(tex.id, 1, GL_SRGB8_ALPHA8, static_cast<GLsizei>(s), static_cast<GLsizei>(s),
                       static_cast<GLsizei>(total));
    glObjectLabel(GL_TEXTURE, tex.id, -1, "block_textures");
    tex.width = tex.height = s;
    tex.layers = total;
    // Four bytes per RGBA pixel, so a side of 16 gives 1024 bytes.
    const std::size_t want = std::size_t{s} * s * 4;
    auto write = [&](std::uint32_t layer, const Layer& bytes) {
        // The size check keeps GL from reading past the end of a layer that is shorter than s by s
        // pixels, and the index check covers devices whose array stops short of the base count.
        if (layer >= total || bytes.size() != want) return;
        glTextureSubImage3D(tex.id, 0, 0, 0, static_cast<GLint>(layer), static_cast<GLsizei>(s), static_cast<GLsizei>(s), 1,
                            GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    };
    // Rows are packed without padding. This is global GL state and stays set after the function
    // returns.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Stopping at BASE_LAYER_COUNT keeps a longer base list from spilling into the slots of the
    // designs.
    for (std::size_t i = 0; i < base.size() && i < BASE_LAYER_COUNT; ++i) write(static_cast<std::uint32_t>(i), base[i]);
    for (std::uint32_t j = 0; j < kept; ++j) {
        // Designs carry no size of their own, so the side comes from the byte count: 4096 bytes
        // are 1024 pixels, which makes a side of 32. The layer is then scaled to the array's side
        // s.
        auto side = static_cast<std::uint32_t>(std::floor(std::sqrt(static_cast<double>(designs[j].size() / 4))));
        // The first design sits at layer 506 even when the base list is shorter, so layer numbers
        // stored in meshes don't depend on the pack.
        write(BASE_LAYER_COUNT + j, texture_registry::scale_layer(designs[j], side, s));
    }
    // Frees the previous array, so its name at texture unit 0 is stale until bind_world_groups
    // runs again.
    textures.array = std::move(tex);
    textures.layers = total;
    textures.resolution = s;
    // The new array holds the base images, not the current animation frames. Marking each
    // animation with an index no real frame has makes the next advance_animations upload all of
    // them again.
    textures.frames_shown.assign(textures.animations.size(), 0xFFFFFFFFu);
}

void advance_animations(BlockTextures& textures) {
    const std::uint32_t res = textures.resolution;
    for (std::size_t i = 0; i < textures.animations.size(); ++i) {
        const auto& a = textures.animations[i];
        std::uint32_t due = texture_anim::due_frame(a.schedule, textures.animation_tick);
        // Uploads happen only when the due frame changes, so calling this more often than the
        // schedule advances costs no texture traffic.
        if (i < textures.frames_shown.size() && textures.frames_shown[i] == due) continue;
        static const Layer NONE;
        // An index past the frame list falls back to an empty layer, which then fails the size
        // check, so the texture keeps its last image.
        const Layer& frame = due < a.frames.size() ? a.frames[due] : NONE;
        if (frame.size() == std::size_t{res} * res * 4 && a.layer < textures.layers)
            glTextureSubImage3D(textures.array.id, 0, 0, 0, static_cast<GLint>(a.layer), static_cast<GLsizei>(res),
                                static_cast<GLsizei>(res), 1, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        // Recorded even when the upload was skipped, so an unusable frame isn't tried again until
        // another one falls due.
        if (i < textures.frames_shown.size()) textures.frames_shown[i] = due;
    }
}

void bind_world_groups(const BlockTextures& textures, const SkinPass& skins, unsigned camera_buffer) {
    // The shaders' camera block is read from binding 0; draw_player_overlays swaps it for a moment
    // and puts it back.
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, camera_buffer);
    glBindTextureUnit(0, textures.array.id);
    // A sampler bound to a unit overrides the texture's own filter and wrap settings, so blocks
    // and skins are read alike.
    glBindSampler(0, textures.sampler);
    glBindTextureUnit(1, skins.texture.id);
    glBindSampler(1, textures.sampler);
}

// --- sections ------------------------------------------------------------------------------

void upload_section(SectionPass& sections, ChunkKey key, const mesh::ChunkMeshes& m) {
    auto mesh_into = [&](auto& table, const mesh::ChunkMesh& cm, const char* vlabel, const char* ilabel) {
        // An emptied mesh must drop its entry, or the section would go on drawing its old geometry
        // after a remesh.
        if (cm.vertices.empty()) {
            table.erase(key);
            return;
        }
        GpuChunkMesh g;
        g.vertex_buffer = GpuBuffer(vlabel, cm.vertices.data(), cm.vertices.size() * sizeof(mesh::Vertex), false);
        // Four bytes per index match the GL_UNSIGNED_INT used at draw time: 36 indices make a
        // buffer of 144 bytes.
        g.index_buffer = GpuBuffer(ilabel, cm.indices.data(), cm.indices.size() * 4, false);
        g.index_count = static_cast<std::uint32_t>(cm.indices.size());
        // Replacing an entry moves the new buffers in, which deletes the old pair.
        table.insert_or_assign(key, std::move(g));
    };
    mesh_into(sections.chunk_meshes, m.opaque_mesh, "chunk_vertex_buffer", "chunk_index_buffer");
    mesh_into(sections.water_meshes, m.water_mesh, "water_vertex_buffer", "water_index_buffer");
    mesh_into(sections.transparent_meshes, m.transparent_mesh, "transparent_vertex_buffer", "transparent_index_buffer");
    // Erasing instead of storing an empty entry also avoids a zero-sized buffer and keeps the
    // emptiness tests in the draw functions meaningful.
    if (m.plant_instances.empty()) sections.plant_instances.erase(key);
    else
        sections.plant_instances.insert_or_assign(
            key, GpuPlantInstances{GpuBuffer("plant_instance_buffer", m.plant_instances.data(),
                                             m.plant_instances.size() * sizeof m.plant_instances[0], false),
                                   static_cast<std::uint32_t>(m.plant_instances.size())});
    if (m.decal_vertices.empty()) sections.decal_meshes.erase(key);
    else
        sections.decal_meshes.insert_or_assign(
            key, GpuDecalMesh{GpuBuffer("decal_vertex_buffer", m.decal_vertices.data(),
                                        m.decal_vertices.size() * sizeof(mesh::Vertex), false),
                              static_cast<std::uint32_t>(m.decal_vertices.size())});
}

// Drops per-section data only; the shared plant cross and the pipeline pointers survive. Micro
// models are kept apart and need clear_micro_sections as well.
void clear_sections(SectionPass& sections) {
    sections.chunk_meshes.clear();
    sections.water_meshes.clear();
    sections.transparent_meshes.clear();
    sections.plant_instances.clear();
    sections.decal_meshes.clear();
}

// Needed once after switching to the plant pipeline, not per section. draw_micro_models calls it
// too, since its far billboards use the same cross.
void bind_plant_geometry(const SectionPass& sections) {
    glVertexArrayVertexBuffer(sections.plant->vao, 0, sections.plant_geo_vbuf.id, 0, sizeof(mesh::PlantGeoVertex));
    glVertexArrayElementBuffer(sections.plant->vao, sections.plant_geo_ibuf.id);
}

void draw_opaque_sections(const SectionPass& sections, SectionCull& cull) {
    use_pipeline(*sections.chunk);
    for (const auto& [k, m] : sections.chunk_meshes)
        if (cull.visible(k)) {
            draw_indexed(*sections.chunk, m);
            ++cull.drawn;
        }
    // Saves the pipeline switch when there are no plants, leaving the chunk pipeline in force.
    if (sections.plant_instances.empty()) return;
    use_pipeline(*sections.plant);
    bind_plant_geometry(sections);
    for (const auto& [k, inst] : sections.plant_instances)
        if (cull.visible(k)) {
            draw_plant_instances(*sections.plant, sections, inst);
            ++cull.drawn;
        }
}

void draw_blended_sections(const SectionPass& sections, SectionCull& cull) {
    if (!sections.decal_meshes.empty()) {
        use_pipeline(*sections.decal);
        for (const auto& [k, d] : sections.decal_meshes)
            if (cull.visible(k)) {
                draw_vertices(*sections.decal, d.vertex_buffer, d.vertex_count, sizeof(mesh::Vertex));
                ++cull.drawn;
            }
    }
    // Unlike the decals, these two pipelines are bound even with nothing to draw, so the water
    // state is in force on return and the next pass has to call use_pipeline itself.
    use_pipeline(*sections.transparent);
    for (const auto& [k, m] : sections.transparent_meshes)
        if (cull.visible(k)) {
            draw_indexed(*sections.transparent, m);
            ++cull.drawn;
        }
    use_pipeline(*sections.water);
    for (const auto& [k, m] : sections.water_meshes)
        if (cull.visible(k)) {
            draw_indexed(*sections.water, m);
            ++cull.drawn;
        }
}

// --- micro models ----------------------------------------------------------------------------

void upload_micro_section(MicroModelPass& micro, ChunkKey key, const mesh::ChunkMeshes& m) {
    if (m.micro_instances.empty()) {
        micro.instances.erase(key);
    } else {
        std::vector<std::pair<std::uint16_t, GpuPlantInstances>> list;
        // One buffer per model id lets each model be a single instanced draw: five instances of id
        // 7 and two of id 9 give two list entries and two draws.
        for (auto& [id, insts] : mesh::group_micro_instances(m.micro_instances))
            list.emplace_back(id, GpuPlantInstances{GpuBuffer("micro_instance_buffer", insts.data(),
                                                              insts.size() * sizeof(mesh::MicroInstance), false),
                                                    static_cast<std::uint32_t>(insts.size())});
        micro.instances.insert_or_assign(key, std::move(list));
    }
    // These are kept beside the full instances, and draw_micro_models picks one set by depth. They
    // go through draw_plant_instances, so their layout has to match mesh::PlantInstance.
    if (m.micro_billboards.empty()) micro.billboards.erase(key);
    else
        micro.billboards.insert_or_assign(
            key, GpuPlantInstances{GpuBuffer("micro_billboard_buffer", m.micro_billboards.data(),
                                             m.micro_billboards.size() * sizeof m.micro_billboards[0], false),
                                   static_cast<std::uint32_t>(m.micro_billboards.size())});
}

// The geometry map stays, because it is keyed by model id and shared by all sections.
void clear_micro_sections(MicroModelPass& micro) {
    micro.instances.clear();
    micro.billboards.clear();
}

void sync_micro_geometry(
    MicroModelPass& micro,
    const std::unordered_map<std::uint16_t, std::pair<std::vector<mesh::Vertex>, std::vector<std::uint32_t>>>& models) {
    for (const auto& [id, model] : models) {
        const auto& [verts, idx] = model;
        // A model with no vertices or indices is not recorded, so a later call can still add it
        // once it has some. A changed model under a known id is ignored.
        if (micro.geometry.contains(id) || idx.empty() || verts.empty()) continue;
        GpuChunkMesh g;
        g.vertex_buffer = GpuBuffer("micro_geo_vbuf", verts.data(), verts.size() * sizeof(mesh::Vertex), false);
        g.index_buffer = GpuBuffer("micro_geo_ibuf", idx.data(), idx.size() * 4, false);
        g.index_count = static_cast<std::uint32_t>(idx.size());
        micro.geometry.emplace(id, std::move(g));
    }
}

std::uint32_t draw_micro_list(const MicroModelPass& micro,
                              const std::vector<std::pair<std::uint16_t, GpuPlantInstances>>& list) {
    // The pipeline is only looked up here, not bound; the caller must have called use_pipeline on
    // it.
    const Pipeline& p = *micro.pipeline;
    std::uint32_t drawn = 0;
    for (const auto& [id, inst] : list) {
        auto g = micro.geometry.find(id);
        // Instances whose geometry hasn't been synced are left out and not counted.
        if (g == micro.geometry.end()) continue;
        glVertexArrayVertexBuffer(p.vao, 0, g->second.vertex_buffer.id, 0, sizeof(mesh::Vertex));
        glVertexArrayElementBuffer(p.vao, g->second.index_buffer.id);
        glVertexArrayVertexBuffer(p.vao, 1, inst.instance_buffer.id, 0, sizeof(mesh::MicroInstance));
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(g->second.index_count), GL_UNSIGNED_INT, nullptr,
                                static_cast<GLsizei>(inst.instance_count));
        ++drawn;
    }
    return drawn;
}

void draw_micro_models(const MicroModelPass& micro, const SectionPass& sections, SectionCull& cull) {
    if (micro.instances.empty()) return;
    use_pipeline(*micro.pipeline);
    for (const auto& [k, list] : micro.instances) {
        // The whole section switches at once, by the depth of its centre. With a distance of 64, a
        // centre at 64 is drawn in full and one at 64.5 as billboards; the two loops use opposite
        // comparisons so no section gets both. The default distance is the largest float, which
        // keeps everything in full.
        if (!cull.visible(k) || cull.view_depth(k) > micro.distance) continue;
        cull.drawn += draw_micro_list(micro, list);
    }
    use_pipeline(*sections.plant);
    bind_plant_geometry(sections);
    for (const auto& [k, inst] : micro.billboards) {
        // Asks the frustum directly rather than through visible(), which would count the same
        // section as culled a second time.
        if (!cull.frustum.contains_aabb(section_min(k), section_max(k)) || cull.view_depth(k) <= micro.distance) continue;
        draw_plant_instances(*sections.plant, sections, inst);
        ++cull.drawn;
    }
}

// --- particles -------------------------------------------------------------------------------

void create_particle_buffers(ParticlePass& particles) {
    auto [qv, qi] = mesh::particle_unit_quad();
    particles.geo_vbuf = GpuBuffer("particle_geo_vbuf", qv.data(), qv.size() * sizeof qv[0], false);
    particles.geo_ibuf = GpuBuffer("particle_geo_ibuf", qi.data(), qi.size() * 4, false);
    particles.index_count = static_cast<std::uint32_t>(qi.size());
    // Reserves room for the full capacity with undefined content; it is writable because
    // set_particles refills it in place.
    particles.instances =
        GpuBuffer("particle_instances", nullptr, PARTICLE_CAPACITY * sizeof(mesh::ParticleInstance), true);
}

void set_particles(ParticlePass& particles, std::span<const mesh::ParticleInstance> instances) {
    // Anything beyond the capacity is dropped from the end: of 3000 particles the first 2048 are
    // kept.
    auto n = std::min<std::size_t>(instances.size(), PARTICLE_CAPACITY);
    particles.count = static_cast<std::uint32_t>(n);
    // Only the front of the buffer is overwritten. Older instances behind it stay but aren't
    // drawn, because the draw uses count.
    if (n)
        glNamedBufferSubData(particles.instances.id, 0, static_cast<GLsizeiptr>(n * sizeof(mesh::ParticleInstance)),
                             instances.data());
}

void draw_particles(const ParticlePass& particles, std::uint32_t& drawn) {
    if (particles.count == 0) return;
    const Pipeline& p = *particles.pipeline;
    use_pipeline(p);
    // The quad is read with the plant geometry's stride, so particle_unit_quad must yield vertices
    // of that layout.
    glVertexArrayVertexBuffer(p.vao, 0, particles.geo_vbuf.id, 0, sizeof(mesh::PlantGeoVertex));
    glVertexArrayVertexBuffer(p.vao, 1, particles.instances.id, 0, sizeof(mesh::ParticleInstance));
    glVertexArrayElementBuffer(p.vao, particles.geo_ibuf.id);
    glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(particles.index_count), GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(particles.count));
    // One draw call covers all particles, so this adds one whatever their number.
    ++drawn;
}

// --- pictures --------------------------------------------------------------------------------

void draw_pictures(const PicturePass& pictures, const Frustum& frustum, std::uint32_t& drawn) {
    if (pictures.paintings.empty() && pictures.billboards.empty()) return;
    // Unit 2 is used so the block and skin textures on units 0 and 1 stay bound.
    glBindSampler(2, pictures.sampler);
    // Generic because paintings and billboards are separate types that share the field names used
    // here.
    auto draw = [&](const Pipeline& p, const auto& quads) {
        if (quads.empty()) return;
        use_pipeline(p);
        for (const auto& q : quads) {
            auto tex = pictures.textures.find(q.image_id);
            // A picture whose texture isn't loaded is passed over. Neither this case nor one
            // outside the view is added to a culled count.
            if (tex == pictures.textures.end() || !frustum.contains_aabb(q.bounds_min, q.bounds_max)) continue;
            glBindTextureUnit(2, tex->second.id);
            glVertexArrayVertexBuffer(p.vao, 0, q.vertex_buffer.id, 0, sizeof(mesh::Vertex));
            glVertexArrayElementBuffer(p.vao, q.index_buffer.id);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(q.index_count), GL_UNSIGNED_INT, nullptr);
            ++drawn;
        }
    };
    draw(*pictures.hung, pictures.paintings);
    draw(*pictures.standing, pictures.billboards);
}

// --- players -----------------------------------------------------------------------------------

void put_slot(PlayerPass& players, std::size_t slot, SlotBuffer which, std::span<const std::uint8_t> bytes,
              std::size_t count) {
    // A slot number without a player is ignored.
    if (slot >= players.resources.size()) return;
    auto& d = players.resources[slot].slot(which);
    if (count == 0) {
        // An absent buffer is the sign for nothing to draw: draw_player_overlays skips such a slot
        // and, for the viewmodel slots, decides by it whether to clear depth.
        d.buffer.reset();
        d.count = 0;
        return;
    }
    // Grows only when the bytes exceed the capacity, so later smaller lists reuse the buffer. The
    // old content needn't be copied, as the new list is written from offset 0 next.
    if (!d.buffer || d.buffer->size < bytes.size())
        d.buffer.emplace(SLOT_BUFFER_LABELS[static_cast<std::size_t>(which)], nullptr, dynamic_buffer_size(bytes.size()), true);
    glNamedBufferSubData(d.buffer->id, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    // The count is in vertices, not bytes, and must fit the stride used at draw time: 56 bytes of
    // WireVertex are two vertices.
    d.count = static_cast<std::uint32_t>(count);
}

void draw_player_overlays(const PlayerPass& players, const PlayerGpuResources& res) {
    auto slot_draw = [&](const Pipeline& p, SlotBuffer which, std::uint32_t stride, bool lines = false) {
        const auto& d = res.slot(which);
        if (!d.buffer) return;
        use_pipeline(p);
        draw_vertices(p, *d.buffer, d.count, stride, lines);
    };
    slot_draw(*players.entity, SlotBuffer::Entity, sizeof(mesh::Vertex));
    slot_draw(*players.avatar, SlotBuffer::Avatar, sizeof(mesh::Vertex));
    slot_draw(*players.wire, SlotBuffer::Wire, sizeof(WireVertex));
    slot_draw(*players.wire, SlotBuffer::GhostWire, sizeof(WireVertex));
    slot_draw(*players.wire, SlotBuffer::SpawnMarker, sizeof(WireVertex));
    slot_draw(*players.wire, SlotBuffer::TrialGhost, sizeof(WireVertex));
    slot_draw(*players.wire, SlotBuffer::BuildGuide, sizeof(WireVertex));
    // The one slot drawn as GL_LINES. The other wire slots hold triangles, so their vertex lists
    // can't be swapped with this one.
    slot_draw(*players.wire, SlotBuffer::BeamWire, sizeof(WireVertex), true);
    slot_draw(*players.marker, SlotBuffer::TrialBeacon, sizeof(WireVertex));
    slot_draw(*players.crack, SlotBuffer::Crack, sizeof(mesh::Vertex));
    // First-person view: depth cleared so the arm and held item are never hidden.
    const auto& skin = res.slot(SlotBuffer::ViewmodelSkin);
    const auto& held = res.slot(SlotBuffer::Viewmodel);
    if (skin.buffer || held.buffer) {
        // The last overlay pipeline may have switched depth writes off, and glClear would then
        // leave the depth buffer untouched.
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        // glClear ignores the viewport and heeds only the scissor box, so in split screen the
        // caller's scissor limits it to one player. Anything that must be hidden by the world has
        // to be drawn before this point.
        glClear(GL_DEPTH_BUFFER_BIT);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, res.viewmodel_camera_buffer.id);
        slot_draw(*players.avatar, SlotBuffer::ViewmodelSkin, sizeof(mesh::Vertex));
        slot_draw(*players.entity, SlotBuffer::Viewmodel, sizeof(mesh::Vertex));
        // Puts the player's world camera back, so whatever is drawn next doesn't use the
        // viewmodel's.
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, res.camera_buffer.id);
    }
}

// --- HUD -----------------------------------------------------------------------------------------

void draw_crosshair(const HudPass& hud, const GpuBuffer& crosshair) {
    use_pipeline(*hud.crosshair);
    // Twelve vertices are four triangles, so the buffer must hold at least 12 * 24 = 288 bytes.
    draw_vertices(*hud.crosshair, crosshair, 12, sizeof(CrosshairVertex));
}

}  // namespace morvatel
