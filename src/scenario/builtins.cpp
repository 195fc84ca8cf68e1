#include "scenario/builtins.hpp"

#include <array>

#include "scenario/guide_lines.hpp"

namespace morvatel {
namespace {

struct Text {
    std::string_view key;
    std::string_view json;
};

// The onboarding challenge first, then the 38 feature challenges in board order.
constexpr Text CHALLENGE_TEXTS[] = {
    {"onboarding", R"json({
  "kind": "Challenge",
  "display_name": "First Light \u2014 wake up, dig in, and make your very first camp",
  "kit": [{"name": "oak_planks", "count": 12}, {"name": "stick", "count": 8}, {"name": "raw_porkchop", "count": 2}, {"name": "flint_and_steel", "count": 1}],
  "objective": {"Sequence": {"steps": [{"Action": {"event": {"BreakBlock": {"block": null}}, "count": 4}}, {"Action": {"event": "CraftItem", "count": 1}}, {"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 6}}, {"Action": {"event": "CookAtCampfire", "count": 1}}]}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "dirt"},
      {"at": [0, -1, -2], "block": "dirt"},
      {"at": [0, -1, 2], "block": "dirt"},
      {"at": [-2, -1, 0], "block": "dirt"},
      {"at": [2, -1, -1], "block": "grass"},
      {"at": [2, -1, 1], "block": "grass"},
      {"at": [1, -1, -2], "block": "stone"},
      {"at": [1, 0, 2], "block": "oak_log"},
      {"at": [-1, 0, -2], "block": "oak_log"},
      {"at": [-1, 0, 2], "block": "crafting_table"},
      {"at": [-2, 0, -1], "block": "campfire"}
    ],
    "mobs": []
  }
})json"},
    {"mine", R"json({
  "kind": "Challenge",
  "display_name": "Quarry Run \u2014 break twenty blocks and feel a mine take shape",
  "kit": [{"name": "stone_pickaxe", "count": 1}],
  "objective": {"Action": {"event": {"BreakBlock": {"block": null}}, "count": 20}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "stone"},
      {"at": [0, -1, -2], "block": "stone"},
      {"at": [0, -1, 2], "block": "stone"},
      {"at": [-2, -1, 0], "block": "stone"},
      {"at": [2, -1, -1], "block": "stone"},
      {"at": [2, -1, 1], "block": "stone"},
      {"at": [1, -1, -2], "block": "stone"},
      {"at": [1, -1, 2], "block": "stone"},
      {"at": [-1, -1, -2], "block": "stone"},
      {"at": [-1, -1, 2], "block": "stone"},
      {"at": [-2, -1, -1], "block": "stone"},
      {"at": [-2, -1, 1], "block": "stone"}
    ],
    "mobs": []
  }
})json"},
    {"craft", R"json({
  "kind": "Challenge",
  "display_name": "First Workbench \u2014 fell a tree, build a bench, and make your first tools",
  "kit": [],
  "objective": {"Sequence": {"steps": [{"Action": {"event": {"BreakBlock": {"block": 7}}, "count": 3}}, {"Action": {"event": "CraftItem", "count": 1}}, {"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 1}}, {"Action": {"event": "CraftItem", "count": 2}}]}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "grass"},
      {"at": [0, -1, -2], "block": "grass"},
      {"at": [0, -1, 2], "block": "grass"},
      {"at": [-2, 0, 0], "block": "oak_log"},
      {"at": [2, 0, -1], "block": "oak_log"},
      {"at": [2, 0, 1], "block": "oak_log"}
    ],
    "mobs": []
  }
})json"},
    {"smelt", R"json({
  "kind": "Challenge",
  "display_name": "The Forge \u2014 light a furnace and smelt raw iron into a shining ingot",
  "kit": [{"name": "furnace", "count": 1}, {"name": "coal", "count": 4}, {"name": "raw_iron", "count": 4}, {"name": "crafting_table", "count": 1}, {"name": "stick", "count": 4}],
  "objective": {"Sequence": {"steps": [{"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 1}}, {"Action": {"event": "SmeltItem", "count": 1}}, {"Action": {"event": "CraftItem", "count": 1}}]}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "cobblestone"},
      {"at": [0, -1, -2], "block": "cobblestone"},
      {"at": [0, -1, 2], "block": "cobblestone"},
      {"at": [-2, -1, 0], "block": "cobblestone"}
    ],
    "mobs": []
  }
})json"},
    {"cook-three", R"json({
  "kind": "Challenge",
  "display_name": "Camp Cook \u2014 roast three meals over a crackling campfire",
  "kit": [{"name": "campfire", "count": 1}, {"name": "flint_and_steel", "count": 1}, {"name": "stick", "count": 16}, {"name": "raw_beef", "count": 3}, {"name": "raw_porkchop", "count": 3}],
  "objective": {"Action": {"event": "CookAtCampfire", "count": 3}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "grass"},
      {"at": [0, -1, -2], "block": "grass"}
    ],
    "mobs": []
  }
})json"},
    {"build", R"json({
  "kind": "Challenge",
  "display_name": "Skybox Studio \u2014 raise a little house with walls, a door, and a window",
  "kit": [{"name": "oak_planks", "count": 128}, {"name": "stone", "count": 64}, {"name": "glass", "count": 16}, {"name": "oak_door", "count": 1}, {"name": "sign", "count": 1}, {"name": "torch", "count": 8}],
  "objective": {"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 30}},
  "world_type": "flat",
  "game_mode": "creative",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "sandstone"},
      {"at": [0, -1, -2], "block": "sandstone"},
      {"at": [0, -1, 2], "block": "sandstone"},
      {"at": [-2, -1, 0], "block": "sandstone"},
      {"at": [2, -1, -1], "block": "sandstone"},
      {"at": [2, -1, 1], "block": "sandstone"},
      {"at": [1, -1, -2], "block": "sandstone"},
      {"at": [1, -1, 2], "block": "sandstone"},
      {"at": [-1, -1, -2], "block": "sandstone"},
      {"at": [-1, -1, 2], "block": "sandstone"},
      {"at": [-2, -1, -1], "block": "sandstone"},
      {"at": [-2, -1, 1], "block": "sandstone"}
    ],
    "mobs": []
  }
})json"},
    {"power", R"json({
  "kind": "Challenge",
  "display_name": "Light the Lab \u2014 wire a lever through cable to switch on a dark room's lamp",
  "kit": [{"name": "cable", "count": 32}, {"name": "lever", "count": 2}, {"name": "electric_lamp", "count": 2}],
  "objective": {"Sequence": {"steps": [{"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 4}}, {"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 1}}, {"Action": {"event": "PowerDevice", "count": 1}}]}},
  "world_type": "flat",
  "game_mode": "creative",
  "time_lock": "night",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "stone"},
      {"at": [0, -1, -2], "block": "stone"},
      {"at": [0, -1, 2], "block": "stone"},
      {"at": [-2, -1, 0], "block": "stone"},
      {"at": [2, -1, -1], "block": "stone"},
      {"at": [2, -1, 1], "block": "stone"},
      {"at": [1, -1, -2], "block": "stone"},
      {"at": [1, -1, 2], "block": "stone"},
      {"at": [-1, 0, -2], "block": "electric_lamp"}
    ],
    "mobs": []
  }
})json"},
    {"logic-gate", R"json({
  "kind": "Challenge",
  "display_name": "Sensor Vault \u2014 use a motion sensor and a logic gate to trip a lamp automatically",
  "kit": [{"name": "motion_sensor", "count": 1}, {"name": "logic_gate", "count": 2}, {"name": "cable", "count": 32}, {"name": "electric_lamp", "count": 2}, {"name": "lever", "count": 2}],
  "objective": {"Sequence": {"steps": [{"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 1}}, {"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 3}}, {"Action": {"event": "PowerDevice", "count": 1}}]}},
  "world_type": "flat",
  "game_mode": "creative",
  "time_lock": "night",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "stone"},
      {"at": [0, -1, -2], "block": "stone"},
      {"at": [0, -1, 2], "block": "stone"},
      {"at": [-2, -1, 0], "block": "stone"},
      {"at": [2, -1, -1], "block": "stone"},
      {"at": [2, -1, 1], "block": "stone"},
      {"at": [1, -1, -2], "block": "stone"},
      {"at": [1, -1, 2], "block": "stone"},
      {"at": [-1, 0, -2], "block": "electric_lamp"}
    ],
    "mobs": []
  }
})json"},
    {"piston", R"json({
  "kind": "Challenge",
  "display_name": "Hidden Door \u2014 build a secret piston door that slides open at the flip of a lever",
  "kit": [{"name": "sticky_piston", "count": 2}, {"name": "piston", "count": 2}, {"name": "lever", "count": 2}, {"name": "cable", "count": 16}, {"name": "stone", "count": 16}],
  "objective": {"Sequence": {"steps": [{"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 1}}, {"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 2}}, {"Action": {"event": "UsePiston", "count": 1}}]}},
  "world_type": "flat",
  "game_mode": "creative",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "stone"},
      {"at": [0, -1, -2], "block": "stone"},
      {"at": [0, -1, 2], "block": "stone"},
      {"at": [-2, -1, 0], "block": "stone"},
      {"at": [2, -1, -1], "block": "stone"},
      {"at": [2, -1, 1], "block": "stone"},
      {"at": [1, -1, -2], "block": "stone"},
      {"at": [1, -1, 2], "block": "stone"},
      {"at": [-1, -1, -2], "block": "stone"}
    ],
    "mobs": []
  }
})json"},
    {"rail-rider", R"json({
  "kind": "Challenge",
  "display_name": "Rail Rider \u2014 lay a track, drop a cart on it, and ride your own railway",
  "kit": [{"name": "rail", "count": 32}, {"name": "cart", "count": 2}],
  "objective": {"Sequence": {"steps": [{"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 3}}, {"Action": {"event": "RideEntity", "count": 1}}]}},
  "world_type": "flat",
  "game_mode": "creative",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "cobblestone"},
      {"at": [0, -1, -2], "block": "cobblestone"},
      {"at": [0, -1, 2], "block": "cobblestone"},
      {"at": [-2, -1, 0], "block": "cobblestone"},
      {"at": [2, -1, -1], "block": "cobblestone"},
      {"at": [2, -1, 1], "block": "cobblestone"}
    ],
    "mobs": []
  }
})json"},
    {"booby-trap", R"json({
  "kind": "Challenge",
  "display_name": "Booby Trap \u2014 rig a pressure plate to a blasting keg so a trespasser sets off the boom",
  "kit": [{"name": "blasting_keg", "count": 2}, {"name": "pressure_plate", "count": 2}, {"name": "cable", "count": 16}, {"name": "flint_and_steel", "count": 1}, {"name": "stone", "count": 16}],
  "objective": {"Sequence": {"steps": [{"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 1}}, {"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 2}}, {"Action": {"event": "Detonate", "count": 1}}]}},
  "world_type": "flat",
  "game_mode": "creative",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "stone"},
      {"at": [0, -1, -2], "block": "stone"},
      {"at": [0, -1, 2], "block": "stone"},
      {"at": [-2, -1, 0], "block": "stone"},
      {"at": [2, -1, -1], "block": "cobblestone"},
      {"at": [2, -1, 1], "block": "cobblestone"},
      {"at": [1, -1, -2], "block": "cobblestone"}
    ],
    "mobs": []
  }
})json"},
    {"bucket", R"json({
  "kind": "Challenge",
  "display_name": "The Plumber \u2014 carry a pond across the room and fill a dry trough",
  "kit": [{"name": "bucket", "count": 1}],
  "objective": {"Sequence": {"steps": [{"Action": {"event": "UseBucket", "count": 1}}, {"Action": {"event": "UseBucket", "count": 1}}]}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "stone"},
      {"at": [0, -1, -2], "block": "stone"},
      {"at": [0, -1, 2], "block": "stone"},
      {"at": [-2, -1, 0], "block": "stone"},
      {"at": [2, -1, -1], "block": "stone"},
      {"at": [2, -1, 1], "block": "stone"},
      {"at": [1, -1, -2], "block": "stone"},
      {"at": [1, -1, 2], "block": "stone"},
      {"at": [-1, -1, -2], "block": "stone"},
      {"at": [-1, -1, 2], "block": "stone"},
      {"at": [-2, -1, -1], "block": "water"},
      {"at": [-2, -1, 1], "block": "water"}
    ],
    "mobs": []
  }
})json"},
    {"workshop-publish", R"json({
  "kind": "Challenge",
  "display_name": "Open Your Workshop \u2014 design a reskin and publish it for the whole world to use",
  "kit": [{"name": "blueprint_paper", "count": 4}, {"name": "plan", "count": 1}, {"name": "drafting_stamp", "count": 1}],
  "objective": {"Sequence": {"steps": [{"Action": {"event": "CraftItem", "count": 1}}, {"Action": {"event": "WorkshopPublish", "count": 1}}]}},
  "world_type": "flat",
  "game_mode": "creative",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "oak_planks"},
      {"at": [0, -1, -2], "block": "oak_planks"},
      {"at": [0, -1, 2], "block": "oak_planks"},
      {"at": [-2, -1, 0], "block": "oak_planks"},
      {"at": [2, 0, -1], "block": "crafting_table"},
      {"at": [2, 0, 1], "block": "item_frame"}
    ],
    "mobs": []
  }
})json"},
    {"kill", R"json({
  "kind": "Challenge",
  "display_name": "Raiders at the Gate \u2014 brigands are storming the wall \u2014 hold the line",
  "kit": [{"name": "stone_sword", "count": 1}, {"name": "bread", "count": 3}],
  "objective": {"Action": {"event": "KillMob", "count": 3}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, -2], "block": "cobblestone"},
      {"at": [2, -1, -1], "block": "cobblestone"},
      {"at": [2, -1, 0], "block": "cobblestone"},
      {"at": [2, -1, 1], "block": "cobblestone"},
      {"at": [2, -1, 2], "block": "cobblestone"},
      {"at": [2, 0, -2], "block": "cobblestone"},
      {"at": [2, 0, 2], "block": "cobblestone"},
      {"at": [2, 1, -2], "block": "cobblestone"},
      {"at": [2, 1, 2], "block": "cobblestone"},
      {"at": [2, 0, 0], "block": "gate"}
    ],
    "mobs": [
      {"at": [5, 0, 0], "mob": "brigand", "count": 3}
    ]
  }
})json"},
    {"armour-up", R"json({
  "kind": "Challenge",
  "display_name": "Suit Up \u2014 forge four pieces of iron gear, then test them on the raiders",
  "kit": [{"name": "furnace", "count": 1}, {"name": "coal", "count": 8}, {"name": "raw_iron", "count": 8}, {"name": "crafting_table", "count": 1}, {"name": "iron_ingot", "count": 16}, {"name": "stick", "count": 8}, {"name": "leather", "count": 8}, {"name": "iron_sword", "count": 1}, {"name": "bread", "count": 3}],
  "objective": {"Checklist": {"items": [{"Action": {"event": "SmeltItem", "count": 1}}, {"Action": {"event": "CraftItem", "count": 4}}, {"Action": {"event": "KillMob", "count": 2}}]}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "stone"},
      {"at": [0, -1, -2], "block": "stone"},
      {"at": [0, -1, 2], "block": "stone"},
      {"at": [-2, -1, 0], "block": "cobblestone"},
      {"at": [2, 0, -1], "block": "furnace"},
      {"at": [2, 0, 1], "block": "crafting_table"}
    ],
    "mobs": [
      {"at": [-3, 0, 3], "mob": "brigand", "count": 2}
    ]
  }
})json"},
    {"breach-and-clear", R"json({
  "kind": "Challenge",
  "display_name": "Bring the Wall Down \u2014 a raider hides behind a stone wall \u2014 blow it open and finish the job",
  "kit": [{"name": "blasting_keg", "count": 2}, {"name": "flint_and_steel", "count": 1}, {"name": "iron_sword", "count": 1}, {"name": "bread", "count": 3}],
  "objective": {"Checklist": {"items": [{"Action": {"event": "Detonate", "count": 1}}, {"Action": {"event": "KillMob", "count": 1}}]}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "stone"},
      {"at": [0, -1, -2], "block": "stone"},
      {"at": [0, -1, 2], "block": "stone"},
      {"at": [-2, -1, 0], "block": "stone"},
      {"at": [2, -1, -1], "block": "stone"},
      {"at": [2, -1, 1], "block": "stone"},
      {"at": [1, -1, -2], "block": "stone"},
      {"at": [1, -1, 2], "block": "stone"},
      {"at": [-1, -1, -2], "block": "stone"}
    ],
    "mobs": [
      {"at": [-3, 0, 3], "mob": "brigand", "count": 1}
    ]
  }
})json"},
    {"eat", R"json({
  "kind": "Challenge",
  "display_name": "Campfire Cook \u2014 roast a meal and eat your fill",
  "kit": [{"name": "campfire", "count": 1}, {"name": "flint_and_steel", "count": 1}, {"name": "stick", "count": 16}, {"name": "raw_beef", "count": 3}],
  "objective": {"Sequence": {"steps": [{"Action": {"event": "CookAtCampfire", "count": 1}}, {"Action": {"event": "EatFood", "count": 1}}]}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [3, -1, 0], "block": "grass"},
      {"at": [4, -1, 0], "block": "grass"}
    ],
    "mobs": []
  }
})json"},
    {"harvest", R"json({
  "kind": "Challenge",
  "display_name": "Green Thumb \u2014 Wake a bare patch of soil into a row of golden wheat.",
  "kit": [{"name": "wooden_hoe", "count": 1}, {"name": "wheat_seeds", "count": 8}, {"name": "bone_meal", "count": 16}],
  "objective": {"Action": {"event": "HarvestCrop", "count": 4}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "dirt"},
      {"at": [0, -1, -2], "block": "dirt"},
      {"at": [0, -1, 2], "block": "dirt"},
      {"at": [-2, -1, 0], "block": "dirt"},
      {"at": [2, -1, -1], "block": "dirt"},
      {"at": [2, -1, 1], "block": "dirt"},
      {"at": [1, -1, -2], "block": "dirt"},
      {"at": [1, -1, 2], "block": "dirt"},
      {"at": [-1, -1, -2], "block": "water"},
      {"at": [-1, 0, 2], "block": "wheat_mature"},
      {"at": [-2, 0, -1], "block": "wheat_mature"},
      {"at": [-2, 0, 1], "block": "wheat_mature"},
      {"at": [2, 0, -2], "block": "wheat_mature"}
    ],
    "mobs": []
  }
})json"},
    {"farmhand", R"json({
  "kind": "Challenge",
  "display_name": "Barn Chores \u2014 Run the morning chores: shear the wool and milk the cow of the homestead.",
  "kit": [{"name": "shears", "count": 1}, {"name": "bucket", "count": 1}],
  "objective": {"Action": {"event": "ShearOrMilk", "count": 2}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, 0, 0], "block": "fence_post"},
      {"at": [0, 0, -2], "block": "fence_post"},
      {"at": [0, 0, 2], "block": "fence_post"},
      {"at": [-2, 0, 0], "block": "fence_post"},
      {"at": [2, 0, -1], "block": "hay_bale"}
    ],
    "mobs": [
      {"at": [-3, 0, 3], "mob": "sheep", "count": 1},
      {"at": [-3, 0, -3], "mob": "cow", "count": 1}
    ]
  }
})json"},
    {"rancher", R"json({
  "kind": "Challenge",
  "display_name": "Two of Every Kind \u2014 Feed the cows their favourite wheat until love blooms and a calf appears.",
  "kit": [{"name": "wheat", "count": 8}],
  "objective": {"Action": {"event": {"BreedAnimals": {"offspring": null}}, "count": 1}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, 0, 0], "block": "fence_post"},
      {"at": [0, 0, -2], "block": "fence_post"},
      {"at": [0, 0, 2], "block": "fence_post"},
      {"at": [-2, 0, 0], "block": "fence_post"},
      {"at": [2, 0, -1], "block": "hay_bale"},
      {"at": [2, 0, 1], "block": "hay_bale"}
    ],
    "mobs": [
      {"at": [-3, 0, 3], "mob": "cow", "count": 2}
    ]
  }
})json"},
    {"mule-maker", R"json({
  "kind": "Challenge",
  "display_name": "Mule Maker \u2014 Pair a horse with a donkey and feed them wheat until a sturdy mule foal is born.",
  "kit": [{"name": "wheat", "count": 8}],
  "objective": {"Action": {"event": {"BreedAnimals": {"offspring": "Mule"}}, "count": 1}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, 0, 0], "block": "fence_post"},
      {"at": [0, 0, -2], "block": "fence_post"},
      {"at": [0, 0, 2], "block": "fence_post"},
      {"at": [-2, 0, 0], "block": "fence_post"},
      {"at": [2, 0, -1], "block": "hay_bale"},
      {"at": [2, 0, 1], "block": "hay_bale"}
    ],
    "mobs": [
      {"at": [-3, 0, 3], "mob": "horse", "count": 1},
      {"at": [-3, 0, -3], "mob": "donkey", "count": 1}
    ]
  }
})json"},
    {"tame-wolf", R"json({
  "kind": "Challenge",
  "display_name": "Best Friend \u2014 Win over a wild wolf with bones until it sits at your side, loyal for life.",
  "kit": [{"name": "bone", "count": 8}],
  "objective": {"Action": {"event": "TameMob", "count": 1}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "grass"},
      {"at": [0, -1, -2], "block": "grass"},
      {"at": [0, -1, 2], "block": "grass"},
      {"at": [-2, 0, 0], "block": "oak_log"}
    ],
    "mobs": [
      {"at": [-3, 0, 3], "mob": "wolf", "count": 1}
    ]
  }
})json"},
    {"friend-in-need", R"json({
  "kind": "Challenge",
  "display_name": "A Friend in Need \u2014 Win over a cat, parrot or fox with its favourite food until it becomes your companion.",
  "kit": [{"name": "raw_fish", "count": 6}, {"name": "wheat_seeds", "count": 8}, {"name": "berries", "count": 8}],
  "objective": {"Action": {"event": "TameMob", "count": 1}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, 0, 0], "block": "fence_post"},
      {"at": [0, 0, -2], "block": "fence_post"},
      {"at": [0, 0, 2], "block": "fence_post"},
      {"at": [-2, 0, 0], "block": "fence_post"},
      {"at": [2, 0, -1], "block": "hay_bale"},
      {"at": [2, 0, 1], "block": "hay_bale"}
    ],
    "mobs": [
      {"at": [-3, 0, 3], "mob": "cat", "count": 1},
      {"at": [-3, 0, -3], "mob": "parrot", "count": 1},
      {"at": [3, 0, 3], "mob": "fox", "count": 1}
    ]
  }
})json"},
    {"fish", R"json({
  "kind": "Challenge",
  "display_name": "Master Angler \u2014 Cast off a little stone dock and reel in a catch from the pond.",
  "kit": [{"name": "fishing_rod", "count": 1}],
  "objective": {"Action": {"event": "CatchFish", "count": 2}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "stone"},
      {"at": [0, -1, -2], "block": "stone"},
      {"at": [0, -1, 2], "block": "stone"},
      {"at": [-2, -1, 0], "block": "stone"},
      {"at": [2, -1, -1], "block": "stone"},
      {"at": [2, -1, 1], "block": "stone"},
      {"at": [1, -1, -2], "block": "stone"},
      {"at": [1, -1, 2], "block": "stone"},
      {"at": [-1, -1, -2], "block": "stone"},
      {"at": [-1, -1, 2], "block": "water"},
      {"at": [-2, -1, -1], "block": "water"},
      {"at": [-2, -1, 1], "block": "water"},
      {"at": [2, -1, -2], "block": "water"},
      {"at": [2, -1, 2], "block": "water"},
      {"at": [-2, -1, -2], "block": "water"},
      {"at": [-2, -1, 2], "block": "water"},
      {"at": [3, -1, 0], "block": "water"},
      {"at": [0, -1, -3], "block": "water"},
      {"at": [0, -1, 3], "block": "oak_planks"},
      {"at": [-3, -1, 0], "block": "oak_planks"}
    ],
    "mobs": []
  }
})json"},
    {"ride", R"json({
  "kind": "Challenge",
  "display_name": "Saddle Up \u2014 Climb aboard a horse and feel the world move under you.",
  "kit": [],
  "objective": {"Action": {"event": "RideEntity", "count": 1}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, 0, 0], "block": "fence_post"},
      {"at": [0, 0, -2], "block": "fence_post"},
      {"at": [0, 0, 2], "block": "fence_post"},
      {"at": [-2, 0, 0], "block": "fence_post"},
      {"at": [2, 0, -1], "block": "gate"}
    ],
    "mobs": [
      {"at": [-3, 0, 3], "mob": "horse", "count": 1}
    ]
  }
})json"},
    {"fish-feast", R"json({
  "kind": "Challenge",
  "display_name": "Catch & Cook \u2014 Reel a fish from the pond, sizzle it on the campfire, and eat a meal you made from scratch.",
  "kit": [{"name": "fishing_rod", "count": 1}, {"name": "flint_and_steel", "count": 1}, {"name": "stick", "count": 16}],
  "objective": {"Sequence": {"steps": [{"Action": {"event": "CatchFish", "count": 1}}, {"Action": {"event": "CookAtCampfire", "count": 1}}, {"Action": {"event": "EatFood", "count": 1}}]}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "stone"},
      {"at": [0, -1, -2], "block": "stone"},
      {"at": [0, -1, 2], "block": "stone"},
      {"at": [-2, -1, 0], "block": "stone"},
      {"at": [2, -1, -1], "block": "stone"},
      {"at": [2, -1, 1], "block": "stone"},
      {"at": [1, -1, -2], "block": "water"},
      {"at": [1, -1, 2], "block": "water"},
      {"at": [-1, -1, -2], "block": "water"},
      {"at": [-1, -1, 2], "block": "water"},
      {"at": [-2, -1, -1], "block": "water"},
      {"at": [-2, -1, 1], "block": "water"},
      {"at": [2, -1, -2], "block": "oak_planks"},
      {"at": [2, -1, 2], "block": "oak_planks"},
      {"at": [-2, 0, -2], "block": "campfire"}
    ],
    "mobs": []
  }
})json"},
    {"vendor-sale", R"json({
  "kind": "Challenge",
  "display_name": "Market Day \u2014 swap your spare stone for a fresh-baked loaf",
  "kit": [{"name": "stone", "count": 8}],
  "objective": {"Action": {"event": "VendorSale", "count": 1}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [3, -1, 0], "block": "oak_planks"},
      {"at": [4, -1, 0], "block": "oak_planks"},
      {"at": [3, 0, 0], "block": "vendor_block"}
    ],
    "mobs": []
  }
})json"},
    {"claim-plot", R"json({
  "kind": "Challenge",
  "display_name": "Stake Your Claim \u2014 plant a marker and make a patch of the world yours",
  "kit": [{"name": "plot_marker", "count": 1}, {"name": "sign", "count": 1}],
  "objective": {"Sequence": {"steps": [{"Action": {"event": "ClaimPlot", "count": 1}}, {"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 1}}]}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "grass"},
      {"at": [0, -1, -2], "block": "grass"},
      {"at": [0, -1, 2], "block": "grass"},
      {"at": [-2, -1, 0], "block": "grass"},
      {"at": [2, 0, -1], "block": "fence_post"},
      {"at": [2, 0, 1], "block": "fence_post"},
      {"at": [1, 0, -2], "block": "fence_post"},
      {"at": [1, 0, 2], "block": "fence_post"}
    ],
    "mobs": []
  }
})json"},
    {"scavenger", R"json({
  "kind": "Challenge",
  "display_name": "Scavenger \u2014 three minutes to grab as many DIFFERENT things as you can",
  "kit": [],
  "objective": {"Timed": {"ticks": 3600}},
  "scoring": "InventoryVariety",
  "arena_seed": 180,
  "world_type": "normal",
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false
})json"},
    {"roadrunner", R"json({
  "kind": "Challenge",
  "display_name": "Roadrunner \u2014 saddle up a Virurare and take her for a ride",
  "kit": [],
  "objective": {"Action": {"event": "RideEntity", "count": 1}},
  "world_type": "flat",
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "water"},
      {"at": [0, -1, -2], "block": "water"},
      {"at": [0, -1, 2], "block": "water"},
      {"at": [-2, -1, 0], "block": "water"},
      {"at": [2, -1, -1], "block": "water"},
      {"at": [2, -1, 1], "block": "water"},
      {"at": [1, -1, -2], "block": "water"},
      {"at": [1, -1, 2], "block": "water"},
      {"at": [-1, -1, -2], "block": "water"},
      {"at": [-1, -1, 2], "block": "water"},
      {"at": [-2, -1, -1], "block": "water"},
      {"at": [-2, -1, 1], "block": "water"},
      {"at": [2, -1, -2], "block": "water"},
      {"at": [2, -1, 2], "block": "water"},
      {"at": [-2, -1, -2], "block": "water"},
      {"at": [-2, -1, 2], "block": "water"},
      {"at": [3, -1, 0], "block": "water"},
      {"at": [0, -1, -3], "block": "water"},
      {"at": [0, -1, 3], "block": "water"},
      {"at": [-3, -1, 0], "block": "water"},
      {"at": [3, -1, -1], "block": "water"},
      {"at": [3, -1, 1], "block": "water"},
      {"at": [1, -1, -3], "block": "water"},
      {"at": [1, -1, 3], "block": "water"},
      {"at": [-1, -1, -3], "block": "water"},
      {"at": [-1, -1, 3], "block": "water"},
      {"at": [-3, -1, -1], "block": "water"},
      {"at": [-3, -1, 1], "block": "water"},
      {"at": [3, -1, -2], "block": "water"},
      {"at": [3, -1, 2], "block": "water"},
      {"at": [2, -1, -3], "block": "water"},
      {"at": [2, -1, 3], "block": "water"},
      {"at": [-2, -1, -3], "block": "water"},
      {"at": [-2, -1, 3], "block": "water"},
      {"at": [-3, -1, -2], "block": "water"},
      {"at": [-3, -1, 2], "block": "water"},
      {"at": [4, -1, 0], "block": "water"},
      {"at": [0, -1, -4], "block": "water"},
      {"at": [0, -1, 4], "block": "water"},
      {"at": [-4, -1, 0], "block": "water"},
      {"at": [4, -1, -1], "block": "water"},
      {"at": [4, -1, 1], "block": "water"},
      {"at": [1, -1, -4], "block": "water"},
      {"at": [1, -1, 4], "block": "water"},
      {"at": [-1, -1, -4], "block": "water"},
      {"at": [-1, -1, 4], "block": "water"},
      {"at": [-4, -1, -1], "block": "water"},
      {"at": [-4, -1, 1], "block": "water"},
      {"at": [3, -1, -3], "block": "water"},
      {"at": [3, -1, 3], "block": "stone"},
      {"at": [-3, 0, -3], "block": "amethyst"}
    ],
    "mobs": [
      {"at": [-3, 0, 3], "mob": "virurare", "count": 1}
    ]
  }
})json"},
    {"lava-floor", R"json({
  "kind": "Challenge",
  "display_name": "The Floor Is Lava! \u2014 build islands across a bubbling lava sea",
  "kit": [{"name": "oak_planks", "count": 128}, {"name": "stone", "count": 64}, {"name": "glass", "count": 32}],
  "objective": {"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 20}},
  "world_type": "flat",
  "game_mode": "creative",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "lava"},
      {"at": [0, -1, -2], "block": "lava"},
      {"at": [0, -1, 2], "block": "lava"},
      {"at": [-2, -1, 0], "block": "lava"},
      {"at": [2, -1, -1], "block": "lava"},
      {"at": [2, -1, 1], "block": "lava"},
      {"at": [1, -1, -2], "block": "lava"},
      {"at": [1, -1, 2], "block": "lava"},
      {"at": [-1, -1, -2], "block": "lava"},
      {"at": [-1, -1, 2], "block": "lava"},
      {"at": [-2, -1, -1], "block": "lava"},
      {"at": [-2, -1, 1], "block": "lava"},
      {"at": [2, -1, -2], "block": "lava"},
      {"at": [2, -1, 2], "block": "lava"},
      {"at": [-2, -1, -2], "block": "lava"},
      {"at": [-2, -1, 2], "block": "lava"},
      {"at": [3, -1, 0], "block": "lava"},
      {"at": [0, -1, -3], "block": "lava"},
      {"at": [0, -1, 3], "block": "lava"},
      {"at": [-3, -1, 0], "block": "lava"},
      {"at": [3, -1, -1], "block": "lava"},
      {"at": [3, -1, 1], "block": "lava"},
      {"at": [1, -1, -3], "block": "lava"},
      {"at": [1, -1, 3], "block": "lava"},
      {"at": [-1, -1, -3], "block": "lava"},
      {"at": [-1, -1, 3], "block": "lava"},
      {"at": [-3, -1, -1], "block": "lava"},
      {"at": [-3, -1, 1], "block": "lava"},
      {"at": [3, -1, -2], "block": "lava"},
      {"at": [3, -1, 2], "block": "lava"},
      {"at": [2, -1, -3], "block": "stone"},
      {"at": [2, 0, 3], "block": "amethyst"}
    ],
    "mobs": []
  }
})json"},
    {"kaboomtown", R"json({
  "kind": "Challenge",
  "display_name": "Kaboomtown \u2014 blow the whole tower sky-high",
  "kit": [{"name": "blasting_keg", "count": 16}, {"name": "flint_and_steel", "count": 1}, {"name": "stone", "count": 16}],
  "objective": {"Action": {"event": "Detonate", "count": 3}},
  "world_type": "flat",
  "game_mode": "creative",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "cobblestone"},
      {"at": [0, -1, -2], "block": "cobblestone"},
      {"at": [0, -1, 2], "block": "cobblestone"},
      {"at": [-2, -1, 0], "block": "cobblestone"},
      {"at": [2, -1, -1], "block": "cobblestone"},
      {"at": [2, -1, 1], "block": "cobblestone"},
      {"at": [1, -1, -2], "block": "cobblestone"},
      {"at": [1, -1, 2], "block": "cobblestone"},
      {"at": [-1, -1, -2], "block": "cobblestone"},
      {"at": [-1, -1, 2], "block": "cobblestone"},
      {"at": [-2, -1, -1], "block": "cobblestone"},
      {"at": [-2, -1, 1], "block": "cobblestone"},
      {"at": [2, -1, -2], "block": "cobblestone"},
      {"at": [2, -1, 2], "block": "cobblestone"},
      {"at": [-2, -1, -2], "block": "cobblestone"},
      {"at": [-2, -1, 2], "block": "stone"},
      {"at": [3, -1, 0], "block": "stone"},
      {"at": [0, -1, -3], "block": "stone"},
      {"at": [0, -1, 3], "block": "stone"},
      {"at": [-3, -1, 0], "block": "stone"},
      {"at": [3, -1, -1], "block": "stone"},
      {"at": [3, -1, 1], "block": "stone"},
      {"at": [1, -1, -3], "block": "stone"},
      {"at": [1, -1, 3], "block": "stone"},
      {"at": [-1, -1, -3], "block": "stone"},
      {"at": [-1, -1, 3], "block": "stone"}
    ],
    "mobs": []
  }
})json"},
    {"monster-mash", R"json({
  "kind": "Challenge",
  "display_name": "Monster Mash \u2014 bonk the whole monster mosh pit",
  "kit": [{"name": "iron_sword", "count": 1}, {"name": "bow", "count": 1}, {"name": "arrow", "count": 32}, {"name": "bread", "count": 12}],
  "objective": {"Action": {"event": "KillMob", "count": 6}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "cobblestone"},
      {"at": [0, -1, -2], "block": "cobblestone"},
      {"at": [0, -1, 2], "block": "cobblestone"},
      {"at": [-2, -1, 0], "block": "cobblestone"},
      {"at": [2, -1, -1], "block": "cobblestone"},
      {"at": [2, -1, 1], "block": "cobblestone"},
      {"at": [1, -1, -2], "block": "cobblestone"},
      {"at": [1, -1, 2], "block": "cobblestone"},
      {"at": [-1, -1, -2], "block": "cobblestone"},
      {"at": [-1, -1, 2], "block": "cobblestone"},
      {"at": [-2, -1, -1], "block": "cobblestone"},
      {"at": [-2, -1, 1], "block": "cobblestone"},
      {"at": [2, -1, -2], "block": "cobblestone"},
      {"at": [2, -1, 2], "block": "cobblestone"},
      {"at": [-2, -1, -2], "block": "cobblestone"},
      {"at": [-2, -1, 2], "block": "cobblestone"},
      {"at": [3, -1, 0], "block": "cobblestone"},
      {"at": [0, -1, -3], "block": "cobblestone"},
      {"at": [0, -1, 3], "block": "cobblestone"},
      {"at": [-3, -1, 0], "block": "cobblestone"},
      {"at": [3, -1, -1], "block": "cobblestone"},
      {"at": [3, -1, 1], "block": "cobblestone"},
      {"at": [1, -1, -3], "block": "cobblestone"},
      {"at": [1, -1, 3], "block": "cobblestone"},
      {"at": [-1, -1, -3], "block": "cobblestone"},
      {"at": [-1, -1, 3], "block": "cobblestone"},
      {"at": [-3, -1, -1], "block": "cobblestone"},
      {"at": [-3, -1, 1], "block": "cobblestone"},
      {"at": [3, -1, -2], "block": "cobblestone"},
      {"at": [3, -1, 2], "block": "cobblestone"}
    ],
    "mobs": [
      {"at": [-3, 0, 3], "mob": "brigand", "count": 6}
    ]
  }
})json"},
    {"funny-farm", R"json({
  "kind": "Challenge",
  "display_name": "Funny Farm \u2014 round up the silliest little zoo",
  "kit": [{"name": "bone", "count": 8}, {"name": "wheat", "count": 8}, {"name": "shears", "count": 1}],
  "objective": {"Checklist": {"items": [{"Action": {"event": "TameMob", "count": 1}}, {"Action": {"event": {"BreedAnimals": {"offspring": null}}, "count": 1}}, {"Action": {"event": "RideEntity", "count": 1}}, {"Action": {"event": "ShearOrMilk", "count": 1}}]}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, 0, 0], "block": "fence_post"},
      {"at": [0, 0, -2], "block": "fence_post"},
      {"at": [0, 0, 2], "block": "fence_post"},
      {"at": [-2, 0, 0], "block": "fence_post"},
      {"at": [2, 0, -1], "block": "hay_bale"},
      {"at": [2, 0, 1], "block": "hay_bale"}
    ],
    "mobs": [
      {"at": [-3, 0, 3], "mob": "wolf", "count": 1},
      {"at": [-3, 0, -3], "mob": "cow", "count": 2},
      {"at": [3, 0, 3], "mob": "horse", "count": 1},
      {"at": [3, 0, -3], "mob": "sheep", "count": 1}
    ]
  }
})json"},
    {"splash-zone", R"json({
  "kind": "Challenge",
  "display_name": "Splash Zone \u2014 build the world's silliest water park",
  "kit": [{"name": "water_bucket", "count": 6}, {"name": "bucket", "count": 4}, {"name": "glass", "count": 32}, {"name": "stone", "count": 32}],
  "objective": {"Action": {"event": "UseBucket", "count": 5}},
  "world_type": "flat",
  "game_mode": "creative",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "cobblestone"},
      {"at": [0, -1, -2], "block": "cobblestone"},
      {"at": [0, -1, 2], "block": "cobblestone"},
      {"at": [-2, -1, 0], "block": "cobblestone"},
      {"at": [2, -1, -1], "block": "cobblestone"},
      {"at": [2, -1, 1], "block": "cobblestone"},
      {"at": [1, -1, -2], "block": "cobblestone"},
      {"at": [1, -1, 2], "block": "cobblestone"},
      {"at": [-1, -1, -2], "block": "cobblestone"},
      {"at": [-1, -1, 2], "block": "cobblestone"},
      {"at": [-2, -1, -1], "block": "cobblestone"},
      {"at": [-2, -1, 1], "block": "cobblestone"},
      {"at": [2, -1, -2], "block": "cobblestone"},
      {"at": [2, -1, 2], "block": "cobblestone"},
      {"at": [-2, -1, -2], "block": "cobblestone"},
      {"at": [-2, -1, 2], "block": "cobblestone"},
      {"at": [3, -1, 0], "block": "cobblestone"},
      {"at": [0, -1, -3], "block": "cobblestone"},
      {"at": [0, -1, 3], "block": "cobblestone"},
      {"at": [-3, -1, 0], "block": "cobblestone"},
      {"at": [3, -1, -1], "block": "cobblestone"},
      {"at": [3, -1, 1], "block": "cobblestone"},
      {"at": [1, -1, -3], "block": "cobblestone"},
      {"at": [1, -1, 3], "block": "cobblestone"},
      {"at": [-1, -1, -3], "block": "cobblestone"},
      {"at": [-1, -1, 3], "block": "cobblestone"},
      {"at": [-3, -1, -1], "block": "cobblestone"},
      {"at": [-3, -1, 1], "block": "cobblestone"},
      {"at": [3, -1, -2], "block": "cobblestone"},
      {"at": [3, -1, 2], "block": "cobblestone"},
      {"at": [2, -1, -3], "block": "cobblestone"},
      {"at": [2, -1, 3], "block": "cobblestone"},
      {"at": [-2, -1, -3], "block": "cobblestone"},
      {"at": [-2, -1, 3], "block": "cobblestone"},
      {"at": [-3, -1, -2], "block": "cobblestone"},
      {"at": [-3, -1, 2], "block": "cobblestone"},
      {"at": [4, -1, 0], "block": "cobblestone"},
      {"at": [0, -1, -4], "block": "cobblestone"},
      {"at": [0, -1, 4], "block": "cobblestone"},
      {"at": [-4, -1, 0], "block": "cobblestone"},
      {"at": [4, -1, -1], "block": "cobblestone"},
      {"at": [4, -1, 1], "block": "cobblestone"},
      {"at": [1, -1, -4], "block": "cobblestone"},
      {"at": [1, -1, 4], "block": "cobblestone"},
      {"at": [-1, -1, -4], "block": "cobblestone"},
      {"at": [-1, -1, 4], "block": "glass"},
      {"at": [-4, -1, -1], "block": "glass"}
    ],
    "mobs": []
  }
})json"},
    {"champion", R"json({
  "kind": "Challenge",
  "display_name": "The Champion \u2014 stand alone against the valley's fiercest raider",
  "kit": [{"name": "iron_sword", "count": 1}, {"name": "bow", "count": 1}, {"name": "arrow", "count": 32}, {"name": "bread", "count": 8}],
  "objective": {"Action": {"event": "KillMob", "count": 1}},
  "world_type": null,
  "game_mode": "survival",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "cobblestone"},
      {"at": [0, -1, -2], "block": "cobblestone"},
      {"at": [0, -1, 2], "block": "cobblestone"},
      {"at": [-2, -1, 0], "block": "cobblestone"},
      {"at": [2, -1, -1], "block": "cobblestone"},
      {"at": [2, -1, 1], "block": "cobblestone"},
      {"at": [1, -1, -2], "block": "cobblestone"},
      {"at": [1, -1, 2], "block": "cobblestone"},
      {"at": [-1, -1, -2], "block": "cobblestone"},
      {"at": [-1, -1, 2], "block": "cobblestone"},
      {"at": [-2, -1, -1], "block": "cobblestone"},
      {"at": [-2, -1, 1], "block": "cobblestone"},
      {"at": [2, -1, -2], "block": "cobblestone"},
      {"at": [2, -1, 2], "block": "cobblestone"},
      {"at": [-2, -1, -2], "block": "cobblestone"}
    ],
    "mobs": [
      {"at": [-3, 0, 3], "mob": "berserker", "count": 1}
    ]
  }
})json"},
    {"generator", R"json({
  "kind": "Challenge",
  "display_name": "Power Plant \u2014 make your own electricity, no switch required",
  "kit": [{"name": "hand_crank", "count": 1}, {"name": "steam_generator", "count": 1}, {"name": "battery", "count": 1}, {"name": "cable", "count": 32}, {"name": "electric_lamp", "count": 2}, {"name": "lever", "count": 1}],
  "objective": {"Sequence": {"steps": [{"Action": {"event": {"PlaceBlock": {"block": null}}, "count": 3}}, {"Action": {"event": "PowerDevice", "count": 1}}]}},
  "world_type": "flat",
  "game_mode": "creative",
  "time_lock": "night",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "stone"},
      {"at": [0, -1, -2], "block": "stone"},
      {"at": [0, -1, 2], "block": "stone"},
      {"at": [-2, -1, 0], "block": "stone"},
      {"at": [2, -1, -1], "block": "stone"},
      {"at": [2, -1, 1], "block": "stone"},
      {"at": [1, -1, -2], "block": "stone"},
      {"at": [1, -1, 2], "block": "stone"},
      {"at": [-1, 0, -2], "block": "electric_lamp"}
    ],
    "mobs": []
  }
})json"},
    {"obsidian", R"json({
  "kind": "Challenge",
  "display_name": "Forged in Fire \u2014 pour lava beside water and make obsidian",
  "kit": [{"name": "lava_bucket", "count": 1}, {"name": "water_bucket", "count": 1}, {"name": "bucket", "count": 2}],
  "objective": {"Action": {"event": {"BreakBlock": {"block": 302}}, "count": 1}},
  "world_type": "flat",
  "game_mode": "creative",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "cobblestone"},
      {"at": [0, -1, -2], "block": "cobblestone"},
      {"at": [0, -1, 2], "block": "cobblestone"},
      {"at": [-2, -1, 0], "block": "cobblestone"},
      {"at": [2, -1, -1], "block": "cobblestone"},
      {"at": [2, -1, 1], "block": "cobblestone"},
      {"at": [1, -1, -2], "block": "cobblestone"},
      {"at": [1, -1, 2], "block": "cobblestone"},
      {"at": [-1, -1, -2], "block": "cobblestone"}
    ],
    "mobs": []
  }
})json"},
    {"dye", R"json({
  "kind": "Challenge",
  "display_name": "Colour Lab \u2014 mix dyes and paint the world bright",
  "kit": [{"name": "red_dye", "count": 4}, {"name": "blue_dye", "count": 4}, {"name": "yellow_dye", "count": 4}, {"name": "white_dye", "count": 4}, {"name": "papyrus_sheet", "count": 16}, {"name": "crafting_table", "count": 1}],
  "objective": {"Action": {"event": "CraftItem", "count": 3}},
  "world_type": "flat",
  "game_mode": "creative",
  "time_lock": "day",
  "mobs_enabled": false,
  "arena": {
    "blocks": [
      {"at": [2, -1, 0], "block": "stone"},
      {"at": [0, -1, -2], "block": "stone"}
    ],
    "mobs": []
  }
})json"},
};

