// Rail carts: entities that stand on track, carry a 27-slot hold and run
// along the track cell by cell once sent off. The same rules run in the
// desktop tick and on the game server.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/binary.hpp"
#include "entities/ecs.hpp"
#include "items/chest.hpp"  // cart::transfer_all
#include "world/item.hpp"

namespace morvatel {

struct World;

enum class Hull : std::uint8_t { Wood, Iron, Diamond };
constexpr std::uint32_t variant_count(Hull) { return 3; }

using CartCell = std::array<std::int32_t, 3>;

// Marks every cart entity.
struct CartEntity {};

// A cart's hold: a chest record that must be Basic with 27 slots.
struct CartCargoRule {
    template <class W>
    static void put(W& w, const ChestData& cargo) {
        w.put(cargo);
    }
    static ChestData get(Reader& r) { return read_cart_cargo(r); }
};

// Where a cart came from: a presence byte that must be 0 or 1, then the cell.
struct CameFromRule {
    template <class W>
    static void put(W& w, const std::optional<CartCell>& from) {
        w.u8(from ? 1 : 0);
        if (from) w.put(*from);
    }
    static std::optional<CartCell> get(Reader& r);
    static constexpr std::size_t MIN_SIZE = 1;
};

// The cart's state, and byte for byte its stored record.
struct CartData {
    CartCell cell{};
    std::optional<CartCell> came_from;
    float progress = 0;  // towards the next cell, 0 to below 1
    float speed = 0;     // cells per tick; 0 at rest
    float facing = 0;    // heading of the last step, radians
    ChestData cargo = ChestData::for_tier(ChestTier::Basic);
    Hull hull = Hull::Wood;

    bool operator==(const CartData&) const = default;

    static constexpr auto FIELDS = std::tuple{
        &CartData::cell, Via<&CartData::came_from, CameFromRule>{}, &CartData::progress, &CartData::speed,
        &CartData::facing, Via<&CartData::cargo, CartCargoRule>{}, &CartData::hull};
};

// Damage of the hits taken in one uninterrupted series; never saved.
struct CartBreach {
    float total = 0;
};

namespace cart {

inline constexpr float DISPATCH_SPEED = 0.08f;
inline constexpr int MAX_STEPS_PER_TICK = 64;
inline constexpr std::uint16_t FIRST_CART_MATERIAL = 153;  // WoodCart; + hull index

float breach_threshold(Hull hull);
MaterialId hull_material(Hull hull);
// The hull a cart item places; none for other items.
std::optional<Hull> hull_of_item(const Item& item);

// Where the cart body sits on its cell, and its rider above it.
std::array<float, 3> body_position(CartCell cell);
inline constexpr float RIDER_LIFT = 0.2f;
// Whether a cart may stand on the cell: a row of the world's blocks, with the
// cart and its rider inside the world's reach (within_world_reach).
bool cell_within_reach(CartCell cell);
// The nearest such cell.
CartCell nearest_cell_within_reach(CartCell cell);
bool is_powered_track(const World& world, CartCell cell);

Entity spawn_cart_with_hull(EntityStore& store, CartCell cell, Hull hull);
// A cart restored from its record; progress and speed that cannot be run
// with are made safe.
Entity spawn_saved_cart(EntityStore& store, CartData data);
std::optional<Entity> cart_at_cell(EntityStore& store, CartCell cell);

// Sends the resting cart on the cell away from the player's look, loading it
// from a chest beside the cell. None when no cart rests there.
std::optional<Entity> dispatch_cart(EntityStore& store, World& world, CartCell cell, std::array<float, 3> look);
// Moves every cart one tick and unloads those that came to rest at an end;
// the edge of the world's reach is an end of the track.
void tick_carts(EntityStore& store, World& world);
// Adds damage; true when the cart broke open (its hull and hold dropped).
bool apply_breach(EntityStore& store, Entity cart, float damage);

}  // namespace cart

}  // namespace morvatel
