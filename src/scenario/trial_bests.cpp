/*
 * Converts trial records and shared ghost files to and from JSON, and keeps the records in the
 * profile directory. Both formats share put_ghost for writing and the members, read_ticks,
 * read_float and read_ghost helpers for reading, so a change to the frame layout affects both.
 * Reading stops at the first error, which TB_TRY passes up; TrialBests::load turns it into a log
 * line and empty records, while GhostShareFile::from_json turns it into a text for the player.
 * submit and mark_challenge_done change only the records in memory, and save has to be called to
 * put them on disk.
 */
#include "scenario/trial_bests.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include <fmt/format.h>

#include "common/files.hpp"
#include "common/kept_copies.hpp"
#include "common/json_depth.hpp"
#include "common/json_reader.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "scenario/scenario_def.hpp"

namespace morvatel {
namespace {

// Six ghosts of at most 12000 frames each, with room for hand edits.
constexpr std::uint64_t MAX_FILE_BYTES = 64ull << 20;

auto trials_log() { return log::get("morvatel_engine::trials"); }

// ---- writing ----

Status put_float(std::string& out, float v) {
    // JSON has no form for infinity or NaN, so writing one would make the whole file unreadable.
    if (!std::isfinite(v)) return fail("a ghost frame holds a number that is not finite");
    out += shortest_f32(v);
    return {};
}


// Appends straight to out, so a failure leaves half a ghost there. Callers must throw the text
// away, as both to_json functions do.
Status put_ghost(std::string& out, const GhostRecording& g) {
    out += "{\"frames\":[";
    for (std::size_t i = 0; i < g.frames.size(); ++i) {
        const GhostFrame& f = g.frames[i];
        if (i) out += ',';
        out += "{\"pos\":[";
        for (int k = 0; k < 3; ++k) {
            if (k) out += ',';
            if (auto s = put_float(out, f.pos[k]); !s) return s;
        }
        out += "],\"yaw\":";
        if (auto s = put_float(out, f.yaw); !s) return s;
        out += ",\"pitch\":";
        if (auto s = put_float(out, f.pitch); !s) return s;
        out += '}';
    }
    out += "]}";
    return {};
}

// ---- reading ----

#define TB_CAT2(a, b) a##b
// The extra step lets __LINE__ expand to its number before the names are joined; ## used directly
// would paste the word __LINE__ itself.
#define TB_CAT(a, b) TB_CAT2(a, b)
// Evaluates expr, returns its error from the enclosing function, or moves its value into dst,
// which may be a declaration or an existing variable. It expands to several statements, so the
// body of an if or a loop needs braces around it. The temporary is named after the line, so use it
// at most once per line in a scope.
#define TB_TRY(dst, expr)                                                                               \
    auto TB_CAT(tb_r_, __LINE__) = (expr);                                                              \
    if (!TB_CAT(tb_r_, __LINE__)) return std::unexpected(std::move(TB_CAT(tb_r_, __LINE__).error())); \
    dst = std::move(*TB_CAT(tb_r_, __LINE__))

// The members of a record by name, from its object form or its array form.
// A required member missing is an error; any key twice is an error, also one
// the record skips.
Result<std::vector<const JValue*>> members(const JValue& v, std::string_view record,
                                           std::initializer_list<std::string_view> keys, std::size_t required) {
    std::vector<std::string_view> names(keys);
    // The result has one slot per key, in the order of keys, and null marks a member that was not
    // given. The pointers lead into v, which must outlive them.
    std::vector<const JValue*> out(names.size(), nullptr);
    if (v.kind == JValue::Object) {
        std::unordered_set<std::string_view> seen;
        for (const auto& [k, val] : v.members) {
            if (!seen.insert(k).second) return value_err(val, fmt::format("duplicate field `{}`", k));
            for (std::size_t i = 0; i < names.size(); ++i)
                if (k == names[i]) out[i] = &val;
        }
    } else if (v.kind == JValue::Array) {
        if (v.items.size() > names.size()) return value_err(v, fmt::format("too many members for {}", record));
        // In array form the position decides the name: for {"ticks", "ghost"}, the first item is
        // the ticks and the second the ghost. A shorter array leaves the later slots null.
        for (std::size_t i = 0; i < v.items.size(); ++i) out[i] = &v.items[i];
    } else {
        return value_err(v, fmt::format("expected {} as an object or an array", record));
    }
    // Only the first names are checked, so callers must list the required keys before the optional
    // ones.
    for (std::size_t i = 0; i < required; ++i)
        if (!out[i]) return value_err(v, fmt::format("missing field `{}`", names[i]));
    return out;
}

// The whole text has to convert: -1, 12.0 and 4294967296 are all refused. It also reads the
// version of a ghost file, where its message naming ticks is replaced before a player sees it.
Result<std::uint32_t> read_ticks(const JValue& v) {
    std::uint32_t out = 0;
    const std::string& t = v.text;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (v.kind != JValue::Number || ec != std::errc{} || p != t.data() + t.size())
        return value_err(v, "`ticks` must be a whole number from 0 to 4294967295");
    return out;
}

Result<float> read_float(const JValue& v) {
    if (v.kind != JValue::Number) return value_err(v, "expected a number");
    // strtof gives infinity for a number too large for a float, such as 1e39, and the next check
    // refuses it.
    float f = std::strtof(v.text.c_str(), nullptr);
    if (!std::isfinite(f)) return value_err(v, fmt::format("number {} is beyond a 32-bit float", v.text));
    return f;
}

Result<std::string> read_string(const JValue& v) {
    if (v.kind != JValue::String) return value_err(v, "expected a string");
    return v.text;
}

// Sets no limit on the number of frames; GhostShareFile::from_json checks that afterwards, and for
// the trial records only the file size bounds it.
Result<GhostRecording> read_ghost(const JValue& v) {
    TB_TRY(auto m, members(v, "a ghost", {"frames"}, 1));
    if (m[0]->kind != JValue::Array) return value_err(*m[0], "expected `frames` as an array");
    GhostRecording g;
    g.frames.reserve(m[0]->items.size());
    for (const JValue& fv : m[0]->items) {
        TB_TRY(auto f, members(fv, "a ghost frame", {"pos", "yaw", "pitch"}, 3));
        // members has already made sure that all three slots are filled. pos needs its own length
        // check because it is a plain array, not a record.
        if (f[0]->kind != JValue::Array || f[0]->items.size() != 3)
            return value_err(*f[0], "expected `pos` as three numbers");
        GhostFrame frame;
        for (int k = 0; k < 3; ++k) {
            TB_TRY(frame.pos[k], read_float(f[0]->items[k]));
        }
        TB_TRY(frame.yaw, read_float(*f[1]));
        TB_TRY(frame.pitch, read_float(*f[2]));
        g.frames.push_back(frame);
    }
    return g;
}

// Stops at the first record that fails and leaves the earlier ones in out, so the caller must
// discard out on an error.
template <class T, class Fn>
Status read_map(const JValue& v, std::map<std::string, T>& out, Fn&& read_one) {
    if (v.kind != JValue::Object) return value_err(v, "expected an object of records");
    // A key given twice keeps the later value.
    for (const auto& [k, val] : v.members) {
        TB_TRY(T one, read_one(val));
        out.insert_or_assign(k, std::move(one));
    }
    return {};
}

}  // namespace

std::string GhostShareFile::to_json() const {
    std::string out = fmt::format("{{\"version\":{},\"trial_id\":", version);
    append_json_string(out, trial_id);
    out += ",\"trial_name\":";
    append_json_string(out, trial_name);
    out += fmt::format(",\"ticks\":{},\"author\":", ticks);
    if (author) append_json_string(out, *author);
    else out += "null";
    out += ",\"ghost\":";
    // The half-written text is dropped. from_json refuses the "{}" given instead, since the
    // required members are missing.
    if (!put_ghost(out, ghost)) return "{}";
    out += '}';
    return out;
}

// Checks the size before parsing, so an oversized text costs no parsing work. The checks on
// version and frame count come last because they need the decoded values.
Result<GhostShareFile> GhostShareFile::from_json(std::string_view text) {
    constexpr std::string_view TOO_BIG = "That ghost file is too big to be a real run.";
    constexpr std::string_view NOT_GHOST = "That's not a ghost file.";
    if (text.size() > MAX_GHOST_FILE_BYTES) return fail(std::string(TOO_BIG));
    // Gathers all decoding errors in one place, so that the detailed reasons can be swapped for a
    // single text below.
    auto decode = [&]() -> Result<GhostShareFile> {
        if (auto s = check_json_depth(text); !s) return std::unexpected(s.error());
        TB_TRY(JValue v, parse_json(text, JsonLimits{1024, text.size() + 16}));
        TB_TRY(auto m, members(v, "a ghost file", {"version", "trial_id", "trial_name", "ticks", "author", "ghost"}, 4));
        // author is optional but comes before ghost in the array form, so ghost cannot be among
        // the first four required names and is checked by hand.
        if (!m[5]) return value_err(v, "missing field `ghost`");
        GhostShareFile g;
        TB_TRY(g.version, read_ticks(*m[0]));
        TB_TRY(g.trial_id, read_string(*m[1]));
        TB_TRY(g.trial_name, read_string(*m[2]));
        TB_TRY(g.ticks, read_ticks(*m[3]));
        // A missing author and a null one both leave the field empty; to_json writes null for it.
        if (m[4] && m[4]->kind != JValue::Null) {
            TB_TRY(g.author, read_string(*m[4]));
        }
        TB_TRY(g.ghost, read_ghost(*m[5]));
        return g;
    };
    auto g = decode();
    if (!g) return fail(std::string(NOT_GHOST));
    // Reached only when the text still decodes in the present layout. A higher version with other
    // required members gets the NOT_GHOST text instead.
    if (g->version > 1) return fail("This ghost file is from a newer version of the game \u2014 update to race it.");
    if (g->ghost.frames.empty()) return fail("This ghost file has no run in it.");
    if (g->ghost.frames.size() > MAX_GHOST_FRAMES_IN_FILE) return fail(std::string(TOO_BIG));
    return g;
}

// One number that is not finite, in any best or rival ghost, fails the whole text rather than
// leaving out that record. The maps and the set are sorted, so equal records give equal text.
Result<std::string> TrialBests::to_json() const {
    std::string out = "{\"bests\":{";
    bool first = true;
    for (const auto& [id, b] : bests) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, id);
        out += fmt::format(":{{\"ticks\":{},\"ghost\":", b.ticks);
        if (auto s = put_ghost(out, b.ghost); !s) return std::unexpected(s.error());
        out += '}';
    }
    out += "},\"completed_challenges\":[";
    first = true;
    for (const auto& name : completed_challenges) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, name);
    }
    out += "],\"rivals\":{";
    first = true;
    for (const auto& [id, r] : rivals) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, id);
        out += ":{\"label\":";
        append_json_string(out, r.label);
        out += fmt::format(",\"ticks\":{},\"ghost\":", r.ticks);
        if (auto s = put_ghost(out, r.ghost); !s) return std::unexpected(s.error());
        out += '}';
    }
    out += "}}";
    return out;
}

