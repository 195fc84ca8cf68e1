/*
 * Turns world metadata into JSON and back, and loads and saves it in the world's folder. Text
 * passes a UTF-8 check and parse_json; RecordReader then sorts the values into numbered slots, and
 * read_meta_key stores each one by its number. The order of meta_keys() thus ties together the
 * slots, the switch and the list form. Strict reading stops at the first bad field, while
 * salvaging lays the fields that still read over a fallback built from the folder and world.dat.
 * Saving refuses to replace a file that is present but unreadable, which load_world_meta tries to
 * set aside.
 */
#include "save/world_meta.hpp"

#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/files.hpp"
#include "common/kept_copies.hpp"
#include "common/json_depth.hpp"
#include "common/json_reader.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "save/save.hpp"
#include "save/save_commit.hpp"
#include "save/worlds_folder.hpp"

namespace morvatel {
namespace {

// ---- reading a WorldMeta from the parsed value ----


const char* kind_name(const JValue& v) {
    switch (v.kind) {
        case JValue::Null: return "null";
        case JValue::Bool: return "a boolean";
        case JValue::Number: return "a number";
        case JValue::String: return "a string";
        case JValue::Array: return "an array";
        case JValue::Object: return "an object";
    }
    return "a value";
}

// Null counts as a wrong kind like any other, so a field that may be null has to be read through
// read_nullable or test for it first.
Status want_kind(const JValue& v, JValue::Kind kind, std::string_view key, std::string_view expected) {
    if (v.kind != kind)
        return value_err(v, fmt::format("invalid type for `{}`: {}, expected {}", key, kind_name(v), expected));
    return {};
}

Result<std::string> read_string(const JValue& v, std::string_view key) {
    if (auto s = want_kind(v, JValue::String, key, "a string"); !s) return std::unexpected(s.error());
    return v.text;
}

Result<bool> read_bool(const JValue& v, std::string_view key) {
    if (auto s = want_kind(v, JValue::Bool, key, "a boolean"); !s) return std::unexpected(s.error());
    return v.b;
}

// Works on the number's own text, not on a double, so 18446744073709551615 keeps every digit. The
// bound max is inclusive. Forms such as 5.0 and 1e2 are refused even though their value is whole.
Result<std::uint64_t> read_uint(const JValue& v, std::string_view key, std::uint64_t max, std::string_view type) {
    if (auto s = want_kind(v, JValue::Number, key, fmt::format("a whole number ({})", type)); !s)
        return std::unexpected(s.error());
    const std::string& t = v.text;
    if (t.find_first_of(".eE") != std::string::npos)
        return value_err(v, fmt::format("invalid value for `{}`: {}, expected a whole number ({})", key, t, type));
    // strtoull accepts a minus sign and wraps the result: -1 would become 18446744073709551615 and
    // pass a 64-bit bound.
    if (t[0] == '-')
        return value_err(v, fmt::format("invalid value for `{}`: {}, expected a whole number ({})", key, t, type));
    // strtoull sets errno on overflow but does not clear it on success. With max at UINT64_MAX,
    // errno is the only sign of overflow, because the returned value is then no greater than max.
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(t.c_str(), &end, 10);
    if (errno == ERANGE || n > max)
        return value_err(v, fmt::format("invalid value for `{}`: {} is out of range for {}", key, t, type));
    return static_cast<std::uint64_t>(n);
}

// Keeps two outcomes apart: null succeeds with an empty optional and does not call fn, while a
// value that fn refuses is an error.
template <class T, class Fn>
Result<std::optional<T>> read_nullable(const JValue& v, Fn&& fn) {
    if (v.kind == JValue::Null) return std::optional<T>{};
    auto r = fn(v);
    if (!r) return std::unexpected(r.error());
    return std::optional<T>(std::move(*r));
}

// One keyed or positional record: looks up each table key once, refuses a key
// that repeats, skips unknown keys and settles missing ones.
class RecordReader {
public:
    // Both v and the text behind record are only referred to, not copied, so they must outlive the
    // reader.
    RecordReader(const JValue& v, std::string_view record, std::vector<std::string_view> keys,
                 std::size_t required_prefix_positional)
        : v_(v), record_(record), keys_(std::move(keys)), positional_min_(required_prefix_positional) {}

