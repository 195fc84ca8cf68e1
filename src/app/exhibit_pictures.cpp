/*
 * Puts the pictures of exhibits and of the built-in gallery onto quads in the world. after_step
 * drives this: it sends loading and painting jobs to a worker pool, takes finished pictures from
 * the shared PictureQueue, uploads them, and rebuilds the quads when the exhibit list or a
 * picture's shape has changed. Workers hand results back only through the queue, each tagged with
 * the generation it was asked under, so those from before a reset are dropped. One key ties
 * together a picture, its aspect and its quad. Apart from this, collect turns clicks on exhibits
 * into basket items in kiosk mode.
 */
#include "app/exhibit_pictures.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/game_state.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "common/player_intent.hpp"
#include "common/text.hpp"
#include "common/picture_pool.hpp"
#include "render/renderer.hpp"
#include "save/world_archive.hpp"
#include "sim/edits/edits.hpp"
#include "sim/plans/showcase.hpp"
#include "save/worlds_folder.hpp"
#include "textures/gallery_art.hpp"
#include "common/picture_reader.hpp"
#include "worldgen/gallery_layout.hpp"

namespace morvatel {

void PictureQueue::push(std::uint64_t generation, DecodedPicture picture) {
    std::lock_guard lock(mutex_);
    items_.emplace_back(generation, std::move(picture));
}

// The lock is held only for the swap, so workers that push are not kept waiting while the list is
// sorted out. Pictures of another generation are discarded here, not kept for later.
std::vector<DecodedPicture> PictureQueue::take(std::uint64_t generation) {
    std::vector<std::pair<std::uint64_t, DecodedPicture>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(items_);
    }
    std::vector<DecodedPicture> out;
    for (auto& [g, p] : all)
        if (g == generation) out.push_back(std::move(p));
    return out;
}

