/*
 * Draws everything that lies over the play view in one frame and carries out what the players
 * answer there. The way in is run: it reads the screen keys, splits the window into viewports,
 * lets the panel chain claim a viewport or else draws that player's HUD, then adds the fund
 * dialog, map, chat and notices. Answers that must wait gather in one PanelAnswers and are applied
 * after the chat; a choice that leaves the world ends the frame before that. State that outlives
 * the frame sits mainly in gs.hud.screens_ui, whose chunk cache feeds both the minimap and the
 * full map, so on_world_entry has to empty it for each new world.
 */
#include "app/play_screens.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "app/block_panels.hpp"
#include "app/plan_frame.hpp"
#include "app/game_state.hpp"
#include "app/join_flow.hpp"
#include "app/crafting_frame.hpp"
#include "app/replay.hpp"
#include "app/scenario_play.hpp"
#include "app/rig_studio_frame.hpp"
#include "app/wardrobe_frame.hpp"
#include "app/workshop_frame.hpp"
#include "app/skin_paint_frame.hpp"
#include "app/talk_frame.hpp"
#include "ui/village_badge.hpp"
#include "app/play_frame.hpp"
#include "app/gamepad.hpp"
#include "sim/blocks/mounts.hpp"
#include "sim/creatures/vow.hpp"
#include "common/log.hpp"
#include "render/camera_uniform.hpp"
#include "save/world_meta.hpp"
#include "ui/hud_ui.hpp"
#include "ui/minimap_ui.hpp"
#include "ui/operator_panel.hpp"
#include "ui/ui_kit.hpp"
#include "world/block_ids.hpp"
#include "world/waypoints.hpp"
#include "worldgen/biome.hpp"

namespace morvatel::play_screens {

// Declared ahead of its definition because draw_slot_hud, further up, already calls it.
void gauge_clicked(GameState& gs, std::size_t slot);

namespace {

auto loop_log() { return log::get("morvatel_engine::game_loop"); }

// Side of the square minimap image. The reach in refresh_minimap uses 80, half of this, so the two
// numbers belong together.
constexpr std::uint32_t MINIMAP_TEXELS = 160;
// An image up to and including this age is kept: built at tick 100 it still serves at tick 109 and
// is rebuilt at tick 110.
constexpr std::uint64_t MINIMAP_STALE_TICKS = 9;
// Hurt ticks at or above this number give the full tint; below it the tint fades in equal steps.
constexpr std::uint32_t HURT_TINT_TICKS = 6;
// Points from the top of the view to below the minimap and its caption.
constexpr float MINIMAP_CLEARANCE = 184;

// Rounds down rather than towards zero, so -0.5 becomes block -1 and not block 0. NaN is answered
// first because clamp would let it through and casting it to an integer is undefined. The clamp
// works in double because a float cannot hold 2147483647 exactly.
std::int32_t floor_i32(float v) {
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::floor(static_cast<double>(v)), -2147483648.0, 2147483647.0));
}

std::int32_t ceil_i32(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::ceil(v), -2147483648.0, 2147483647.0));
}

hud_ui::Viewport viewport_of(const Screen& s) { return {s.x, s.y, s.width, s.height}; }

bool is_creative(const GameState& gs) { return gs.sim.play_mode == PlayMode::Creative; }

// The text a sign or item frame under the crosshair shows, if any.
std::optional<std::string> hover_text(const GameState& gs, const PlayerSlot& slot) {
    if (!slot.pick_target) return std::nullopt;
    BlockPos p = *slot.pick_target;
    std::uint16_t id = gs.sim.world.get_block(p.x, p.y, p.z);
    // While this player's own sign panel is open the text is not repeated over the view; the sign
    // then falls through to the empty answer at the end.
    if (id == block::OAK_SIGN && !slot.sign_panel) {
        if (const SignData* sign = gs.sim.world.sign_at(p)) return sign->text;
        return std::nullopt;
    }
    if (id == block::ITEM_FRAME) {
        const ItemFrameData* frame = gs.sim.world.item_frame_at(p);
        // A frame without stored data and a frame without an item both end in the same empty-frame
        // text.
        if (frame && frame->item) return hud_ui::item_name(frame->item->item, gs.sim.registry);
        return std::string(hud_ui::EMPTY_FRAME_TEXT);
    }
    return std::nullopt;
}

// A player who was just hurt sees their view flush red, fading with the hurt ticks.
void draw_hurt_tint(const Screen& sc, std::uint32_t flash) {
    if (flash == 0) return;
    // Screen sizes are in framebuffer pixels but ImGui draws in points, so at scale 2 a view 1920
    // pixels wide covers 960 points. The lower bound of 1 keeps a zero scale from dividing by
    // zero.
    const float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    const float x = static_cast<float>(sc.x) / p, y = static_cast<float>(sc.y) / p;
    const float w = static_cast<float>(sc.width) / p, h = static_cast<float>(sc.height) / p;
    // Multiplies before dividing, as whole-number division would otherwise give 0 for every flash
    // below 6. A flash of 3 gives 3 * 110 / 6 = 55, a flash of 1 gives 18, and 6 or more gives
    // 110.
    const auto alpha = static_cast<int>(std::min(flash, HURT_TINT_TICKS) * 110 / HURT_TINT_TICKS);
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), IM_COL32(200, 20, 20, alpha));
}