    // Fills found_[i] with the value of key i, or null pointer when absent.
    Status collect() {
        found_.assign(keys_.size(), nullptr);
        // Members are matched by name, in whatever order they come. A repeated known key is an
        // error even when both values are equal.
        if (v_.kind == JValue::Object) {
            for (const auto& [k, val] : v_.members) {
                for (std::size_t i = 0; i < keys_.size(); ++i) {
                    if (k != keys_[i]) continue;
                    if (found_[i]) return value_err(val, fmt::format("duplicate field `{}`", k));
                    found_[i] = &val;
                    break;
                }
            }
            end_line_ = v_.line;
            return {};
        }
        if (v_.kind == JValue::Array) {
            if (v_.items.size() < positional_min_)
                return value_err(v_, fmt::format("invalid length {}, expected a {} of at least {} values",
                                                  v_.items.size(), record_, positional_min_));
            if (v_.items.size() > keys_.size())
                return value_err(v_, fmt::format("invalid length {}, expected a {} of at most {} values",
                                                 v_.items.size(), record_, keys_.size()));
            // List values are matched by position: seven values for WorldMeta fill slots 0 to 6
            // and leave the others null. A key inserted in the middle of a table would shift the
            // meaning of all later values in existing lists.
            for (std::size_t i = 0; i < v_.items.size(); ++i) found_[i] = &v_.items[i];
            return {};
        }
        return value_err(v_, fmt::format("invalid type: {}, expected struct {}", kind_name(v_), record_));
    }

    // Call only after collect() has succeeded, since found_ is empty until then. A null pointer
    // means the key is absent; a JSON null is present and comes back as a value of kind Null.
    const JValue* get(std::size_t i) const { return found_[i]; }
    std::unexpected<std::string> missing(std::size_t i) const {
        return value_err(v_, fmt::format("missing field `{}`", keys_[i]));
    }

private:
    const JValue& v_;
    std::string_view record_;
    std::vector<std::string_view> keys_;
    std::size_t positional_min_;
    // Points into the parsed value held by v_, and shares its lifetime.
    std::vector<const JValue*> found_;
    std::size_t end_line_ = 0;
};

// Evaluates expr once, and on failure returns its error from the enclosing function, leaving dst
// as it was. Inside a lambda it leaves only the lambda, so the caller must still pass that result
// on.
#define TRY_ASSIGN(dst, expr)                                    \
    do {                                                         \
        auto _r = (expr);                                        \
        if (!_r) return std::unexpected(std::move(_r.error()));  \
        dst = std::move(*_r);                                    \
    } while (0)

// {"run": 16 hex digits (a JSON number would not hold 64 bits everywhere), "tick": n}.
std::optional<SavedRun> read_saved_run(const JValue& v) {
    const JValue* run = v.kind == JValue::Object ? v.member("run") : nullptr;
    const JValue* tick = v.kind == JValue::Object ? v.member("tick") : nullptr;
    // The length must be exactly 16, the width meta_to_json pads to. A shorter number without its
    // leading zeros is refused.
    if (!run || !tick || run->kind != JValue::String || run->text.size() != 16) return std::nullopt;
    SavedRun out;
    // from_chars stops at the first character that is no hex digit and still reports success, so
    // the end has to be compared too: fifteen digits followed by "g" are refused there. A run of 0
    // is refused as well.
    const auto [end, ec] = std::from_chars(run->text.data(), run->text.data() + run->text.size(), out.run, 16);
    if (ec != std::errc{} || end != run->text.data() + run->text.size() || out.run == 0) return std::nullopt;
    auto t = read_uint(*tick, "saved_by_run", UINT64_MAX, "u64");
    if (!t) return std::nullopt;
    out.tick = *t;
    return out;
}

// The list form needs exactly six values, since the minimum equals the number of keys. The keyed
// form may leave out last_published_version, which then keeps its default; the other five are
// required.
Result<PublishRecord> read_publish(const JValue& v) {
    RecordReader rr(v, "PublishRecord",
                    {"server_npub", "server_addr", "world_id", "last_published_hash", "last_published_version",
                     "last_published_unix"},
                    6);
    if (auto s = rr.collect(); !s) return std::unexpected(s.error());
    PublishRecord p;
    // Both arrays follow the order of slots 0 to 3 in the key list above; changing one order alone
    // would store texts in the wrong fields.
    std::string* texts[] = {&p.server_npub, &p.server_addr, &p.world_id, &p.last_published_hash};
    const char* names[] = {"server_npub", "server_addr", "world_id", "last_published_hash"};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!rr.get(i)) return rr.missing(i);
        TRY_ASSIGN(*texts[i], read_string(*rr.get(i), names[i]));
    }
    if (rr.get(4)) {
        std::uint64_t n = 0;
        TRY_ASSIGN(n, read_uint(*rr.get(4), "last_published_version", UINT32_MAX, "u32"));
        p.last_published_version = static_cast<std::uint32_t>(n);
    }
    if (!rr.get(5)) return rr.missing(5);
    TRY_ASSIGN(p.last_published_unix, read_uint(*rr.get(5), "last_published_unix", UINT64_MAX, "u64"));
    return p;
}

