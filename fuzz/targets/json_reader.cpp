// The project's own JSON reader, under which world metadata, scenarios,
// trial records and the test board are read.
#include "common/json_reader.hpp"
#include "save/world_meta.hpp"
#include "scenario/builtin_data.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(json_reader) {
    auto doc = morvatel::parse_json(morvatel::fuzz::as_text(data, size));
    if (!doc) return 0;
    // Strings that read come back out as JSON the reader takes again.
    if (doc->kind == morvatel::JValue::String) {
        std::string out;
        morvatel::append_json_string(out, doc->text);
        auto again = morvatel::parse_json(out);
        if (!again || again->text != doc->text) __builtin_trap();
    }
    return 0;
}

// Documents the reader takes in the running game: the trial files the program
// carries, an experience as worlds keep it and a new world's metadata.
MORVATEL_FUZZ_SEEDS(json_reader) {
    using morvatel::fuzz::bytes_of;
    morvatel::fuzz::Seeds seeds;
    for (const char* stem : {"guide_lines", "test_board"})
        seeds.emplace_back(stem, bytes_of(morvatel::embedded_trial_text(stem).value_or("")));
    for (const auto& def : morvatel::builtin_trial_data().experiences)
        if (def.kind == morvatel::ScenarioKind::Gallery) seeds.emplace_back("gallery", bytes_of(def.to_json().value_or("")));
    const auto meta = morvatel::WorldMeta::create_at("Fuzz \"world\"", 1700000000, 7);
    seeds.emplace_back("world_meta", bytes_of(meta.to_json()));
    return seeds;
}
