// The local players' owner numbers kept beside a world's save, read when the
// world is loaded; the folder may have come from anywhere.
#include "app/world_entry.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(local_players) {
    namespace we = morvatel::world_entry;
    auto kept = we::parse_local_owners({data, size});
    if (!kept) return 0;
    // The next save writes what was restored; it must read back the same.
    auto again = we::parse_local_owners(morvatel::fuzz::bytes_of(we::local_owners_text(*kept)));
    if (!again || again->owners != kept->owners || again->next != kept->next) __builtin_trap();
    return 0;
}

// As a save writes it: one player, a split screen where a player left, and a
// world played alone after others left.
MORVATEL_FUZZ_SEEDS(local_players) {
    namespace we = morvatel::world_entry;
    auto text = [](std::vector<std::uint64_t> owners, std::uint64_t next) {
        return morvatel::fuzz::bytes_of(we::local_owners_text({std::move(owners), next}));
    };
    return {{"alone", text({0}, 1)}, {"split_screen", text({0, 3, 2}, 4)}, {"others_left", text({5}, 9)}};
}