// Draws one player's HUD in that player's part of the window. The index is used unchecked, so the
// caller must have compared it with the number of slots. The minimap, player list and operator
// panel belong to the first player's view alone.
void draw_slot_hud(GameState& gs, const Screen& sc, const hud_ui::FrameStats& stats) {
    const std::size_t i = sc.index;
    PlayerSlot& slot = gs.players.slots[i];
    GuiIntegration& gui = *gs.gui;
    hud_ui::Viewport vp = viewport_of(sc);
    // Must come before the drawing below: both the minimap and the reserve gauge's placement ask
    // whether the image exists.
    if (i == 0) refresh_minimap(gs);

    hud_ui::HudInputs in;
    in.viewport = vp;
    in.player = i;
    in.inventory = &slot.inventory;
    in.selected = slot.hotbar_slot;
    in.blocks = &gs.sim.registry;
    in.health = slot.health;
    in.max_health = slot.max_health;
    in.food = slot.hunger;
    in.armour = slot.total_armour_points();
    in.creative = is_creative(gs);
    in.show_debug = gs.hud.debug_hud;
    in.position = slot.position;
    in.time_of_day = gs.sim.clock.time_of_day;
    in.flying = slot.flying;
    in.target = slot.pick_target;
    in.stats = stats;
    in.probe = debug_probe(gs, slot);
    // The director's clean view films player 1's screen without the hotbar, vitals and rain.
    const bool clean_view = i == 0 && gs.replay.director.active && gs.replay.director.hide_gui;
    if (!clean_view) {
        hud_ui::draw_hud(gui, in);
        if (gs.sim.clock.tick_count < gs.sim.weather.rain_until)
            hud_ui::draw_rain_overlay(gui, vp, gs.sim.clock.tick_count, gs.display.settings.particles == ParticleLevel::Off);
    }

    // Stands outside the clean-view test, so the text of a sign or item frame still shows while
    // the hotbar is hidden.
    if (auto text = hover_text(gs, slot)) hud_ui::draw_sign_text(gui, vp, i, *text);

    if (i == 0) {
        hud_ui::draw_minimap(gui, vp, i, gui.image("minimap"), slot.position, gs.sim.world.waypoints, slot.yaw,
                             gs.display.settings.minimap_zoom);
        if (gs.hud.screens_ui.remote)
            if (auto list = hud_ui::player_list_model(roster_of(gs.hud.screens_ui.remote->identities)))
                hud_ui::draw_player_inspect(gui, *list, gs.display.cursor_captured);
        if (gs.hud.screens_ui.operator_snapshot)
            operator_panel::draw_operator_panel(gui, operator_view(*gs.hud.screens_ui.operator_snapshot), gs.display.cursor_captured);
    }
    hud_ui::draw_virurare_vow_badge(gui, vp, i, virurare_vow::remaining(slot, gs.sim.clock.tick_count));
    hud_ui::draw_village_reputation(gui, vp, i, slot.position, gs.sim.world.village_anchors, slot.reputation.scores);
    if (i == 0 && sim::mounts::ridden_animal(gs.sim, slot) == MobType::Virurare)
        hud_ui::draw_virurare_speed(gui, vp, i, slot.ride_speed);

    if (gs.hud.debug_hud) {
        // Both live in the top-right corner: the gauge stands below player 1's minimap.
        hud_ui::Viewport gauge_vp = vp;
        // The image exists only while the minimap is shown, since refresh_minimap releases it
        // otherwise; its presence therefore tells whether room must be left.
        if (i == 0 && gui.image("minimap")) {
            const float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
            // The clearance is in points and the viewport in pixels: at scale 2 the gauge moves
            // down 368 pixels. Capping it at the viewport's height matters because the height is
            // unsigned and the subtraction below would wrap in a very low view.
            const auto drop = std::min(static_cast<std::uint32_t>(MINIMAP_CLEARANCE * p), vp.height);
            gauge_vp.y += drop;
            gauge_vp.height -= drop;
        }
        if (hud_ui::draw_reserve_gauge(gui, gauge_vp, i, gs.hud.screens_ui.reserve, gs.display.cursor_captured))
            gauge_clicked(gs, i);
    }
}

