#include "app/interaction.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "entities/entity.hpp"
#include "items/mining.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/block_shape.hpp"
#include "world/lighting.hpp"
#include "world/mined_drops.hpp"
#include "world/raycast.hpp"
#include "world/world.hpp"
#include "worldgen/lava.hpp"
#include "worldgen/water.hpp"

namespace morvatel::interaction {

namespace {

constexpr std::uint32_t SALT_FACE_ATTACHMENT = 104729;
constexpr std::uint32_t SALT_ITEM_FRAME = 5381;
constexpr std::uint32_t SALT_AUCTION = 44263;
// A thrown item waits longer, so it is not caught again at once.
constexpr std::uint32_t THROWN_PICKUP_DELAY = 30;

std::array<float, 3> centre(BlockPos p) {
    return {static_cast<float>(p.x) + 0.5f, static_cast<float>(p.y) + 0.5f, static_cast<float>(p.z) + 0.5f};
}

BlockPos offset(BlockPos p, std::int32_t dx, std::int32_t dy, std::int32_t dz) { return {p.x + dx, p.y + dy, p.z + dz}; }

bool owned_by(const TradeOwner& owner, std::size_t slot) {
    const auto* local = std::get_if<std::uint64_t>(&owner.value);
    return local && *local == slot;
}

bool is_held_material(const PlayerSlot& s, MaterialId m) {
    if (s.hotbar_slot >= HOTBAR_SLOTS) return false;
    const Slot& st = s.inventory.slots[s.hotbar_slot];
    if (!st) return false;
    const MaterialId* held = std::get_if<MaterialId>(&st->item.value);
    return held && *held == m;
}

bool may_build(PlayMode m) { return m == PlayMode::Survival || m == PlayMode::Creative; }

// The block's own look comes back as the item of a sheet taken off a face.
ItemStack recovered_item(const FaceAttachment& a) {
    if (const auto* o = std::get_if<OverlayAttachment>(&a.value)) return {Item::block(o->block), 1};
    if (const auto* b = std::get_if<BlueprintAttachment>(&a.value)) return {Item{b->plan}, 1};
    return {Item::block(block::BLUEPRINT_PAPER), 1};
}

void push_edit(PlayWorld& pw, BlockPos p) {
    pw.pending_edits.push_back(
        BlockChange{p.x, p.y, p.z, pw.world.get_block(p.x, p.y, p.z), pw.world.meta_at(p)});
}

void relight(PlayWorld& pw, BlockPos p, std::uint16_t old_id, std::uint16_t new_id) {
    lighting::update_for_block_change(pw.world, p, old_id, new_id, pw.registry);
    if (pw.queue_light_remesh) pw.queue_light_remesh(p);
}

void rebuild(PlayWorld& pw, BlockPos p) {
    if (pw.rebuild_chunk_at) pw.rebuild_chunk_at(p);
}

void close_panels_on(std::vector<PlayerSlot>& slots, BlockPos p) {
    for (PlayerSlot& s : slots) {
        for (auto* panel : {&s.chest_panel, &s.furnace_panel, &s.vendor_panel, &s.sign_panel, &s.grave_panel,
                            &s.tip_jar_panel, &s.auction_panel, &s.market_panel})
            if (*panel == p) panel->reset();
    }
}

// Every stack a block entity holds, with the scatter salt of its k-th stack.
void spill_record(PlayWorld& pw, BlockPos cell, BlockEntityData& data) {
    auto c = centre(cell);
    auto drop_all = [&](const std::vector<Slot>& slots, std::uint32_t salt_step) {
        std::uint32_t k = 0;
        for (const Slot& s : slots) {
            if (!s || s->count == 0) continue;
            spawn_item(pw.play.entities, c, *s, k * salt_step);
            ++k;
        }
    };
    std::visit(
        [&](auto& rec) {
            using T = std::decay_t<decltype(rec)>;
            if constexpr (std::is_same_v<T, ChestData>) drop_all(rec.slots, 7919);
            else if constexpr (std::is_same_v<T, FurnaceData>) drop_all({rec.input, rec.fuel, rec.output}, 6959);
            else if constexpr (std::is_same_v<T, DispenserData>) drop_all(rec.contents.slots, 6151);
            else if constexpr (std::is_same_v<T, GraveData>) drop_all(rec.slots, 6271);
            else if constexpr (std::is_same_v<T, CampfireData>) {
                std::vector<Slot> food;
                for (const CookSlot& cs : rec.slots)
                    if (cs.material) food.push_back(ItemStack{Item::material(*cs.material), 1});
                drop_all(food, 6529);
            } else if constexpr (std::is_same_v<T, WorkstationState>) drop_all({rec.input, rec.secondary, rec.output}, 7919);
            else if constexpr (std::is_same_v<T, VendorData>) drop_all({rec.goods, rec.barter_request}, 7919);
            else if constexpr (std::is_same_v<T, ItemFrameData>) {
                if (rec.item && rec.item->count > 0) spawn_item(pw.play.entities, c, *rec.item, SALT_ITEM_FRAME);
            } else if constexpr (std::is_same_v<T, AuctionData>) {
                if (rec.offering && rec.offering->count > 0)
                    spawn_item(pw.play.entities, {c[0], static_cast<float>(cell.y) + 1.0f, c[2]}, *rec.offering,
                               SALT_AUCTION);
            } else if constexpr (std::is_same_v<T, PowerDeviceData>) {
                if (rec.burner) drop_all({rec.burner->input, rec.burner->fuel, rec.burner->output}, 6959);
            }
        },
        data.value);
}

// Owner-only blocks, claimed land and blocks no one mines. False refuses.
bool guards_pass(PlayWorld& pw, std::size_t slot, BlockPos cell, std::uint16_t id, bool& own_tip_jar) {
    PlayerSlot& s = pw.slots[slot];
    auto refuse = [&](std::string_view text) {
        pw.play.show(std::string(text), 2.0);
        s.mining_target.reset();
        s.mining_progress = 0;
        return false;
    };
    const bool creative = pw.play.creative;
    if (id == block::TIP_JAR) {
        const TipJarData* jar = pw.world.tip_jar_at(cell);
        if (!jar || !jar->owner || !owned_by(*jar->owner, slot)) return refuse("Only the owner can mine this tip jar.");
        own_tip_jar = true;
    }
    if (id == block::VENDOR_BLOCK) {
        const VendorData* v = pw.world.vendor_at(cell);
        if (!v || !v->owner || !owned_by(*v->owner, slot)) return refuse("Only the owner can mine this.");
    }
    if (id == block::MARKET_BELL && !creative) {
        for (const MarketHubData& hub : pw.world.market_hubs)
            if (hub.bell == cell && !owned_by(hub.owner, slot))
                return refuse("Only the owner can remove this market bell.");
    }
    if (id == block::AUCTION_BLOCK && !creative) {
        const AuctionData* a = pw.world.auction_at(cell);
        if (a && !owned_by(a->owner, slot)) return refuse("Only the owner can remove this auction.");
    }
    if (!creative) {
        if (id == block::PLOT_MARKER) {
            const PlotData* plot = pw.world.plot_at_column(cell.x, cell.z);
            if (plot && !owned_by(plot->owner, slot)) return refuse("Only the plot owner can remove this marker.");
        } else {
            for (const PlotData& plot : pw.world.plots)
                if (cell.x >= plot.min_x && cell.x <= plot.max_x && cell.z >= plot.min_z && cell.z <= plot.max_z &&
                    !owned_by(plot.owner, slot))
                    return refuse("This land belongs to another player.");
        }
    }
    return true;
}

std::size_t face_slot_of(std::array<std::int32_t, 3> n) {
    if (n[1] > 0) return 0;
    if (n[1] < 0) return 1;
    if (n[2] < 0) return 2;
    if (n[2] > 0) return 3;
    if (n[0] > 0) return 4;
    return 5;
}

bool is_door_like(std::uint16_t id) {
    return id == block::OAK_FENCE_GATE || id == block::OAK_TRAPDOOR || id == block::OAK_DOOR;
}

// Blocks whose use belongs to a block entity or panel of their own; using
// one never places a block against it.
bool has_own_use(std::uint16_t id) {
    switch (id) {
    case 14: case 64: case 65: case 124: case 125: case 126: case 128: case 129: case 130: case 158:
    case 59: case 60: case 272: case 273: case 276: case 297: case 277: case 278: case 281: case 111:
    case 305: case 306: case 263: case 264: case 265: case 266: case 267: case 291: case 292: case 295:
    case 112: case 260: case 43: case 44: case 50: case 51: case 58:
        return true;
    default: return false;
    }
}

void toggle_open(PlayWorld& pw, BlockPos p) {
    pw.world.set_meta(p, static_cast<std::uint8_t>(pw.world.meta_at(p) ^ META_OPEN));
    push_edit(pw, p);
    rebuild(pw, p);
}

void toggle_door(PlayWorld& pw, BlockPos p) {
    std::uint8_t m = pw.world.meta_at(p);
    toggle_open(pw, p);
    BlockPos other = offset(p, 0, (m & META_UPPER) ? -1 : 1, 0);
    if (pw.world.get_block(other.x, other.y, other.z) == block::OAK_DOOR) toggle_open(pw, other);
}

std::optional<PowerDeviceKind> power_kind(std::uint16_t id) {
    switch (id) {
    case 270: case 271: return PowerDeviceKind::Lamp;
    case 272: return PowerDeviceKind::Lever;
    case 273: return PowerDeviceKind::Button;
    case 274: return PowerDeviceKind::PressurePlate;
    case 275: return PowerDeviceKind::LogicGate;
    case 276: return PowerDeviceKind::HandCrank;
    case 277: case 278: return PowerDeviceKind::SteamGenerator;
    case 279: return PowerDeviceKind::Battery;
    case 280: return PowerDeviceKind::BeamSensor;
    case 281: return PowerDeviceKind::Mirror;
    case 282: return PowerDeviceKind::MotionSensor;
    case 296: return PowerDeviceKind::BlastingKeg;
    case 297: return PowerDeviceKind::PlungerDetonator;
    default: return std::nullopt;
    }
}

std::array<float, 3> look_vector(float yaw, float pitch) {
    return {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

}  // namespace

void handle_tool_use(PlayState& play, const std::optional<ToolWear>& wear) {
    if (!wear) return;
    if (wear->broke) play.show(fmt::format("Your {} broke!", wear->label), 3.0);
    else if (wear->before > 0.1f && wear->after <= 0.1f)
        play.show(fmt::format("Your {} is almost broken — repair or replace soon.", wear->label), 3.0);
}

std::optional<std::uint8_t> crack_stage(std::uint32_t progress, std::uint32_t t) {
    if (t == 0 || progress == 0) return std::nullopt;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(std::uint64_t(progress) * 10 / t, 9));
}

std::uint8_t horizontal_look_facing(float yaw, float pitch) {
    auto l = look_vector(yaw, pitch);
    if (std::abs(l[0]) > std::abs(l[2])) return l[0] > 0 ? 5 : 4;
    return l[2] > 0 ? 3 : 2;
}

std::uint8_t full_look_facing(float yaw, float pitch) {
    auto l = look_vector(yaw, pitch);
    if (std::abs(l[1]) > std::abs(l[0]) && std::abs(l[1]) > std::abs(l[2])) return l[1] > 0 ? 1 : 0;
    return horizontal_look_facing(yaw, pitch);
}

void give_or_drop(PlayWorld& pw, Inventory& inv, ItemStack stack, std::array<float, 3> at, std::uint32_t salt) {
    if (stack.count == 0) return;
    if (auto rest = inv.add_item(std::move(stack)); rest && rest->count > 0)
        spawn_item(pw.play.entities, at, *rest, salt);
}

void pick(PlayWorld& pw, PlayerSlot& s) {
    s.pick_target.reset();
    s.pick_normal = {};
    std::array<float, 3> eye = {s.position[0], s.position[1] + EYE_HEIGHT, s.position[2]};
    float reach = is_held_material(s, MaterialId::ReachClaw) ? REACH_CLAW_REACH : PICK_REACH;
    if (auto hit = cast_ray(eye, look_vector(s.yaw, s.pitch), pw.world, pw.registry, reach)) {
        s.pick_target = BlockPos{hit->position[0], hit->position[1], hit->position[2]};
        s.pick_normal = hit->normal;
    }
    s.highlight = s.pick_target;
    s.highlight_thin = false;
    if (s.pick_target) {
        auto id = pw.world.get_block(s.pick_target->x, s.pick_target->y, s.pick_target->z);
        s.highlight_thin = id == block::TRACK || id == block::CABLE || id == block::CABLE_LIT;
    }
    s.crack.reset();
    if (s.mining_target) {
        auto id = pw.world.get_block(s.mining_target->x, s.mining_target->y, s.mining_target->z);
        if (auto stage = crack_stage(s.mining_progress, crafting::break_time_ticks(id, s.held_tool())))
            s.crack = std::pair{*s.mining_target, *stage};
    }
}

void mine(PlayWorld& pw, std::size_t slot_index) {
    PlayerSlot& s = pw.slots[slot_index];
    if (!s.pick_target) return;
    BlockPos cell = *s.pick_target;
    std::uint16_t id = pw.world.get_block(cell.x, cell.y, cell.z);
    bool own_tip_jar = false;
    if (!guards_pass(pw, slot_index, cell, id, own_tip_jar)) return;
    if (id == block::BEDROCK || !may_build(pw.play_mode)) return;

    std::size_t face = face_slot_of(s.pick_normal);
    if (pw.world.face_attachment_at(cell, face)) {
        auto taken = pw.world.remove_face_attachment(cell, face);
        give_or_drop(pw, s.inventory, recovered_item(*taken), centre(cell), SALT_FACE_ATTACHMENT);
        rebuild(pw, cell);
        s.mining_target.reset();
        s.mining_progress = 0;
        s.break_latch = true;
        return;
    }
    if (s.break_latch) return;
    if (pw.play.creative) {
        creative_break(pw, slot_index, cell);
        return;
    }
    std::uint32_t n = pw.steps_this_frame;
    if (n > 0) {
        if (s.mining_target == cell) s.mining_progress += n;
        else {
            s.mining_target = cell;
            s.mining_progress = n;
        }
    }
    if (s.mining_target == cell && s.mining_progress >= crafting::break_time_ticks(id, s.held_tool())) {
        complete_break(pw, slot_index, cell);
    }
}

void complete_break(PlayWorld& pw, std::size_t slot_index, BlockPos cell) {
    PlayerSlot& s = pw.slots[slot_index];
    std::uint16_t id = pw.world.get_block(cell.x, cell.y, cell.z);
    auto tool = s.held_tool();
    std::uint32_t t = crafting::break_time_ticks(id, tool);
    if (s.mining_target != cell || s.mining_progress < t) return;
    bool harvest = crafting::can_harvest(id, tool);
    bool placed = pw.world.is_placed(cell.x, cell.y, cell.z);
    if (harvest && !placed) {
        double award = std::round(std::max(crafting::block_hardness(id), 0.0f) * 5.0);
        std::uint64_t a = award >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(award);
        pw.world.mining_work = a > UINT64_MAX - pw.world.mining_work ? UINT64_MAX : pw.world.mining_work + a;
    }
    std::uint64_t seed = break_seed(cell.x, cell.y, cell.z, pw.tick_count);
    remove_block(pw, slot_index, cell, id, 0, id == block::TIP_JAR);
    // A full inventory never loses a drop: the rest lies at the block centre.
    if (harvest) {
        give_or_drop(pw, s.inventory, mine_drop_with_seed(id, seed), centre(cell), static_cast<std::uint32_t>(seed));
        if (auto bonus = mine_bonus_drop(id, seed))
            give_or_drop(pw, s.inventory, *bonus, centre(cell), static_cast<std::uint32_t>(seed >> 32));
    }
    handle_tool_use(pw.play, s.inventory.use_hotbar_tool(s.hotbar_slot));
    s.mining_target.reset();
    s.mining_progress = 0;
    if (id == block::WATER) pw.water.remove_source(cell);
    else pw.water.notify_block_removed(cell, pw.world);
    if (id == block::LAVA) pw.lava.remove_source(cell);
    else pw.lava.notify_block_removed(cell, pw.world);
}

void remove_block(PlayWorld& pw, std::size_t slot_index, BlockPos cell, std::uint16_t old_id, std::uint16_t new_block,
                  bool own_tip_jar) {
    World& w = pw.world;
    PlayerSlot& s = pw.slots[slot_index];
    w.set_block(cell.x, cell.y, cell.z, new_block);
    std::optional<BlockPos> other_half;
    if (old_id == block::OAK_DOOR) {
        BlockPos other = offset(cell, 0, (w.meta_at(cell) & META_UPPER) ? -1 : 1, 0);
        if (w.get_block(other.x, other.y, other.z) == block::OAK_DOOR) {
            w.set_block(other.x, other.y, other.z, 0);
            w.set_meta(other, 0);
            w.set_placed(other.x, other.y, other.z, false);
            relight(pw, other, block::OAK_DOOR, 0);
            other_half = other;
        }
    }
    // The meta byte belonged to the old block.
    w.set_meta(cell, 0);
    w.set_placed(cell.x, cell.y, cell.z, false);
    w.update_scheduler.enqueue_neighbours(cell);
    relight(pw, cell, old_id, new_block);
    if (old_id == block::SALT_LICK) w.salt_licks.erase(cell);

    FaceSlots faces = w.remove_face_attachments_at(cell);
    for (const auto& f : faces)
        if (f) give_or_drop(pw, s.inventory, recovered_item(*f), centre(cell), SALT_FACE_ATTACHMENT);

    // Whatever the cell kept goes with the block, its items to the ground.
    if (auto it = w.block_entities.find(cell); it != w.block_entities.end()) {
        if (const TipJarData* jar = it->second.get_if<TipJarData>(); jar && own_tip_jar && jar->in_jar > 0)
            pw.play.show(fmt::format("Tip Jar broken — {} sats returned.", jar->in_jar), 3.0);
        spill_record(pw, cell, it->second);
        w.block_entities.erase(it);
    }
    if (old_id == block::MARKET_BELL) w.release_market_hub(cell);
    if (old_id == block::PLOT_MARKER && may_build(pw.play_mode)) w.release_plot(cell);
    close_panels_on(pw.slots, cell);

    push_edit(pw, cell);
    if (other_half) {
        push_edit(pw, *other_half);
        rebuild(pw, *other_half);
    }
    rebuild(pw, cell);
}

void creative_break(PlayWorld& pw, std::size_t slot_index, BlockPos cell) {
    PlayerSlot& s = pw.slots[slot_index];
    if (s.creative_break_cooldown != 0) return;
    s.creative_break_cooldown = 5;
    std::uint16_t id = pw.world.get_block(cell.x, cell.y, cell.z);
    remove_block(pw, slot_index, cell, id, 0, id == block::TIP_JAR);
    if (id == block::WATER) pw.water.remove_source(cell);
    else pw.water.notify_block_removed(cell, pw.world);
    if (id == block::LAVA) pw.lava.remove_source(cell);
    else pw.lava.notify_block_removed(cell, pw.world);
}

void use_block(PlayWorld& pw, std::size_t slot_index) {
    PlayerSlot& s = pw.slots[slot_index];
    if (s.use_cooldown != 0 || !s.pick_target) return;
    BlockPos cell = *s.pick_target;
    std::uint16_t id = pw.world.get_block(cell.x, cell.y, cell.z);
    if (is_door_like(id)) {
        if (id == block::OAK_DOOR) {
            toggle_door(pw, cell);
            for (auto [dx, dz] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                BlockPos n = offset(cell, dx, 0, dz);
                if (pw.world.get_block(n.x, n.y, n.z) == block::OAK_DOOR) toggle_door(pw, n);
            }
        } else {
            toggle_open(pw, cell);
        }
        s.use_cooldown = 8;
        return;
    }
    if (has_own_use(id)) return;
    if (id == block::GRASS && may_build(pw.play_mode) && is_held_material(s, MaterialId::Bonemeal)) {
        BlockPos above = offset(cell, 0, 1, 0);
        if (pw.world.get_block(above.x, above.y, above.z) != 0) return;
        (void)s.inventory.take_one_from_hotbar(s.hotbar_slot);
        pw.world.set_block(above.x, above.y, above.z, block::TALL_GRASS);
        push_edit(pw, above);
        rebuild(pw, above);
        s.use_cooldown = 8;
        return;
    }
    place_block(pw, slot_index);
}

void place_block(PlayWorld& pw, std::size_t slot_index) {
    World& w = pw.world;
    PlayerSlot& s = pw.slots[slot_index];
    if (!s.pick_target) return;
    BlockPos p = *s.pick_target;
    auto n = s.pick_normal;
    BlockPos t = offset(p, n[0], n[1], n[2]);
    std::uint16_t old = w.get_block(t.x, t.y, t.z);
    if (old != 0 && old != block::WATER) return;
    auto placeable = s.hotbar_slot < HOTBAR_SLOTS ? s.inventory.hotbar_placeable_id(s.hotbar_slot) : std::nullopt;
    std::uint16_t id = placeable.value_or(0);
    const bool notify = slot_index == 0;
    auto refuse = [&](std::string text, double secs) {
        if (notify) pw.play.show(std::move(text), secs);
    };

    if (placeable && id >= block::SAPLING_OAK && id <= block::SAPLING_RUBBER) {
        auto below = w.get_block(t.x, t.y - 1, t.z);
        if (below != block::GRASS && below != block::DIRT) return refuse("Saplings need open grass or dirt.", 2.0);
    }
    if (!placeable || pw.registry.is_solid(id)) {
        for (const PlayerSlot& o : pw.slots) {
            bool overlap = o.position[0] - 0.3f < t.x + 1 && o.position[0] + 0.3f > t.x &&
                           o.position[1] < t.y + 1 && o.position[1] + 1.8f > t.y &&
                           o.position[2] - 0.3f < t.z + 1 && o.position[2] + 0.3f > t.z;
            if (overlap) return refuse("Step back a little — you're standing where the block would go.", 2.0);
        }
    }
    if (!pw.play.creative) {
        for (const PlotData& plot : w.plots)
            if (t.x >= plot.min_x && t.x <= plot.max_x && t.z >= plot.min_z && t.z <= plot.max_z &&
                !owned_by(plot.owner, slot_index))
                return refuse("This land belongs to another player.", 2.0);
    }
    std::uint16_t under = w.get_block(p.x, p.y, p.z);
    if (under == block::TRACK) return refuse("You can't build on a track.", 2.0);
    if (under == block::CABLE || under == block::CABLE_LIT) return refuse("You can't build on a cable.", 2.0);
    if (!may_build(pw.play_mode) || !placeable) return;
    if (!pw.play.creative && !s.inventory.take_placeable_from_hotbar(s.hotbar_slot)) return;

    if (old == block::WATER) pw.water.remove_source(t);
    w.place_player_block(t.x, t.y, t.z, id);
    w.remove_block_entity(t);
    (void)w.remove_face_attachments_at(t);

    const std::uint8_t hface = horizontal_look_facing(s.yaw, s.pitch);
    const bool underside = n == std::array<std::int32_t, 3>{0, -1, 0};
    std::uint8_t meta = 0;
    switch (shape_of(id)) {
    case BlockShape::Slab: meta = slab_placement_facing(n); break;
    case BlockShape::Stairs: meta = static_cast<std::uint8_t>(hface + (underside ? 8 : 0)); break;
    case BlockShape::Trapdoor: meta = static_cast<std::uint8_t>(hface + (underside ? 16 : 0)); break;
    case BlockShape::FenceGate:
    case BlockShape::Door:
    case BlockShape::Sign: meta = hface; break;
    case BlockShape::Button:
    case BlockShape::Lever:
    case BlockShape::ItemFrame: meta = facing_from_face_normal(n); break;
    default: break;
    }
    if (id == block::PISTON || id == block::STICKY_PISTON || id == block::DISPENSER || id == block::DROPPER)
        meta = full_look_facing(s.yaw, s.pitch);
    if (id == block::DISPENSER || id == block::DROPPER) w.insert_dispenser(t, DispenserData{});
    w.set_meta(t, meta);

    auto finish = [&](std::uint32_t cooldown) {
        push_edit(pw, t);
        rebuild(pw, t);
        s.use_cooldown = cooldown;
    };
    if (id == block::OAK_DOOR) {
        BlockPos above = offset(t, 0, 1, 0);
        if (w.get_block(above.x, above.y, above.z) == 0) {
            w.place_player_block(above.x, above.y, above.z, block::OAK_DOOR);
            w.set_meta(above, static_cast<std::uint8_t>(meta | META_UPPER));
            relight(pw, above, 0, block::OAK_DOOR);
            push_edit(pw, above);
            rebuild(pw, above);
        } else {
            w.set_block(t.x, t.y, t.z, old);
            w.set_meta(t, 0);
            w.set_placed(t.x, t.y, t.z, false);
            if (!pw.play.creative) (void)s.inventory.add_item({Item::block(block::OAK_DOOR), 1});
            if (old == block::WATER) pw.water.add_source(t);
            refuse("No room for the door — needs 2 blocks of height.", 2.0);
            finish(10);
            return;
        }
    }
    if (id == block::OAK_SIGN) w.insert_sign(t, SignData{});
    if (id == block::ITEM_FRAME) w.insert_item_frame(t, ItemFrameData{});
    relight(pw, t, old, id);
    if (auto kind = power_kind(id)) {
        PowerDeviceData d;
        d.kind = *kind;
        d.facing = static_cast<Facing>(hface);
        w.insert_power_device(t, d);
        if (*kind != PowerDeviceKind::Lever && *kind != PowerDeviceKind::Button &&
            *kind != PowerDeviceKind::PressurePlate)
            w.set_meta(t, hface);
    }
    w.mark_dirty(t);
    w.update_scheduler.enqueue_neighbours(t);

    const auto owner = TradeOwner::local(slot_index);
    switch (id) {
    case block::VILLAGE_BELL:
        w.village_bells.push_back(t);
        pw.play.show("Village Bell placed — wandering villagers may find their way here.", 3.0);
        break;
    case block::VENDOR_BLOCK: {
        VendorData v;
        v.owner = owner;
        v.last_sale_tick = pw.tick_count;
        w.insert_vendor(t, v);
        pw.play.show("Vendor Block placed — right-click to set up your shop.", 3.0);
        break;
    }
    case block::SALT_LICK: w.salt_licks.insert(t); break;
    case block::TIP_JAR:
        w.insert_tip_jar(t, TipJarData{owner, 0, pw.tick_count, 0});
        pw.play.show("Tip Jar placed — right-click to view tips.", 3.0);
        break;
    case block::MARKET_BELL:
        w.market_hubs.push_back(MarketHubData{owner, t, 32});
        pw.play.show("Market Hub created — /market finds it; right-click for the directory.", 4.0);
        break;
    case block::AUCTION_BLOCK: {
        AuctionData a;
        a.owner = owner;
        w.insert_auction(t, a);
        pw.play.show("Auction Block placed — right-click to set a lot.", 3.0);
        break;
    }
    case block::PLOT_MARKER: {
        bool conflict = false;
        for (const PlotData& plot : w.plots)
            if (!owned_by(plot.owner, slot_index) && t.x - 16 <= plot.max_x && t.x + 16 >= plot.min_x &&
                t.z - 16 <= plot.max_z && t.z + 16 >= plot.min_z)
                conflict = true;
        if (conflict) {
            w.set_block(t.x, t.y, t.z, old);
            w.set_meta(t, 0);
            w.set_placed(t.x, t.y, t.z, false);
            relight(pw, t, id, old);
            if (!pw.play.creative) (void)s.inventory.add_item({Item::material(MaterialId::PlotMarkerItem), 1});
            pw.play.show("Too close to another player's plot.", 3.0);
            finish(10);
            return;
        }
        w.plots.push_back(PlotData{owner, t, t.x - 16, t.x + 16, t.z - 16, t.z + 16});
        pw.play.show(fmt::format("Plot claimed — {0}×{0} protected.", 33), 3.0);
        break;
    }
    default: break;
    }
    finish(10);
    if (id == block::WATER) pw.water.add_source(t);
}

void run_slot(PlayWorld& pw, std::size_t slot_index, PlayerIntent intent, float look_sensitivity) {
    PlayerSlot& s = pw.slots[slot_index];
    if (s.dead) return;
    const bool live = intent.cursor_captured;
    if (slot_index == 0 && live) {
        s.yaw -= static_cast<float>(intent.look_delta[0]) * look_sensitivity;
        s.pitch = std::clamp(s.pitch - static_cast<float>(intent.look_delta[1]) * look_sensitivity, -MAX_PITCH,
                             MAX_PITCH);
    }
    s.camera.yaw = s.yaw;
    s.camera.pitch = s.pitch;
    if (slot_index == 0 && intent.hotbar_slot && *intent.hotbar_slot < HOTBAR_SLOTS) s.hotbar_slot = *intent.hotbar_slot;
    if (intent.scroll != 0.0f || s.scroll_accumulator != 0.0f) {
        s.scroll_accumulator = std::clamp(s.scroll_accumulator + intent.scroll, -3.0f, 3.0f);
        if (pw.tick_count >= s.next_scroll_tick) {
            if (s.scroll_accumulator >= 1.0f) {
                s.hotbar_slot = (s.hotbar_slot + 8) % 9;
                s.scroll_accumulator -= 1.0f;
                s.next_scroll_tick = pw.tick_count + 2;
            } else if (s.scroll_accumulator <= -1.0f) {
                s.hotbar_slot = (s.hotbar_slot + 1) % 9;
                s.scroll_accumulator += 1.0f;
                s.next_scroll_tick = pw.tick_count + 2;
            }
        }
    }
    if (intent.drop_item && live && !s.crafting_open && s.hotbar_slot < HOTBAR_SLOTS) {
        if (auto one = s.inventory.take_one_from_hotbar(s.hotbar_slot)) {
            auto d = look_vector(s.yaw, s.pitch);
            float eye = s.position[1] + EYE_HEIGHT;
            pw.play.entities.spawn(
                Position{s.position[0] + 0.4f * d[0], eye - 0.2f + 0.4f * d[1], s.position[2] + 0.4f * d[2]},
                Velocity{0.3f * d[0], 0.3f * d[1] + 0.2f, 0.3f * d[2]}, Hitbox{0.25f, 0.25f}, OnGround{false},
                ItemEntity{*one, THROWN_PICKUP_DELAY, std::nullopt}, Lifetime{ITEM_LIFETIME_TICKS});
        }
    }
    pick(pw, s);
    if (live && intent.primary_held && s.pick_target) {
        mine(pw, slot_index);
    } else {
        s.break_latch = false;
        s.mining_target.reset();
        s.mining_progress = 0;
    }
    if (s.use_cooldown > 0) --s.use_cooldown;
    if (s.creative_break_cooldown > 0) --s.creative_break_cooldown;
    if (intent.cycle_camera)
        s.camera.mode = static_cast<CameraMode>((static_cast<int>(s.camera.mode) + 1) % 3);
    if (intent.secondary_held && live) use_block(pw, slot_index);
}

}  // namespace morvatel::interaction
