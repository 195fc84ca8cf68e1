// Small records of the world-wide lists that the world keeps for other parts of
// the game (raids, waypoints, bounties, the guide character...). Their stored
// form is fixed because they travel inside world.dat.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/binary.hpp"
#include "common/read_text.hpp"
#include "common/geom.hpp"
#include "world/block_entity_records.hpp"

namespace morvatel {

// Village and hideout grid cells.
struct GridCell {
    std::int32_t x = 0, z = 0;
    friend constexpr bool operator==(const GridCell&, const GridCell&) = default;
    // Compares x first and looks at z when the x values tie, so {1, 9} sorts before {2, 0}.
    friend constexpr auto operator<=>(const GridCell&, const GridCell&) = default;
    // A member added to the struct joins the defaulted comparisons by itself, but it has to be
    // entered in this tuple by hand. The same holds for the other records here.
    static constexpr auto FIELDS = std::tuple{&GridCell::x, &GridCell::z};
};
struct GridCellHash {
    // Passes 0 as the middle coordinate and hashes the same two members that == compares, so equal
    // cells get equal hashes.
    std::size_t operator()(const GridCell& c) const { return hash3(c.x, 0, c.z); }
};

struct RaidScheduler {
    // Starts at 1, so the first id differs from the 0 that a default-constructed Raid carries.
    std::uint32_t next_raid_id = 1;
    std::uint64_t last_run_period = 0;

    bool operator==(const RaidScheduler&) const = default;
    static constexpr auto FIELDS = std::tuple{&RaidScheduler::next_raid_id, &RaidScheduler::last_run_period};
};

// The enumerators are numbered by their order, Small being 0 and Large 2. Inserting a kind in the
// middle would renumber those after it, which matters for records whose stored form is fixed.
enum class WaveKind : std::uint8_t { Small, Medium, Large };
// The argument just selects the overload by its type and its value is ignored. The count is
// written by hand, so it has to grow with the enumeration.
constexpr std::uint32_t variant_count(WaveKind) { return 3; }

enum class RaidStatus : std::uint8_t { Warned, Active, Repelled, Fell };
constexpr std::uint32_t variant_count(RaidStatus) { return 4; }

struct Raid {
    std::uint32_t id = 0;
    GridCell village_id;
    BlockPos village_anchor;
    WaveKind wave_kind = WaveKind::Small;
    std::uint64_t treasury_drain = 0;
    // A vector rather than a map: the type itself does not stop a slot from appearing twice, and
    // the order of entries counts in ==, so {{1, 3}, {2, 5}} differs from {{2, 5}, {1, 3}}.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> contribution_table;  // slot index, kills
    // Empty is a state of its own and does not compare equal to a stored 0.
    std::optional<std::uint64_t> killing_blow;
    std::uint64_t warning_at_tick = 0;
    // Optional, unlike the warning tick, so a raid without a spawn time is distinct from one set
    // for tick 0.
    std::optional<std::uint64_t> spawn_at_tick;
    RaidStatus status = RaidStatus::Warned;
    std::uint32_t mobs_alive = 0;
    std::uint32_t mobs_total = 0;

    bool operator==(const Raid&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &Raid::id, &Raid::village_id, &Raid::village_anchor, &Raid::wave_kind, &Raid::treasury_drain,
        &Raid::contribution_table, &Raid::killing_blow, &Raid::warning_at_tick, &Raid::spawn_at_tick, &Raid::status,
        &Raid::mobs_alive, &Raid::mobs_total};
};

enum class HostileActKind : std::uint8_t { CartRobbery };
constexpr std::uint32_t variant_count(HostileActKind) { return 1; }

struct HostileAct {
    HostileActKind kind = HostileActKind::CartRobbery;
    std::int32_t x = 0, y = 0, z = 0;
    std::uint64_t tick = 0;

    bool operator==(const HostileAct&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &HostileAct::kind, &HostileAct::x, &HostileAct::y, &HostileAct::z, &HostileAct::tick};
};

enum class WaypointKind : std::uint8_t { Manual, DeathMarker };
constexpr std::uint32_t variant_count(WaypointKind) { return 2; }

struct Waypoint {
    std::uint32_t id = 0;
    std::string name;
    BlockPos pos;
    // The braces zero the three bytes; without them a default-initialised Waypoint would hold
    // indeterminate values here.
    std::array<std::uint8_t, 3> colour{};
    WaypointKind kind = WaypointKind::Manual;

    bool operator==(const Waypoint&) const = default;
    // The name is wrapped in Via with Utf8Text where the other members are plain pointers, so the
    // text goes through that adapter instead of the default treatment of a std::string.
    static constexpr auto FIELDS = std::tuple{
        &Waypoint::id, Via<&Waypoint::name, Utf8Text>{}, &Waypoint::pos, &Waypoint::colour, &Waypoint::kind};
};

// A bounty on the board; its stored form is the world record's SavedBounty.
struct ActiveBounty {
    std::uint32_t id = 0;
    std::uint64_t template_idx = 0;
    std::uint64_t issued_tick = 0;

    bool operator==(const ActiveBounty&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &ActiveBounty::id, &ActiveBounty::template_idx, &ActiveBounty::issued_tick};
};

// The guide character's state.
struct TavrikState {
    std::optional<BlockPos> home;
    bool has_greeted = false;
    bool has_gifted = false;
    bool schematic_gifted = false;
    bool waved_off = false;
    std::uint64_t last_initiated_tick = 0;
    bool enabled = false;

    bool operator==(const TavrikState&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &TavrikState::home, &TavrikState::has_greeted, &TavrikState::has_gifted, &TavrikState::schematic_gifted,
        &TavrikState::waved_off, &TavrikState::last_initiated_tick, &TavrikState::enabled};
};

using PlotOwner = TradeOwner;
using HubOwner = TradeOwner;

// A claimed land plot: whole columns from min to max, bounds included.
struct PlotData {
    // PlotOwner and HubOwner are aliases of one type, so the compiler does not notice when a
    // plot's owner is handed over as a hub's.
    PlotOwner owner = PlotOwner::local(0);
    BlockPos marker;
    // With both bounds included the width is max_x - min_x + 1. The zero defaults therefore
    // describe the single column (0, 0), not an empty plot.
    std::int32_t min_x = 0, max_x = 0, min_z = 0, max_z = 0;

    bool operator==(const PlotData&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &PlotData::owner, &PlotData::marker, &PlotData::min_x, &PlotData::max_x, &PlotData::min_z, &PlotData::max_z};
};

struct MarketHubData {
    HubOwner owner = HubOwner::local(0);
    BlockPos bell;
    std::int32_t radius = 32;

    bool operator==(const MarketHubData&) const = default;
    static constexpr auto FIELDS = std::tuple{&MarketHubData::owner, &MarketHubData::bell, &MarketHubData::radius};
};

}  // namespace morvatel