// Draws the dialog if one is pending and keeps it pending until the player decides. Only a confirm
// or a cancel reaches carry_out_fund.
void run_fund_dialog(GameState& gs, const std::vector<Screen>& screens, std::uint32_t w, std::uint32_t h) {
    if (!gs.hud.screens_ui.fund) return;
    hud_ui::FundDialogState state = *gs.hud.screens_ui.fund;
    // The dialog is taken out of the state before it is drawn and put back only when no decision
    // came. A decision is thus carried out with the dialog already closed.
    gs.hud.screens_ui.fund.reset();
    // Without a screen for the first player the dialog falls back to the whole window.
    hud_ui::Viewport vp{0, 0, w, h};
    for (const Screen& s : screens)
        if (s.index == 0) {
            vp = viewport_of(s);
            break;
        }
    if (auto decision = hud_ui::draw_fund_dialog(*gs.gui, vp, 0, state)) carry_out_fund(gs, *decision);
    else gs.hud.screens_ui.fund = state;
}

void run_map(GameState& gs, std::uint32_t w, std::uint32_t h) {
    if (!gs.hud.screens_ui.map.open || gs.players.slots.empty()) return;
    // Refreshing first means the image is up to date when it is drawn. A pan or zoom answered
    // below only marks the map for redrawing, so its new image appears on the next frame.
    refresh_map(gs);
    const map_ui::MapView& m = gs.hud.screens_ui.map;
    map_ui::MapAction act =
        map_ui::draw_map_screen(*gs.gui, gs.gui->image("fullmap"), gs.players.slots[0].position, gs.sim.world.waypoints,
                                static_cast<float>(w), static_cast<float>(h), m.centre_x, m.centre_z, m.zoom,
                                is_creative(gs));
    apply_map_action(gs, act);
}

}  // namespace

// The yaw is filled in on every call; the biome and light lookups are made only while the debug
// HUD is on.
hud_ui::DebugProbe debug_probe(const GameState& gs, const PlayerSlot& slot) {
    hud_ui::DebugProbe p;
    p.yaw = slot.yaw;
    if (!gs.hud.debug_hud) return p;
    p.biome = std::string(biome_name(gs.sim.biomes.biome_at(floor_i32(slot.position[0]), floor_i32(slot.position[2]))));
    if (slot.pick_target) {
        // A solid target is dark inside: the light that shows is on the face looked at.
        const BlockPos& t = *slot.pick_target;
        const auto& n = slot.pick_normal;
        // Adding the face normal steps to the neighbouring cell: a target at (4, 64, 7) seen from
        // above has normal (0, 1, 0), so the light is read at (4, 65, 7).
        p.light = gs.sim.world.effective_light_at(t.x + n[0], t.y + n[1], t.z + n[2]);
    }
    return p;
}

std::string window_title(const GameState& gs) {
    hud_ui::TitleInputs in;
    in.debug = gs.hud.debug_hud;
    in.players = gs.players.slots.size();
    in.time_of_day = gs.sim.clock.time_of_day;
    in.may_fly = is_creative(gs);
    if (!gs.players.slots.empty()) {
        const PlayerSlot& s = gs.players.slots[0];
        in.held = hud_ui::held_item_name(s.inventory, s.hotbar_slot, gs.sim.registry);
        in.position = s.position;
        in.target = s.pick_target;
    } else {
        in.held = "Empty";
    }
    return hud_ui::window_title(in);
}

// The entries come out in ascending id order, because that is how the map is walked.
std::vector<hud_ui::RosterEntry> roster_of(const std::map<std::uint32_t, RemoteIdentity>& identities) {
    std::vector<hud_ui::RosterEntry> out;
    for (const auto& [id, who] : identities) out.push_back({id, who.name, who.npub});
    return out;
}

// Only the first player's gauge opens the dialog, and a click while it is open is ignored so that
// the choices already made in it are not reset.
void gauge_clicked(GameState& gs, std::size_t slot) {
    if (slot == 0 && !gs.hud.screens_ui.fund) gs.hud.screens_ui.fund = hud_ui::FundDialogState{1000, false};
}