// Both fields are required in either form. The level is taken as any string, without a check
// against known names.
Result<DifficultyChange> read_difficulty_change(const JValue& v) {
    RecordReader rr(v, "DifficultyChange", {"level", "timestamp"}, 2);
    if (auto s = rr.collect(); !s) return std::unexpected(s.error());
    DifficultyChange d;
    if (!rr.get(0)) return rr.missing(0);
    TRY_ASSIGN(d.level, read_string(*rr.get(0), "level"));
    if (!rr.get(1)) return rr.missing(1);
    TRY_ASSIGN(d.timestamp, read_string(*rr.get(1), "timestamp"));
    return d;
}

// A new key belongs at the end, with a case of the same number in read_meta_key. The table is
// built once, on first use, and lives until the program ends, so references and views into it stay
// valid.
const std::vector<std::string_view>& meta_keys() {
    static const std::vector<std::string_view> keys = {
        "display_name", "description", "game_mode", "created_at", "icon", "pure_survival", "ever_creative",
        "cheats_used", "difficulty", "difficulty_history", "forked_from", "version", "cloud_save",
        "rivoder_block_found", "commands_enabled", "explosives_enabled", "fire_spread_enabled",
        "has_seen_license_onboarding", "seed", "total_work", "total_ticks", "rivoder_found_at_tick", "scenario_def",
        "is_workshop", "world_override", "world_type", "ground", "water_depth", "time_lock", "mobs_enabled",
        "keep_inventory", "owner_pubkey", "published_to", "tavrik_enabled", "time_of_day", "experience"};
    return keys;
}

