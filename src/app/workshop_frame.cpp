/*
 * Drives the workshop's tools: blowing blocks up with the Bellows, editing their cells, pinning
 * the result and painting on a flat panel. For each player edit_before_use comes first, because it
 * edits the aimed cell and strips the used clicks from the intent before mining and placing can
 * see them. run_slot then does the Bellows, figure or key work, and advance moves the blow-ups on
 * by the frame's simulation steps. They share the project list in gs.sim, whose edit mode and
 * mirror setting apply to every project and player alike.
 */
#include "app/workshop_frame.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

#include "app/game_state.hpp"
#include "app/design_actions.hpp"
#include "app/skin_paint_frame.hpp"
#include "sim/edits/edits.hpp"
#include "sim/plans/workshop.hpp"
#include "textures/texture_gen.hpp"
#include "ui/skin_paint_ui.hpp"

namespace morvatel::workshop_frame {

namespace {

// Outline colours: a cage with room or one being edited, a cage without room, and the figure's
// stand.
constexpr std::array<float, 3> CAGE_CLEAR{0.25f, 0.9f, 0.35f};
constexpr std::array<float, 3> CAGE_BLOCKED{0.9f, 0.25f, 0.25f};
constexpr std::array<float, 3> CAGE_FIGURE{0.35f, 0.7f, 1.0f};
// The figure on the stand faces a quarter turn round.
constexpr float FIGURE_YAW = 1.5707964f;

bool holds_bellows(const PlayerSlot& s) {
    if (s.hotbar_slot >= HOTBAR_SLOTS) return false;
    const Slot& held = s.inventory.slots[s.hotbar_slot];
    return held && held->item.material_id() == MaterialId::Bellows;
}

// The wallpaper block a held dye paints with.
std::optional<std::uint16_t> brush(const PlayerSlot& s) {
    if (s.hotbar_slot >= HOTBAR_SLOTS) return std::nullopt;
    const Slot& held = s.inventory.slots[s.hotbar_slot];
    if (!held) return std::nullopt;
    auto m = held->item.material_id();
    if (!m) return std::nullopt;
    // The ids run from 145 to 161 but leave out 158, so they cannot be worked out from the order
    // of the dyes.
    switch (*m) {
        case MaterialId::WhiteDye: return 145;
        case MaterialId::BlackDye: return 146;
        case MaterialId::RedDye: return 147;
        case MaterialId::BlueDye: return 148;
        case MaterialId::YellowDye: return 149;
        case MaterialId::OrangeDye: return 150;
        case MaterialId::GreenDye: return 151;
        case MaterialId::PurpleDye: return 152;
        case MaterialId::PinkDye: return 153;
        case MaterialId::LimeDye: return 154;
        case MaterialId::LightBlueDye: return 155;
        case MaterialId::GreyDye: return 156;
        case MaterialId::LightGreyDye: return 157;
        case MaterialId::BrownDye: return 159;
        case MaterialId::CyanDye: return 160;
        case MaterialId::MagentaDye: return 161;
        default: return std::nullopt;
    }
}

std::array<float, 3> eye_of(const PlayerSlot& s) {
    return {s.position[0], s.position[1] + EYE_HEIGHT, s.position[2]};
}

std::array<float, 3> view_of(const PlayerSlot& s) {
    auto v = edits::look_vector(s.yaw, s.pitch);
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// The cell is looked up among locked blow-ups only; empty when the player's view ray meets none.
std::optional<workshop::LockedCellHit> aimed_cell(const GameState& gs, const PlayerSlot& s) {
    return workshop::pick_locked_cell(gs.sim.workshop_projects, eye_of(s), view_of(s));
}

bool sneaking(const GameState& gs, std::size_t slot) {
    auto it = gs.hud.play.sneaking.find(slot);
    return it != gs.hud.play.sneaking.end() && it->second;
}

// The figure on the stand is aimed at when the ray meets it before the
// picked block's centre.
bool aims_at_figure(const PlayerSlot& s) {
    // With no block picked, meeting the figure is enough. Otherwise the distances decide: a figure
    // hit at 2.5 wins over a block whose centre is 3 away, and loses to one at 2.
    const auto eye = eye_of(s);
    const auto hit = workshop::pick_avatar_mannequin(eye, view_of(s), skin_paint_frame::STAND, FIGURE_YAW, 1.0f);
    if (!hit) return false;
    if (!s.pick_target) return true;
    const BlockPos b = *s.pick_target;
    const float dx = static_cast<float>(b.x) + 0.5f - eye[0], dy = static_cast<float>(b.y) + 0.5f - eye[1],
                dz = static_cast<float>(b.z) + 0.5f - eye[2];
    return *hit < std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The Bellows on the stand: sneaking and use shrinks the figure's project, use alone inflates it,
// and letting go stops a growing one. The outline is three cells high and drawn whether or not use
// is held.
void figure_step(GameState& gs, std::size_t i, bool use) {
    WorkshopProjects& list = gs.sim.workshop_projects;
    const Cell3 cell{skin_paint_frame::STAND_CELL[0], skin_paint_frame::STAND_CELL[1], skin_paint_frame::STAND_CELL[2]};
    if (gs.renderer)
        gs.renderer->set_ghost_wireframe(
            i, {{cell[0], cell[1], cell[2]}, {cell[0], cell[1] + 1, cell[2]}, {cell[0], cell[1] + 2, cell[2]}},
            CAGE_FIGURE);
    WorkshopProject* p = workshop::at_origin(list, cell);
    if (use && sneaking(gs, i)) {
        if (p) workshop::deflate(list, p->id);
    } else if (use) {
        workshop::note_avatar_blow_up_aim(list, cell);
    } else if (p && p->target.is_avatar() && p->blow_up && p->blow_up->phase == BlowUpPhase::Growing) {
        // Only a growing figure is released; one already locked keeps its state.
        p->blow_up->held = false;
    }
}

void bellows_step(GameState& gs, std::size_t i, const PlayerIntent& intent) {
    PlayerSlot& s = gs.players.slots[i];
    WorkshopProjects& list = gs.sim.workshop_projects;
    // Clicks count only while the game holds the cursor, not while it is free for a panel.
    const bool use = intent.cursor_captured && intent.secondary_held;
    // Returning here keeps a block behind the figure from being inflated by the same click.
    if (aims_at_figure(s)) {
        figure_step(gs, i, use);
        return;
    }
    auto show_cage = [&](const std::vector<Cell3>& cells, std::array<float, 3> rgb) {
        if (!gs.renderer) return;
        std::vector<BlockPos> at;
        for (const Cell3& c : cells) at.push_back({c[0], c[1], c[2]});
        gs.renderer->set_ghost_wireframe(i, at, rgb);
    };
    if (!s.pick_target) {
        show_cage({}, CAGE_CLEAR);
        return;
    }
    const BlockPos b = *s.pick_target;
    const Cell3 origin{b.x, b.y, b.z};
    const bool on_floor = b.y == FLOOR_Y;
    // Recomputed each frame from where the player stands, so walking round a block turns the
    // previewed cage.
    const Cell3 anchor = cage_anchor(origin, s.position);
    const bool clear = workshop::blow_up_cage_clear(gs.sim.world, anchor, origin);
    // Floor blocks get no cage, as a new blow-up cannot start from them.
    if (on_floor) show_cage({}, CAGE_CLEAR);
    else show_cage(workshop::blow_up_cage_cells(anchor), clear ? CAGE_CLEAR : CAGE_BLOCKED);

    // Sneaking is tested first, so it shrinks a project and never starts one; a block without a
    // project is left alone.
    if (use && sneaking(gs, i)) {
        if (WorkshopProject* p = workshop::at_origin(list, origin)) workshop::deflate(list, p->id);
    } else if (use) {
        // A blow-up already under way is held even once its cage hides the block.
        if (WorkshopProject* p = workshop::at_origin(list, origin); p && p->blow_up) {
            // Neither the floor nor the room test applies to a blow-up that has begun, so its own
            // cage cannot stop it.
            workshop::note_blow_up_aim(list, origin, anchor, gs.sim.world.get_block(b.x, b.y, b.z));
        } else if (on_floor) {
            gs.hud.play.show_to(i, "Place a block on the floor first, then aim the Bellows at it.", 2.0);
        } else if (clear) {
            workshop::note_blow_up_aim(list, origin, anchor, gs.sim.world.get_block(b.x, b.y, b.z));
        } else {
            gs.hud.play.show_to(i, "Not enough room — clear a 4×4 space to blow this up.", 2.0);
        }
    } else {
        // Runs in every frame in which a block is aimed at without use, not just at the moment of
        // release.
        workshop::note_blow_up_release(list, origin);
    }
}

// Handles the mirror, mode and pin keys and the outlines. Clicks on cells are not handled here;
// edit_cells has already dealt with them in edit_before_use.
void edit_step(GameState& gs, std::size_t i, const PlayerIntent& intent) {
    PlayerSlot& s = gs.players.slots[i];
    WorkshopProjects& list = gs.sim.workshop_projects;
    // The cages of locked blow-ups stay outlined while they are edited.
    if (gs.renderer) {
        std::vector<BlockPos> cages;
        for (const WorkshopProject& p : list.projects)
            if (p.blow_up && p.blow_up->phase == BlowUpPhase::Locked)
                for (const Cell3& c : workshop::blow_up_cage_cells(p.blow_up->anchor)) cages.push_back({c[0], c[1], c[2]});
        gs.renderer->set_ghost_wireframe(i, cages, CAGE_CLEAR);
    }
    // Steps off, left-right, all sides and back to off.
    if (intent.cycle_mirror) {
        list.symmetry = list.symmetry == Symmetry::Off         ? Symmetry::LeftRight
                        : list.symmetry == Symmetry::LeftRight ? Symmetry::AllSides
                                                               : Symmetry::Off;
        const char* text = list.symmetry == Symmetry::Off         ? "off"
                           : list.symmetry == Symmetry::LeftRight ? "left-right"
                                                                  : "all sides";
        gs.hud.play.show_to(i, fmt::format("Mirror: {}", text), 2.0);
    }
    if (intent.key_v) {
        list.edit_mode = list.edit_mode == EditMode::Paint ? EditMode::Sculpt : EditMode::Paint;
        gs.hud.play.show_to(i,
                        list.edit_mode == EditMode::Paint ? "Paint mode — left-click paints one pixel"
                                                          : "Sculpt mode — left-click carves; dye + right-click adds",
                        2.0);
    }
    if (intent.key_p) {
        const auto hit = aimed_cell(gs, s);
        std::optional<std::uint32_t> id;
        if (hit) id = hit->project_id;
        else {
            // Without an aimed cell, the pin key still works when exactly one blow-up is locked.
            // With two, id would hold the last one found, so it is cleared rather than guessed.
            std::size_t locked = 0;
            for (const WorkshopProject& p : list.projects)
                if (p.blow_up && p.blow_up->phase == BlowUpPhase::Locked) {
                    ++locked;
                    id = p.id;
                }
            if (locked != 1) id.reset();
        }
        // The hint also appears when the project no longer exists, since commit_locked_balloon
        // then returns false.
        if (!id || !commit_locked_balloon(gs, *id)) gs.hud.play.show_to(i, "Aim at a blown-up block to pin it.", 2.0);
    }
}

// The cell under the crosshair: a colour picked or an edit made. True when
// that took the use input for this frame.
bool edit_cells(GameState& gs, std::size_t i, const PlayerIntent& intent) {
    PlayerSlot& s = gs.players.slots[i];
    WorkshopProjects& list = gs.sim.workshop_projects;
    // The pin key's frame edits nothing.
    if (intent.key_p) return false;
    const auto hit = aimed_cell(gs, s);
    if (!hit) return false;
    const WorkshopProject* p = workshop::find(list, hit->project_id);
    // Takes the input even when the aimed cell is empty and there is no colour to report.
    if (intent.key_g) {
        if (p && p->edit)
            if (const auto& cell = p->edit->at(hit->cell[0], hit->cell[1], hit->cell[2]))
                gs.hud.play.show_to(i, fmt::format("Picked colour ({})", *cell), 2.0);
        return true;
    }
    // A held button keeps editing the cell under the crosshair, frame by frame.
    const bool primary = intent.cursor_captured && intent.primary_held;
    const bool secondary = intent.cursor_captured && intent.secondary_held;
    const auto dye = brush(s);
    bool edited = false;
    // Paint mode needs a dye and uses the primary button alone. In sculpt mode primary carves with
    // any item and wins when both buttons are held.
    if (list.edit_mode == EditMode::Paint) {
        if (primary && dye) edited = workshop::apply_edit(list, hit->project_id, hit->cell, EditOp::Paint, *dye);
    } else if (primary) {
        edited = workshop::apply_edit(list, hit->project_id, hit->cell, EditOp::Remove, 0);
    } else if (secondary && dye) {
        // Adding fills the neighbouring cell the ray came through, whereas painting and carving
        // act on the hit cell itself.
        edited = workshop::apply_edit(list, hit->project_id, hit->adjacent, EditOp::Add, *dye);
    }
    return edited;
}

}  // namespace

// False means that every slot is taken. It does not look for a Bellows already carried, so each
// call that finds room gives another.
bool give_bellows(Inventory& inventory) {
    const ItemStack bellows{Item::material(MaterialId::Bellows), 1};
    if (!inventory.slots[BELLOWS_SLOT]) {
        inventory.set_slot(BELLOWS_SLOT, bellows);
        return true;
    }
    // What the player already carries there stays; the Bellows takes the first gap.
    for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i)
        if (!inventory.slots[i]) {
            inventory.set_slot(i, bellows);
            return true;
        }
    return false;
}

// Picks the cage's low corner so that it extends away from the player, with the block in a near
// corner. For a block at x 10, a player at x 5 gives 10 (cells 10 to 13) and a player at x 20
// gives 7 (cells 7 to 10). The height stays the block's own, so the cage rises from there.
Cell3 cage_anchor(Cell3 b, std::array<float, 3> player) {
    return {static_cast<float>(b[0]) + 0.5f > player[0] ? b[0] : b[0] - 3, b[1],
            static_cast<float>(b[2]) + 0.5f > player[2] ? b[2] : b[2] - 3};
}

// Changes the intent in place, so it has to run before the code that mines and places. With live
// false, or a dead player, nothing is edited, but a locked cell still blocks the primary button.
void edit_before_use(GameState& gs, std::size_t slot, PlayerIntent& intent, bool live) {
    if (!gs.sim.world.is_workshop || slot >= gs.players.slots.size()) return;
    const PlayerSlot& s = gs.players.slots[slot];
    // Taken before editing, because carving may remove the very cell aimed at, and that same click
    // must not go on to the block behind it.
    const bool on_locked_cell = aimed_cell(gs, s).has_value();
    // The Bellows leaves the use input to the rest of the frame.
    if (live && !s.dead && !holds_bellows(s)) {
        // While the first player has a figure to paint, cell edits are off for that player even
        // when the aim misses the figure.
        if (slot == 0 && skin_paint_frame::painted_project(gs.sim.workshop_projects)) {
            // Strokes on the painted figure never reach the blocks behind it.
            if (skin_paint_frame::aimed_hit(gs)) intent.primary_held = intent.secondary_held = false;
        } else if (edit_cells(gs, slot, intent)) {
            // A successful edit uses up the secondary click; otherwise the dye in hand could act
            // on the world as well.
            intent.secondary_held = false;
        }
    }
    // A blown-up cell under the crosshair is edited, never mined or hit through.
    if (on_locked_cell) intent.primary_held = false;
}

// The Bellows comes before everything else. For the first player the skin painter is asked next,
// and the cell tools run only if it did not take the frame.
void run_slot(GameState& gs, std::size_t slot, const PlayerIntent& intent) {
    if (!gs.sim.world.is_workshop || slot >= gs.players.slots.size() || gs.players.slots[slot].dead) return;
    if (holds_bellows(gs.players.slots[slot])) bellows_step(gs, slot, intent);
    else if (slot != 0 || !skin_paint_frame::step(gs, intent)) edit_step(gs, slot, intent);
}

// True means that the project was found and handed on, not that the pin went through; the result
// of pinning is not reported here.
bool commit_locked_balloon(GameState& gs, std::uint32_t id) {
    const WorkshopProject* p = workshop::find(gs.sim.workshop_projects, id);
    if (!p) return false;
    if (p->target.is_avatar()) {
        skin_paint_frame::pin(gs, id);
        return true;
    }
    design_actions::pin_block_project(gs, id);
    return true;
}

// Bits that do not unpack to a target leave the painter and cursor as they were. Each opening
// needs close_painter later, which takes the cursor back.
void open_painter(GameState& gs, std::uint32_t target_bits) {
    auto target = PainterTarget::unpack(target_bits);
    if (!target) return;
    gs.workshop.painter.open_for(*target, texture_gen::cached_textures(), gs.sim.registry);
    gs.release_cursor();
}

// When the painter is already closed the cursor is left alone, since another panel may be using
// it.
bool close_painter(GameState& gs) {
    if (!gs.workshop.painter.open) return false;
    gs.workshop.painter.close();
    gs.capture_cursor();
    return true;
}

bool pin_painter(GameState& gs) {
    bool committed = false;
    if (auto paint = gs.workshop.painter.to_paint()) {
        // Wraps the painting in a project that never joins the list, so it can be committed the
        // same way as a built one.
        WorkshopProject transient{0, paint->first, 0, {0, 0, 0}, 0, ProjectState::Parked, paint->second, {}, {}};
        committed = workshop::commit_project_override(transient, gs.sim.world.adopted_overrides,
                                                      workshop::FIRST_DESIGN_LAYER);
        if (committed) design_actions::personal_changed(gs);
    }
    // The painter closes even when nothing was committed, so the return value is the only sign of
    // that.
    close_painter(gs);
    return committed;
}

void draw_edit_hint(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    if (!gs.gui || !gs.sim.world.is_workshop) return;
    const WorkshopProjects& list = gs.sim.workshop_projects;
    // The first player's screen leaves the line out during a skin painting session.
    if (slot == 0 && gs.players.skins.paint.session && skin_paint_frame::painted_project(list)) return;
    const bool editing = std::ranges::any_of(list.projects, [](const WorkshopProject& p) {
        return !p.target.is_avatar() && p.state == ProjectState::BlownUp && p.blow_up &&
               p.blow_up->phase == BlowUpPhase::Locked;
    });
    if (editing) hud_ui::draw_workshop_edit_hint(*gs.gui, vp, slot, static_cast<std::uint8_t>(list.edit_mode));
}

// answer is written only when this returns true; otherwise the caller's value stands.
bool draw_painter(GameState& gs, std::size_t slot, workshop_painter::Action& answer) {
    if (slot != 0 || !gs.workshop.painter.open || !gs.gui) return false;
    auto [w, h] = gs.surface_size();
    answer = workshop_painter::draw_workshop_painter(*gs.gui, gs.workshop.painter, static_cast<float>(std::max(w, 0)),
                                                     static_cast<float>(std::max(h, 0)));
    return true;
}

void apply_painter(GameState& gs, workshop_painter::Action answer) {
    switch (answer) {
    case workshop_painter::Action::Pin: pin_painter(gs); break;
    case workshop_painter::Action::Cancel: close_painter(gs); break;
    case workshop_painter::Action::None: break;
    }
}

// Stale skin painting is dropped first, in every world and even in frames without a simulation
// step. The rest keeps the set of hidden blocks equal to the origins of blown-up projects.
void advance(GameState& gs) {
    skin_paint_frame::drop_stale(gs);
    World& world = gs.sim.world;
    if (!world.is_workshop) return;
    // Growth follows simulation steps rather than frames, so a frame without a step changes
    // nothing.
    if (gs.clocks.steps_this_frame == 0) return;
    workshop::tick_blow_ups(gs.sim.workshop_projects, gs.clocks.steps_this_frame);
    std::unordered_set<BlockPos, BlockPosHash> now;
    for (const Cell3& c : workshop::blown_up_origins(gs.sim.workshop_projects)) now.insert({c[0], c[1], c[2]});
    // Most of the remesh work is avoided here when the set is unchanged. When {A, B} becomes {B,
    // C}, the loops below queue the sections of A and C and leave B alone.
    if (now == world.workshop_hidden) return;
    // Only the sections of blocks that joined or left the set are re-meshed.
    for (const BlockPos& p : now)
        if (!world.workshop_hidden.contains(p)) gs.streaming.remesh_chunks.insert(chunk_key_of(p));
    for (const BlockPos& p : world.workshop_hidden)
        if (!now.contains(p)) gs.streaming.remesh_chunks.insert(chunk_key_of(p));
    // Has to come last: both loops compare the new set with the old one, and the move empties now.
    world.workshop_hidden = std::move(now);
}

}  // namespace morvatel::workshop_frame