// Rebuilds the first player's minimap image when it is due and otherwise keeps the one already
// uploaded. draw_slot_hud calls it once for each drawing of that player's HUD.
void refresh_minimap(GameState& gs) {
    ScreensState& ui = gs.hud.screens_ui;
    if (!gs.display.settings.minimap_enabled || gs.sim.world.is_workshop || gs.players.slots.empty()) {
        // Releasing the image, rather than just not updating it, is what tells draw_slot_hud that
        // there is no minimap to make room for.
        gs.gui->release_image("minimap");
        return;
    }
    const PlayerSlot& s = gs.players.slots[0];
    // The shift turns a block into its 16-wide chunk and rounds down: block 35 is in chunk 2 and
    // block -1 in chunk -1, where dividing by 16 would give 0.
    std::int32_t cx = floor_i32(s.position[0]) >> 4, cz = floor_i32(s.position[2]) >> 4;
    std::uint64_t now = gs.sim.clock.tick_count;
    // All four conditions must hold to keep the image: same chunk on both axes, image still
    // uploaded, and not too old. Age is counted in game ticks, so while the clock stands still the
    // image does not age.
    if (ui.minimap_built && ui.minimap_built->cx == cx && ui.minimap_built->cz == cz && gs.gui->image("minimap") &&
        now - ui.minimap_built->tick <= MINIMAP_STALE_TICKS)
        return;
    float zoom = gs.display.settings.minimap_zoom;
    // Chunks needed on each side of the centre: 0.0625 is one sixteenth. Zoom 1 gives 80 / 16 = 5,
    // plus 1 makes 6; zoom 1.5 gives 7.5, rounded up to 8, plus 1 makes 9. The extra chunk covers
    // a centre that is not in the middle of its own chunk.
    std::int32_t r = ceil_i32(80.0 * static_cast<double>(zoom) * 0.0625) + 1;
    ui.minimap.update(gs.sim.world, cx, cz, r, 1, 24);
    auto rgba = minimap::composite_rgba(MINIMAP_TEXELS, ui.minimap, gs.sim.registry, s.position[0], s.position[2], zoom);
    gs.gui->upload_image("minimap", MINIMAP_TEXELS, MINIMAP_TEXELS, rgba);
    ui.minimap_built = MinimapBuild{cx, cz, now};
}

// Rebuilds the full map image only when something has marked it, so whoever changes the centre or
// zoom must also set needs_redraw. Waypoints are handed to the drawing separately on each frame
// and need no rebuild.
void refresh_map(GameState& gs) {
    map_ui::MapView& m = gs.hud.screens_ui.map;
    if (!m.needs_redraw) return;
    std::int32_t cx = floor_i32(m.centre_x) >> 4, cz = floor_i32(m.centre_z) >> 4;
    // The same reckoning as for the minimap, with a half-width of 256: at the opening zoom of 3 it
    // gives 768 / 16 = 48, plus 1 makes 49 chunks each way.
    std::int32_t r = ceil_i32(static_cast<double>(m.zoom) * 256.0 * 0.0625) + 1;
    gs.hud.screens_ui.minimap.update(gs.sim.world, cx, cz, r, 0, 64);
    auto rgba = minimap::composite_rgba(map_ui::MAP_TEXELS, gs.hud.screens_ui.minimap, gs.sim.registry, m.centre_x,
                                        m.centre_z, m.zoom);
    gs.gui->upload_image("fullmap", map_ui::MAP_TEXELS, map_ui::MAP_TEXELS, rgba);
    m.needs_redraw = false;
}

// The refusals hold for closing as well as opening, so an M typed into the chat leaves an open map
// alone. Each opening starts afresh at the first player's position and at zoom 3; an earlier pan
// is not remembered.
void toggle_map(GameState& gs) {
    map_ui::MapView& m = gs.hud.screens_ui.map;
    // The director's detached camera keeps M for itself.
    if (gs.hud.screens_ui.chat.open || gs.sim.world.is_workshop || gs.players.slots.empty() || gs.replay.director.active) return;
    m.open = !m.open;
    if (m.open) {
        m.centre_x = gs.players.slots[0].position[0];
        m.centre_z = gs.players.slots[0].position[2];
        m.zoom = 3.0f;
    }
    m.needs_redraw = true;
}

// Returns true only if the map was open, so a caller can tell whether there was anything to close.
bool close_map(GameState& gs) {
    map_ui::MapView& m = gs.hud.screens_ui.map;
    if (!m.open) return false;
    m.open = false;
    m.needs_redraw = true;
    return true;
}

