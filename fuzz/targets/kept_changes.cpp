// What changed in a dedicated server's kept players since their file was
// written whole, as it reads known_players.changes beside it.
#include "save/kept_players.hpp"
#include "sim/state/player_record.hpp"

#include "fuzz_target.hpp"
#include "restored_player.hpp"

MORVATEL_FUZZ_TARGET(kept_changes) {
    // Those of saves past the world's last are left out, never more than read.
    auto through = morvatel::decode_kept_changes({data, size}, 1);
    auto read = morvatel::decode_kept_changes({data, size});
    if (!read) return 0;
    if (!through || through->changes.size() + through->unsaved != read->changes.size()) __builtin_trap();
    for (const auto& change : read->changes)
        if (change.player) morvatel::fuzz::restore_checked(change.player->record);
    // Laid over a file, what comes out is written whole at a later save: it must read back whole.
    std::vector<morvatel::KeptPlayer> base(1);
    base[0].key = std::string(64, 'a');
    auto players = morvatel::with_changes(base, read->changes);
    auto bytes = morvatel::encode_kept_players(players);
    if (bytes) {
        auto again = morvatel::decode_kept_players(*bytes);
        if (!again || !again->damage.empty() || again->players.size() != players.size()) __builtin_trap();
    }
    // Compared as bytes: a record may hold a NaN, which equals nothing.
    auto changes = morvatel::encode_kept_changes(read->changes);
    if (!changes) return 0;
    auto again = morvatel::decode_kept_changes(*changes);
    if (!again || !again->damage.empty()) __builtin_trap();
    auto twice = morvatel::encode_kept_changes(again->changes);
    if (!twice || *twice != *changes) __builtin_trap();
    return 0;
}

MORVATEL_FUZZ_SEEDS(kept_changes) {
    using morvatel::fuzz::Bytes;
    morvatel::KeptPlayer kept;
    kept.key = std::string(64, 'b');
    kept.record.x = 23.7f, kept.record.y = 59.0f, kept.record.z = -14.9f;
    kept.record.inventory = {morvatel::SavedSlot::block(3, 12), morvatel::SavedSlot::empty()};
    kept.sats_tally = 500;
    kept.deeds = {36000, 412, 95};
    // Files of the first form are in the corpus as earlier builds wrote them;
    // these are framed, saves one and two, one with a change damaged in place.
    std::vector<morvatel::KeptChange> changes{{std::string(64, 'a'), std::nullopt, 1}, {kept.key, kept, 2}};
    Bytes damaged = morvatel::encode_kept_changes(changes).value_or(Bytes{});
    if (damaged.size() > 40) damaged[8 + 12 + 20] ^= 0x01;
    return {{"framed_changes", morvatel::encode_kept_changes(changes).value_or(Bytes{})},
            {"framed_one_damaged", damaged},
            {"framed_empty", morvatel::encode_kept_changes({}).value_or(Bytes{})}};
}
