/*
 * Keeps the operator's settings in console.json and turns them, together with the player list,
 * session figures, access counts and identity, into a snapshot that travels as JSON. Settings are
 * loaded, changed in memory by admin commands and saved as separate steps. Slots become roster
 * rows, the rows go into the snapshot, and the writer and the strict reader must agree on each key
 * and type. Reading settings falls back to defaults, while reading a snapshot reports an error.
 */
#include "server/console_snapshot.hpp"

#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "common/files.hpp"
#include "common/json_depth.hpp"
#include "common/strict_json.hpp"
#include "common/log.hpp"
#include "nostr/bech32.hpp"

namespace morvatel {

ConsoleSettings ConsoleSettings::load(const std::filesystem::path& dir) {
    const ConsoleSettings defaults;
    auto text = read_text_file(dir / "console.json", 1 << 20);
    if (!text) return defaults;
    if (auto depth = check_json_depth(*text); !depth) {
        log::get("morvatel_engine::console_settings")
            ->warn("console.json refused ({}); using the defaults", depth.error());
        return defaults;
    }
    // With exceptions off, bad syntax gives a discarded value, which is not an object, so the next
    // check covers both broken text and a wrong top-level type such as an array.
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object()) return defaults;
    // A field of the wrong type spoils the whole record: half-read settings
    // would mix the operator's values with defaults.
    ConsoleSettings s;
    // Goes through the keys the file has instead of looking up the known ones: an absent key keeps
    // its default and an unknown key is ignored.
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        const auto& v = it.value();
        if (key == "server_name") {
            // Null means "not set", the counterpart of what save() writes for an empty optional.
            if (v.is_null()) s.server_name.reset();
            else if (v.is_string()) s.server_name = v.get<std::string>();
            else return defaults;
        } else if (key == "max_players") {
            // The range is checked on the 64-bit value before narrowing: 65535 is kept, while
            // 65536, -1 or 20.0 make the whole load return the defaults.
            if (v.is_null()) s.max_players.reset();
            else if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 65535)
                s.max_players = static_cast<std::uint16_t>(v.get<std::uint64_t>());
            else return defaults;
        } else if (key == "announce") {
            if (!v.is_boolean()) return defaults;
            s.announce = v.get<bool>();
        } else if (key == "about" || key == "region" || key == "privacy_level") {
            if (!v.is_string()) return defaults;
            (key == "about" ? s.about : key == "region" ? s.region : s.privacy_level) = v.get<std::string>();
        } else if (key == "privacy_retention_days") {
            // The largest accepted value is 4294967295, the last that fits the 32-bit field;
            // checking after the cast would let larger ones wrap unnoticed.
            if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 0xFFFFFFFFull) return defaults;
            s.privacy_retention_days = static_cast<std::uint32_t>(v.get<std::uint64_t>());
        }
    }
    return s;
}