// Carries out what the player did on the map in one frame. Several actions may arrive together and
// run in the order below, but a close drops the rest.
void apply_map_action(GameState& gs, const map_ui::MapAction& a) {
    map_ui::MapView& m = gs.hud.screens_ui.map;
    if (a.close) {
        m.open = false;
        return;
    }
    // A factor of zero or less, or one within float rounding of 1, counts as no zoom and so avoids
    // rebuilding the image for nothing.
    if (a.zoom_factor > 0 && std::fabs(a.zoom_factor - 1.0f) > 1.1920929e-7f) {
        // Keeps the zoom between 1 and 12: zoom 10 with a factor of 1.5 would be 15 and ends at
        // 12.
        m.zoom = std::min(12.0f, std::max(1.0f, m.zoom * a.zoom_factor));
        m.needs_redraw = true;
    }
    if (a.pan[0] != 0 || a.pan[1] != 0) {
        m.centre_x += a.pan[0];
        m.centre_z += a.pan[1];
        m.needs_redraw = true;
    }
    std::vector<Waypoint>& pins = gs.sim.world.waypoints;
    if (a.pin_centre && !gs.players.slots.empty()) {
        std::int32_t x = floor_i32(m.centre_x), z = floor_i32(m.centre_z);
        std::int32_t y = floor_i32(gs.players.slots[0].position[1]);
        // Looks down the column from height 95 for the first cell that is not empty and pins that
        // height. A column with nothing in it keeps the first player's own height.
        for (std::int32_t yy = 95; yy >= 0; --yy)
            if (gs.sim.world.get_block(x, yy, z) != 0) {
                y = yy;
                break;
            }
        // The number is the count of manual pins plus one, so with two present the next is "Pin
        // 3". Removing and teleporting go by id, not by this name.
        waypoint::add(pins, fmt::format("Pin {}", waypoint::manual_count(pins) + 1), {x, y, z}, waypoint::GOLD,
                      WaypointKind::Manual);
    }
    if (a.remove)
        std::erase_if(pins, [&](const Waypoint& w) { return w.id == *a.remove; });
    // The play mode is tested here as well as being passed to the drawing, so a teleport outside
    // creative does nothing.
    if (a.teleport && is_creative(gs) && !gs.players.slots.empty()) {
        // Removal has already run, so the pin may be gone; then nobody moves, but the map still
        // closes.
        auto it = std::find_if(pins.begin(), pins.end(), [&](const Waypoint& w) { return w.id == *a.teleport; });
        if (it != pins.end()) {
            PlayerSlot& s = gs.players.slots[0];
            // A pin stores whole block coordinates; the added halves put the player in the middle
            // of the block instead of on its corner.
            s.position = {static_cast<float>(it->pos.x) + 0.5f, static_cast<float>(it->pos.y),
                          static_cast<float>(it->pos.z) + 0.5f};
            // Without this the player would arrive still carrying the speed of a fall or flight.
            s.velocity = {0, 0, 0};
        }
        m.open = false;
    }
}

// Returns true when the key opened the chat and is thereby used up. Outside play, with commands
// disabled, or with the first player's crafting panel open, the key is left to others.
bool open_chat_from_key(GameState& gs, KeyCode key) {
    if (!std::holds_alternative<PlayingMode>(gs.mode) || !gs.hud.screens_ui.commands_enabled) return false;
    if (!gs.players.slots.empty() && gs.players.slots[0].crafting.open) return false;
    if (key == SDL_SCANCODE_T) gs.hud.screens_ui.chat.open_with_prefix("");
    else if (key == SDL_SCANCODE_SLASH) gs.hud.screens_ui.chat.open_with_prefix("/");
    else return false;
    // SDL reports the same key press a second time as text. This flag marks that text to be
    // dropped, otherwise the T would also land in the line just opened.
    gs.hud.screens_ui.swallow_text_input = true;
    return true;
}

// An outcome that is neither a close nor a submitted line leaves the chat open as it is.
void carry_out_chat(GameState& gs, const chat_ui::ChatOutcome& outcome) {
    ChatState& chat = gs.hud.screens_ui.chat;
    if (std::holds_alternative<chat_ui::Close>(outcome)) {
        chat.close();
    } else if (const auto* submit = std::get_if<chat_ui::Submit>(&outcome)) {
        // The line enters the history whether or not a dispatcher is set, so it can be recalled
        // even when nothing carried it out.
        chat.push_history(submit->line);
        if (gs.hud.screens_ui.dispatch) gs.hud.screens_ui.dispatch(gs, submit->line);
        chat.close();
    }
}

// Either answer is only logged, and a confirm also raises a notice; no balance changes in this
// function.
void carry_out_fund(GameState& gs, const hud_ui::FundDecision& decision) {
    if (std::holds_alternative<hud_ui::FundCancel>(decision)) {
        loop_log()->info("Fund dialog cancelled");
        return;
    }
    const auto& c = std::get<hud_ui::FundConfirm>(decision);
    loop_log()->info("Fund dialog confirmed: {} sats (anonymous={}). BRIDGE — alpha mocks Lightning settlement.", c.amount,
                     c.anonymous);
    gs.hud.play.show(hud_ui::fund_thanks_notice(c.amount), 4.0);
}

// Picks between the play toast and the interface notice: the one raised later wins, and on a tie
// the toast does. When the winner runs out, the other shows again if its own time is not yet up.
// The pointer leads into the game state, so it must not be kept past a change to either text.
// Being const, it lets run measure the notice before draw_notice draws it.
const std::string* shown_notice(const GameState& gs, std::chrono::steady_clock::time_point now) {
    const std::optional<Toast>& toast = gs.hud.play.toast;
    const bool notice = !gs.hud.ui.notice.empty() && now < gs.hud.ui.notice_until;
    if (toast && now < toast->until && (!notice || gs.hud.ui.notice_raised <= toast->raised)) return &toast->text;
    return notice ? &gs.hud.ui.notice : nullptr;
}

