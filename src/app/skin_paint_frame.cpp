/*
 * Runs the painting of a skin on the large avatar figure in the Workshop. enter_workshop clears an
 * older session, step then starts one from the pending or worn skin and turns input into strokes,
 * picks, undo and redo, and pin stores the result in the wardrobe and wears it. The session is
 * tied to one Workshop project by id; drop_stale ends it when that project is gone. While
 * painting, the session's pixels are uploaded as the player's own avatar skin, so leaving without
 * a pin has to put the worn skin back. draw_panel only records requests, which the next step
 * carries out.
 */
#include "app/skin_paint_frame.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "app/game_state.hpp"
#include "app/menu_flow.hpp"
#include "items/item_info.hpp"
#include "models/avatar.hpp"
#include "render/renderer.hpp"
#include "sim/edits/edits.hpp"
#include "sim/plans/workshop.hpp"
#include "textures/skin_pictures.hpp"
#include "textures/texture_gen.hpp"
#include "ui/skin_paint_ui.hpp"

namespace morvatel::skin_paint_frame {

namespace {

// 64 by 64 texels of four bytes, 16384 in all. Pictures of another size are neither uploaded nor
// pinned.
constexpr std::size_t SKIN_BYTES = 64 * 64 * 4;
// Half a revolution in radians.
constexpr float HALF_TURN = 3.14159265f;

// Whole Unix seconds, with a clock before 1970 read as 0 so the unsigned result cannot wrap.
std::uint64_t wall_now() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

// Built on the first call and kept for the run, so step can pass it to each stroke without making
// the picture again.
const std::vector<std::uint8_t>& default_skin() {
    static const std::vector<std::uint8_t> pixels = texture_gen::default_skin_rgba();
    return pixels;
}

void upload(GameState& gs, const std::vector<std::uint8_t>& pixels) {
    if (gs.renderer && pixels.size() == SKIN_BYTES) gs.renderer->write_avatar_skin(pixels);
}

// Gives nothing for a slot number past the hotbar, an empty slot or an item without a material;
// dye_skin_color decides for the rest.
std::optional<SkinRgba> dye_in_hand(const GameState& gs) {
    const PlayerSlot& s = gs.players.slots[0];
    if (s.hotbar_slot >= HOTBAR_SLOTS) return std::nullopt;
    const Slot& held = s.inventory.slots[s.hotbar_slot];
    if (!held) return std::nullopt;
    const auto m = held->item.material_id();
    if (!m) return std::nullopt;
    return dye_skin_color(*m, gs.sim.registry);
}

// The pointer leads into list.projects, so it must not be kept across a change to that list.
const WorkshopProject* first_avatar(const WorkshopProjects& list) {
    for (const WorkshopProject& p : list.projects)
        if (p.target.is_avatar()) return &p;
    return nullptr;
}

void begin_session(GameState& gs, std::uint32_t project_id) {
    SkinPainting& paint = gs.players.skins.paint;
    SkinPaintSession s;
    // A skin chosen in the wardrobe goes first and is used up here; otherwise the worn skin is
    // painted, or the default figure if it has no pixels.
    if (paint.pending) {
        s.entry_id = paint.pending->entry_id;
        s.pixels = std::move(paint.pending->pixels);
        paint.pending.reset();
    } else {
        const SkinWardrobe& w = gs.players.skins.wardrobe;
        s.entry_id = w.equipped;
        const SkinEntry* e = w.find(w.equipped);
        s.pixels = e && e->rgba ? *e->rgba : default_skin();
    }
    upload(gs, s.pixels);
    s.pick_slot = gs.players.slots[0].hotbar_slot;
    s.project_id = project_id;
    // Painting starts on the clothes layer if the skin already has something there, and on the
    // body if not.
    s.clothes = skin_layers::clothes_layer_has_content(s.pixels);
    paint.session = std::move(s);
    paint.panel_open = false;
    paint.stroke_active = false;
}

// The texture is uploaded again only if the history really moved; otherwise the player just gets
// the message.
void swap_history(GameState& gs, bool undo) {
    SkinPainting& paint = gs.players.skins.paint;
    const bool done = paint.session && (undo ? skin_paint::undo(*paint.session) : skin_paint::redo(*paint.session));
    if (done) upload(gs, paint.session->pixels);
    const char* text = undo ? (done ? "Undid last paint. (X redoes)" : "Nothing to undo.")
                            : (done ? "Redid paint." : "Nothing to redo.");
    gs.hud.play.show_to(0, text, 2.0);
}

}  // namespace

// An avatar project counts as paintable only once its blow-up is Locked, so no stroke lands on a
// figure in another phase.
const WorkshopProject* painted_project(const WorkshopProjects& list) {
    const WorkshopProject* p = first_avatar(list);
    if (!p || !p->blow_up || p->blow_up->phase != BlowUpPhase::Locked) return nullptr;
    return p;
}

std::pair<std::array<float, 3>, std::array<float, 3>> into_stand_frame(std::array<float, 3> eye,
                                                                      std::array<float, 3> direction) {
    // The stand figure is drawn turned half a revolution from its own frame.
    const std::array<float, 3> o{-(eye[0] - STAND[0]) / STAND_SCALE, (eye[1] - STAND[1]) / STAND_SCALE,
                                 -(eye[2] - STAND[2]) / STAND_SCALE};
    // The direction is divided by the scale like the position, so a distance along the ray means
    // the same in both frames. An eye one STAND_SCALE along +x from the stand becomes (-1, 0, 0):
    // scaled to 1, then turned.
    const std::array<float, 3> d{-direction[0] / STAND_SCALE, direction[1] / STAND_SCALE,
                                 -direction[2] / STAND_SCALE};
    return {o, d};
}

std::optional<SkinHit> aimed_hit(const GameState& gs) {
    if (gs.players.slots.empty()) return std::nullopt;
    const PlayerSlot& s = gs.players.slots[0];
    const auto v = edits::look_vector(s.yaw, s.pitch);
    const auto [o, d] = into_stand_frame({s.position[0], s.position[1] + EYE_HEIGHT, s.position[2]},
                                         {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])});
    const auto& session = gs.players.skins.paint.session;
    // Uses the same clothes and limb spread that stand_vertices draws with, so the aim follows the
    // figure on screen.
    return ray_hit_avatar(o, d, session && session->clothes, true, session ? session->limb_spread : 0.0f);
}