constexpr std::string_view GALLERY_TEXT = R"json({
  "kind": "Gallery",
  "display_name": "The Gallery",
  "kit": [],
  "objective": "FreeRoam",
  "scoring": "None",
  "arena_seed": 4242,
  "lock_creative": false,
  "arena_mode": "Reuse",
  "world_type": "gallery",
  "game_mode": "adventure",
  "time_lock": "day",
  "mobs_enabled": false
})json";

constexpr std::string_view VUZE_VORE_TEXT = R"json({
  "kind": "VuzeVore",
  "display_name": "Vuze Vore",
  "kit": [],
  "objective": { "Timed": { "ticks": 3600 } },
  "scoring": "Work",
  "arena_seed": 1337,
  "tuning": { "work_exponent": 1.2 },
  "lock_creative": true,
  "arena_mode": "Reuse"
})json";

constexpr std::string_view ZEDARU_RUSH_TEXT = R"json({
  "kind": "ZedaruRush",
  "display_name": "Zedaru Rush",
  "kit": [],
  "objective": "FirstZedaru",
  "scoring": "None",
  "arena_seed": 21000000,
  "tuning": { "work_exponent": 1.0 },
  "lock_creative": true,
  "arena_mode": "Resume"
})json";

struct Labels {
    std::string_view key;
    std::vector<std::string> labels;
};

