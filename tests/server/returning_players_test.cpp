#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>
#include <future>
#include <random>
#include <span>
#include <thread>

#include <sys/stat.h>

#include "common/encoding.hpp"
#include "common/files.hpp"
#include "fixtures.hpp"
#include "identity/varnet/auth_event.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"
#include "save/save.hpp"
#include "server/console_telemetry.hpp"
#include "server/hosted_server.hpp"
#include "server/server.hpp"
#include "server/server_main.hpp"

namespace morvatel::returning_players {
namespace {

using namespace std::chrono_literals;

// A real key (the records file keeps only those), the same in every run.
PublicKey key_of(std::uint8_t b) {
    nostr::Bytes32 secret{};
    secret.fill(b);
    return nostr::keys_from_secret(secret).value().pubkey;
}

void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A player of the slot as the hosted server leaves it once they joined.
ServerPlayer& joined(GameServer& gs, std::optional<PublicKey> key) {
    ServerPlayer p = ServerPlayer::make(SERVER_SPAWN);
    p.server_driven = p.joined = true;
    p.verified_key = key;
    gs.players.push_back(std::move(p));
    return gs.players.back();
}

std::unique_ptr<GameServer> loaded(const std::string& world) {
    auto gs = std::make_unique<GameServer>(0, world, 5);
    gs->render_distance = 0;
    EXPECT_TRUE(gs->initial_load());
    return gs;
}

TEST(ReturningPlayers, ASignedInPlayerGetsTheirRecordBackAfterARestartAndAGuestDoesNot) {
    test::TempWorlds worlds;
    const PublicKey me = key_of(0xA1), dead = key_of(0xB2);
    {
        auto server = loaded("w");
        GameServer& gs = *server;
        gs.players.reserve(3);
        ServerPlayer& p = joined(gs, me);
        p.position = {23.7f, 59.0f, -14.9f};
        p.yaw = 1.25f;
        p.health = 13.0f;
        p.spawn_point = {4.5f, 61.0f, 4.5f};
        p.inventory.slots[3] = ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron), 1};
        p.armour[1] = ArmourItem{ArmourSlot::Chestplate, ArmourMaterial::Iron, 100};
        p.sats_tally = 500;
        p.deeds = {12'000, 40, 300};
        ServerPlayer& fallen = joined(gs, dead);
        fallen.position = {40.5f, 30.0f, 40.5f};
        fallen.spawn_point = {8.5f, 62.0f, 8.5f};
        fallen.health = 0.0f;
        fallen.dead = true;
        joined(gs, std::nullopt).position = {99.5f, 70.0f, 99.5f};
        ASSERT_TRUE(gs.save());
    }
    auto known = save::load_known_players("w", false);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->size(), 2u) << "the guest has no key to be kept by";

    auto server = loaded("w");
    GameServer& gs = *server;
    gs.players.reserve(4);
    ServerPlayer& back = joined(gs, me);
    ASSERT_TRUE(gs.welcome_back(0));
    EXPECT_EQ(back.position, (std::array<float, 3>{23.7f, 59.0f, -14.9f}));
    EXPECT_EQ(back.spawn_point, (std::array<float, 3>{4.5f, 61.0f, 4.5f}));
    EXPECT_FLOAT_EQ(back.yaw, 1.25f);
    EXPECT_FLOAT_EQ(back.health, 13.0f);
    ASSERT_TRUE(back.inventory.slots[3]);
    EXPECT_EQ(back.inventory.slots[3]->item, Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron));
    EXPECT_TRUE(back.armour[1]);
    EXPECT_EQ(back.sats_tally, 500u);
    EXPECT_EQ(back.deeds, (KeptDeeds{12'000, 40, 300})) << "what they did comes back with them";

    ServerPlayer& fallen = joined(gs, dead);
    ASSERT_TRUE(gs.welcome_back(1));
    EXPECT_EQ(fallen.position, (std::array<float, 3>{8.5f, 62.0f, 8.5f})) << "left dead: back at their spawn point";
    EXPECT_FALSE(fallen.dead);
    EXPECT_FLOAT_EQ(fallen.health, fallen.max_health);

    for (std::optional<PublicKey> stranger : {std::optional<PublicKey>(key_of(0xC3)), std::optional<PublicKey>()}) {
        joined(gs, stranger);
        EXPECT_FALSE(gs.welcome_back(gs.players.size() - 1));
        EXPECT_EQ(gs.players.back().position, SERVER_SPAWN);
    }
}

// The file beside the world as a crash or a disk error may leave it: the
// world loads, the file is kept aside and the records before the damage count.
TEST(ReturningPlayers, ADamagedFileIsKeptAsideAndTheWorldLoads) {
    std::vector<KeptPlayer> two(2);
    two[0].key = hex_encode(key_of(1));
    two[0].record.x = 7.5f;
    two[1].key = hex_encode(key_of(2));
    auto whole = encode_kept_players(two);
    ASSERT_TRUE(whole);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t known;
    };
    const Case cases[] = {
        {"not ours", {'n', 'o', 't', ' ', 'o', 'u', 'r', 's', 0, 0, 0, 0}, 0},
        {"cut in its last record", {whole->begin(), whole->end() - 3}, 1},
        {"bytes after its records", [&] { auto b = *whole; b.push_back(0); return b; }(), 2},
    };
    for (const Case& c : cases) {
        test::TempWorlds worlds;
        ASSERT_TRUE(loaded("w")->save());
        const auto dir = worlds.dir() / "w";
        write_bytes(dir / save::KNOWN_PLAYERS_FILE, c.bytes);
        GameServer gs(0, "w", 5);
        gs.render_distance = 0;
        ASSERT_TRUE(gs.initial_load()) << c.what;
        EXPECT_EQ(gs.known_players.size(), c.known) << c.what;
        std::size_t kept_aside = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().starts_with("known_players.dat.damaged-")) ++kept_aside;
        EXPECT_EQ(kept_aside, 1u) << c.what;
    }
}

