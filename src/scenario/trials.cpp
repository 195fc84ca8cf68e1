/*
 * Holds the constant tables of the timed trials and turns a lobby id into what a run needs. A race
 * appears twice, as a definition with texts and coordinates and as a lobby row, and the two are
 * tied by an identical id string. The id after the prefix finds the definition, from which a
 * scenario is made that carries only the race's name and id.
 */
#include "scenario/trials.hpp"

#include <cmath>

#include <fmt/format.h>

namespace morvatel::trials {

// Casting first makes the subtraction run in double, so it cannot overflow 32 bits. Cross Country,
// 200 by 100, gives about 223.6, shown as 224.
double TrialDef::length() const {
    return std::hypot(static_cast<double>(finish_x) - start_x, static_cast<double>(finish_z) - start_z);
}

std::uint32_t TrialDef::shown_length() const { return static_cast<std::uint32_t>(std::lround(length())); }

// Only the sprint sets the trailing flag, clock_starts_on_move; the others keep its default.
// Pointers into this table stay valid while the program runs.
const std::array<TrialDef, 3>& race_defs() {
    static const std::array<TrialDef, 3> defs = {{
        {"sprint", "The Sprint", "Pure speed \u2014 60 blocks flat out, race the ghost of your best run.",
         "You're on the start line. The moment you move, the clock starts and a faint ghost-runner of your "
         "best-ever run leaps off the line beside you. Hold the forward key and sprint in a dead-straight line to "
         "the bright yellow finish beacon 60 blocks ahead \u2014 beat that ghost across the line. Nothing to dodge: "
         "it's all about your reaction off the line and never letting up. Run it again and again to shave off "
         "tenths.",
         0, 0, 0, 60, 2.5f, true},
        {"cross-country", "Cross Country",
         "About 225 blocks over rough country \u2014 beat the ghost with the smartest line, not just speed.",
         "The finish beacon is about 225 blocks away as the crow flies, across open, bumpy country \u2014 and the "
         "land is NOT flat, so the hills make you walk it further than that. Your ghost runs the line you took "
         "last time, so the way to beat it is a better line: skirt around the steep hills instead of grinding over "
         "them, hop the small dips, and keep your momentum. Hold forward, steer with the mouse, and chase the "
         "yellow beacon. Every run you read the land a little better and carve seconds off.",
         0, 0, 200, 100, 3.5f},
        {"marathon", "Marathon",
         "~1000 blocks of endurance and route-finding \u2014 a whole different game from the sprint.",
         "The big one: the finish beacon sits roughly 1000 blocks out. This isn't a sprint \u2014 it's a long haul "
         "where holding a smooth, unbroken line beats any single burst of speed. Hold forward, steer wide around "
         "obstacles, and stay locked on the beacon. Your ghost ran the whole distance too, so the win is a "
         "cleaner, straighter route start to finish. Settle into a rhythm and chip away at your best time.",
         0, 0, 700, 700, 5.0f},
    }};
    return defs;
}

const TrialDef* find_def(std::string_view id) {
    for (const TrialDef& d : race_defs())
        if (d.id == id) return &d;
    return nullptr;
}

namespace {
constexpr TrialKind R = TrialKind::Race;
constexpr TrialKind C = TrialKind::Challenge;
constexpr std::string_view RACE_PREFIX = "race:";
constexpr std::string_view CHALLENGE_PREFIX = "ch:";
}  // namespace

// A Race key must equal an id in race_defs, or race_for_key finds nothing. The group does not
// follow from the kind: roadrunner is a challenge in group 0. With fewer rows than TRIAL_COUNT the
// rest would be zero-filled and read as races with an empty key.
const std::array<TrialKey, TRIAL_COUNT> TRIAL_KEYS = {{
    {1, C, "onboarding"},      {1, C, "mine"},         {1, C, "craft"},          {0, R, "sprint"},
    {1, C, "build"},           {1, C, "smelt"},        {1, C, "cook-three"},     {4, C, "eat"},
    {4, C, "harvest"},         {1, C, "bucket"},       {4, C, "fish"},           {4, C, "tame-wolf"},
    {4, C, "friend-in-need"},  {4, C, "ride"},         {0, C, "roadrunner"},     {4, C, "farmhand"},
    {4, C, "rancher"},         {4, C, "mule-maker"},   {0, R, "cross-country"},  {4, C, "vendor-sale"},
    {4, C, "claim-plot"},      {1, C, "scavenger"},    {1, C, "dye"},            {4, C, "fish-feast"},
    {4, C, "funny-farm"},      {3, C, "kill"},         {3, C, "armour-up"},      {2, C, "rail-rider"},
    {2, C, "power"},           {2, C, "piston"},       {2, C, "logic-gate"},     {2, C, "generator"},
    {1, C, "splash-zone"},     {3, C, "lava-floor"},   {1, C, "obsidian"},       {3, C, "booby-trap"},
    {3, C, "breach-and-clear"}, {3, C, "kaboomtown"},  {3, C, "monster-mash"},   {0, R, "marathon"},
    {1, C, "workshop-publish"}, {3, C, "champion"},
}};

std::string TrialKey::lobby_id() const {
    return fmt::format("{}{}", kind == TrialKind::Race ? RACE_PREFIX : CHALLENGE_PREFIX, key);
}

std::uint8_t type_for_key(std::string_view lobby_id) {
    for (const TrialKey& row : TRIAL_KEYS) {
        const std::string_view prefix = row.kind == TrialKind::Race ? RACE_PREFIX : CHALLENGE_PREFIX;
        // The prefix test comes first because substr throws when its start lies past the end.
        // "ch:mine" gives 1, "race:mine" 255.
        if (lobby_id.starts_with(prefix) && lobby_id.substr(prefix.size()) == row.key) return row.group;
    }
    return 255;
}

const TrialDef* race_for_key(std::string_view lobby_id) {
    if (!lobby_id.starts_with(RACE_PREFIX)) return nullptr;
    return find_def(lobby_id.substr(RACE_PREFIX.size()));
}

// The 255 of an unknown id falls to the default.
std::string_view group_icon(std::uint8_t group) {
    switch (group) {
    case 0: return "\U0001f3c1";
    case 1: return "\U0001f528";
    case 2: return "\u26a1";
    case 3: return "\u2694";
    case 4: return "\U0001f331";
    default: return {};
    }
}

// Races differ here only in name and id and share the seed. Start, finish and radius are not
// copied: trial_race holds the id by which find_def recovers them.
ScenarioDef race_scenario_def(const TrialDef& def) {
    ScenarioDef d;
    d.kind = ScenarioKind::Test;
    d.display_name = std::string(def.name);
    d.objective.kind = Objective::Kind::FreeRoam;
    d.scoring = Scoring::None;
    d.arena_seed = 0x5ACE5ACEu;
    d.work_exponent = 1.0f;
    d.lock_creative = false;
    d.arena_mode = ArenaMode::Reuse;
    d.game_mode = "survival";
    d.time_lock = "day";
    d.mobs_enabled = false;
    d.trial_race = std::string(def.id);
    return d;
}

// A tie is not a win: against a rival at 412 ticks, 411 beats the ghost and 412 gets the rival's
// 20.6s.
std::string rival_outcome_line(const RivalGhost& rival, std::uint32_t ticks) {
    if (ticks < rival.ticks) return fmt::format("You beat {}'s ghost!", rival.label);
    return fmt::format("{}'s ghost: {}", rival.label, time_text(rival.ticks));
}

std::string time_text(std::uint32_t ticks) {
    // The divisions cut off, not round: 1200 ticks are a minute, 20 a second, 2 a tenth. 1234
    // ticks give m 1, s 61 % 60 = 1 and t 617 % 10 = 7. 412 and 413 both read 20.6s, though
    // rival_outcome_line tells them apart.
    const std::uint32_t m = ticks / 1200, s = (ticks / 20) % 60, t = (ticks / 2) % 10;
    if (ticks < 1200) return fmt::format("{}.{}s", s, t);
    return fmt::format("{}:{:02}.{}", m, s, t);
}

}  // namespace morvatel::trials