// Only bests is required. The other two stay empty when missing, but a null in their place is an
// error, unlike the author of a ghost file.
Result<TrialBests> TrialBests::from_json(std::string_view text) {
    if (auto s = check_json_depth(text); !s) return std::unexpected(s.error());
    // Ghosts are long lists of small frames; the limit follows the file's size.
    TB_TRY(JValue v, parse_json(text, JsonLimits{1024, text.size() + 16}));
    TB_TRY(auto m, members(v, "the trial records", {"bests", "completed_challenges", "rivals"}, 1));
    TrialBests out;
    auto read_best = [](const JValue& x) -> Result<TrialBest> {
        TB_TRY(auto f, members(x, "a best run", {"ticks", "ghost"}, 2));
        TrialBest b;
        TB_TRY(b.ticks, read_ticks(*f[0]));
        TB_TRY(b.ghost, read_ghost(*f[1]));
        return b;
    };
    if (auto s = read_map<TrialBest>(*m[0], out.bests, read_best); !s) return std::unexpected(s.error());
    if (m[1]) {
        if (m[1]->kind != JValue::Array) return value_err(*m[1], "expected `completed_challenges` as an array");
        for (const JValue& n : m[1]->items) {
            TB_TRY(std::string name, read_string(n));
            out.completed_challenges.insert(std::move(name));
        }
    }
    if (m[2]) {
        auto read_rival = [](const JValue& x) -> Result<RivalGhost> {
            TB_TRY(auto f, members(x, "a rival", {"label", "ticks", "ghost"}, 3));
            RivalGhost r;
            TB_TRY(r.label, read_string(*f[0]));
            TB_TRY(r.ticks, read_ticks(*f[1]));
            TB_TRY(r.ghost, read_ghost(*f[2]));
            return r;
        };
        if (auto s = read_map<RivalGhost>(*m[2], out.rivals, read_rival); !s) return std::unexpected(s.error());
    }
    return out;
}