// What stands where the file belongs but is no file that reads: set aside
// unread, and the server starts knowing no one.
TEST(ReturningPlayers, AFileThatCannotBeReadIsSetAsideAndTheServerStarts) {
    struct Case {
        const char* what;
        void (*plant)(const std::filesystem::path&);
    };
    const Case cases[] = {
        {"a link", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/etc/hostname", p); }},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"a pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"past the size cap",
         [](const std::filesystem::path& p) {
             std::ofstream(p, std::ios::binary) << "MVKEPT01";
             std::filesystem::resize_file(p, KEPT_PLAYERS_MAX_BYTES + 1);  // sparse: nothing is written
         }},
    };
    for (const Case& c : cases) {
        test::TempWorlds worlds;
        ASSERT_TRUE(loaded("w")->save());
        const auto dir = worlds.dir() / "w";
        const auto file = dir / save::KNOWN_PLAYERS_FILE;
        std::filesystem::remove(file);
        c.plant(file);
        const auto planted = std::filesystem::symlink_status(file).type();

        auto gs = loaded("w");
        EXPECT_TRUE(gs->known_players.empty()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file))) << c.what;
        std::size_t aside = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().starts_with("known_players.dat.damaged-")) {
                ++aside;
                EXPECT_EQ(e.symlink_status().type(), planted) << c.what << ": moved whole, not copied";
            }
        EXPECT_EQ(aside, 1u) << c.what;

        gs->players.reserve(1);
        joined(*gs, key_of(7));
        gs->remember_player(0);
        EXPECT_TRUE(gs->save()) << c.what;
        auto known = save::load_known_players("w", false);
        ASSERT_TRUE(known) << c.what;
        EXPECT_EQ(known->size(), 1u) << c.what << ": a fresh file";
    }
}

// Records are taken only under real keys, once per key, with items that
// exist; past the operator's limit the least missed goes: among records that
// hold nothing, the one not seen for the longest.
TEST(ReturningPlayers, KeptRecordsAreCheckedAndTheLeastMissedForgotten) {
    test::TempWorlds worlds;
    test::LogCapture log("morvatel_engine::server");
    const std::string a = hex_encode(key_of(1)), b = hex_encode(key_of(2)), c = hex_encode(key_of(3));
    std::string upper = c;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto record = [](std::string key, float x) {
        KeptPlayer k;
        k.key = std::move(key);
        k.record.x = x, k.record.y = 70.0f, k.record.z = 0.5f;
        return k;
    };
    KeptPlayer later_a = record(a, 7.5f);
    // A material, tool or armour one past the last reads as one this build
    // lacks: the slot goes, the record stays.
    later_a.record.inventory = {SavedSlot::block(65535, 1), SavedSlot::block(1, 255),
                                SavedSlot{SavedSlot::Material{static_cast<MaterialId>(MATERIAL_COUNT), 3}},
                                SavedSlot{Tool{static_cast<ToolType>(variant_count(ToolType{})), ToolMaterial::Iron, 5}},
                                SavedSlot{ArmourItem{ArmourSlot::Boots, static_cast<ArmourMaterial>(variant_count(ArmourMaterial{})), 3}}};
    later_a.record.armour_slots[0] =
        SavedArmourPiece{ArmourItem{ArmourSlot::Helmet, static_cast<ArmourMaterial>(variant_count(ArmourMaterial{})), 1}};
    const std::vector<KeptPlayer> file = {
        record(a, 1.5f),  record(b, 2.5f), record("not a key", 3.5f), record(std::string(64, '\xff'), 3.5f),
        record(upper, 3.5f), record(hex_encode(PublicKey{}), 3.5f), record(c, 4.5f), later_a,
    };
    ASSERT_TRUE(loaded("w")->save());
    write_bytes(worlds.dir() / "w" / save::KNOWN_PLAYERS_FILE, *encode_kept_players(file));

    auto gs = loaded("w");
    EXPECT_EQ(log.count_containing("4 records in known_players.dat are not under a player's key"), 1u);
    EXPECT_EQ(log.count_containing("two records for " + a), 1u);
    EXPECT_EQ(log.count_containing("5 items that do not exist dropped, 1 stack cut to its limit"), 1u);
    auto keys = [](const GameServer& g) {
        std::vector<std::string> out;
        for (const KeptPlayer& k : g.known_players.in_order()) out.push_back(k.key);
        return out;
    };
    EXPECT_EQ(keys(*gs), (std::vector<std::string>{b, c, a})) << "the later record of a key is the one seen last";
    const KeptPlayer* kept_a = gs->known_players.find(a);
    ASSERT_TRUE(kept_a);
    EXPECT_EQ(kept_a->record.x, 7.5f);
    EXPECT_EQ(kept_a->record.inventory, (std::vector<SavedSlot>{SavedSlot::empty(), SavedSlot::block(1, 64), SavedSlot::empty(),
                                                            SavedSlot::empty(), SavedSlot::empty()}));
    EXPECT_FALSE(kept_a->record.armour_slots[0]);

    gs->set_known_players_limit(2);
    EXPECT_EQ(keys(*gs), (std::vector<std::string>{c, a}));
    EXPECT_EQ(log.count_containing("Forgot 1 signed-in player (first " + b + "): at most 2 are kept here, the least"), 1u);
    gs->players.reserve(3);
    joined(*gs, key_of(2));
    EXPECT_FALSE(gs->welcome_back(0)) << "forgotten";
    joined(*gs, key_of(3));
    EXPECT_TRUE(gs->welcome_back(1));
    gs->let_go(1);
    joined(*gs, key_of(4));
    gs->remember_player(2);
    const std::string d = hex_encode(key_of(4));
    EXPECT_EQ(keys(*gs), (std::vector<std::string>{a, d})) << "a holds things: c, empty and seen before d, goes";
    ASSERT_TRUE(gs->save());

    // The file keeps that order: after a restart the same one goes first.
    auto again = loaded("w");
    again->set_known_players_limit(1);
    EXPECT_EQ(keys(*again), (std::vector<std::string>{a})) << "the empty record goes before the one holding things";
}