// Reads key i of the table from v into m.
Status read_meta_key(WorldMeta& m, std::size_t i, const JValue& v) {
    // These helpers take the key's name from i, so an error names the right field whichever case
    // calls them. Each leaves its target unchanged when the value does not read.
    auto text = [&](std::string& dst) -> Status {
        TRY_ASSIGN(dst, read_string(v, meta_keys()[i]));
        return {};
    };
    auto flag = [&](bool& dst) -> Status {
        TRY_ASSIGN(dst, read_bool(v, meta_keys()[i]));
        return {};
    };
    auto opt_text = [&](std::optional<std::string>& dst) -> Status {
        TRY_ASSIGN(dst, read_nullable<std::string>(v, [&](const JValue& x) { return read_string(x, meta_keys()[i]); }));
        return {};
    };
    auto u64 = [&](std::uint64_t& dst) -> Status {
        TRY_ASSIGN(dst, read_uint(v, meta_keys()[i], UINT64_MAX, "u64"));
        return {};
    };
    auto u32 = [&](std::uint32_t& dst) -> Status {
        std::uint64_t n = 0;
        TRY_ASSIGN(n, read_uint(v, meta_keys()[i], UINT32_MAX, "u32"));
        dst = static_cast<std::uint32_t>(n);
        return {};
    };
    switch (i) {
        case 0: return text(m.display_name);
        case 1: return text(m.description);
        case 2: return text(m.game_mode);
        case 3: return text(m.created_at);
        case 4: return opt_text(m.icon);
        case 5: return flag(m.pure_survival);
        case 6: return flag(m.ever_creative);
        case 7: return flag(m.cheats_used);
        case 8: return text(m.difficulty);
        case 9: {
            if (auto s = want_kind(v, JValue::Array, "difficulty_history", "a sequence"); !s) return s;
            // Entries gather in a local list, so one bad entry fails the whole field without
            // leaving half a history in m.
            std::vector<DifficultyChange> list;
            for (const auto& item : v.items) {
                auto d = read_difficulty_change(item);
                if (!d) return std::unexpected(d.error());
                list.push_back(std::move(*d));
            }
            m.difficulty_history = std::move(list);
            return {};
        }
        case 10: return opt_text(m.forked_from);
        case 11: return u32(m.version);
        case 12: return flag(m.cloud_save);
        case 13: return flag(m.rivoder_block_found);
        case 14: return flag(m.commands_enabled);
        case 15: return flag(m.explosives_enabled);
        case 16: return flag(m.fire_spread_enabled);
        case 17: return flag(m.has_seen_license_onboarding);
        case 18: return u32(m.seed);
        case 19: return u64(m.total_work);
        case 20: return u64(m.total_ticks);
        case 21:
            TRY_ASSIGN(m.rivoder_found_at_tick, read_nullable<std::uint64_t>(v, [&](const JValue& x) {
                           return read_uint(x, "rivoder_found_at_tick", UINT64_MAX, "u64");
                       }));
            return {};
        case 22: return opt_text(m.scenario_def);
        case 23: return flag(m.is_workshop);
        case 24: {
            // Null clears the override, while an empty array sets it to zero bytes; the two stay
            // distinct.
            if (v.kind == JValue::Null) {
                m.world_override.reset();
                return {};
            }
            if (auto s = want_kind(v, JValue::Array, "world_override", "a sequence of bytes"); !s) return s;
            std::vector<std::uint8_t> bytes;
            bytes.reserve(v.items.size());
            for (const auto& item : v.items) {
                std::uint64_t n = 0;
                // One element outside 0 to 255 refuses the whole array, so the cast below cannot
                // cut a value short.
                TRY_ASSIGN(n, read_uint(item, "world_override", 255, "u8"));
                bytes.push_back(static_cast<std::uint8_t>(n));
            }
            m.world_override = std::move(bytes);
            return {};
        }
        case 25: return text(m.world_type);
        case 26: return text(m.ground);
        case 27: {
            std::uint64_t n = 0;
            TRY_ASSIGN(n, read_uint(v, "water_depth", 255, "u8"));
            m.water_depth = static_cast<std::uint8_t>(n);
            return {};
        }
        case 28: return text(m.time_lock);
        case 29: return flag(m.mobs_enabled);
        case 30: return flag(m.keep_inventory);
        case 31: return opt_text(m.owner_pubkey);
        case 32: TRY_ASSIGN(m.published_to, read_nullable<PublishRecord>(v, read_publish)); return {};
        case 33: return flag(m.tavrik_enabled);
        case 34: {
            std::optional<std::uint64_t> t;
            // The highest value accepted is 23999, so 24000 is an error and does not wrap to 0.
            // Null clears the field.
            TRY_ASSIGN(t, read_nullable<std::uint64_t>(
                              v, [&](const JValue& x) { return read_uint(x, "time_of_day", 23999, "time of day"); }));
            if (t) m.time_of_day = static_cast<std::uint32_t>(*t);
            else m.time_of_day.reset();
            return {};
        }
        case 35: return opt_text(m.experience);
        // A key added to the table without its own case would end here and be accepted without
        // being stored.
        default: return {};
    }
}