// Returns false when there is nothing to paint, and true once a painted project exists, whether or
// not a stroke was made.
bool step(GameState& gs, const PlayerIntent& in) {
    if (!gs.sim.world.is_workshop || gs.players.slots.empty()) return false;
    SkinPainting& paint = gs.players.skins.paint;
    WorkshopProjects& list = gs.sim.workshop_projects;
    // Arriving with a chosen skin but no avatar project, the player gets one noted at the stand,
    // so painted_project can find it below.
    if (paint.pending && !first_avatar(list))
        workshop::note_avatar_blow_up_locked(list, {STAND_CELL[0], STAND_CELL[1], STAND_CELL[2]});
    const WorkshopProject* project = painted_project(list);
    if (!project) return false;
    // A session made for another project is replaced, since its pixels belong to a figure that is
    // no longer the painted one.
    if (!paint.session || paint.session->project_id != project->id) begin_session(gs, project->id);

    const bool undo = in.key_z || paint.undo_requested;
    const bool redo = in.key_x || paint.redo_requested;
    const bool pin_now = in.key_p || paint.pin_requested;
    // Panel requests are cleared as soon as they are read, before the early return for pin, so
    // each is carried out at most once.
    paint.undo_requested = paint.redo_requested = paint.pin_requested = false;
    if (undo) swap_history(gs, true);
    // Handled before s is bound below, because pin ends the session that s would refer to.
    if (pin_now) {
        pin(gs, project->id);
        return true;
    }
    SkinPaintSession& s = *paint.session;
    if (in.key_tab || in.key_o) paint.panel_open = !paint.panel_open;
    if (in.key_r) {
        s.apart = !s.apart;
        gs.hud.play.show_to(0, s.apart ? "Limbs apart — you can paint the insides now." : "Limbs back together.", 3.0);
    }
    const float target = s.apart ? 1.0f : 0.0f;
    constexpr float LIMB_STEP = 1.0f / 12.0f;
    // The limbs move by a twelfth per call, so a full spread takes about twelve. Within one step
    // of the target the value snaps to it; otherwise it would swing around the target.
    if (std::fabs(s.limb_spread - target) > LIMB_STEP) s.limb_spread += s.limb_spread < target ? LIMB_STEP : -LIMB_STEP;
    else s.limb_spread = target;
    if (redo) swap_history(gs, false);
    if (in.cycle_mirror) {
        s.mirror = !s.mirror;
        gs.hud.play.show_to(0, fmt::format("Mirror: {}", s.mirror ? "on (paints both sides)" : "off"), 2.0);
    }
    if (in.key_v) {
        s.clothes = !s.clothes;
        gs.hud.play.show_to(0, s.clothes ? "Clothes on — painting the layer over the body." : "Clothes off — painting the body.",
                        2.0);
    }
    const auto dye = dye_in_hand(gs);
    const std::uint64_t selected = gs.players.slots[0].hotbar_slot;
    skin_paint::release_colour(s, selected, dye.has_value());

    const auto hit = aimed_hit(gs);
    // A pick turns the eraser off and remembers the hotbar slot it was made with. The early return
    // keeps the same call from painting too.
    if (hit && in.key_g) {
        if (auto picked = skin_paint::pick(s, *hit)) {
            s.colour = picked;
            s.pick_slot = selected;
            s.eraser = false;
        }
        paint.stroke_active = false;
        return true;
    }
    if (hit && in.cursor_captured && in.primary_held && s.pixels.size() == SKIN_BYTES) {
        // stroke_active tells whether this continues the stroke of the previous call, so it is
        // raised only afterwards; looking away or letting go ends the stroke.
        skin_paint::stroke_step(s, *hit, paint.stroke_active, dye, default_skin());
        paint.stroke_active = true;
        upload(gs, s.pixels);
    } else {
        paint.stroke_active = false;
    }
    return true;
}