// Keys as a stranger would bring them by the thousand: valid, and the same in every run.
std::vector<std::string> many_keys(std::size_t n) {
    std::mt19937_64 random(85);
    std::vector<std::string> out;
    while (out.size() < n) {
        std::array<std::uint8_t, 32> x;
        for (auto& b : x) b = static_cast<std::uint8_t>(random());
        if (std::string key = hex_encode(x); is_player_key(key)) out.push_back(std::move(key));
    }
    return out;
}

// The operator's limit, not the default, chooses what a load keeps: a file
// of more than the default under a larger limit loses nobody, and the first
// save writes them all back.
TEST(ReturningPlayers, TheOperatorsLimitHoldsFromTheLoad) {
    test::TempWorlds worlds;
    test::LogCapture log("morvatel_engine::server");
    std::vector<KeptPlayer> file;
    for (std::string& key : many_keys(KNOWN_PLAYERS_DEFAULT + 2)) file.push_back(KeptPlayer{std::move(key), {}, 1});
    ASSERT_TRUE(loaded("w")->save());
    write_bytes(worlds.dir() / "w" / save::KNOWN_PLAYERS_FILE, *encode_kept_players(file));
    struct Case {
        std::size_t limit, known;
    };
    for (const Case c : {Case{KNOWN_PLAYERS_DEFAULT + 10, KNOWN_PLAYERS_DEFAULT + 2}, Case{3, 3}}) {
        auto hs = HostedServer::start(0, "w", 5, 0, true, 0, 0, c.limit);
        ASSERT_TRUE(hs) << hs.error();
        EXPECT_EQ((*hs)->server.known_players.size(), c.known) << c.limit;
        ASSERT_TRUE((*hs)->server.save());
        hs->reset();
        auto known = save::load_known_players("w", false);
        ASSERT_TRUE(known);
        EXPECT_EQ(known->size(), c.known) << c.limit;
    }
    EXPECT_EQ(log.count_containing("Forgot"), 1u) << "only the limit of 3 forgot any";
}

// A save writes the players file whole now and then, and between only the
// records that changed: a stranger's leave against many known players costs
// its own record, not the file. Whatever mix of the two is on disk reads back
// as the server held it, in its order.
TEST(ReturningPlayers, SavesWriteTheChangedRecordsAndTheWholeFileNowAndThen) {
    test::TempWorlds worlds;
    std::vector<KeptPlayer> file;
    for (std::string& key : many_keys(2000)) file.push_back(KeptPlayer{std::move(key), {}, 1});
    ASSERT_TRUE(loaded("w")->save());
    const auto dir = worlds.dir() / "w";
    write_bytes(dir / save::KNOWN_PLAYERS_FILE, *encode_kept_players(file));
    auto gs = loaded("w");
    gs->set_known_players_limit(2000);
    auto size_of = [&](std::string_view name) {
        std::error_code ec;
        auto n = std::filesystem::file_size(dir / name, ec);
        return ec ? std::uintmax_t{0} : n;
    };
    auto expect_read_back = [&](const char* when) {
        auto read = save::load_known_players("w", false);
        ASSERT_TRUE(read) << when;
        EXPECT_EQ(*read, gs->known_players.in_order()) << when;
    };
    ASSERT_TRUE(gs->save());
    const auto whole = size_of(save::KNOWN_PLAYERS_FILE);
    EXPECT_GT(whole, 2000u * 64u) << "the first save writes the file whole";
    EXPECT_EQ(size_of(save::KNOWN_CHANGES_FILE), 0u);
    const auto whole_bytes = read_own_file(dir / save::KNOWN_PLAYERS_FILE, 1 << 30).value();

    // Strangers come and go, each pushing out one record: a save holds them, not the file.
    gs->players.reserve(1000);
    int next = 1;
    auto visitor = [](int i) {
        nostr::Bytes32 secret{};
        secret.fill(0x11);
        secret[0] = static_cast<std::uint8_t>(i), secret[1] = static_cast<std::uint8_t>(i >> 8);
        return nostr::keys_from_secret(secret).value().pubkey;
    };
    auto visit = [&] {
        ServerPlayer& p = joined(*gs, visitor(next++));
        p.sats_tally = 3;
        gs->let_go(gs->players.size() - 1);
    };
    for (int i = 0; i < 3; ++i) visit();
    ASSERT_TRUE(gs->save());
    EXPECT_EQ(read_own_file(dir / save::KNOWN_PLAYERS_FILE, 1 << 30).value(), whole_bytes) << "left as it was";
    EXPECT_GT(size_of(save::KNOWN_CHANGES_FILE), 0u);
    EXPECT_LT(size_of(save::KNOWN_CHANGES_FILE), 6u * 240u) << "three records kept and three forgotten";
    expect_read_back("the file and its changes");
    // One who comes back moves to the end of the order, as in the whole file.
    next = 2;
    visit();
    ASSERT_TRUE(gs->save());
    expect_read_back("a record changed twice");

    // Once the changes pass their share of the file, it is written whole again.
    next = 10;
    while (size_of(save::KNOWN_CHANGES_FILE) != 0 && next < 900) {
        for (int i = 0; i < 10; ++i) visit();
        ASSERT_TRUE(gs->save());
    }
    EXPECT_EQ(size_of(save::KNOWN_CHANGES_FILE), 0u) << "the changes file goes with the whole write";
    EXPECT_NE(read_own_file(dir / save::KNOWN_PLAYERS_FILE, 1 << 30).value(), whole_bytes);
    expect_read_back("written whole again");

    // A damaged changes file is kept aside; the records before the damage count.
    for (int i = 0; i < 2; ++i) visit();
    ASSERT_TRUE(gs->save());
    auto changes = read_own_file(dir / save::KNOWN_CHANGES_FILE, 1 << 30).value();
    changes.resize(changes.size() - 3);
    write_bytes(dir / save::KNOWN_CHANGES_FILE, changes);
    auto read = save::load_known_players("w", false);
    ASSERT_TRUE(read);
    const auto held = gs->known_players.in_order();
    EXPECT_EQ(read->size(), held.size() + 1) << "the last change, a forgetting, is lost";
    std::size_t aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        aside += e.path().filename().string().starts_with("known_players.changes.damaged-");
    EXPECT_EQ(aside, 1u);
}