const std::vector<Labels>& label_table() {
    static const std::vector<Labels> table = {
        {"onboarding", {"Dig up 4 blocks", "Craft your first item", "Place 6 blocks to build a shelter", "Cook a meal on the campfire"}},
        {"mine", {"Mine 20 blocks to open up your quarry"}},
        {"craft", {"Chop down the oak tree (3 logs)", "Craft wooden planks", "Build a workbench and place it down", "Make a wooden pickaxe and a sword"}},
        {"smelt", {"Place the furnace", "Smelt raw iron into a shining ingot", "Forge an iron pickaxe"}},
        {"cook-three", {"Cook 3 meals over the campfire"}},
        {"build", {"Place 30 blocks — raise a house with walls, a door and a window"}},
        {"power", {"Lay 4 cables from the lever toward the lamp", "Place the lever", "Flip the lever to light the lamp"}},
        {"logic-gate", {"Place the motion sensor", "Wire 3 cables through the logic gate", "Make it trip the lamp automatically"}},
        {"piston", {"Place the sticky piston against the wall", "Run 2 cables from the lever", "Flip the lever to slide the door open"}},
        {"rail-rider", {"Lay 3 rail tracks in a line", "Drop a cart on and ride it"}},
        {"booby-trap", {"Place the blasting keg behind the wall", "Wire the pressure plate to it (2 cables)", "Step on the plate — boom!"}},
        {"bucket", {"Scoop water from the pond with your bucket", "Pour it into the dry trough"}},
        {"workshop-publish", {"Design a reskin in the Workshop", "Publish it for the whole world"}},
        {"kill", {"Defeat 3 raiders at the gate"}},
        {"armour-up", {"Smelt iron in the furnace", "Forge 4 pieces of iron armour", "Defeat 2 raiders"}},
        {"breach-and-clear", {"Blow open the stone wall", "Defeat the raider hiding behind it"}},
        {"eat", {"Cook a meal on the campfire", "Eat your fill"}},
        {"harvest", {"Harvest 4 grown wheat"}},
        {"farmhand", {"Shear a sheep or milk a cow — 2 chores in all"}},
        {"rancher", {"Feed two cows wheat until a calf is born"}},
        {"mule-maker", {"Feed a horse and a donkey wheat until a mule foal is born"}},
        {"tame-wolf", {"Tame a wild wolf with bones"}},
        {"friend-in-need", {"Tame a cat, parrot or fox — your pick"}},
        {"fish", {"Catch 2 fish from the pond"}},
        {"ride", {"Climb aboard a horse and ride"}},
        {"fish-feast", {"Catch a fish from the pond", "Cook it on the campfire", "Eat your fresh meal"}},
        {"vendor-sale", {"Trade your spare stone with the vendor"}},
        {"claim-plot", {"Plant a claim marker", "Place a block on your new land"}},
        {"scavenger", {"Grab as many DIFFERENT things as you can before time runs out"}},
        {"roadrunner", {"Saddle up a Virurare and take her for a ride"}},
        {"lava-floor", {"Place 20 blocks to bridge across the lava sea"}},
        {"kaboomtown", {"Blow the whole tower sky-high"}},
        {"monster-mash", {"Defeat all 6 monsters in the pit"}},
        {"funny-farm", {"Tame an animal", "Breed a pair of animals", "Ride an animal", "Shear a sheep or milk a cow"}},
        {"splash-zone", {"Use your bucket 5 times to build a water park"}},
        {"champion", {"Defeat the valley's fiercest raider"}},
        {"generator", {"Place 3 generator blocks", "Switch on your home-made power"}},
        {"obsidian", {"Pour lava beside water, then mine the obsidian you made"}},
        {"dye", {"Mix and craft 3 dyes"}},
    };
    return table;
}

