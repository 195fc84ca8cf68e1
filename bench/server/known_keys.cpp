// Which of a churn client's seeded keys a world still knows, read from the
// world's players' files as the server would load them, with what each did,
// and how the records stand by weight and by the doubling of what they did.
// Run it on a stopped server's world (or a copy: a load may finish a commit).
//
//   morvatel-known-keys <world folder> <key seed> [keys=10]
//
// The worlds' folder is MORVATEL_WORLDS_DIR, as for the server.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "common/encoding.hpp"
#include "common/process_settings.hpp"
#include "nostr/keys.hpp"
#include "save/save.hpp"
#include "server/known_players.hpp"

using namespace morvatel;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <world folder> <key seed> [keys=10]\n", argv[0]);
        return 2;
    }
    set_process_settings(settings_from_environment());
    auto known = save::load_known_players(argv[1], false);
    if (!known) {
        std::fprintf(stderr, "cannot read the known players: %s\n", known.error().c_str());
        return 1;
    }
    std::map<std::string, const KeptPlayer*> by_key;
    std::map<std::pair<int, std::size_t>, std::size_t> ranks;
    for (const KeptPlayer& k : *known) {
        by_key[k.key] = &k;
        ++ranks[{static_cast<int>(kept_weight(k)), deed_tier(k.deeds)}];
    }
    std::printf("records: %zu\n", known->size());
    for (auto [rank, n] : ranks)
        std::printf("  weight %d (0 nothing, 1 things, 2 sats), tier %zu: %zu\n", rank.first, rank.second, n);
    // The same draws as the churn client's, so the same keys.
    std::mt19937_64 random(std::strtoull(argv[2], nullptr, 10));
    const int keys = argc > 3 ? std::atoi(argv[3]) : 10;
    int kept = 0;
    for (int i = 0; i < keys; ++i) {
        nostr::Bytes32 secret{};
        for (auto& b : secret) b = static_cast<std::uint8_t>(random());
        auto pair = nostr::keys_from_secret(secret);
        if (!pair) continue;
        const std::string key = hex_encode(pair->pubkey);
        auto it = by_key.find(key);
        if (it == by_key.end()) {
            std::printf("  %s  forgotten\n", key.c_str());
            continue;
        }
        ++kept;
        const KeptDeeds& d = it->second->deeds;
        std::printf("  %s  kept: %llu s played, %u edits, %u blocks out, %llu points, weight %d tier %zu\n", key.c_str(),
                    static_cast<unsigned long long>(d.ticks_played / TICKS_PER_SECOND), d.edits_made, d.farthest,
                    static_cast<unsigned long long>(deed_points(d)), static_cast<int>(kept_weight(*it->second)),
                    deed_tier(d));
    }
    std::printf("kept %d of %d seeded keys\n", kept, keys);
    return 0;
}