// A save that did not reach the disk leaves the whole file due, so the
// changes never stand on a file that was not written.
TEST(ReturningPlayers, AFailedSaveMakesTheNextWriteOfThePlayersWhole) {
    auto book = std::make_shared<KeptPlayersBook>();
    auto kept = [&](std::string key) { book->kept(std::make_shared<const KeptPlayer>(KeptPlayer{std::move(key), {}, 1})); };
    kept("a");
    auto first = book->files_at(book->mark(), 1);
    ASSERT_TRUE(first && first->whole);
    book->written(true);
    kept("b");
    auto second = book->files_at(book->mark(), 2);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->whole);
    ASSERT_TRUE(decode_kept_changes(second->changes));
    EXPECT_EQ(decode_kept_changes(second->changes)->changes.size(), 1u);
    book->written(false);
    kept("c");
    auto third = book->files_at(book->mark(), 3);
    ASSERT_TRUE(third && third->whole);
    EXPECT_TRUE(third->changes.empty());
    EXPECT_EQ(decode_kept_players(*third->whole)->players.size(), 3u);
    auto nothing_new = book->files_at(book->mark(), 4);
    ASSERT_TRUE(nothing_new);
    EXPECT_FALSE(nothing_new->whole);
    EXPECT_TRUE(nothing_new->changes.empty());
    book->written(true);
    // Once there is a changes file, a save adds its own changes at its end.
    kept("d");
    auto fifth = book->files_at(book->mark(), 5);
    ASSERT_TRUE(fifth && !fifth->whole && fifth->appended.empty());
    book->written(true);
    kept("e");
    auto sixth = book->files_at(book->mark(), 6);
    ASSERT_TRUE(sixth && !sixth->whole && sixth->changes.empty());
    EXPECT_EQ(sixth->append_at, fifth->changes.size());
    std::vector<std::uint8_t> file = fifth->changes;
    file.insert(file.end(), sixth->appended.begin(), sixth->appended.end());
    auto read = decode_kept_changes(file);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->changes.size(), 2u);
    EXPECT_EQ(read->changes[1].key, "e");
    EXPECT_EQ(read->changes[1].save, 6u);
}

// Past the limit the records that hold nothing a player would miss go first,
// then those without sats: strangers with fresh keys push out only their own kind.
TEST(ReturningPlayers, FreshKeysPushOutOnlyRecordsThatHoldNothing) {
    auto record = [](std::string key) { return KeptPlayer{std::move(key), {}, 0}; };
    KnownPlayers known;
    KeptPlayer rich = record("rich"), holding = record("holding"), hurt = record("hurt");
    rich.sats_tally = 5;
    holding.record.inventory = {SavedSlot::empty(), SavedSlot::block(3, 1)};
    hurt.record.health = 12.0f;
    known.keep(rich);
    known.keep(record("fresh"));
    known.keep(holding);
    known.keep(hurt);
    EXPECT_EQ(kept_weight(rich), KeptWeight::Sats);
    EXPECT_EQ(kept_weight(known.in_order()[1]), KeptWeight::Nothing);
    EXPECT_EQ(kept_weight(holding), KeptWeight::Things);
    EXPECT_EQ(kept_weight(hurt), KeptWeight::Things) << "a visit long enough to be hurt";

    for (int i = 0; i < 100; ++i) {
        known.keep(record(fmt::format("stranger {}", i)));
        (void)known.forget_past(4);
    }
    auto keys = [&] {
        std::vector<std::string> out;
        for (const KeptPlayer& k : known.in_order()) out.push_back(k.key);
        return out;
    };
    EXPECT_EQ(keys(), (std::vector<std::string>{"rich", "holding", "hurt", "stranger 99"}));
    EXPECT_EQ(known.forget_past(2), (std::vector<std::string>{"stranger 99", "holding"}));
    EXPECT_EQ(keys(), (std::vector<std::string>{"rich", "hurt"})) << "sats outlast being seen lately";

    // Past the bytes one file holds, as past the count.
    EXPECT_EQ(known.forget_past(10, known.file_bytes() - 1), (std::vector<std::string>{"hurt"}));
    EXPECT_EQ(known.file_bytes(), KEPT_PLAYERS_HEAD_BYTES + kept_player_bytes(rich));
}

