// The electricity network: devices that change by themselves, cable networks
// lit by emitting neighbours, consumers (lamps, kegs, tracks), logic gates one
// tick late, beam sensors and keg fuses. Power has no strength and no distance.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/geom.hpp"
#include "world/block_change.hpp"
#include "world/world.hpp"

namespace morvatel::power {

inline constexpr std::uint16_t CABLE = 268, CABLE_LIT = 269, LAMP = 270, LAMP_LIT = 271, LEVER = 272,
                               BUTTON = 273, PRESSURE_PLATE = 274, LOGIC_GATE = 275, HAND_CRANK = 276,
                               GENERATOR = 277, GENERATOR_LIT = 278, BATTERY = 279, BEAM_SENSOR = 280,
                               MIRROR = 281, MOTION_SENSOR = 282, KEG = 296, DETONATOR = 297, TRACK = 260;

inline constexpr std::size_t MAX_POSITIONS_PER_TICK = 1024;
inline constexpr std::size_t MAX_CABLES_PER_TICK = 1024;
inline constexpr std::int32_t BATTERY_CHARGE = 60;
inline constexpr std::int32_t CRANK_RUN = 40;
inline constexpr std::uint64_t RELEASE_DELAY = 10;
inline constexpr std::int32_t KEG_FUSE = 80;
inline constexpr std::int32_t KEG_FUSE_FROM_BLAST = 10;

constexpr bool is_cable(std::uint16_t id) { return id == CABLE || id == CABLE_LIT; }

// The record kind a placed block gets; ids outside the device range read as lamps.
PowerDeviceKind device_kind_for(std::uint16_t id);
// Whether placing this id makes a device record.
constexpr bool makes_device(std::uint16_t id) { return (id >= 270 && id <= 282) || id == 296 || id == 297; }

// One tick of the network; returns every block or meta edit it made, in order.
std::vector<BlockChange> power_tick(World& world, std::uint64_t now,
                                    std::span<const std::array<float, 3>> bodies);

bool driven_by_neighbour_source(const World& world, BlockPos pos);
bool consumer_powered(const World& world, BlockPos pos);
bool is_powered(const World& world, BlockPos pos);
bool gate_output(const World& world, BlockPos pos, Facing facing, GateOp op);

// After a load: forget lit cables and queue every device with its neighbours.
void reseed_on_load(World& world);
// Lowers every running keg fuse by one; the kegs whose fuse ran out.
std::vector<BlockPos> tick_keg_fuses(World& world);

struct BeamTrace {
    std::vector<BlockPos> cells;
    bool complete = false;
};
inline constexpr std::int32_t BEAM_LENGTH = 64;
BeamTrace trace_beam(const World& world, BlockPos start, std::uint8_t facing);

// --- by hand ---------------------------------------------------------------

// A player's use of a lever, button, crank or detonator. False when there is
// no device record at the cell (nothing changes).
bool use_device(World& world, BlockPos cell, std::uint64_t now);
// Turns a mirror: un-aimed -> -z -> +x -> +z -> -x -> un-aimed.
bool turn_mirror(World& world, BlockPos cell);
// Offers one item of the held stack to a steam generator's burner.
bool try_load_generator_fuel(PowerDeviceData& device, const ItemStack& item);

// A lit burner's fuel: ticks one item keeps a generator going; 0 when the
// item does not burn.
std::uint32_t generator_fuel_ticks(const Item& item);

}  // namespace morvatel::power
