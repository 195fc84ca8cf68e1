#include "save/world_save.hpp"

#include <type_traits>

#include "common/log.hpp"

namespace morvatel {
namespace {

constexpr std::size_t RESERVE_CAP_BYTES = 1 << 20;

template <class T>
struct is_vec : std::false_type {};
template <class T>
struct is_vec<std::vector<T>> : std::true_type {};

template <class T>
T get_field(Reader& r);

// A declared count is checked against the bytes left and never reserved past
// 1 MiB, so a damaged count cannot claim memory before elements are read.
template <class T>
std::vector<T> read_list(Reader& r) {
    std::size_t n = r.len(binary_detail::min_size<T>());
    std::vector<T> out;
    if (!r.ok()) return out;
    out.reserve(std::min(n, RESERVE_CAP_BYTES / sizeof(T) + 1));
    for (std::size_t i = 0; i < n && r.ok(); ++i) out.push_back(get_field<T>(r));
    if (!r.ok()) out.clear();
    return out;
}

template <class T>
T get_field(Reader& r) {
    if constexpr (is_vec<T>::value) {
        if constexpr (!std::is_arithmetic_v<typename T::value_type>) return read_list<typename T::value_type>(r);
        else return r.get<T>();
    } else {
        return r.get<T>();
    }
}

}  // namespace

bool is_not_supported_error(std::string_view error) { return error.find(NOT_SUPPORTED) != std::string_view::npos; }

ArmourItem get_armour(Reader& r) {
    ArmourItem a;
    a.slot = r.get<ArmourSlot>();
    a.material = r.get<ArmourMaterial>();
    a.durability = r.u16();
    return a;
}

SavedSlot SavedSlot::decode(Reader& r) {
    SavedSlot s;
    switch (r.variant(6)) {
        case 1: {
            Block b;
            b.block_id = r.u16();
            b.count = r.u8();
            s.value = b;
            break;
        }
        case 2: {
            Tool t;
            t.tool_type = r.get<ToolType>();
            t.material = r.get<ToolMaterial>();
            t.durability = r.u16();
            s.value = t;
            break;
        }
        case 3: {
            Material m;
            m.material_id = r.get<MaterialId>();
            m.count = r.u8();
            s.value = m;
            break;
        }
        case 4: s.value = PlanBox(r.get<PlanData>()); break;
        case 5: s.value = get_armour(r); break;
        default: break;
    }
    if (!r.ok()) s.value = std::monostate{};
    return s;
}

SavedTamedPetData SavedTamedPetData::decode(Reader& r) {
    SavedTamedPetData d;
    switch (r.variant(7)) {
        case 0: d.value = r.get<WolfData>(); break;
        case 1: d.value = r.get<VirurareData>(); break;
        case 2: {
            Companion c;
            c.kind = r.get<MobType>();
            c.data = r.get<OwnershipData>();
            d.value = std::move(c);
            break;
        }
        case 3: d.value = Authored{r.get<MobType>()}; break;
        case 4: {
            Steed s;
            s.kind = r.get<MobType>();
            s.data = r.get<HorseData>();
            d.value = std::move(s);
            break;
        }
        case 5: {
            Companion2 c;
            c.kind = r.get<MobType>();
            c.data = r.get<OwnershipData>();
            c.state = r.get<CompanionState>();
            d.value = std::move(c);
            break;
        }
        case 6: {
            Steed2 s;
            s.kind = r.get<MobType>();
            s.data = r.get<HorseData>();
            s.pack = r.get<std::optional<ChestData>>();
            d.value = std::move(s);
            break;
        }
        default: break;
    }
    return d;
}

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

PlayerSaveData PlayerSaveData::decode(Reader& r) {
    PlayerSaveData p;
    p.x = r.f32();
    p.y = r.f32();
    p.z = r.f32();
    p.yaw = r.f32();
    p.pitch = r.f32();
    p.health = r.f32();
    p.hotbar_slot = r.u64();
    p.inventory = read_list<SavedSlot>(r);
    p.spawn_pos = r.get<std::optional<std::array<float, 3>>>();
    p.hunger = r.u8();
    p.reputation = read_list<SavedReputation>(r);
    p.tamed_pets = read_list<SavedTamedPet>(r);
    p.armour_slots = r.get<std::array<std::optional<SavedArmourPiece>, 4>>();
    p.kill_counter = read_list<std::pair<MobType, std::uint32_t>>(r);
    p.bounties_claimed = read_list<std::pair<std::uint32_t, std::uint32_t>>(r);
    return p;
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
    s.seed = r.u32();
    s.player_x = r.f32();
    s.player_y = r.f32();
    s.player_z = r.f32();
    s.player_health = r.f32();
    s.hotbar_slot = r.u64();
    s.inventory = read_list<SavedSlot>(r);
    if (!r.ok()) return fail("head", r.error());

    std::string error;
    bool stopped = false;
    WorldSave::for_each_tail(s, [&](int index, const char* name, auto& field) {
        if (stopped || !error.empty() || r.remaining() == 0) return;
        using T = std::remove_cvref_t<decltype(field)>;
        T value = get_field<T>(r);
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
    for (const SavedSteedKeeper& k : s.steed_keepers)
        if (k.pet < s.tamed_pets.size())
            if (HorseData* h = steed_of(s.tamed_pets[k.pet]); h && h->kept_by) h->kept_by = k.owner;
    s.steed_keepers.clear();
    return s;
}

// --- legacy ------------------------------------------------------------------------

namespace {

std::vector<LegacySavedSlot> read_legacy_slots(Reader& r) {
    std::size_t n = r.len(3);
    std::vector<LegacySavedSlot> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n && r.ok(); ++i) {
        LegacySavedSlot s;
        s.block_id = r.u16();
        s.count = r.u8();
        out.push_back(s);
    }
    return out;
}

void write_legacy_slots(Writer& w, const std::vector<LegacySavedSlot>& slots) {
    w.len(slots.size());
    for (const auto& s : slots) {
        w.u16(s.block_id);
        w.u8(s.count);
    }
}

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
    s.seed = r.u32();
    s.player_x = r.f32();
    s.player_y = r.f32();
    s.player_z = r.f32();
    s.player_health = r.f32();
    s.hotbar_slot = r.u64();
    s.inventory = read_legacy_slots(r);
    if (r.ok() && r.remaining() > 0) {
        std::size_t n = r.len(40);
        for (std::size_t i = 0; i < n && r.ok(); ++i) {
            LegacyPlayerSaveData p;
            p.x = r.f32();
            p.y = r.f32();
            p.z = r.f32();
            p.yaw = r.f32();
            p.pitch = r.f32();
            p.health = r.f32();
            p.hotbar_slot = r.u64();
            p.inventory = read_legacy_slots(r);
            s.players.push_back(std::move(p));
        }
    }
    if (!r.ok()) return fail(r.error());
    if (r.remaining() != 0) return fail(fmt::format("{} bytes follow what would be a legacy record", r.remaining()));
    return s;
}

std::vector<std::uint8_t> LegacyWorldSave::encode() const {
    Writer w;
    w.u32(seed);
    w.f32(player_x);
    w.f32(player_y);
    w.f32(player_z);
    w.f32(player_health);
    w.u64(hotbar_slot);
    write_legacy_slots(w, inventory);
    w.len(players.size());
    for (const auto& p : players) {
        for (float f : {p.x, p.y, p.z, p.yaw, p.pitch, p.health}) w.f32(f);
        w.u64(p.hotbar_slot);
        write_legacy_slots(w, p.inventory);
    }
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

Result<WorldSave> read_world_save(std::span<const std::uint8_t> bytes, std::string* damage) {
    auto log = log::get("morvatel_engine::save");
    std::string dropped;
    auto current = deserialize_world_save_tolerant(bytes, &dropped);
    if (current) {
        if (!dropped.empty()) {
            log->warn("world.dat: field {} is damaged; it and every later field take their defaults", dropped);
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
    log->info("Loaded legacy save format — will upgrade on next save");
    return legacy->upgrade();
}

}  // namespace morvatel