// A stranger on with a fresh key is never forgotten, and pushes out nobody
// who did more: the count passes the limit until they leave, then they go.
// Past the bytes one file holds a record goes all the same.
TEST(ReturningPlayers, AStrangerOnPushesOutNobodyWhoDidMore) {
    KnownPlayers known;
    known.keep(KeptPlayer{"played", {}, 0, KeptDeeds{600 * TICKS_PER_SECOND, 30, 80}});
    known.keep(KeptPlayer{"left", {}, 0, KeptDeeds{1 * TICKS_PER_SECOND, 0, 0}});
    known.keep(KeptPlayer{"stranger", {}, 0, KeptDeeds{1 * TICKS_PER_SECOND, 0, 0}});
    known.came_on("stranger");
    EXPECT_EQ(known.forget_past(1), std::vector<std::string>{"left"}) << "one who did as little goes";
    EXPECT_TRUE(known.forget_past(1).empty());
    EXPECT_TRUE(known.find("played") && known.find("stranger"));
    known.went_off("stranger");
    EXPECT_EQ(known.forget_past(1), std::vector<std::string>{"stranger"});

    known.keep(KeptPlayer{"stranger", {}, 0, KeptDeeds{1 * TICKS_PER_SECOND, 0, 0}});
    known.came_on("stranger");
    EXPECT_EQ(known.forget_past(10, known.file_bytes() - 1), std::vector<std::string>{"played"});
}

