// A small world as players leave it: its metadata, its record and a few
// chunks, for the seeds of the targets that read a world's files.
#pragma once

#include "record_fixture.hpp"
#include "save/world_meta.hpp"
#include "save/world_save.hpp"
#include "world/block_ids.hpp"
#include "world/designs.hpp"
#include "world/world.hpp"

namespace morvatel::fuzz {

// A world that has been played a while, published once and made for a
// scenario: every optional key present.
inline WorldMeta sample_meta() {
    WorldMeta m = WorldMeta::create_at("Hill \"fort\"", 1700000000, 77);
    m.description = "A fort on the hill ✓";
    m.icon = "castle";
    m.mark_creative();
    m.difficulty = "hard";
    m.difficulty_history = {{"hard", "2023-11-15T00:00:00Z"}};
    m.forked_from = "Old fort";
    m.version = 4;
    m.total_work = 1234;
    m.total_ticks = 96000;
    m.rivoder_block_found = true;
    m.rivoder_found_at_tick = 48000;
    m.scenario_def = R"({"kind":"Gallery","display_name":"The Gallery","kit":[],"objective":"FreeRoam"})";
    OverrideSet designs;
    designs.author_npub = "npub1x";
    m.world_override = designs.to_blob_bytes().value_or(std::vector<std::uint8_t>{});
    m.time_lock = "day";
    m.keep_inventory = true;
    m.owner_pubkey = std::string(64, 'a');
    m.published_to = PublishRecord{"npub1x", "127.0.0.1:6767", "w1", std::string(64, 'b'), 3, 1709283907};
    m.tavrik_enabled = true;
    m.time_of_day = 6000;
    m.experience = "The Gallery";
    return m;
}

// Blocks in two chunks, one of them below the ground.
inline World sample_chunks() {
    World world;
    world.set_block(1, 70, 2, block::STONE);
    world.set_block(2, 70, 2, block::OAK_PLANKS);
    world.set_block(-40, 10, 30, block::DIRT);
    return world;
}

}  // namespace morvatel::fuzz