// Parsed once: the texts are part of the program, so a parse never changes.
struct Parsed {
    std::optional<ScenarioDef> def;
};

const std::vector<Parsed>& parsed_challenges() {
    static const std::vector<Parsed> all = [] {
        std::vector<Parsed> out;
        for (const Text& t : CHALLENGE_TEXTS) {
            auto d = load_scenario_def(t.json);
            out.push_back({d ? std::optional(std::move(*d)) : std::nullopt});
        }
        return out;
    }();
    return all;
}

std::optional<ScenarioDef> parsed(std::string_view text) {
    auto d = load_scenario_def(text);
    if (!d) return std::nullopt;
    return std::move(*d);
}

std::optional<ScenarioDef> challenge_by_key(std::string_view key) {
    const auto& all = parsed_challenges();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (CHALLENGE_TEXTS[i].key == key) return all[i].def;
    return std::nullopt;
}

// Stored texts may carry the dash as an escape or as the character; both
// decode to the same bytes, so a display name compares byte for byte.
std::optional<std::string_view> key_for_display(std::string_view name) {
    for (const auto& row : challenge_listing())
        if (row.display_name == name) return row.key;
    return std::nullopt;
}

}  // namespace

ScenarioDef test_scenario_def() {
    ScenarioDef d;
    d.kind = ScenarioKind::Test;
    d.display_name = "Test Scenario";
    d.kit = {{"wooden_pickaxe", 1}, {"stone", 4}};
    d.objective.kind = Objective::Kind::Timed;
    d.objective.ticks = 100;
    d.scoring = Scoring::Work;
    return d;
}