// On a dedicated server a guest's game holds their stackables and nothing
// hurts them, so what they did weighs: players who played ten minutes each
// outlast 5,000 fresh keys, and among records of one weight the one who did
// least goes first, however lately seen.
TEST(ReturningPlayers, PlayersWhoPlayedOutlastFreshKeys) {
    constexpr std::size_t LIMIT = 100;
    const std::vector<std::string> keys = many_keys(5'010);
    KnownPlayers known;
    std::vector<std::string> players;
    for (std::size_t i = 0; i < 10; ++i) {
        KeptPlayer p{keys[i], {}, 0};
        // Ten minutes, a few edits, some way from the spawn; the last half as
        // long, standing at the spawn.
        p.deeds = i == 9 ? KeptDeeds{5 * 60 * TICKS_PER_SECOND, 0, 0} : KeptDeeds{10 * 60 * TICKS_PER_SECOND, 30, 80};
        EXPECT_EQ(kept_weight(p), KeptWeight::Things);
        known.keep(std::move(p));
        players.push_back(keys[i]);
    }
    KeptPlayer holding{"holding", {}, 0};
    holding.record.inventory = {SavedSlot::block(3, 1)};
    known.keep(holding);
    // Strangers who each stay a minute, sprint away from the spawn, edit at
    // four a tick and take a scratch and a hunger point on the way.
    for (std::size_t i = 0; i < 128; ++i) {
        KeptPlayer sprinter{fmt::format("sprinter {}", i), {}, 0, KeptDeeds{60 * TICKS_PER_SECOND, 4 * 20 * 60, 336}};
        sprinter.record.health = 19.0f;
        sprinter.record.hunger = 19;
        known.keep(std::move(sprinter));
        (void)known.forget_past(LIMIT);
    }
    for (const std::string& key : players) EXPECT_TRUE(known.find(key)) << key;
    for (std::size_t i = 10; i < keys.size(); ++i) {
        // A stranger's visit: a few seconds at the spawn, an edit or two.
        known.keep(KeptPlayer{keys[i], {}, 0, KeptDeeds{5 * TICKS_PER_SECOND, static_cast<std::uint32_t>(i % 3), 2}});
        (void)known.forget_past(LIMIT);
    }
    for (const std::string& key : players) EXPECT_TRUE(known.find(key)) << key;
    EXPECT_TRUE(known.find("holding"));
    EXPECT_EQ(known.size(), LIMIT);

    // Within one weight: the holder who did nothing goes before any of the players.
    (void)known.forget_past(11);
    EXPECT_EQ(known.forget_past(10), std::vector<std::string>{"holding"});
    for (const std::string& key : players) EXPECT_TRUE(known.find(key)) << key;
    EXPECT_EQ(known.forget_past(9), std::vector<std::string>{players[9]}) << "the one who did least, though seen last";
}

// What a script packs into seconds never weighs as minutes of play: time
// played counts, and edits and ground covered only within it.
TEST(ReturningPlayers, SecondsOfAScriptNeverOutweighMinutesOfPlay) {
    struct Case {
        const char* who;
        KeptDeeds deeds;
        float health = 20.0f;
        std::uint8_t hunger = 20;
    };
    constexpr std::uint64_t S = TICKS_PER_SECOND;
    const Case script{"13 s at four edits a tick", {13 * S, 4 * 20 * 13, 70}};
    const Case sprinter{"a minute's sprint, scratched and hungry", {60 * S, 4 * 20 * 60, 336}, 19.0f, 19};
    const Case idler{"two minutes idle", {120 * S, 0, 0}};
    const Case player{"ten minutes of play", {600 * S, 30, 80}};
    const Case walker{"ten minutes at the spawn", {600 * S, 0, 0}};
    const Case far{"half an hour, far away", {1800 * S, 4000, 100'000}};
    for (const Case& c : {script, sprinter, idler}) {
        KeptPlayer k{"k", {}, 0, c.deeds};
        k.record.health = c.health, k.record.hunger = c.hunger;
        EXPECT_EQ(kept_weight(k), KeptWeight::Nothing) << c.who;
        EXPECT_FALSE(played_here(c.deeds)) << c.who;
        for (const Case& played : {player, walker, far}) {
            EXPECT_LT(deed_tier(c.deeds), deed_tier(played.deeds)) << c.who << " against " << played.who;
            EXPECT_TRUE(played_here(played.deeds)) << played.who;
        }
    }
    EXPECT_LE(deed_points(script.deeds), 13u * 3 / 2) << "at most half again the time played";
    EXPECT_EQ(deed_points({5 * S, 0, 0}), 5u);
    EXPECT_EQ(deed_points({600 * S, 30, 80}), 710u) << "a player's edits and way count whole";
    EXPECT_EQ(deed_points({UINT64_MAX, UINT32_MAX, UINT32_MAX}), UINT64_MAX / TICKS_PER_SECOND + 2ull * UINT32_MAX)
        << "no wrap";
}

// With room for one, two signed-in players on keep their records through
// every save, even one just joined; the limit holds again once they leave.
TEST(ReturningPlayers, APlayerWhoIsOnIsNeverForgotten) {
    test::TempWorlds worlds;
    auto gs = loaded("w");
    gs->set_known_players_limit(1);
    gs->players.reserve(4);
    const std::string a = hex_encode(key_of(1)), b = hex_encode(key_of(2));
    joined(*gs, key_of(1));
    EXPECT_FALSE(gs->welcome_back(0));
    ASSERT_TRUE(gs->save());
    joined(*gs, key_of(2));
    EXPECT_FALSE(gs->welcome_back(1));
    for (int save = 0; save < 3; ++save) {
        ASSERT_TRUE(gs->save());
        EXPECT_TRUE(gs->known_players.find(a) && gs->known_players.find(b)) << save;
    }
    auto read = save::load_known_players("w", false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 2u) << "the file holds both while they are on";
    gs->players[1].deeds = {600 * TICKS_PER_SECOND, 0, 0};
    gs->let_go(0);
    EXPECT_FALSE(gs->known_players.find(a)) << "off, and the one who did least";
    EXPECT_TRUE(gs->known_players.find(b));
    // One who comes back after being forgotten is on again, and kept while on.
    joined(*gs, key_of(1));
    EXPECT_FALSE(gs->welcome_back(2));
    ASSERT_TRUE(gs->save());
    EXPECT_TRUE(gs->known_players.find(a) && gs->known_players.find(b));
    gs->let_go(2);
    gs->let_go(1);
    EXPECT_EQ(gs->known_players.size(), 1u);
    EXPECT_TRUE(gs->known_players.find(b)) << "ten minutes outweigh a visit";
}

// A stranger coming and going with fresh keys forgets one record at every
// leave; the log says so once, not at every leave.
TEST(ReturningPlayers, ForgettingAtEveryLeaveIsOneLine) {
    test::TempWorlds worlds;
    test::LogCapture log("morvatel_engine::server");
    auto gs = loaded("w");
    gs->set_known_players_limit(1);
    constexpr std::uint8_t visits = 30;
    gs->players.reserve(visits);
    for (std::uint8_t i = 1; i <= visits; ++i) {
        joined(*gs, key_of(i));
        gs->let_go(gs->players.size() - 1);
        gs->tick();
    }
    EXPECT_EQ(gs->known_players.size(), 1u);
    EXPECT_EQ(log.count_containing("Forgot"), 1u);
}

// A record moved far out of the world (by hand, or by a damaged disk) puts its
// player at the spawn; the server keeps running and stepping them.
TEST(ReturningPlayers, ARecordOutsideTheWorldComesBackAtTheSpawn) {
    test::TempWorlds worlds;
    const std::array<float, 3> far_out[] = {{3e9f, 80.0f, 0.5f}, {16777216.0f, 80.0f, 0.5f}, {0.5f, -1e6f, 0.5f},
                                            {0.5f, 1e6f, 0.5f}};
    std::vector<KeptPlayer> file;
    for (std::uint8_t i = 0; i < std::size(far_out); ++i) {
        KeptPlayer k;
        k.key = hex_encode(key_of(static_cast<std::uint8_t>(i + 1)));
        k.record.x = far_out[i][0], k.record.y = far_out[i][1], k.record.z = far_out[i][2];
        k.record.spawn_pos = std::array<float, 3>{1e30f, 80.0f, 0.5f};
        k.record.health = 0.0f;  // left dead: back at a spawn point
        file.push_back(std::move(k));
    }
    ASSERT_TRUE(loaded("w")->save());
    write_bytes(worlds.dir() / "w" / save::KNOWN_PLAYERS_FILE, *encode_kept_players(file));
    auto gs = loaded("w");
    gs->players.reserve(std::size(far_out));
    for (std::uint8_t i = 0; i < std::size(far_out); ++i) {
        ServerPlayer& p = joined(*gs, key_of(static_cast<std::uint8_t>(i + 1)));
        ASSERT_TRUE(gs->welcome_back(i));
        EXPECT_EQ(p.position, SERVER_SPAWN) << i;
        EXPECT_EQ(p.spawn_point, SERVER_SPAWN) << i;
        PlayerIntent walk;
        walk.movement = {1.0f, 0.0f};
        (void)p.queue_step(GuestStep{walk, {}});
    }
    for (int t = 0; t < 5; ++t) gs->tick();
    for (const ServerPlayer& p : gs->players)
        EXPECT_LT(std::hypot(p.position[0] - SERVER_SPAWN[0], p.position[2] - SERVER_SPAWN[2]), 5.0f);
}

// A signer that answers at once with the player's own key.
JoinSigner signer_for(const nostr::Keys& keys) {
    return [keys](const std::string& challenge, const std::string& origin) {
        auto [tx, rx] = make_channel<Result<SignedJoin>>();
        SignedJoin answer;
        answer.auth_event = varnet::auth_wire_from_event(
            nostr::sign_event(varnet::auth_event_draft(challenge, origin, telemetry_now()), keys));
        tx.send(std::move(answer));
        return std::move(rx);
    };
}

// `morvatel --server` on a loopback port until the scope ends (SIGTERM, which saves).
struct RunningServer {
    std::uint16_t port = test::free_loopback_port();
    std::future<int> done;
    explicit RunningServer(test::LogCapture& banner) {
        std::vector<std::string> args{"morvatel", "--server", "--port", std::to_string(port), "--world", "back",
                                      "--seed", "11"};
        const std::size_t before = banner.count_containing("native join");
        done = std::async(std::launch::async, [args] { return server_main::run(args); });
        EXPECT_TRUE(test::wait_until([&] { return banner.count_containing("native join") > before; }, 60s));
    }
    ~RunningServer() {
        std::raise(SIGTERM);
        EXPECT_EQ(done.wait_for(30s), std::future_status::ready);
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/ws"; }
};

std::unique_ptr<RemoteClient> join(const RunningServer& server, const std::optional<nostr::Keys>& keys) {
    auto client = keys ? RemoteClient::connect_websocket_authed(server.url(), "Player", signer_for(*keys), std::nullopt)
                       : RemoteClient::connect_websocket(server.url(), "Player", std::nullopt);
    if (!client) return nullptr;
    if (!test::wait_until([&] { (*client)->poll(); return (*client)->connected(); }, 20s)) return nullptr;
    return std::move(*client);
}

// Steps sent one after another, then idle ones until the server has the
// player standing still: where it stands then.
std::optional<std::array<float, 3>> walk(RemoteClient& c, int steps) {
    const std::uint32_t me = std::get<ConnConnected>(c.state).player_index;
    std::array<float, 3> at = *c.spawn_point;
    std::uint64_t seen_tick = 0;
    int sent = 0, still = 0;
    const bool stood = test::wait_until(
        [&] {
            std::this_thread::sleep_for(50ms);
            InputPacket in;
            in.x = at[0], in.y = at[1], in.z = at[2];
            in.yaw = 0.6f;
            in.move_forward = sent++ < steps ? 1.0f : 0.0f;
            c.send_input(in);
            c.poll();
            if (!c.latest_state || c.latest_state->tick == seen_tick) return false;
            seen_tick = c.latest_state->tick;
            for (const PlayerState& p : c.latest_state->players)
                if (p.player_index == me) {
                    const bool same = std::abs(p.x - at[0]) + std::abs(p.y - at[1]) + std::abs(p.z - at[2]) < 1e-4f;
                    still = same ? still + 1 : 0;
                    at = {p.x, p.y, p.z};
                }
            return sent > steps && still >= 8;
        },
        40s);
    if (!stood) return std::nullopt;
    return at;
}

// The player's own record in the first update, before this game has sent a step.
std::optional<PlayerState> first_own_record(RemoteClient& c) {
    const std::uint32_t me = std::get<ConnConnected>(c.state).player_index;
    std::optional<PlayerState> own;
    (void)test::wait_until(
        [&] {
            c.poll();
            if (c.latest_state)
                for (const PlayerState& p : c.latest_state->players)
                    if (p.player_index == me) own = p;
            return own.has_value();
        },
        20s);
    return own;
}

void expect_near(const std::array<float, 3>& got, const std::array<float, 3>& want, const char* when) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-3f) << when << " axis " << i;
}

TEST(ReturningPlayers, OnALoopbackServerASignedInPlayerComesBackWhereTheyLeft) {
    test::TempWorlds worlds;
    test::LogCapture banner("morvatel_engine::server_main");
    const nostr::Keys keys = nostr::generate_keys();
    std::array<float, 3> left{};
    {
        RunningServer server(banner);
        auto first = join(server, keys);
        ASSERT_TRUE(first);
        ASSERT_TRUE(walk(*first, 0)) << "it landed";
        auto at = walk(*first, 40);
        ASSERT_TRUE(at);
        left = *at;
        EXPECT_GT(std::hypot(left[0] - SERVER_SPAWN[0], left[2] - SERVER_SPAWN[2]), 2.0f) << "it walked";
        first.reset();  // says goodbye

        auto again = join(server, keys);
        ASSERT_TRUE(again);
        expect_near(*again->spawn_point, left, "a plain rejoin");
        // Its game turns the player the way they faced from the first update on.
        const auto faced = first_own_record(*again);
        ASSERT_TRUE(faced);
        EXPECT_FLOAT_EQ(faced->yaw, 0.6f);
        auto moved = walk(*again, 10);
        ASSERT_TRUE(moved);
        left = *moved;
    }
    RunningServer server(banner);
    auto after_restart = join(server, keys);
    ASSERT_TRUE(after_restart);
    expect_near(*after_restart->spawn_point, left, "after a restart");

    // Neither a guest nor another key is given this record.
    for (const auto& who : {std::optional<nostr::Keys>(), std::optional<nostr::Keys>(nostr::generate_keys())}) {
        auto other = join(server, who);
        ASSERT_TRUE(other);
        const auto& at = *other->spawn_point;
        EXPECT_GT(std::hypot(at[0] - left[0], at[2] - left[2]), 1.0f) << (who ? "another key" : "a guest");
    }
}

// Newcomers stand clear of everyone on, whether they connected one after
// another or together: nobody starts inside another player, though the spot
// beside the first player is the same for them all.
TEST(ReturningPlayers, NoNewcomerStartsInsideAnotherPlayer) {
    test::TempWorlds worlds;
    test::LogCapture banner("morvatel_engine::server_main");
    RunningServer server(banner);
    std::vector<std::unique_ptr<RemoteClient>> on;
    on.push_back(join(server, std::nullopt));
    on.push_back(join(server, nostr::generate_keys()));
    ASSERT_TRUE(on[0] && on[1]);
    auto a = RemoteClient::connect_websocket(server.url(), "Player", std::nullopt);
    auto b = RemoteClient::connect_websocket(server.url(), "Player", std::nullopt);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(test::wait_until([&] { return (*a)->poll(), (*b)->poll(), (*a)->connected() && (*b)->connected(); }, 20s));
    on.push_back(std::move(*a));
    on.push_back(std::move(*b));
    for (std::size_t i = 0; i < on.size(); ++i)
        for (std::size_t j = i + 1; j < on.size(); ++j) {
            const auto &p = *on[i]->spawn_point, &q = *on[j]->spawn_point;
            EXPECT_GE(std::hypot(p[0] - q[0], p[2] - q[2]), 1.0f) << "players " << i << " and " << j;
        }
}

// The world as written on disk holds a signed-in player within seconds while
// they play and at once when they leave: a server killed then agrees with the
// bag their game kept. Only the save at the leave is news in the log.
TEST(ReturningPlayers, TheServerWritesASignedInPlayerWhilePlayingAndAsTheyLeave) {
    test::TempWorlds worlds;
    test::LogCapture banner("morvatel_engine::server_main");
    test::LogCapture saves("morvatel_engine::save");
    RunningServer server(banner);
    auto me = join(server, nostr::generate_keys());
    ASSERT_TRUE(me);
    const std::string key = *me->signed_as;
    auto on_disk = [&]() -> std::optional<std::array<float, 3>> {
        // Read as a kill would leave it, without finishing the server's own save under its feet.
        auto known = read_kept_players_files(worlds.dir() / "back" / save::KNOWN_PLAYERS_FILE,
                                             worlds.dir() / "back" / save::KNOWN_CHANGES_FILE);
        if (!known) return std::nullopt;
        for (const KeptPlayer& k : *known)
            if (k.key == key) return std::array<float, 3>{k.record.x, k.record.y, k.record.z};
        return std::nullopt;
    };
    auto at = walk(*me, 0);
    ASSERT_TRUE(at);
    EXPECT_TRUE(test::wait_until([&] { return on_disk().has_value(); }, 3s + std::chrono::seconds(server_main::SIGNED_IN_SAVE_SECS)))
        << "written while on, though the autosave is a minute";
    EXPECT_EQ(saves.count_containing("player(s)"), 0u) << "the saves every few seconds stay out of the log";
    EXPECT_EQ(banner.count_containing("Autosaved"), 0u);

    at = walk(*me, 30);
    ASSERT_TRUE(at);
    me.reset();  // says goodbye
    EXPECT_TRUE(test::wait_until([&] {
        auto kept = on_disk();
        return kept && std::abs((*kept)[0] - (*at)[0]) + std::abs((*kept)[2] - (*at)[2]) < 1e-3f;
    }, 3s)) << "written as they left";
    EXPECT_TRUE(test::wait_until([&] { return banner.count_containing("Autosaved 'back'") == 1; }, 3s));
}

bool same(const OwnPlace& a, const OwnPlace& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.yaw == b.yaw && a.pitch == b.pitch;
}

// A joined game knows which of its bags a world agrees with only by the place
// and look the server keeps with the player: every save must hold one that an
// update showed, to the bit, and a join must give back the one it kept.
TEST(ReturningPlayers, TheServerKeepsAPlayerAtAPlaceAndLookItsUpdatesShowed) {
    test::TempWorlds worlds;
    test::LogCapture banner("morvatel_engine::server_main");
    RunningServer server(banner);
    const nostr::Keys keys = nostr::generate_keys();
    auto me = join(server, keys);
    ASSERT_TRUE(me);
    const std::string key = *me->signed_as;
    ASSERT_TRUE(walk(*me, 0)) << "it landed";
    const OwnPlace landed = me->own_places.back();
    std::vector<OwnPlace> seen = std::exchange(me->own_places, {});
    auto on_disk = [&]() -> std::optional<OwnPlace> {
        auto known = read_kept_players_files(worlds.dir() / "back" / save::KNOWN_PLAYERS_FILE,
                                             worlds.dir() / "back" / save::KNOWN_CHANGES_FILE);
        if (!known) return std::nullopt;
        for (const KeptPlayer& k : *known)
            if (k.key == key) return OwnPlace{k.record.x, k.record.y, k.record.z, k.record.yaw, k.record.pitch, 0};
        return std::nullopt;
    };
    // Walk and turn every step until a save holds the player mid-way.
    int step = 0;
    std::optional<OwnPlace> saved;
    const bool caught = test::wait_until(
        [&] {
            std::this_thread::sleep_for(50ms);
            InputPacket in;
            in.x = landed.x, in.y = landed.y, in.z = landed.z;
            in.yaw = 1.0f + 0.05f * static_cast<float>(++step);  // a look no earlier save holds
            in.move_forward = step % 40 < 20 ? 1.0f : -1.0f;
            me->send_input(in);
            me->poll();
            for (const OwnPlace& p : std::exchange(me->own_places, {})) seen.push_back(p);
            saved = on_disk();
            return saved && saved->yaw >= 1.0f;
        },
        std::chrono::seconds(server_main::SIGNED_IN_SAVE_SECS) + 5s);
    ASSERT_TRUE(caught) << "a save while walking";
    // The update of the save's tick may still be on its way.
    test::wait_until([&] {
        me->poll();
        for (const OwnPlace& p : std::exchange(me->own_places, {})) seen.push_back(p);
        return std::ranges::any_of(seen, [&](const OwnPlace& p) { return same(p, *saved); });
    }, 2s);
    EXPECT_TRUE(std::ranges::any_of(seen, [&](const OwnPlace& p) { return same(p, *saved); }))
        << "saved at (" << saved->x << ", " << saved->y << ", " << saved->z << ") looking " << saved->yaw;

    // Standing still, then leaving: the join gives back the last place and look shown.
    ASSERT_TRUE(walk(*me, 0));
    me->poll();
    const OwnPlace last = me->own_places.back();
    me.reset();
    auto again = join(server, keys);
    ASSERT_TRUE(again);
    ASSERT_TRUE(test::wait_until([&] { again->poll(); return !again->own_places.empty(); }, 5s));
    const OwnPlace first = again->own_places.front();
    EXPECT_TRUE(same(OwnPlace{again->spawn_point->at(0), again->spawn_point->at(1), again->spawn_point->at(2),
                              first.yaw, first.pitch, 0},
                     last));
}

}  // namespace
}  // namespace morvatel::returning_players
