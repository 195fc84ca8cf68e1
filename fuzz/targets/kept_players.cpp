// Player records kept by key, as a dedicated server reads known_players.dat
// beside its world and a joined game reads the bags in its profile.
#include "save/kept_players.hpp"
#include "sim/state/player_record.hpp"

#include "fuzz_target.hpp"
#include "restored_player.hpp"

MORVATEL_FUZZ_TARGET(kept_players) {
    auto read = morvatel::decode_kept_players({data, size});
    if (!read) return 0;
    for (const auto& kept : read->players) morvatel::fuzz::restore_checked(kept.record);
    // What read is written again at the next save: it must read back whole.
    // Compared as bytes: a record may hold a NaN, which equals nothing.
    auto bytes = morvatel::encode_kept_players(read->players);
    if (!bytes) return 0;
    auto again = morvatel::decode_kept_players(*bytes);
    if (!again || !again->damage.empty()) __builtin_trap();
    auto twice = morvatel::encode_kept_players(again->players);
    if (!twice || *twice != *bytes) __builtin_trap();
    return 0;
}

MORVATEL_FUZZ_SEEDS(kept_players) {
    using morvatel::fuzz::Bytes;
    std::vector<morvatel::KeptPlayer> known(2);
    known[0].key = std::string(64, 'a');
    known[0].record.x = 23.7f, known[0].record.y = 59.0f, known[0].record.z = -14.9f;
    known[0].record.health = 13.0f;
    known[0].record.spawn_pos = std::array<float, 3>{4.5f, 61.0f, 4.5f};
    known[0].record.inventory = {morvatel::SavedSlot::block(3, 12), morvatel::SavedSlot::empty(),
                                 morvatel::SavedSlot{morvatel::Tool{morvatel::ToolType::Pickaxe,
                                                                    morvatel::ToolMaterial::Iron, 250}}};
    known[0].record.armour_slots[1] =
        morvatel::SavedArmourPiece{{morvatel::ArmourSlot::Chestplate, morvatel::ArmourMaterial::Iron, 100}};
    known[0].sats_tally = 500;
    known[1].key = std::string(64, 'b');
    std::vector<morvatel::KeptPlayer> bag(1);
    bag[0].key = "ws://127.0.0.1:17401/ws " + std::string(64, 'c');
    bag[0].record.hotbar_slot = 4;
    bag[0].record.hunger = 11;
    bag[0].record.inventory = {morvatel::SavedSlot::block(5, 64)};
    std::vector<morvatel::KeptPlayer> played = known;
    played[1].deeds = {12'000, 40, 300};
    // Files of the older forms are in the corpus as earlier builds wrote them;
    // these are the framed form, one with a record damaged in place.
    Bytes damaged = morvatel::encode_kept_players(played).value_or(Bytes{});
    if (damaged.size() > 100) damaged[morvatel::KEPT_PLAYERS_HEAD_BYTES + 12 + 80] ^= 0x10;
    return {{"framed_known_players", morvatel::encode_kept_players(known).value_or(Bytes{})},
            {"framed_with_deeds", morvatel::encode_kept_players(played).value_or(Bytes{})},
            {"framed_one_damaged", damaged},
            {"framed_server_bag", morvatel::encode_kept_players(bag).value_or(Bytes{})},
            {"framed_empty", morvatel::encode_kept_players({}).value_or(Bytes{})}};
}