void pin(GameState& gs, std::uint32_t project_id) {
    SkinPainting& paint = gs.players.skins.paint;
    if (!paint.session) {
        gs.hud.play.show_to(0, "Nothing painted yet — blow up your avatar and paint first.", 3.0);
        return;
    }
    // The session is moved out first, so painting is over before the wardrobe changes, whichever
    // way the function ends.
    SkinPaintSession s = std::move(*paint.session);
    paint.session.reset();
    paint.panel_open = false;
    paint.stroke_active = false;
    if (s.pixels.size() != SKIN_BYTES) return;
    SkinWardrobe& w = gs.players.skins.wardrobe;
    const std::uint64_t now = wall_now();
    std::uint32_t id = s.entry_id;
    // A skin deleted while it was being painted comes back as a new one, so
    // the painting is kept and worn.
    if (!w.find(id)) id = w.add_blank(now);
    w.update_rgba(id, std::move(s.pixels), now);
    w.equipped = id;
    // Saved and shown once the entry and the worn id are both set, since each call reads the
    // wardrobe as it stands.
    skin_look::persist(gs.players.skins);
    skin_look::apply_worn(gs);
    workshop::deflate(gs.sim.workshop_projects, project_id);
    gs.hud.play.show_to(0, "Pinned — you're wearing your painted skin.", 3.0);
}

void drop_stale(GameState& gs) {
    SkinPainting& paint = gs.players.skins.paint;
    if (!paint.session || workshop::find(gs.sim.workshop_projects, paint.session->project_id)) return;
    paint.session.reset();
    paint.panel_open = false;
    paint.stroke_active = false;
    // The avatar still carries the unpinned strokes, so the worn skin is uploaded over them.
    skin_look::apply_worn(gs);
}

void enter_workshop(GameState& gs) {
    SkinPainting& paint = gs.players.skins.paint;
    if (paint.session) {
        WorkshopProjects& list = gs.sim.workshop_projects;
        // Has to come before the reset, as the condition reads the session's project id. pending
        // is left alone for the next session.
        std::erase_if(list.projects,
                      [&](const WorkshopProject& p) { return p.id == paint.session->project_id; });
        paint.session.reset();
        paint.panel_open = false;
        paint.stroke_active = false;
        skin_look::apply_worn(gs);
    }
    enter_workshop_for_skin_paint(gs);
}

std::vector<Vertex> stand_vertices(const GameState& gs) {
    if (!gs.sim.world.is_workshop) return {};
    PlayerState figure{};
    figure.x = STAND[0];
    figure.y = STAND[1];
    figure.z = STAND[2];
    figure.yaw = HALF_TURN / 2;
    figure.health = 20.0f;
    const WorkshopProject* p = first_avatar(gs.sim.workshop_projects);
    AvatarDrawOptions options;
    float scale = 1.0f;
    if (p) {
        options.wide_overlay = true;
        if (const auto& s = gs.players.skins.paint.session) {
            options.explode = s->limb_spread;
            options.show_overlay = s->clothes;
        }
        // Without a blow-up the figure keeps its normal size.
        scale = p->blow_up ? workshop::display_scale(*p->blow_up) : 1.0f;
    }
    std::vector<Vertex> v = build_player_avatar_vertices_with(figure, 0, 0, gs.sim.registry, options, 0.0f, 1.0f).skin;
    // Scales about the stand's own point: with scale 4, a vertex 0.5 above it ends up 2 above, and
    // the point itself stays put.
    for (Vertex& x : v)
        for (std::size_t a = 0; a < 3; ++a) x.position[a] = STAND[a] + (x.position[a] - STAND[a]) * scale;
    return v;
}

bool painting(const GameState& gs, std::size_t slot) {
    // Only the first player paints; the other slots get neither hint nor panel.
    return slot == 0 && gs.players.skins.paint.session && gs.sim.world.is_workshop && painted_project(gs.sim.workshop_projects);
}

void draw_panel(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    SkinPainting& paint = gs.players.skins.paint;
    if (!gs.gui || !painting(gs, slot)) return;
    hud_ui::draw_workshop_avatar_edit_hint(*gs.gui, vp, slot);
    if (!paint.panel_open) return;
    const hud_ui::SkinPaintActions a = hud_ui::draw_skin_paint_panel(*gs.gui, vp, *paint.session, gs.sim.registry);
    if (a.close) paint.panel_open = false;
    // Joined with the old value, so a request from an earlier draw is not lost before step reads
    // it.
    paint.undo_requested = paint.undo_requested || a.undo;
    paint.redo_requested = paint.redo_requested || a.redo;
    paint.pin_requested = paint.pin_requested || a.pin;
}

}  // namespace morvatel::skin_paint_frame