// A missing file gives empty records without a log line. A failed read, invalid UTF-8 and a
// decoding error each set a reason, which is logged unless keeping the copy fails and that error
// is logged instead.
TrialBests TrialBests::load(const std::filesystem::path& profile) {
    const auto path = profile / "trials.json";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    auto text = read_own_text_file(path, MAX_FILE_BYTES);
    std::string reason;
    if (!text) {
        reason = text.error();
    } else if (!valid_utf8(*text)) {
        reason = "not valid UTF-8";
    } else if (auto r = from_json(*text); r) {
        return std::move(*r);
    } else {
        reason = r.error();
    }
    // Kept beside, so the next save cannot take a hand edit away for good.
    if (text) {
        if (auto kept = keep_copy(path, *text); !kept)
            trials_log()->warn("could not keep the unreadable trials.json: {}", kept.error());
        else
            trials_log()->warn("trials.json does not read ({}); kept as {}", reason, kept->filename().string());
    } else {
        // The read itself failed, for example on a file over MAX_FILE_BYTES, so there is no text
        // to make a copy from.
        trials_log()->warn("trials.json does not read ({})", reason);
    }
    return {};
}

Status TrialBests::save(const std::filesystem::path& profile) const {
    // The full text is made before the disk is touched, so a number that cannot be written leaves
    // the old file as it was.
    auto text = to_json();
    if (!text) {
        trials_log()->warn("trial records not saved, the old file stays: {}", text.error());
        return std::unexpected(text.error());
    }
    std::error_code ec;
    std::filesystem::create_directories(profile, ec);
    if (auto s = write_file_atomic(profile / "trials.json", *text); !s) {
        trials_log()->warn("trial records not saved: {}", s.error());
        return s;
    }
    return {};
}

// Null when the id has no run. The pointer leads into the map, and a later submit for the same id
// overwrites the run it points to.
const TrialBest* TrialBests::best(std::string_view id) const {
    auto it = bests.find(std::string(id));
    return it == bests.end() ? nullptr : &it->second;
}

bool TrialBests::submit(const std::string& id, std::uint32_t ticks, GhostRecording ghost) {
    auto it = bests.find(id);
    // A tie keeps the older run: against a best of 1200 ticks, 1200 is turned down and 1199 is
    // stored. The ghost is replaced together with the time, so the two always belong to the same
    // run.
    if (it != bests.end() && ticks >= it->second.ticks) return false;
    bests.insert_or_assign(id, TrialBest{ticks, std::move(ghost)});
    return true;
}

bool TrialBests::mark_challenge_done(std::string_view display_name) {
    // The set compares names byte for byte, so a display name that changes in any way counts as a
    // new challenge.
    return completed_challenges.insert(std::string(display_name)).second;
}

}  // namespace morvatel
