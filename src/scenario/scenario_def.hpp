// A scenario turns a world into a guided task: the record that describes one,
// and its JSON form (the built-ins are texts, and a world keeps its own).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "entities/mob.hpp"
#include "world/item.hpp"

namespace morvatel {

enum class ScenarioKind : std::uint8_t { VuzeVore, ZedaruRush, Gallery, Challenge, Test };

// A game event a challenge counts; block, material and offspring are read
// only for the variants that carry them.
struct ChallengeEvent {
    enum class Kind : std::uint8_t {
        BreakBlock, PlaceBlock, CraftItem, CookAtCampfire, TameMob, VendorSale, WorkshopPublish,
        ClaimPlot, GainMaterial, KillMob, EatFood, HarvestCrop, SmeltItem, CatchFish, RideEntity,
        PowerDevice, UsePiston, Detonate, UseBucket, ShearOrMilk, BreedAnimals,
    };
    Kind kind = Kind::BreakBlock;
    std::optional<std::uint16_t> block;  // BreakBlock, PlaceBlock; none matches any
    MaterialId material = MaterialId::Stick;  // GainMaterial
    std::optional<MobType> offspring;  // BreedAnimals; none matches any

    static ChallengeEvent of(Kind k) { return ChallengeEvent{.kind = k}; }
    // This pattern against an event as it happened.
    bool matches(const ChallengeEvent& actual) const;
    bool operator==(const ChallengeEvent&) const = default;
};
inline constexpr std::uint32_t CHALLENGE_EVENT_COUNT = 21;

struct Objective {
    enum class Kind : std::uint8_t { Timed, FirstZedaru, FreeRoam, Action, Sequence, Checklist };
    Kind kind = Kind::FreeRoam;
    std::uint32_t ticks = 0;  // Timed
    ChallengeEvent event;  // Action
    std::uint32_t count = 0;  // Action
    std::vector<Objective> steps;  // Sequence steps, Checklist items

    bool operator==(const Objective&) const = default;
};

enum class Scoring : std::uint8_t { Work, InventoryVariety, None };
enum class ArenaMode : std::uint8_t { Reuse, Resume, KeepNew };

struct KitItem {
    std::string name;  // as the give command types it
    std::uint8_t count = 0;
    bool operator==(const KitItem&) const = default;
};

struct ArenaBlock {
    std::array<std::int32_t, 3> at{};
    std::string block;
    bool operator==(const ArenaBlock&) const = default;
};

struct ArenaMob {
    std::array<std::int32_t, 3> at{};
    std::string mob;
    std::uint8_t count = 1;  // 0 still spawns one
    bool operator==(const ArenaMob&) const = default;
};

struct ArenaSetup {
    std::vector<ArenaBlock> blocks;
    std::vector<ArenaMob> mobs;
    bool operator==(const ArenaSetup&) const = default;
};

struct ScenarioDef {
    ScenarioKind kind = ScenarioKind::Challenge;
    std::string display_name;
    std::vector<KitItem> kit;
    Objective objective;
    Scoring scoring = Scoring::None;
    std::optional<std::uint32_t> arena_seed;
    float work_exponent = 1.0f;
    bool lock_creative = false;
    ArenaMode arena_mode = ArenaMode::Reuse;
    std::optional<std::string> world_type;
    std::optional<std::string> game_mode;
    std::optional<std::string> time_lock;
    std::optional<bool> mobs_enabled;
    std::optional<std::string> trial_race;
    std::optional<ArenaSetup> arena;

    // Pretty JSON, all keys, no final newline; "serialise ScenarioDef: ..." on failure.
    Result<std::string> to_json() const;
    ScenarioDef clone() const { return *this; }
    bool operator==(const ScenarioDef&) const = default;
};

// Objectives deeper than this are refused, so a stored world cannot exhaust the stack.
inline constexpr std::size_t MAX_OBJECTIVE_DEPTH = 8;

// Keys in any order, unknown keys skipped; errors read
// "invalid ScenarioDef JSON: ... at line L column C".
Result<ScenarioDef> load_scenario_def(std::string_view text);

std::string_view challenge_event_name(ChallengeEvent::Kind k);

// The shortest decimal that reads back to the same f32, always with a fraction.
std::string shortest_f32(float v);

}  // namespace morvatel