namespace exhibit_pictures {

namespace {
auto pictures_log() { return log::get("morvatel_engine::exhibits"); }
}  // namespace

std::vector<std::pair<std::uint64_t, Exhibit>> renderable_exhibits(const std::vector<Exhibit>& exhibits) {
    std::vector<std::pair<std::uint64_t, Exhibit>> out;
    for (std::size_t i = 0; i < exhibits.size(); ++i) {
        const Exhibit& e = exhibits[i];
        // The key uses the index in the full list, skipped entries included: if the second of
        // three has no image, the keys are base + 0 and base + 2. Removing an exhibit shifts the
        // keys of those after it.
        if (!trim(e.image_ref).empty() && e.width > 0 && e.height > 0) out.emplace_back(EXHIBIT_KEY_BASE + i, e);
    }
    return out;
}

// The picture is fitted inside the frame: in a frame 4 wide and 2 high, a square picture gets
// height 2 and one of aspect 4 gets height 1. With no known aspect the quad takes the frame's own
// shape.
QuadSize fit_quad(float width, float height, std::optional<float> picture_aspect) {
    if (picture_aspect && *picture_aspect > 0) {
        const float a = *picture_aspect;
        if (width <= 0 || height <= 0) return {0, a};
        // A picture wider than its frame fills the width, a narrower one the height.
        return {a >= width / height ? width / a : height, a};
    }
    return {height, height > 0 ? width / height : 1.0f};
}

Result<DecodedPicture> load_picture(const std::filesystem::path& path, std::string_view image_ref, std::uint64_t key) {
    auto bytes = read_own_file(path, world_archive::MAX_EXHIBIT_BYTES);
    if (!bytes) {
        std::string_view cause = bytes.error();
        const std::string step = fmt::format("read {}: ", path.string());
        // The reader's message may already begin with the path; cutting that start keeps the path
        // from appearing twice.
        if (cause.starts_with(step)) cause.remove_prefix(step.size());
        return fail(fmt::format("exhibit: cannot read {}: {}", path.string(), cause));
    }
    return decode_picture(*bytes, image_ref, key);
}

Result<DecodedPicture> decode_picture(std::span<const std::uint8_t> bytes, std::string_view image_ref,
                                      std::uint64_t key) {
    auto decode_error = [&](std::string_view why) {
        return fail(fmt::format("exhibit: decode {} failed: {}", image_ref, why));
    };
    auto picture = picture_reader::decode(bytes, MAX_PICTURE_SIDE);
    if (!picture) return decode_error(picture.error());
    DecodedPicture out;
    out.key = key;
    out.width = picture->width;
    out.height = picture->height;
    out.rgba = std::move(picture->rgba);
    return out;
}

void build_quads(Renderer& renderer, const std::vector<Exhibit>& exhibits,
                 const std::unordered_map<std::uint64_t, float>& aspects) {
    for (const auto& [key, e] : renderable_exhibits(exhibits)) {
        auto known = aspects.find(key);
        const QuadSize size = fit_quad(e.width, e.height,
                                       known == aspects.end() ? std::nullopt : std::optional<float>(known->second));
        // e.y is the bottom edge: raising the centre by half the fitted height keeps a picture
        // that was shrunk to its frame's width resting on the same base. The half unit in x and z
        // centres it in its cell.
        const std::array<float, 3> centre = {e.x + 0.5f, e.y + size.height / 2, e.z + 0.5f};
        if (e.presentation == Presentation::Standing) {
            renderer.add_billboard_quad(key, centre, size.height, size.aspect);
        } else {
            renderer.add_painting_quad(key, centre, {std::sin(e.yaw), 0, std::cos(e.yaw)}, size.height, size.aspect);
        }
    }
}

void build_gallery_quads(Renderer& renderer) {
    const auto& table = gallery_art::artworks();
    for (const gallery::GallerySlot& slot : gallery::layout().slots) {
        if (slot.id >= table.size()) continue;
        const auto& art = table[slot.id];
        renderer.add_painting_quad(slot.id, slot.position, slot.normal, 1.7f,
                                   static_cast<float>(art.width) / static_cast<float>(art.height));
        renderer.add_painting_quad(slot.id + GALLERY_PLAQUE_OFFSET, {slot.position[0], 80.62f, slot.position[2]},
                                   slot.normal, 0.42f, 4.0f);
    }
}

void queue_gallery_picture(PictureQueue& queue, std::uint64_t generation, std::uint64_t key, std::string_view name) {
    std::string_view base = name;
    const bool plaque = base.ends_with("-plaque");
    // Seven is the length of "-plaque". An artwork and its plaque are looked up under the same
    // base name.
    if (plaque) base.remove_suffix(7);
    const auto index = gallery_art::artwork_by_ref(base);
    if (!index || base.ends_with(".png")) {
        pictures_log()->warn("gallery: no embedded bytes for {}", name);
        return;
    }
    gallery_art::Picture p = plaque ? gallery_art::paint_plaque(*index) : gallery_art::paint_artwork(*index);
    if (p.width == 0 || p.height == 0) {
        pictures_log()->warn("gallery: failed to decode {}: {}", name, "empty picture");
        return;
    }
    queue.push(generation, DecodedPicture{key, p.width, p.height, std::move(p.rgba)});
}

namespace {

// Every distinct slot's picture and plaque, painted by workers.
void request_gallery(ExhibitPictures& st) {
    WorkerPool& pool = st.pool ? *st.pool : picture_worker_pool();
    std::vector<std::uint64_t> seen;
    for (const gallery::GallerySlot& slot : gallery::layout().slots) {
        if (std::find(seen.begin(), seen.end(), slot.id) != seen.end() || slot.id >= gallery_art::ARTWORK_COUNT)
            continue;
        seen.push_back(slot.id);
        const std::string name(gallery_art::artworks()[slot.id].key);
        // The job holds its own copies of the queue pointer, generation, key and name, so it reads
        // nothing of st on the worker thread.
        for (auto [key, what] : {std::pair{slot.id, name}, std::pair{slot.id + GALLERY_PLAQUE_OFFSET, name + "-plaque"}})
            pool.submit([queue = st.decoded, generation = st.generation, key, what] {
                queue_gallery_picture(*queue, generation, key, what);
            });
    }
}

// Asks a worker for each drawable exhibit's picture not yet asked for under
// its reference; a key whose reference changed loses its old picture now.
void request_pictures(GameState& gs, ExhibitPictures& st) {
    WorkerPool& pool = st.pool ? *st.pool : picture_worker_pool();
    for (const auto& [key, e] : renderable_exhibits(gs.sim.exhibits)) {
        auto asked = st.requested.find(key);
        // A picture that failed to load is skipped as well, since its reference was recorded when
        // it was asked for. It is tried again only once the reference changes or requested is
        // cleared.
        if (asked != st.requested.end() && asked->second == e.image_ref) continue;
        // Keys follow list positions, so after a removal a key can name a different exhibit. Its
        // old texture and aspect must go, or the new exhibit would wear them until its own picture
        // arrives.
        if (asked != st.requested.end()) {
            gs.renderer->pictures.textures.erase(key);
            st.aspects.erase(key);
        }
        st.requested[key] = e.image_ref;
        pool.submit([path = save::exhibit_image_path(gs.world_session.name, e.image_ref), ref = e.image_ref, key,
                     generation = st.generation, queue = st.decoded] {
            auto picture = load_picture(path, ref, key);
            // A gallery piece named by its key draws from the built-in collection when no file stands in for it.
            std::error_code ec;
            // Only a missing file falls back to the collection. One that exists but cannot be read
            // or decoded is logged, and symlink_status counts even a dangling link as existing.
            if (!picture && std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) {
                if (auto art = gallery_art::artwork_by_ref(ref)) {
                    gallery_art::Picture p = gallery_art::paint_artwork(*art);
                    queue->push(generation, DecodedPicture{key, p.width, p.height, std::move(p.rgba)});
                    return;
                }
            }
            if (!picture) {
                pictures_log()->warn("{}", picture.error());
                return;
            }
            queue->push(generation, std::move(*picture));
        });
    }
}

}  // namespace

void after_step(GameState& gs) {
    if (!gs.renderer) return;
    ExhibitPictures& st = gs.showcase.exhibit_pictures;
    Renderer& r = *gs.renderer;
    bool reshaped = false;
    const bool gallery = gs.sim.world.world_type == "gallery";
    // Forgetting built_from and requested makes the rest of this call ask again for each exhibit's
    // picture and rebuild the quads.
    if (!gallery && st.gallery_hung) {
        r.clear_paintings();
        st.gallery_hung = false;
        st.built_from.reset();
        st.requested.clear();
        st.aspects.clear();
    }
    for (DecodedPicture& p : st.decoded->take(st.generation)) {
        if (auto up = r.upload_painting_image(p.key, p.width, p.height, p.rgba); !up) {
            pictures_log()->warn("{}", up.error());
            continue;
        }
        // Keys below EXHIBIT_KEY_BASE belong to the gallery, whose quads take their shape from the
        // artwork table, so no aspect is kept for them.
        if (p.height == 0 || p.key < EXHIBIT_KEY_BASE) continue;
        const float aspect = static_cast<float>(p.width) / static_cast<float>(p.height);
        auto [it, fresh] = st.aspects.try_emplace(p.key, aspect);
        // Until its aspect is known a quad has the frame's shape, so a first or changed aspect
        // needs a rebuild. A new picture of the same shape needs none, as the quad already has the
        // right size.
        if (fresh || std::abs(it->second - aspect) > 0.0001f) reshaped = true;
        it->second = aspect;
    }
    if (gallery && !st.gallery_hung) {
        st.gallery_hung = true;
        request_gallery(st);
        reshaped = true;
    }
    const bool listed_changed = !st.built_from || *st.built_from != gs.sim.exhibits;
    if (!listed_changed && !reshaped) return;
    if (listed_changed) {
        request_pictures(gs, st);
        st.built_from = gs.sim.exhibits;
    }
    // The quads are cleared all together, so the gallery's have to be put back even when only an
    // exhibit changed.
    r.clear_painting_quads();
    build_quads(r, gs.sim.exhibits, st.aspects);
    if (st.gallery_hung) build_gallery_quads(r);
}

void reorient(GameState& gs) {
    if (!gs.renderer || gs.players.slots.empty()) return;
    const auto& p = gs.players.slots[0].position;
    gs.renderer->reorient_billboards({p[0], p[1] + EYE_HEIGHT, p[2]});
}

void collect(GameState& gs, PlayerIntent& intent) {
    if (!gs.showcase.kiosk || gs.players.slots.empty()) return;
    bool& held = gs.showcase.exhibit_pictures.pick_click_held;
    // The flag lasts only while the button stays down. A press that picks an exhibit sets it, and
    // primary_held is then hidden from the game on this call and the following ones until release,
    // so that collecting does not also act on the world. The next press starts fresh.
    held = held && intent.primary_held;
    if (gs.hud.play.input.primary_pressed && !gs.p0_ui_modal_open()) {
        const PlayerSlot& s = gs.players.slots[0];
        const std::array<float, 3> eye = {s.position[0], s.position[1] + EYE_HEIGHT, s.position[2]};
        const auto picked = showcase::pick_exhibit(eye, edits::look_vector(s.yaw, s.pitch), gs.sim.exhibits,
                                                   showcase::PICK_REACH);
        if (picked) {
            held = intent.primary_held;
            if (gs.showcase.basket.add(BasketItem::from_exhibit(gs.sim.exhibits[*picked])))
                log::get("morvatel_engine")->info("Collected exhibit {} (basket: {})", *picked, gs.showcase.basket.items.size());
        }
    }
    if (held) intent.primary_held = false;
}

void reset(GameState& gs) {
    ExhibitPictures& st = gs.showcase.exhibit_pictures;
    st.built_from.reset();
    st.aspects.clear();
    st.requested.clear();
    st.gallery_hung = false;
    // Jobs still running carry the old number, so whatever they push later is thrown away by take.
    ++st.generation;
    if (gs.renderer) gs.renderer->clear_paintings();
}

}  // namespace exhibit_pictures

}  // namespace morvatel
