/*
 * Turns the players around one viewport into lit vertices and hands them to the renderer.
 * draw_viewport drives it: avatar_lists gathers the figures, their held items join the caller's
 * entity vertices, and viewmodel adds the first-person arm. Player figures pass through
 * add_figure, which builds the mesh and then writes light sampled from the world into it. Swing
 * timers live in the play state as ticks left; the drawing code only reads them, and
 * update_remote_swings steps the remote ones, so it has to run once per tick for swings to keep
 * their pace.
 */
#include "app/viewport_models.hpp"

#include <cmath>

#include "app/camera_frame.hpp"
#include "app/game_state.hpp"
#include "app/host.hpp"
#include "app/remote_play.hpp"
#include "app/skin_paint_frame.hpp"
#include "render/renderer.hpp"
#include "world/world.hpp"

namespace morvatel::viewport_models {

namespace {

using P3 = std::array<float, 3>;

// Two separate values because only the sky part is scaled by sky_factor.
struct LightSample {
    float block = 0, sky = 0;
};

// Reads the cell 0.9 above p, so feet at y 64.0 sample cell 64 and feet at 64.5 sample cell 65.
// floor, unlike a plain cast, keeps negative coordinates in the right cell: -0.3 becomes -1, not
// 0. A level of 15 becomes 1.0.
LightSample sample(const World& world, P3 p) {
    const auto x = static_cast<std::int32_t>(std::floor(p[0]));
    const auto y = static_cast<std::int32_t>(std::floor(p[1] + 0.9f));
    const auto z = static_cast<std::int32_t>(std::floor(p[2]));
    return {world.block_light_at(x, y, z) / 15.0f, world.sky_light_at(x, y, z) / 15.0f};
}

// The brighter source wins; they are not added. Block 0.4 with sky 1.0 at factor 0.2 gives 0.4. A
// NaN factor falls back to the block light.
float combined(LightSample s, float sky_factor) {
    const float c = std::max(s.block, s.sky * sky_factor);
    return std::isnan(c) ? s.block : c;
}

// A camera's yaw (0 looks along -z) as the heading the figure builder turns by.
float body_yaw(float camera_yaw, float pitch) {
    // Both terms carry cos(pitch), which drops out of the angle while the pitch stays short of
    // straight up or down. Yaw 0 at pitch 0 gives a heading of -π/2.
    return std::atan2(-std::cos(camera_yaw) * std::cos(pitch), -std::sin(camera_yaw) * std::cos(pitch));
}

bool finite(P3 p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

float d2(P3 a, P3 b) {
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

// The pair {0, 0} stands for an empty hand: a hotbar index out of range, an empty slot, or an item
// that wire_item has no id for.
std::pair<std::uint16_t, std::uint16_t> held_of(const PlayerSlot& slot) {
    if (slot.hotbar_slot >= HOTBAR_SLOTS) return {0, 0};
    const auto& held = slot.inventory.slots[slot.hotbar_slot];
    if (!held) return {0, 0};
    if (auto w = wire_item(held->item)) return {w->kind, w->id};
    return {0, 0};
}

// A missing timer counts as 0, so idle players need no entry and reading never adds one.
std::uint32_t ticks_left(const std::map<std::size_t, std::uint32_t>& timers, std::size_t key) {
    auto it = timers.find(key);
    return it == timers.end() ? 0 : it->second;
}

// A joined game is asked before a hosted one; null means neither is running. The pointer refers
// into the game state, so it is for immediate use only.
const std::vector<PlayerState>* remote_players(const GameState& gs) {
    if (gs.net.remote_game) return &gs.net.remote_game->entities.players;
    if (gs.net.host_game) return &gs.net.host_game->guests.players;
    return nullptr;
}

// Expects state.yaw already converted by body_yaw and a finite position, since sample casts it to
// cell numbers.
void add_figure(AvatarLists& out, const World& world, const PlayerState& state, std::uint32_t tick,
                std::uint32_t layer, const BlockRegistry& blocks, float attack, float fade, float sky_factor) {
    AvatarVertices v = build_player_avatar_vertices_with(state, tick, layer, blocks, {}, attack, fade);
    const LightSample s = sample(world, {state.x, state.y, state.z});
    const float c = combined(s, sky_factor);
    for (Vertex& x : v.skin) x.sky_light = c;
    for (Vertex& x : v.held)
        if (x.light <= 1.5f) {
            // Held items keep block and sky light apart, while the skin above gets the combined
            // value. Vertices built with a light above 1.5 keep what they have.
            x.light = s.block;
            x.sky_light = s.sky;
        }
    out.skins.insert(out.skins.end(), v.skin.begin(), v.skin.end());
    out.items.insert(out.items.end(), v.held.begin(), v.held.end());
}

}  // namespace

// Timers run from 6 down: 6 gives 0, 5 gives 0.2, 1 gives 1.0, and 0 is idle again. A timer above
// 6 would make the progress negative.
float swing_progress(std::uint32_t t) { return t == 0 ? 0.0f : std::min((6.0f - static_cast<float>(t)) / 5.0f, 1.0f); }

// j must be a valid slot. The yaw is still the look yaw, so callers pass it through body_yaw
// before building a figure.
PlayerState local_player_state(const GameState& gs, std::size_t j) {
    const PlayerSlot& slot = gs.players.slots[j];
    PlayerState s;
    s.player_index = static_cast<std::uint32_t>(j);
    s.x = slot.position[0];
    s.y = slot.position[1];
    s.z = slot.position[2];
    s.yaw = slot.yaw;
    s.pitch = slot.pitch;
    s.health = slot.health;
    const auto [kind, id] = held_of(slot);
    s.held_kind = static_cast<std::uint8_t>(kind);
    s.held_id = id;
    // 2 is airborne and wins over movement; on the ground 1 means a horizontal speed above 0.05,
    // and 0 standing.
    if (!slot.on_ground) s.anim_state = 2;
    else s.anim_state = std::hypot(slot.velocity[0], slot.velocity[2]) > 0.05f ? 1 : 0;
    auto sneak = gs.hud.play.sneaking.find(j);
    if (sneak != gs.hud.play.sneaking.end() && sneak->second) s.flags |= 2;
    if (slot.on_ground) s.flags |= 4;
    return s;
}

AvatarLists avatar_lists(const GameState& gs, std::size_t i, float sky_factor) {
    AvatarLists out;
    const PlayerSlot& me = gs.players.slots[i];
    const P3 eye{me.position[0], me.position[1] + EYE_HEIGHT, me.position[2]};
    const auto tick = static_cast<std::uint32_t>(gs.sim.clock.tick_count);
    const World& world = gs.sim.world;
    const BlockRegistry& blocks = gs.sim.registry;

    // Judged on the camera as drawn: a camera pulled in before a trunk or
    // leaves must not look out from inside its own figure.
    const float fade = camera_frame::own_figure_alpha(camera_frame::drawn_camera(me.camera, world, blocks),
                                                      gs.display.settings.avatar_fade);
    if (fade > 0.0f) {
        PlayerState s = local_player_state(gs, i);
        // The viewer's own figure turns with the camera, the other local figures with their slot's
        // yaw.
        s.yaw = body_yaw(me.camera.yaw, me.camera.pitch);
        add_figure(out, world, s, tick, local_skin_layer(i), blocks, swing_progress(ticks_left(gs.hud.play.swing_ticks, i)),
                   fade, sky_factor);
    }

    if (const auto* players = remote_players(gs)) {
        const std::uint32_t own = gs.net.remote_game ? gs.net.remote_game->own_index : static_cast<std::uint32_t>(i);
        for (const PlayerState& p : *players) {
            const P3 at{p.x, p.y, p.z};
            // The finite test comes before any light lookup. Distance runs from the figure's feet
            // to the viewer's eye, and 0.5 is squared, so figures nearer than about 0.71 are left
            // out.
            if (p.player_index == own || !finite(at) || d2(at, eye) < 0.5f) continue;
            PlayerState s = p;
            s.yaw = body_yaw(p.yaw, p.pitch);
            add_figure(out, world, s, tick, remote_skin_layer(p.player_index), blocks,
                       swing_progress(ticks_left(gs.hud.play.remote_swing_ticks, p.player_index)), 1.0f, sky_factor);
        }
    }

    if (world.is_workshop) {
        std::vector<Vertex> stand = skin_paint_frame::stand_vertices(gs);
        const float c = combined(sample(world, skin_paint_frame::STAND), sky_factor);
        for (Vertex& x : stand) x.sky_light = c;
        out.skins.insert(out.skins.end(), stand.begin(), stand.end());
    }

    for (std::size_t j = 0; j < gs.players.slots.size(); ++j) {
        if (j == i) continue;
        const P3 at = gs.players.slots[j].position;
        if (!finite(at) || d2(at, eye) < 0.5f) continue;
        PlayerState s = local_player_state(gs, j);
        s.yaw = body_yaw(s.yaw, s.pitch);
        add_figure(out, world, s, tick, local_skin_layer(j), blocks, swing_progress(ticks_left(gs.hud.play.swing_ticks, j)),
                   1.0f, sky_factor);
    }
    return out;
}

std::optional<ViewmodelVertices> viewmodel(const GameState& gs, std::size_t i, float sky_factor) {
    const PlayerSlot& me = gs.players.slots[i];
    if (me.camera.mode != CameraMode::FirstPerson) return std::nullopt;
    // The painting keys' line sits low in the view, where the arm would cover it.
    if (skin_paint_frame::painting(gs, i)) return std::nullopt;
    const auto [kind, id] = held_of(me);
    const auto tick = static_cast<float>(static_cast<std::uint32_t>(gs.sim.clock.tick_count));
    const float speed = std::hypot(me.velocity[0], me.velocity[2]);
    // The sway reaches its full 0.03 at a speed of 0.1; at 0.05 it is half that, and standing
    // still stops it.
    const float bob = std::sin(tick * 0.45f) * 0.03f * std::min(10.0f * speed, 1.0f);
    const float p = swing_progress(ticks_left(gs.hud.play.swing_ticks, i));
    const float swing = p == 0 ? 0.0f : attack_angle(p);
    ViewmodelVertices v = build_viewmodel_vertices(kind, id, local_skin_layer(i), gs.sim.registry, bob, swing);
    // sample adds 0.9 to the height, so taking it off here lights the arm by the cell at the eye.
    const float c = combined(sample(gs.sim.world, {me.position[0], me.position[1] + EYE_HEIGHT - 0.9f, me.position[2]}),
                             sky_factor);
    for (Vertex& x : v.arm) x.sky_light = c;
    for (Vertex& x : v.item)
        if (x.light <= 1.5f) {
            // Unlike a figure's held item, this one carries the combined light in light, and its
            // sky part is zeroed so that it does not count twice.
            x.light = c;
            x.sky_light = 0;
        }
    return v;
}

// While the swing bit stays set the timer cycles 6, 5, 4, 3, 2, 1, 0, 6; once it clears, the timer
// runs down to 0 and stays. Rebuilding the map drops players who are no longer listed.
void update_remote_swings(PlayState& play, const std::vector<PlayerState>& players) {
    std::map<std::size_t, std::uint32_t> next;
    for (const PlayerState& p : players) {
        std::uint32_t t = ticks_left(play.remote_swing_ticks, p.player_index);
        if (p.flags & 1) t = t == 0 ? 6 : t - 1;
        else if (t > 0) --t;
        next[p.player_index] = t;
    }
    play.remote_swing_ticks = std::move(next);
}

// gs.renderer must be set. The caller's entities vector grows by the held items, so it should be
// filled for this viewport before the call.
void draw_viewport(GameState& gs, std::size_t i, float sky_factor, float aspect, std::vector<Vertex>& entities) {
    Renderer& r = *gs.renderer;
    AvatarLists figures = avatar_lists(gs, i, sky_factor);
    entities.insert(entities.end(), figures.items.begin(), figures.items.end());
    r.upload_entity_vertices(i, entities);
    r.upload_avatar_vertices(i, figures.skins);
    if (auto v = viewmodel(gs, i, sky_factor)) {
        r.update_viewmodel_camera(i, aspect);
        r.upload_viewmodel_skin_vertices(i, v->arm);
        r.upload_viewmodel_vertices(i, v->item);
    } else {
        // Empty lists are handed over as well, so that an arm uploaded in an earlier frame does
        // not linger.
        r.upload_viewmodel_skin_vertices(i, {});
        r.upload_viewmodel_vertices(i, {});
    }
}

}  // namespace morvatel::viewport_models
