// The bags a joined game keeps per server in its profile, read back when it
// joins again; the file may have been damaged or copied from anywhere.
#include "app/server_bags.hpp"

#include "fuzz_target.hpp"
#include "scratch_folder.hpp"

MORVATEL_FUZZ_TARGET(server_bags) {
    namespace sb = morvatel::server_bags;
    // Read as a journal: what reads is written whole and reads back the same.
    std::string damage;
    if (auto journal = sb::decode_journal(std::span(data, size), damage)) {
        for (const sb::KeptBag& b : journal->bags)
            if (b.places.size() > sb::PLACES_PER_BAG || b.cells.size() > sb::CELLS_PER_BAG) __builtin_trap();
        const auto bytes = sb::encode_journal(*journal);
        std::string again;
        auto back = sb::decode_journal(bytes, again);
        if (!back || !again.empty() || back->bags.size() > journal->bags.size()) __builtin_trap();
    }
    auto dir = morvatel::fuzz::fresh_folder("server_bags");
    morvatel::fuzz::write_bytes(dir / sb::FILE_NAME, data, size);
    const auto bags = sb::bags_of(dir, "k");
    // What was read is kept again and chosen among, its own cells seen.
    if (bags.empty() || !sb::keep(dir, "k", bags, false) || !sb::compact(dir)) return 0;
    const auto cells = sb::cells_to_see(bags);
    for (const sb::KeptBag& b : bags) {
        const auto choice = sb::choose(bags, b.places.empty() ? sb::Place{} : b.places.back(), cells);
        if (choice.count > bags.size()) __builtin_trap();
    }
    return 0;
}

// As the game writes them: one bag, bags held at several places under two
// keys, bags with the cells dug and placed before them, and what was owed.
MORVATEL_FUZZ_SEEDS(server_bags) {
    namespace sb = morvatel::server_bags;
    auto written = [](const std::vector<sb::KeptBag>& bags, std::vector<sb::Owed> owed = {}) {
        auto dir = morvatel::fuzz::fresh_folder("server_bags_seed");
        for (const sb::KeptBag& b : bags) (void)sb::keep(dir, b.key, std::span(&b, 1));
        if (!owed.empty()) (void)sb::keep_owed(dir, "k", owed);
        std::ifstream in(dir / sb::FILE_NAME, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    morvatel::PlayerSaveData dirt;
    dirt.hunger = 17;
    const sb::Place a{1, 60, 1, 0.5f, 0, 100}, b{2, 60, 1, 0.5f, 0, 200};
    const sb::Cell dug{1, 59, 1, 0}, placed{2, 60, 2, 3};
    return {{"one", written({{"k", dirt, {a}, {}}})},
            {"several", written({{"k", dirt, {a}, {}}, {"k", {}, {a, b}, {}}, {"other k", dirt, {b}, {}}})},
            {"cells", written({{"k", {}, {a}, {}}, {"k", dirt, {a}, {dug}}, {"k", {}, {b}, {placed, dug}}})},
            {"owed", written({{"k", dirt, {a}, {dug}}}, {{1, 3, 300}, {2, 7, 1}})}};
}