Status ConsoleSettings::save(const std::filesystem::path& dir) const {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    // The ordered type keeps the keys in the order they are added here, where the plain one would
    // sort them by name.
    nlohmann::ordered_json j;
    j["max_players"] = max_players ? nlohmann::ordered_json(*max_players) : nlohmann::ordered_json(nullptr);
    j["announce"] = announce;
    j["server_name"] = server_name ? nlohmann::ordered_json(*server_name) : nlohmann::ordered_json(nullptr);
    j["about"] = about;
    j["region"] = region;
    j["privacy_level"] = privacy_level;
    j["privacy_retention_days"] = privacy_retention_days;
    // Text that is not valid UTF-8 gets replacement characters; with the library's default handler
    // dump() would throw, and this method reports failure through its Status.
    return write_file_atomic(dir / "console.json", j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Changes only the object in memory; the new value reaches console.json when save() is called.
void ConsoleSettings::apply(const server_identity::AdminCommand& c) {
    using server_identity::AdminVerb;
    switch (c.verb) {
    case AdminVerb::SetMaxPlayers: max_players = static_cast<std::uint16_t>(c.number); break;
    case AdminVerb::SetAnnounce: announce = c.flag; break;
    case AdminVerb::SetServerName: server_name = c.text; break;
    case AdminVerb::SetAbout: about = c.text; break;
    case AdminVerb::SetRegion: region = c.text; break;
    // The level comes in the text and the days in the number of the same command, so both fields
    // change together.
    case AdminVerb::SetPrivacy:
        privacy_level = c.text;
        privacy_retention_days = c.number;
        break;
    default: break;
    }
}

namespace console_snapshot {

// An unset name becomes an empty string and an unset player limit becomes 0, so a reader of the
// snapshot cannot tell "not set" from those values. The identity is taken by value so that its
// strings can be moved out.
ConsoleSnapshot build_snapshot(const ConsoleSettings& settings, const std::vector<PlayerRow>& roster,
                               const SessionAggregates& aggregates, const AccessCounts& access, IdentityView identity) {
    ConsoleSnapshot s;
    s.server_name = settings.server_name.value_or("");
    // Counted from the rows themselves, so it covers guests as well and matches the roster sent
    // beside it.
    s.players_cur = static_cast<std::uint16_t>(roster.size());
    s.players_max = settings.max_players.value_or(0);
    s.roster = roster;
    s.unique_today = aggregates.unique_today;
    s.peak_today = aggregates.peak_today;
    s.total_sessions = aggregates.total_sessions;
    s.announce = settings.announce;
    s.privacy_level = settings.privacy_level;
    s.require_signin = access.require_signin;
    s.allowlist_count = access.allowlist_count;
    s.blocklist_count = access.blocklist_count;
    s.operator_npub = std::move(identity.operator_npub);
    s.runtime_npub = std::move(identity.runtime_npub);
    s.delegation_expires_unix = identity.delegation_expires_unix;
    s.protocol = 58;
    return s;
}

std::vector<PlayerRow> roster_rows(const std::vector<SlotView>& slots) {
    std::vector<PlayerRow> rows;
    for (const auto& s : slots) {
        if (!s.joined || s.disconnected) continue;
        // A slot without a verified key is a guest and gets an empty npub; the name is still
        // shown.
        rows.push_back(PlayerRow{s.verified_key ? nostr::npub_encode(*s.verified_key) : std::string(), s.name, 0});
    }
    return rows;
}

// from_json requires each key written here, with the same type, so a key renamed or dropped on one
// side makes the other refuse the snapshot.
std::string to_json(const ConsoleSnapshot& s) {
    nlohmann::ordered_json roster = nlohmann::ordered_json::array();
    for (const auto& r : s.roster) {
        nlohmann::ordered_json row;
        row["npub"] = r.npub;
        row["handle"] = r.handle;
        row["connected_secs"] = r.connected_secs;
        roster.push_back(std::move(row));
    }
    nlohmann::ordered_json j;
    j["server_name"] = s.server_name;
    j["players_cur"] = s.players_cur;
    j["players_max"] = s.players_max;
    j["roster"] = std::move(roster);
    j["unique_today"] = s.unique_today;
    j["peak_today"] = s.peak_today;
    j["total_sessions"] = s.total_sessions;
    j["announce"] = s.announce;
    j["privacy_level"] = s.privacy_level;
    j["require_signin"] = s.require_signin;
    j["allowlist_count"] = s.allowlist_count;
    j["blocklist_count"] = s.blocklist_count;
    j["operator_npub"] = s.operator_npub;
    j["runtime_npub"] = s.runtime_npub;
    j["delegation_expires_unix"] = s.delegation_expires_unix;
    j["protocol"] = s.protocol;
    // An indent of -1 puts everything on one line. Invalid UTF-8, for instance in a player's name,
    // is replaced instead of throwing.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

using Json = nlohmann::json;

// Throws when the key is absent, so this and the three readers below must be called inside the try
// block of from_json. The reference points into the given object and lives no longer than it.
const Json& field(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end()) throw std::runtime_error(std::string("missing field `") + key + "`");
    return *it;
}

template <class T>
T number(const Json& o, const char* key) {
    const Json& v = field(o, key);
    // Compares before narrowing, so nothing wraps: for a 16-bit field 65535 passes and 65536
    // throws. Negative numbers and fractions such as 3.0 are not stored as unsigned and fail the
    // first test.
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<T>::max())
        throw std::runtime_error(std::string("invalid value for `") + key + "`");
    return static_cast<T>(v.get<std::uint64_t>());
}

std::string text(const Json& o, const char* key) {
    const Json& v = field(o, key);
    if (!v.is_string()) throw std::runtime_error(std::string("invalid value for `") + key + "`");
    return v.get<std::string>();
}

bool flag(const Json& o, const char* key) {
    const Json& v = field(o, key);
    // Numbers do not count as flags: 0 or 1 is refused.
    if (!v.is_boolean()) throw std::runtime_error(std::string("invalid value for `") + key + "`");
    return v.get<bool>();
}

}  // namespace

Result<ConsoleSnapshot> from_json(std::string_view input) {
    // A snapshot with two equal keys in one object is malformed, where the
    // plain parser would keep the last.
    if (auto depth = check_json_depth(input); !depth) return fail("operator snapshot", depth.error());
    // Duplicate keys are reported with the parser's own message; every other syntax error gets one
    // general message.
    auto parsed = strict_json::parse<Json>(input);
    if (!parsed) {
        if (parsed.error().starts_with("duplicate field")) return fail(parsed.error());
        return fail("operator snapshot is not JSON");
    }
    const Json& j = *parsed;
    if (!j.is_object()) return fail("operator snapshot is not an object");
    // The field readers throw to leave from any depth, and the catch below turns that into an
    // ordinary error result. The half-filled snapshot is dropped, so a caller gets all of it or
    // none.
    try {
        ConsoleSnapshot s;
        s.server_name = text(j, "server_name");
        s.players_cur = number<std::uint16_t>(j, "players_cur");
        s.players_max = number<std::uint16_t>(j, "players_max");
        const Json& roster = field(j, "roster");
        if (!roster.is_array()) throw std::runtime_error("invalid value for `roster`");
        for (const auto& r : roster) {
            if (!r.is_object()) throw std::runtime_error("invalid roster entry");
            // Braced initialisers are evaluated left to right, so with several bad fields the
            // error names the first in this order. One bad row refuses the whole snapshot.
            s.roster.push_back(PlayerRow{text(r, "npub"), text(r, "handle"), number<std::uint64_t>(r, "connected_secs")});
        }
        s.unique_today = number<std::uint32_t>(j, "unique_today");
        s.peak_today = number<std::uint16_t>(j, "peak_today");
        s.total_sessions = number<std::uint64_t>(j, "total_sessions");
        s.announce = flag(j, "announce");
        s.privacy_level = text(j, "privacy_level");
        s.require_signin = flag(j, "require_signin");
        s.allowlist_count = number<std::uint32_t>(j, "allowlist_count");
        s.blocklist_count = number<std::uint32_t>(j, "blocklist_count");
        s.operator_npub = text(j, "operator_npub");
        s.runtime_npub = text(j, "runtime_npub");
        s.delegation_expires_unix = number<std::uint64_t>(j, "delegation_expires_unix");
        s.protocol = number<std::uint32_t>(j, "protocol");
        return s;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace console_snapshot
}  // namespace morvatel