// Keys that are absent keep the defaults of a new WorldMeta. A key that is present but does not
// read fails the whole record; salvage_json is the lenient way.
Result<WorldMeta> read_meta_value(const JValue& v) {
    RecordReader rr(v, "WorldMeta", meta_keys(), 5);
    if (auto s = rr.collect(); !s) return std::unexpected(s.error());
    WorldMeta m;
    for (std::size_t i = 0; i < meta_keys().size(); ++i) {
        const JValue* val = rr.get(i);
        if (!val) {
            // By name only the first four keys are required, so an object without "icon" still
            // loads. The list form needs at least five values and so has to include it.
            if (i < 4) return rr.missing(i);
            continue;
        }
        if (auto s = read_meta_key(m, i, *val); !s) return std::unexpected(s.error());
    }
    // Added after the fields every reader knows, and only by name (the list
    // form stays theirs). Only a hint for players' games: one that does not
    // read is none, never a world that cannot load.
    if (const JValue* run = v.kind == JValue::Object ? v.member("saved_by_run") : nullptr)
        m.saved_by_run = read_saved_run(*run);
    return m;
}

// ordered_json keeps the order of insertion, so equal metadata gives equal text. The keys are
// added in the order of meta_keys(), with saved_by_run after them.
nlohmann::ordered_json meta_to_json(const WorldMeta& m) {
    using J = nlohmann::ordered_json;
    auto opt = [](const auto& o) -> J { return o ? J(*o) : J(nullptr); };
    J history = J::array();
    // A braced list made only of pairs that start with a string becomes a JSON object, not an
    // array of arrays.
    for (const auto& d : m.difficulty_history) history.push_back(J{{"level", d.level}, {"timestamp", d.timestamp}});
    J published = nullptr;
    if (m.published_to) {
        const auto& p = *m.published_to;
        published = J{{"server_npub", p.server_npub},
                      {"server_addr", p.server_addr},
                      {"world_id", p.world_id},
                      {"last_published_hash", p.last_published_hash},
                      {"last_published_version", p.last_published_version},
                      {"last_published_unix", p.last_published_unix}};
    }
    J j = J::object();
    j["display_name"] = m.display_name;
    j["description"] = m.description;
    j["game_mode"] = m.game_mode;
    j["created_at"] = m.created_at;
    j["icon"] = opt(m.icon);
    j["pure_survival"] = m.pure_survival;
    j["ever_creative"] = m.ever_creative;
    j["cheats_used"] = m.cheats_used;
    j["difficulty"] = m.difficulty;
    j["difficulty_history"] = std::move(history);
    j["forked_from"] = opt(m.forked_from);
    j["version"] = m.version;
    j["cloud_save"] = m.cloud_save;
    j["rivoder_block_found"] = m.rivoder_block_found;
    j["commands_enabled"] = m.commands_enabled;
    j["explosives_enabled"] = m.explosives_enabled;
    j["fire_spread_enabled"] = m.fire_spread_enabled;
    j["has_seen_license_onboarding"] = m.has_seen_license_onboarding;
    j["seed"] = m.seed;
    j["total_work"] = m.total_work;
    j["total_ticks"] = m.total_ticks;
    j["rivoder_found_at_tick"] = opt(m.rivoder_found_at_tick);
    j["scenario_def"] = opt(m.scenario_def);
    j["is_workshop"] = m.is_workshop;
    // A vector of bytes becomes an array of plain numbers, the form read_meta_key expects. Bytes 1
    // and 255 are written as 1 and 255 in a list.
    j["world_override"] = m.world_override ? J(*m.world_override) : J(nullptr);
    j["world_type"] = m.world_type;
    j["ground"] = m.ground;
    j["water_depth"] = m.water_depth;
    j["time_lock"] = m.time_lock;
    j["mobs_enabled"] = m.mobs_enabled;
    j["keep_inventory"] = m.keep_inventory;
    j["owner_pubkey"] = opt(m.owner_pubkey);
    j["published_to"] = std::move(published);
    j["tavrik_enabled"] = m.tavrik_enabled;
    // This field and the two after it are left out when empty, unlike the optional fields above,
    // which are written as null.
    if (m.time_of_day) j["time_of_day"] = *m.time_of_day;
    if (m.experience) j["experience"] = *m.experience;
    // Padded to 16 digits because read_saved_run accepts no other length: run 255 becomes
    // "00000000000000ff".
    if (m.saved_by_run) j["saved_by_run"] = J{{"run", fmt::format("{:016x}", m.saved_by_run->run)}, {"tick", m.saved_by_run->tick}};
    return j;
}

}  // namespace