void draw_notice(GameState& gs, std::chrono::steady_clock::time_point now) {
    std::optional<Toast>& toast = gs.hud.play.toast;
    // Expired texts are dropped before the choice is made, so neither can linger in the state.
    if (toast && now >= toast->until) toast.reset();
    if (!gs.hud.ui.notice.empty() && now >= gs.hud.ui.notice_until) gs.hud.ui.notice.clear();
    const std::string* text = shown_notice(gs, now);
    if (!text) return;
    // Comparing addresses tells which of the two sources was chosen. If it is not the interface
    // notice it must be the toast, so reading through the toast is sound here.
    const auto raised = text == &gs.hud.ui.notice ? gs.hud.ui.notice_raised : toast->raised;
    // Each notice also enters the chat log once.
    if (!gs.hud.screens_ui.notice_logged || *gs.hud.screens_ui.notice_logged != raised) {
        // The time of raising identifies a notice, not its text: one that stays up for many frames
        // is logged on the first, while the same words raised anew are logged again.
        gs.hud.screens_ui.notice_logged = raised;
        gs.hud.screens_ui.chat.push_log({*text, gs.sim.clock.tick_count, ChatKind::Notice});
    }
    hud_ui::draw_notice(*gs.gui, *text);
}

namespace {

// The south button of a split-screen player's own pad answers their death screen.
bool pad_confirms(const GameState& gs, const PlayerSlot& slot) {
    if (!gs.players.gamepads || !slot.pad || slot.index == 0) return false;
    const GamepadSystem& pads = gs.players.gamepads->system();
    // The slot holds a pad number, not the pad itself, so the number is checked against the list
    // before it is used.
    return *slot.pad < pads.pads.size() && pads.pads[*slot.pad].connected && pads.pads[*slot.pad].south_pressed;
}

// What the panels of one frame answered that waits until after the chat.
struct PanelAnswers {
    // Filled by the pad control and by the crafting and explorer rows, all into the same requests;
    // run applies them together.
    crafting_frame::Requests crafting;
    workshop_painter::Action painter = workshop_painter::Action::None;
    bool left_play = false;  // a choice left the world or started afresh
};

using PanelDraw = bool (*)(GameState&, std::size_t, const hud_ui::Viewport&, PanelAnswers&);
// One entry of the panel chain. draw returns true when its panel is open and has taken the
// viewport, and false to let the next row try.
struct PanelRow {
    std::string_view name;
    PanelDraw draw;
};

// The row is a template argument because the chain holds plain function pointers, which cannot
// carry a captured value; each block panel thus gets its own function.
template <block_panels::Row R>
bool block_row(GameState& gs, std::size_t i, const hud_ui::Viewport& vp, PanelAnswers&) {
    return block_panels::draw(gs, i, vp, R);
}
template <plan_frame::Dialog D>
bool plan_row(GameState& gs, std::size_t i, const hud_ui::Viewport& vp, PanelAnswers&) {
    return plan_frame::draw_dialog(gs, i, vp, D);
}

// Each viewport draws the first row whose panel is open, and only that one.
constexpr PanelRow PANEL_CHAIN[] = {
    {"trial complete",
     [](GameState& gs, std::size_t i, const hud_ui::Viewport& vp, PanelAnswers& a) {
         if (i != 0 || !gs.trial.result) return false;
         scenario_play::run_trial_complete(gs, vp);
         // The mode is read after the screen has run, because the player's choice there may have
         // changed it.
         a.left_play = !std::holds_alternative<PlayingMode>(gs.mode);
         return true;
     }},
    {"scenario end",
     [](GameState& gs, std::size_t i, const hud_ui::Viewport& vp, PanelAnswers& a) {
         if (!scenario_play::end_screen_up(gs.scenario)) return false;
         scenario_play::run_end_screen(gs, i, vp);
         // A choice can also restart the scenario without leaving play; then the mode is unchanged
         // and the vanished end screen is the only sign.
         a.left_play = !std::holds_alternative<PlayingMode>(gs.mode) || !scenario_play::end_screen_up(gs.scenario);
         return true;
     }},
    {"death screen",
     [](GameState& gs, std::size_t i, const hud_ui::Viewport& vp, PanelAnswers&) {
         PlayerSlot& slot = gs.players.slots[i];
         if (!slot.dead) return false;
         // Respawn: the next tick brings the player back; until then the player reads what happened.
         const hud_ui::DeathStory story{slot.death_cause, slot.death_loss};
         // The screen is drawn first and the pad asked second, so the screen appears even on the
         // frame when the pad confirms.
         if (hud_ui::draw_death_screen(*gs.gui, vp, i, story) || pad_confirms(gs, slot)) slot.respawn_asked = true;
         return true;
     }},
    {"face painter",
     [](GameState& gs, std::size_t i, const hud_ui::Viewport&, PanelAnswers& a) {
         return workshop_frame::draw_painter(gs, i, a.painter);
     }},
    {"crafting",
     [](GameState& gs, std::size_t i, const hud_ui::Viewport& vp, PanelAnswers& a) {
         return crafting_frame::draw(gs, vp, i, a.crafting);
     }},
    {"guide", [](GameState& gs, std::size_t i, const hud_ui::Viewport& vp, PanelAnswers&) { return talk_frame::draw_guide(gs, i, vp); }},
    {"build choice", plan_row<plan_frame::Dialog::BuildChoice>},
    {"villager",
     [](GameState& gs, std::size_t i, const hud_ui::Viewport& vp, PanelAnswers&) { return talk_frame::draw_villager(gs, i, vp); }},
    {"commission", plan_row<plan_frame::Dialog::Commission>},
    {"vendor", block_row<block_panels::Row::Vendor>},
    {"furnace", block_row<block_panels::Row::Furnace>},
    {"dispenser", block_row<block_panels::Row::Dispenser>},
    {"pack", block_row<block_panels::Row::Pack>},
    {"chest", block_row<block_panels::Row::Chest>},
    {"sign", block_row<block_panels::Row::Sign>},
    {"bounty board", block_row<block_panels::Row::Bounty>},
    {"tip jar", block_row<block_panels::Row::TipJar>},
    {"repair bench", block_row<block_panels::Row::Repair>},
    {"market bell", block_row<block_panels::Row::Market>},
    {"auction", block_row<block_panels::Row::Auction>},
    {"bazaar", block_row<block_panels::Row::Bazaar>},
    {"plaque", plan_row<plan_frame::Dialog::Plaque>},
    {"village bell", block_row<block_panels::Row::Bell>},
    {"plan inspection", plan_row<plan_frame::Dialog::Inspect>},
    {"capture", block_row<block_panels::Row::Capture>},
    {"explorer",
     [](GameState& gs, std::size_t i, const hud_ui::Viewport& vp, PanelAnswers& a) {
         return crafting_frame::draw_explorer(gs, vp, i, a.crafting);
     }},
    {"wardrobe",
     [](GameState& gs, std::size_t i, const hud_ui::Viewport& vp, PanelAnswers&) { return wardrobe_frame::draw(gs, i, vp); }},
};

// Players 2 to 4 read their own notices in their own views.
void draw_player_notices(GameState& gs, const std::vector<Screen>& screens) {
    const auto now = InputClock::now();
    // Besides expired notices this drops those of players whose slot no longer exists, so a later
    // player in that slot does not inherit them.
    std::erase_if(gs.hud.play.slot_toasts, [&](const auto& entry) {
        return now >= entry.second.until || entry.first >= gs.players.slots.size();
    });
    for (const Screen& sc : screens) {
        auto toast = gs.hud.play.slot_toasts.find(sc.index);
        // The first player's notices go through draw_notice instead.
        if (sc.index == 0 || toast == gs.hud.play.slot_toasts.end()) continue;
        hud_ui::draw_player_notice(*gs.gui, viewport_of(sc), sc.index, toast->second.text);
    }
}

}  // namespace