const std::vector<ScenarioDef>& official_experiences() {
    // The texts are part of the program: parsed once, handed out as copies.
    static const std::vector<ScenarioDef> all = [] {
        std::vector<ScenarioDef> out;
        for (std::string_view text : {VUZE_VORE_TEXT, ZEDARU_RUSH_TEXT, GALLERY_TEXT})
            if (auto d = parsed(text)) out.push_back(std::move(*d));
        return out;
    }();
    return all;
}

namespace {
std::optional<ScenarioDef> official_of_kind(ScenarioKind kind) {
    for (const auto& d : official_experiences())
        if (d.kind == kind) return d;
    return std::nullopt;
}
}  // namespace

std::optional<ScenarioDef> named_builtin_def(std::string_view name) {
    if (name == "test") return test_scenario_def();
    if (name == "gallery" || name == "the-gallery") return official_of_kind(ScenarioKind::Gallery);
    if (name == "vuzevore" || name == "vuze-vore") return official_of_kind(ScenarioKind::VuzeVore);
    if (name == "zedarurush" || name == "zedaru-rush") return official_of_kind(ScenarioKind::ZedaruRush);
    if (name == "getting-started") return challenge_by_key("onboarding");
    return challenge_by_key(name);
}

const std::vector<ChallengeRow>& challenge_listing() {
    static const std::vector<ChallengeRow> rows = [] {
        std::vector<ChallengeRow> out;
        const auto& all = parsed_challenges();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].def) out.push_back({std::string(CHALLENGE_TEXTS[i].key), all[i].def->display_name});
            else if (i == 0) out.push_back({"onboarding", "Onboarding"});
        }
        return out;
    }();
    return rows;
}

std::vector<std::string> trial_task_labels(std::string_view key) {
    for (const auto& l : label_table())
        if (l.key == key) return l.labels;
    return {};
}

std::optional<TaskList> trial_tasks_for_display(std::string_view display_name) {
    auto key = key_for_display(display_name);
    if (!key) return std::nullopt;
    auto def = named_builtin_def(*key);
    if (!def) return std::nullopt;
    return objective_tasks(*def, trial_task_labels(*key));
}

GuideLines trial_tavrik_for_display(std::string_view display_name) {
    auto key = key_for_display(display_name);
    if (!key) return {};
    return trial_tavrik(*key);
}

std::vector<std::string> trial_recipe_hints_for_display(std::string_view display_name) {
    auto key = key_for_display(display_name);
    if (!key) return {};
    if (*key == "craft") return {"crafting_table", "wooden_pickaxe", "wooden_sword"};
    if (*key == "smelt") return {"iron_pickaxe"};
    if (*key == "onboarding") return {"crafting_table"};
    return {};
}

std::vector<std::string_view> builtin_experience_texts() { return {GALLERY_TEXT, VUZE_VORE_TEXT, ZEDARU_RUSH_TEXT}; }

}  // namespace morvatel