// Ends the program when neither source delivers, so a caller always gets four bytes from the
// system's generator.
std::uint32_t save::gen_random_seed() {
    std::uint8_t buf[4];
    std::size_t got = 0;
    while (got < sizeof buf) {
        // getrandom may deliver fewer bytes than asked for, so each round asks only for the rest.
        // An interrupted call is repeated; other failures leave the loop with got below 4.
        ssize_t n = ::getrandom(buf + got, sizeof buf - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof buf) {
        // Starts again at the first byte and overwrites whatever part getrandom had filled.
        std::ifstream dev("/dev/urandom", std::ios::binary);
        if (!dev.read(reinterpret_cast<char*>(buf), sizeof buf)) {
            std::fputs("OS RNG unavailable\n", stderr);
            std::abort();
        }
    }
    // The first byte is the lowest, whatever the machine's byte order: bytes 1, 2, 0, 0 give 1 +
    // 512 = 513.
    return static_cast<std::uint32_t>(buf[0]) | static_cast<std::uint32_t>(buf[1]) << 8 |
           static_cast<std::uint32_t>(buf[2]) << 16 | static_cast<std::uint32_t>(buf[3]) << 24;
}

WorldMeta WorldMeta::create(std::string_view display_name) {
    return create_at(display_name, save::unix_now(), save::gen_random_seed());
}

// Takes the time and the seed as arguments and asks neither the clock nor the random source, so
// equal arguments give equal metadata.
WorldMeta WorldMeta::create_at(std::string_view display_name, std::int64_t unix_secs, std::uint32_t seed) {
    WorldMeta m;
    m.display_name = std::string(display_name);
    m.created_at = save::iso8601_from_unix(unix_secs);
    m.seed = seed;
    return m;
}

// The three fields change together so that they agree with one another; calling it again changes
// nothing more.
void WorldMeta::mark_creative() {
    game_mode = "creative";
    pure_survival = false;
    ever_creative = true;
}

// Adds an entry even when the level is the one already set. The argument must not be a view of
// difficulty itself, because that string is replaced before level is read a second time.
void WorldMeta::log_difficulty_change(std::string_view level) {
    difficulty = std::string(level);
    difficulty_history.push_back({std::string(level), save::now_iso8601()});
}

// dump throws when a string is not valid UTF-8. save_world_meta catches this; other callers have
// to expect it.
std::string WorldMeta::to_json() const { return meta_to_json(*this).dump(2); }

Result<WorldMeta> WorldMeta::from_json_str(std::string_view text) {
    if (!valid_utf8(text)) return fail("document is not valid UTF-8 at line 1 column 1");
    auto v = parse_json(text);
    if (!v) return std::unexpected(v.error());
    return read_meta_value(*v);
}

Result<WorldMeta> WorldMeta::from_json_bytes(std::span<const std::uint8_t> bytes) {
    return from_json_str(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Takes over each field that reads and keeps base's value for the rest. With "seed" holding text
// and "ground" holding "sand", the seed stays base's and the ground becomes sand. Text that does
// not parse, or a list, gives base unchanged. saved_by_run is not in the key table, so it is not
// recovered.
WorldMeta WorldMeta::salvage_json(std::string_view text, WorldMeta base) {
    if (!valid_utf8(text)) return base;
    auto v = parse_json(text);
    if (!v || v->kind != JValue::Object) return base;
    std::vector<bool> seen(meta_keys().size(), false);
    for (const auto& [k, val] : v->members) {
        for (std::size_t i = 0; i < meta_keys().size(); ++i) {
            if (k != meta_keys()[i] || seen[i]) continue;
            // Marked before the value is tried, so the first occurrence of a repeated key decides,
            // even if it does not read.
            seen[i] = true;
            // The field is read into a copy, so a failed read cannot leave base partly changed.
            WorldMeta trial = base;
            if (read_meta_key(trial, i, val)) base = std::move(trial);
            break;
        }
    }
    return base;
}

namespace save {

std::string default_normal() { return "normal"; }
std::string default_ground() { return "grass"; }
std::string default_time_lock() { return "cycle"; }

namespace {

// The seed the world's record was saved with, when it has one that reads.
std::optional<std::uint32_t> recorded_seed(std::string_view folder) {
    // The whole record is read and decoded to get this one number, so a large world.dat makes the
    // fallback costly.
    auto bytes = read_own_file(world_dir(folder) / "world.dat", 1ull << 30);
    if (!bytes) return std::nullopt;
    auto save = read_world_save(std::span<const std::uint8_t>(*bytes));
    if (!save) return std::nullopt;
    return save->seed;
}

// Uses the folder name as display name and the time world.dat was last written as creation time,
// or the present time if that cannot be had. The seed comes from the record only for a valid
// folder name; otherwise the default stays.
WorldMeta fallback_meta(std::string_view folder) {
    WorldMeta m;
    m.display_name = std::string(folder);
    std::error_code ec;
    auto dat = world_dir(folder) / "world.dat";
    auto t = std::filesystem::last_write_time(dat, ec);
    if (!ec) {
        // The file clock need not count from the Unix epoch, so the time is converted to the
        // system clock before its seconds are taken.
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::file_clock::to_sys(t).time_since_epoch())
                        .count();
        m.created_at = iso8601_from_unix(secs);
    } else {
        m.created_at = now_iso8601();
    }
    // Without its metadata a world still keeps the terrain of its record.
    if (is_valid_folder_name(folder))
        if (auto seed = recorded_seed(folder)) m.seed = *seed;
    return m;
}

// symlink_status does not follow links, so a link whose target is gone still counts as present.
bool present(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

}  // namespace

// Tells whether the file's text can be read, not whether its JSON is valid: broken JSON gives
// false here. A missing file and an invalid folder name also give false.
bool world_meta_unreadable(std::string_view folder) {
    if (!is_valid_folder_name(folder)) return false;
    auto path = world_dir(folder) / "world_meta.json";
    return present(path) && !read_own_text_file(path, WORLD_META_MAX_BYTES);
}

namespace {

// Always returns metadata: the strict reading if it succeeds, else what can be salvaged, else the
// fallback. keep_damaged decides whether a damaged file is also preserved and logged.
WorldMeta read_world_meta(std::string_view folder, bool keep_damaged) {
    if (!is_valid_folder_name(folder)) return fallback_meta(folder);
    auto path = world_dir(folder) / "world_meta.json";
    auto text = read_own_text_file(path, WORLD_META_MAX_BYTES);
    if (!keep_damaged) {
        // Folds a failed read and a failed parse into one result, so one test covers both; text
        // then tells whether there is anything to salvage.
        auto meta = text ? WorldMeta::from_json_str(*text) : Result<WorldMeta>(fail(text.error()));
        if (meta) return std::move(*meta);
        return text ? WorldMeta::salvage_json(*text, fallback_meta(folder)) : fallback_meta(folder);
    }
    if (!text && present(path)) {
        // There but unreadable (too large, say): set aside whole, and the
        // world keeps the seed its record was saved with.
        auto kept = keep_aside(path);
        auto log = log::get("morvatel_engine::save");
        if (!kept)
            log->error("world_meta.json of '{}' cannot be read ({}) nor set aside ({}); it is left as it is",
                       folder, text.error(), kept.error());
        else
            log->warn("world_meta.json of '{}' cannot be read ({}); kept as {}", folder, text.error(),
                      kept->filename().string());
        return fallback_meta(folder);
    }
    // Here nothing exists at the path, so there is nothing to keep or to warn about.
    if (!text) return fallback_meta(folder);
    auto meta = WorldMeta::from_json_str(*text);
    if (meta) return std::move(*meta);

    // Keep the file the player had: the next save rewrites world_meta.json.
    auto kept = keep_copy(path, *text);
    // Failing to keep a copy is only logged; the world still loads with what can be salvaged.
    if (!kept)
        log::get("morvatel_engine::save")->warn("could not keep the unreadable world_meta.json: {}", kept.error());
    else
        log::get("morvatel_engine::save")
            ->warn("world_meta.json of '{}' does not read ({}); kept as {}, using what still reads", folder,
                   meta.error(), kept->filename().string());
    return WorldMeta::salvage_json(*text, fallback_meta(folder));
}

}  // namespace

// May move or copy a damaged file within the kept-copies scheme, so it is not a purely reading
// call.
WorldMeta load_world_meta(std::string_view folder) { return read_world_meta(folder, true); }

// Chooses its metadata by the same steps as load_world_meta, but without setting files aside,
// making copies or logging here.
WorldMeta peek_world_meta(std::string_view folder) { return read_world_meta(folder, false); }

// Empty when the file holds no readable seed, where load_world_meta would supply one from the
// fallback.
std::optional<std::uint32_t> stored_seed(std::string_view folder) {
    if (!is_valid_folder_name(folder)) return std::nullopt;
    auto text = read_own_text_file(world_dir(folder) / "world_meta.json", WORLD_META_MAX_BYTES);
    if (!text) return std::nullopt;
    return seed_in_meta_text(*text);
}

std::optional<std::uint32_t> seed_in_meta_text(std::string_view text) {
    if (!valid_utf8(text)) return std::nullopt;
    auto v = parse_json(text);
    if (!v || v->kind != JValue::Object) return std::nullopt;
    const JValue* seed = v->member("seed");
    if (!seed) return std::nullopt;
    WorldMeta m;
    // 18 is the place of "seed" in meta_keys() and must follow if that order changes. Only this
    // field is read, so damage in other values does not hide the seed.
    if (!read_meta_key(m, 18, *seed)) return std::nullopt;
    return m.seed;
}

// Reports each failure to the caller and substitutes nothing, so a missing or damaged file is an
// error here.
Result<WorldMeta> read_stored_world_meta(std::string_view folder) {
    if (auto s = check_folder_name(folder); !s) return std::unexpected(s.error());
    auto text = read_own_text_file(world_dir(folder) / "world_meta.json", WORLD_META_MAX_BYTES);
    if (!text) return std::unexpected(text.error());
    return WorldMeta::from_json_str(*text);
}

// The name and the folder are checked before anything is created, and the text is complete before
// the file is touched, so a failure in serialising leaves the stored metadata as it was.
Status save_world_meta(std::string_view folder, const WorldMeta& meta) {
    if (auto s = check_folder_name(folder); !s) return s;
    if (auto s = plain_folder_or_absent(world_dir(folder)); !s) return fail("write meta", s.error());
    std::error_code ec;
    // A folder that already exists is no error here, so ec is set only when the folder could not
    // be made.
    std::filesystem::create_directories(world_dir(folder), ec);
    if (ec) return fail("mkdir", ec.message());
    std::string text;
    try {
        text = meta.to_json();
    } catch (const std::exception& e) {
        return fail("serialize meta", e.what());
    }
    // Guards only against files whose text cannot be read. One with broken JSON passes and is
    // replaced, which is why load_world_meta tries to keep a copy first.
    if (world_meta_unreadable(folder))
        return fail("write meta", "world_meta.json is there but cannot be read; not writing over it");
    if (auto s = write_file_atomic(world_dir(folder) / "world_meta.json", text); !s) return fail("write meta", s.error());
    return {};
}

}  // namespace save
}  // namespace morvatel
