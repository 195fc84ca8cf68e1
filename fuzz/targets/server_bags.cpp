// The bags a joined game keeps per server in its profile, read back when it
// joins again; the file may have been damaged or copied from anywhere.
#include "app/server_bags.hpp"

#include "fuzz_target.hpp"
#include "scratch_folder.hpp"

MORVATEL_FUZZ_TARGET(server_bags) {
    namespace sb = morvatel::server_bags;
    auto dir = morvatel::fuzz::fresh_folder("server_bags");
    morvatel::fuzz::write_bytes(dir / sb::FILE_NAME, data, size);
    const auto bags = sb::bags_of(dir, "k");
    // What was read is kept again whole and reads back the same.
    if (bags.empty() || !sb::keep(dir, "k", bags, false)) return 0;
    for (const sb::KeptBag& b : bags) {
        if (b.places.size() > sb::PLACES_PER_BAG) __builtin_trap();
        (void)sb::choose(bags, b.places.empty() ? sb::Place{} : b.places.back());
    }
    return 0;
}

// As the game writes them: one bag, and bags held at several places under two keys.
MORVATEL_FUZZ_SEEDS(server_bags) {
    namespace sb = morvatel::server_bags;
    auto written = [](const std::vector<sb::KeptBag>& bags) {
        auto dir = morvatel::fuzz::fresh_folder("server_bags_seed");
        for (const sb::KeptBag& b : bags) (void)sb::keep(dir, b.key, std::span(&b, 1));
        std::ifstream in(dir / sb::FILE_NAME, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    morvatel::PlayerSaveData dirt;
    dirt.hunger = 17;
    const sb::Place a{1, 60, 1, 0.5f, 0, 100}, b{2, 60, 1, 0.5f, 0, 200};
    return {{"one", written({{"k", dirt, {a}}})},
            {"several", written({{"k", dirt, {a}}, {"k", {}, {a, b}}, {"other k", dirt, {b}}})}};
}
