#include "save/world_save.hpp"

#include <type_traits>

#include "common/log.hpp"

namespace morvatel {

bool is_not_supported_error(std::string_view error) { return error.find(NOT_SUPPORTED) != std::string_view::npos; }

namespace {

template <class Pet>
auto* steed_of(Pet& pet) {
    std::conditional_t<std::is_const_v<Pet>, const HorseData, HorseData>* out = nullptr;
    if (auto* s2 = std::get_if<SavedTamedPetData::Steed2>(&pet.data.value)) out = &s2->data;
    else if (auto* s1 = std::get_if<SavedTamedPetData::Steed>(&pet.data.value)) out = &s1->data;
    return out;
}

}  // namespace

std::vector<SavedSteedKeeper> wide_steed_keepers(const std::vector<SavedTamedPet>& pets) {
    std::vector<SavedSteedKeeper> out;
    for (std::size_t i = 0; i < pets.size() && i <= UINT32_MAX; ++i) {
        const HorseData* h = steed_of(pets[i]);
        if (h && h->kept_by && *h->kept_by > UINT8_MAX)
            out.push_back({static_cast<std::uint32_t>(i), *h->kept_by});
    }
    return out;
}

std::size_t encoded_size(const WorldSave& save) {
    Sizer s;
    save.encode(s);
    return s.size;
}

Result<std::vector<std::uint8_t>> encode_world_save(const WorldSave& save) {
    std::size_t size = encoded_size(save);
    Writer w;
    w.bytes.reserve(size);
    save.encode(w);
    if (w.bytes.size() != size)
        return fail("encode world record", fmt::format("size pass gave {} bytes, encoding {}", size, w.bytes.size()));
    return std::move(w.bytes);
}

Result<WorldSave> deserialize_world_save_tolerant(std::span<const std::uint8_t> bytes, std::string* damage) {
    Reader r(bytes);
    WorldSave s;
    std::apply([&](auto... m) { (binary_detail::get_field(r, s, m), ...); }, WorldSave::HEAD);
    if (!r.ok()) return fail("head", r.error());

    std::string error;
    bool stopped = false;
    WorldSave::for_each_tail(s, [&](int index, const char* name, auto& field) {
        if (stopped || !error.empty() || r.remaining() == 0) return;
        using T = std::remove_cvref_t<decltype(field)>;
        T value = read_saved<T>(r);
        // A tally belongs to the player at its place in the list; a count
        // that disagrees cannot say whose is whose.
        if constexpr (std::is_same_v<T, std::vector<std::uint64_t>>)
            if (r.ok() && index == 45 && value.size() != s.players.size())
                r.set_error(fmt::format("{} tallies for {} players", value.size(), s.players.size()));
        if (r.ok()) {
            field = std::move(value);
            return;
        }
        // A cart or a pet that cannot be read would vanish on the next save,
        // so it fails the load like the fields before it.
        if (index <= 30 || index == 42 || is_not_supported_error(r.error())) {
            error = fmt::format("`{}`: {}", name, r.error());
            return;
        }
        // Nothing after a damaged field can be trusted to start where the
        // cursor stands, so the rest of the tail keeps its defaults.
        stopped = true;
        if (damage) *damage = fmt::format("`{}`: {}", name, r.error());
    });
    if (!error.empty()) return fail(std::move(error));
    // Bytes after the last field this build knows would be gone after the next save.
    if (!stopped && r.remaining() != 0 && damage) *damage = fmt::format("{} bytes after the record", r.remaining());
    for (const SavedSteedKeeper& k : s.steed_keepers)
        if (k.pet < s.tamed_pets.size())
            if (HorseData* h = steed_of(s.tamed_pets[k.pet]); h && h->kept_by) h->kept_by = k.owner;
    s.steed_keepers.clear();
    return s;
}

std::string parts_starting_afresh(std::string_view damage) {
    if (!damage.starts_with('`')) return {};
    const std::string_view damaged = damage.substr(1, damage.find('`', 1) - 1);
    // Only fields after the carts can be dropped; a pet that cannot be read
    // fails the load, but pets after the damage are dropped with the rest.
    static constexpr std::pair<std::string_view, std::string_view> WORDS[] = {
        {"graves", "graves and the things in them"},
        {"waypoints", "waypoints"},
        {"block_meta", "block settings"},
        {"power_devices", "powered devices"},
        {"signs", "sign texts"},
        {"item_frames", "item frames"},
        {"locked_slots", "locked slots"},
        {"hostile_acts", "the record of hostile acts"},
        {"rig_displays", "rig displays"},
        {"exhibits", "exhibits"},
        {"composters", "composters"},
        {"tamed_pets", "tamed pets"},
        {"tavrik", "Tavrik's progress"},
        {"dispensers", "dispensers"},
        {"sats_tallies", "every player's sats tally"},
        {"architect_tips", "architects' tips"},
        {"steed_keepers", "who keeps each steed"},
        {"kept_sats", "the sats kept for players"},
    };
    std::vector<std::string_view> parts;
    bool reached = false;
    for (const auto& [field, words] : WORDS) {
        reached = reached || field == damaged;
        if (reached) parts.push_back(words);
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
        out += parts[i];
    }
    return out;
}

// --- legacy ------------------------------------------------------------------------

namespace {

std::vector<SavedSlot> upgrade_slots(const std::vector<LegacySavedSlot>& slots) {
    std::vector<SavedSlot> out;
    out.reserve(slots.size());
    for (const auto& s : slots)
        out.push_back(s.block_id != 0 && s.count != 0 ? SavedSlot::block(s.block_id, s.count) : SavedSlot::empty());
    return out;
}

}  // namespace

Result<LegacyWorldSave> LegacyWorldSave::read(std::span<const std::uint8_t> bytes) {
    Reader r(bytes);
    LegacyWorldSave s;
    std::apply([&](auto... m) { (binary_detail::get_field(r, s, m), ...); }, HEAD);
    s.players = r.get<std::vector<LegacyPlayerSaveData>>();
    if (!r.ok()) return fail(r.error());
    // Bytes after the record mean this is not one: a damaged newer record
    // would otherwise load as an old one and be saved over, losing the rest.
    if (r.remaining() != 0) return fail(fmt::format("{} bytes follow what would be a legacy record", r.remaining()));
    return s;
}

std::vector<std::uint8_t> LegacyWorldSave::encode() const {
    Writer w;
    std::apply([&](auto... m) { (binary_detail::put_field(w, *this, m), ...); }, HEAD);
    w.put(players);
    return std::move(w.bytes);
}

WorldSave LegacyWorldSave::upgrade() const {
    WorldSave s;
    s.seed = seed;
    s.player_x = player_x;
    s.player_y = player_y;
    s.player_z = player_z;
    s.player_health = player_health;
    s.hotbar_slot = hotbar_slot;
    s.inventory = upgrade_slots(inventory);
    for (const auto& lp : players) {
        PlayerSaveData p;
        p.x = lp.x;
        p.y = lp.y;
        p.z = lp.z;
        p.yaw = lp.yaw;
        p.pitch = lp.pitch;
        p.health = lp.health;
        p.hotbar_slot = lp.hotbar_slot;
        p.inventory = upgrade_slots(lp.inventory);
        p.hunger = 20;
        s.players.push_back(std::move(p));
    }
    s.raid_scheduler = RaidScheduler{};  // a new world's scheduler
    return s;
}

Result<WorldSave> read_world_save(std::span<const std::uint8_t> bytes, std::string* damage, bool quiet) {
    auto log = log::get("morvatel_engine::save");
    std::string dropped;
    auto current = deserialize_world_save_tolerant(bytes, &dropped);
    if (current) {
        if (!dropped.empty()) {
            if (!quiet && dropped.starts_with('`'))
                log->warn("world.dat: field {} is damaged; it and every later field take their defaults", dropped);
            else if (!quiet)
                log->warn("world.dat: {}, which no field of it reads; the next save leaves them out", dropped);
            if (damage) *damage = dropped;
        }
        return current;
    }
    // Data this build cannot hold must not be read as something else.
    if (is_not_supported_error(current.error())) return fail("deserialize", current.error());
    auto legacy = LegacyWorldSave::read(bytes);
    if (!legacy)
        return fail("deserialize (legacy fallback)",
                    fmt::format("{} (as the current form: {})", legacy.error(), current.error()));
    if (!quiet) log->info("Loaded legacy save format — will upgrade on next save");
    return legacy->upgrade();
}

}  // namespace morvatel