// Clears what was built from the previous world. The cached chunks and the build stamp go by
// coordinates alone, which would match just as well in another world.
void on_world_entry(GameState& gs, const WorldMeta& meta) {
    ScreensState& ui = gs.hud.screens_ui;
    ui.minimap.clear();
    ui.minimap_built.reset();
    ui.map = {};
    gs.gui->release_image("minimap");
    gs.gui->release_image("fullmap");
    ui.commands_enabled = meta.commands_enabled;
    // Another world starts with an empty log (its notice went when the last world was left).
    ui.chat.close();
    ui.chat.log.clear();
    ui.notice_logged.reset();
    ui.history.clear();
    // Without this the time spent between worlds would enter the frame statistics as one very long
    // frame.
    ui.last_frame.reset();
}

std::vector<std::string_view> panel_chain_names() {
    std::vector<std::string_view> out;
    for (const PanelRow& row : PANEL_CHAIN) out.push_back(row.name);
    return out;
}

// Runs once per frame, and the order matters: keys first, then viewports from the back layers
// forward, then the waiting answers, the cursor gate and the notices.
void run(GameState& gs) {
    ScreensState& ui = gs.hud.screens_ui;
    auto now = std::chrono::steady_clock::now();
    // The first frame after entering a world has no earlier time to measure from and adds no
    // sample.
    if (ui.last_frame) ui.history.push_frame(std::chrono::duration<float>(now - *ui.last_frame).count());
    ui.last_frame = now;

    // The map key is read here once per frame; it moves to the tick with the
    // one-tick key latch.
    if (gs.hud.play.input.map_pressed) toggle_map(gs);
    scenario_play::handle_keys(gs);
    wardrobe_frame::handle_keys(gs);
    rig_studio_frame::handle_keys(gs);
    if (gs.hud.play.input.f4_pressed && !ui.chat.open) replay::toggle(gs);
    talk_frame::handle_keys(gs);

    auto [iw, ih] = gs.surface_size();
    // Negative sizes are raised to zero before the cast, as -1 would otherwise become 4294967295.
    auto w = static_cast<std::uint32_t>(std::max(iw, 0)), h = static_cast<std::uint32_t>(std::max(ih, 0));
    std::vector<Screen> screens = compute_screen_layout(gs.players.slots.size(), w, h);
    std::uint32_t draws = gs.renderer ? gs.renderer->frame.chunks_drawn : 0;
    std::uint32_t culled = gs.renderer ? gs.renderer->frame.chunks_culled : 0;
    hud_ui::FrameStats stats = ui.history.stats(draws, culled);

    PanelAnswers answers;
    crafting_frame::pad_control(gs, answers.crafting);
    for (const Screen& sc : screens) {
        // The layout may hold a screen with no player behind it.
        if (sc.index >= gs.players.slots.size()) continue;
        const PlayerSlot& slot = gs.players.slots[sc.index];
        // The search itself does the drawing: each row is called in turn until one returns true.
        // Moving a row in the table therefore changes which panel wins when two are open.
        const auto drawn = std::ranges::find_if(PANEL_CHAIN, [&](const PanelRow& row) { return row.draw(gs, sc.index, viewport_of(sc), answers); });
        // The world may have changed under this frame, so nothing more may be read from it,
        // including the slot reference taken above; the waiting answers are dropped too.
        if (answers.left_play) return;
        if (drawn != std::end(PANEL_CHAIN)) continue;
        // An open panel takes the whole viewport; the panel draws itself.
        if (slot.modal_panel_open()) continue;
        draw_slot_hud(gs, sc, stats);
        workshop_frame::draw_edit_hint(gs, sc.index, viewport_of(sc));
        skin_paint_frame::draw_panel(gs, sc.index, viewport_of(sc));
        plan_frame::draw_hud(gs, sc.index, viewport_of(sc));
        scenario_play::draw_slot(gs, sc.index, viewport_of(sc));
        if (!gs.hud.screens_ui.chat.open) block_panels::draw_campfire_label(gs, sc.index, viewport_of(sc));
    }
    // Over the view and a panel's dimming, under the panel itself: a hit shows even mid-craft.
    for (const Screen& sc : screens)
        if (sc.index < gs.players.slots.size() && !gs.players.slots[sc.index].dead) draw_hurt_tint(sc, gs.players.slots[sc.index].hurt_flash);
    // Clicks are carried out once every panel is drawn.
    run_fund_dialog(gs, screens, w, h);
    // Three players leave the fourth quarter of the window without a view.
    if (screens.size() == 3) hud_ui::draw_empty_quadrant_prompt(*gs.gui, w, h);
    run_map(gs, w, h);
    scenario_play::run_board(gs);
    rig_studio_frame::draw(gs);
    // Player 1's village badge shares the chat's corner; a notice reaching
    // into the chat's column would hide the newest line, which repeats it.
    std::vector<float> keep_above;
    // Collects heights that the chat lines must stay above; the badge adds one only if it is
    // showing.
    for (const Screen& sc : screens)
        if (sc.index == 0 && !gs.players.slots.empty())
            if (auto badge_top = hud_ui::village_badge_top(viewport_of(sc), gs.players.slots[0].position,
                                                           gs.sim.world.village_anchors, gs.players.slots[0].reputation.scores))
                keep_above.push_back(*badge_top);
    if (const std::string* notice = shown_notice(gs, std::chrono::steady_clock::now())) {
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        const hud_ui::Rect r = hud_ui::notice_rect(size.x, size.y, ui::text_width(ui::displayable(*notice), 16));
        // A notice that starts to the right of the chat's column cannot cover its lines and sets
        // no limit.
        if (r.x < chat_ui::LINES_LEFT + chat_ui::LINES_WIDTH) keep_above.push_back(r.y);
    }
    carry_out_chat(gs, chat_ui::draw_chat(*gs.gui, ui.chat, gs.sim.clock.tick_count, keep_above));
    // Crafting and the painter answer after the chat.
    crafting_frame::apply(gs.players.slots, gs.hud.play, gs.sim.registry, answers.crafting, &gs.sim.challenge_notes);
    workshop_frame::apply_painter(gs, answers.painter);

    // A screen closed this frame hands the pointer back at once, so the next
    // key or click already belongs to the game.
    play_frame::cursor_gate(gs);

    ui.title = window_title(gs);
    if (gs.window) gs.window->set_title(ui.title);
    // Comes after the chat and the waiting answers, so a notice raised by either is already on
    // screen this frame.
    play_screens::draw_notice(gs, std::chrono::steady_clock::now());
    draw_player_notices(gs, screens);
}

}  // namespace morvatel::play_screens
