/*
 * Converts a scenario between JSON text and ScenarioDef. Loading checks the nesting of the raw
 * text, parses it into a JValue tree and walks that with one read function per record; the first
 * error ends the load and travels up through SC_TRY. Writing runs the other way through Pretty,
 * which holds the output and its indent state. Both directions share the name tables and
 * event_has_fields, so a change to a variant's form has to be made in the reader and the writer
 * together.
 */
#include "scenario/scenario_def.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "common/json_depth.hpp"
#include "common/json_reader.hpp"

// Declares or assigns from a Result, returning its error.
#define SC_CAT2(a, b) a##b
// The extra level makes the preprocessor expand __LINE__ before pasting. With ## applied directly,
// every use would name the same variable, sc_r___LINE__, and two in one scope would clash.
#define SC_CAT(a, b) SC_CAT2(a, b)
// Expands to several statements, because `dst` may be a declaration that must stay visible
// afterwards. It therefore needs its own braces under an `if`, and only one fits on a source line.
// An expression with a comma outside parentheses, such as read_unit_enum<5, ScenarioKind>(...),
// must be wrapped in an extra pair.
#define SC_TRY(dst, expr)                                                       \
    auto SC_CAT(sc_r_, __LINE__) = (expr);                                      \
    if (!SC_CAT(sc_r_, __LINE__)) return std::unexpected(std::move(SC_CAT(sc_r_, __LINE__).error())); \
    dst = std::move(*SC_CAT(sc_r_, __LINE__))

namespace morvatel {
namespace {

// A name's position is its enumerator's value: the reader casts the index to the enum and the
// writer indexes with the enum. The order must follow ChallengeEvent::Kind, since a swapped pair
// would still compile and load as the wrong event.
constexpr std::array<std::string_view, CHALLENGE_EVENT_COUNT> EVENT_NAMES = {
    "BreakBlock", "PlaceBlock", "CraftItem", "CookAtCampfire", "TameMob", "VendorSale", "WorkshopPublish",
    "ClaimPlot", "GainMaterial", "KillMob", "EatFood", "HarvestCrop", "SmeltItem", "CatchFish", "RideEntity",
    "PowerDevice", "UsePiston", "Detonate", "UseBucket", "ShearOrMilk", "BreedAnimals",
};
// These four tables follow the same rule: each is in the order of its enum, and new names must go
// where the new enumerator stands.
constexpr std::array<std::string_view, 5> KIND_NAMES = {"VuzeVore", "ZedaruRush", "Gallery", "Challenge", "Test"};
constexpr std::array<std::string_view, 6> OBJECTIVE_NAMES = {"Timed",  "FirstZedaru", "FreeRoam",
                                                             "Action", "Sequence",    "Checklist"};
constexpr std::array<std::string_view, 3> SCORING_NAMES = {"Work", "InventoryVariety", "None"};
constexpr std::array<std::string_view, 3> ARENA_MODE_NAMES = {"Reuse", "Resume", "KeepNew"};

using ChKind = ChallengeEvent::Kind;
// Decides the JSON form for both read_event and write_event: true means an object of fields, false
// a bare name. A new event with fields needs an entry here and its own case in both switches,
// whose default branch handles BreedAnimals.
bool event_has_fields(ChKind k) {
    return k == ChKind::BreakBlock || k == ChKind::PlaceBlock || k == ChKind::GainMaterial ||
           k == ChKind::BreedAnimals;
}

// ---- reading ----

// The members of one record: unknown keys pass, a known one twice fails,
// a required one missing fails at the record's own position.
class Fields {
public:
    // Holds a reference to the value and views of the names, so the parsed tree must outlive this
    // object. `found_` runs parallel to `keys_`, with null for a key not seen.
    Fields(const JValue& v, std::string_view record, std::initializer_list<std::string_view> keys)
        : v_(v), record_(record), keys_(keys), found_(keys.size(), nullptr) {}

    // Must succeed before get() or need() is used; until then every key looks absent.
    Status read() {
        if (v_.kind != JValue::Object) return value_err(v_, fmt::format("expected {} as an object", record_));
        for (const auto& [k, val] : v_.members) {
            for (std::size_t i = 0; i < keys_.size(); ++i) {
                if (k != keys_[i]) continue;
                // The slot holds a pointer, not a value, so an earlier null also counts as seen.
                // For {"ticks": 1, "ticks": 2} the error is placed at the 2.
                if (found_[i]) return value_err(val, fmt::format("duplicate field `{}`", k));
                found_[i] = &val;
            }
        }
        return {};
    }
    // Null means the key is absent, or was not in the constructor's list. A JSON null comes back
    // as a real pointer of kind Null, so callers that allow null must test for it themselves.
    const JValue* get(std::string_view key) const {
        for (std::size_t i = 0; i < keys_.size(); ++i)
            if (keys_[i] == key) return found_[i];
        return nullptr;
    }
    Result<const JValue*> need(std::string_view key) const {
        if (const JValue* v = get(key)) return v;
        return value_err(v_, fmt::format("missing field `{}`", key));
    }

private:
    const JValue& v_;
    std::string_view record_;
    std::vector<std::string_view> keys_;
    std::vector<const JValue*> found_;
};

// The whole number text must be consumed. For a std::uint8_t, 255 reads, 300 is out of range, and
// 12.0 or 1e2 is invalid because parsing stops at the point or the e. A minus sign is invalid for
// an unsigned type.
template <class T>
Result<T> read_int(const JValue& v, std::string_view what) {
    if (v.kind != JValue::Number) return value_err(v, fmt::format("expected an integer for `{}`", what));
    const std::string& t = v.text;
    T out{};
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (ec == std::errc{} && p == t.data() + t.size()) return out;
    if (ec == std::errc::result_out_of_range)
        return value_err(v, fmt::format("integer {} out of range for `{}`", t, what));
    return value_err(v, fmt::format("invalid value {} for `{}`, expected an integer in range", t, what));
}

Result<std::string> read_text(const JValue& v, std::string_view what) {
    if (v.kind != JValue::String) return value_err(v, fmt::format("expected a string for `{}`", what));
    return v.text;
}

Result<bool> read_flag(const JValue& v, std::string_view what) {
    if (v.kind != JValue::Bool) return value_err(v, fmt::format("expected a boolean for `{}`", what));
    return v.b;
}

// A variant: its index and, for a one-key object, the value under the name.
struct VariantRef {
    std::size_t index = 0;
    const JValue* body = nullptr;  // null for the bare string form
};

// Accepts "Name" or {"Name": body} and matches the name exactly. It does not judge whether a body
// belongs there: unit_body or field_body must follow, once the caller knows the variant.
template <std::size_t N>
Result<VariantRef> read_variant(const JValue& v, std::string_view what, const std::array<std::string_view, N>& names) {
    std::string_view name;
    const JValue* body = nullptr;
    const JValue* at = &v;
    if (v.kind == JValue::String) {
        name = v.text;
    } else if (v.kind == JValue::Object && v.members.size() == 1) {
        name = v.members[0].first;
        body = &v.members[0].second;
    } else {
        return value_err(v, fmt::format("expected `{}` as a variant name or a one-key object", what));
    }
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return VariantRef{i, body};
    return value_err(*at, fmt::format("unknown variant `{}` for `{}`", name, what));
}

// A unit variant: the bare string, or its name over null.
Status unit_body(const VariantRef& r, const JValue& v, std::string_view name) {
    // Both "FreeRoam" and {"FreeRoam": null} pass; {"FreeRoam": {}} does not, since even an empty
    // object is a body.
    if (r.body && r.body->kind != JValue::Null)
        return value_err(*r.body, fmt::format("variant `{}` takes no fields", name));
    (void)v;
    return {};
}

// A variant with fields: only its name over an object of them.
Status field_body(const VariantRef& r, const JValue& v, std::string_view name) {
    // The bare string has no body to point at, so the error is placed at the variant itself. After
    // success `r.body` is a non-null object, which callers dereference without another check.
    if (!r.body) return value_err(v, fmt::format("variant `{}` needs its fields as an object", name));
    if (r.body->kind != JValue::Object)
        return value_err(*r.body, fmt::format("variant `{}` needs its fields as an object", name));
    return {};
}

// The cast from index to enum is right only while `names` is in the order of E.
template <std::size_t N, class E>
Result<E> read_unit_enum(const JValue& v, std::string_view what, const std::array<std::string_view, N>& names) {
    SC_TRY(auto r, read_variant(v, what, names));
    if (auto s = unit_body(r, v, names[r.index]); !s) return std::unexpected(s.error());
    return static_cast<E>(r.index);
}

Result<ChallengeEvent> read_event(const JValue& v) {
    SC_TRY(auto r, read_variant(v, "event", EVENT_NAMES));
    ChallengeEvent e;
    e.kind = static_cast<ChKind>(r.index);
    std::string_view name = EVENT_NAMES[r.index];
    if (!event_has_fields(e.kind)) {
        if (auto s = unit_body(r, v, name); !s) return std::unexpected(s.error());
        return e;
    }
    if (auto s = field_body(r, v, name); !s) return std::unexpected(s.error());
    switch (e.kind) {
        case ChKind::BreakBlock:
        case ChKind::PlaceBlock: {
            Fields f(*r.body, name, {"block"});
            if (auto s = f.read(); !s) return std::unexpected(s.error());
            // An absent block and a null one both leave `e.block` empty, which matches() takes as
            // any block. So {"BreakBlock": {}} counts every broken block.
            if (const JValue* b = f.get("block"); b && b->kind != JValue::Null) {
                SC_TRY(e.block, read_int<std::uint16_t>(*b, "block"));
            }
            break;
        }
        case ChKind::GainMaterial: {
            Fields f(*r.body, name, {"material"});
            if (auto s = f.read(); !s) return std::unexpected(s.error());
            SC_TRY(const JValue* m, f.need("material"));
            // The material has no such wildcard: a missing one, a null, a non-string and an
            // unknown name all fail.
            auto id = m->kind == JValue::String ? material_from_name(m->text) : std::nullopt;
            if (!id) return value_err(*m, "expected a material name for `material`");
            e.material = *id;
            break;
        }
        // Only BreedAnimals gets here, because event_has_fields let four kinds through and the
        // other three have cases above.
        default: {
            Fields f(*r.body, name, {"offspring"});
            if (auto s = f.read(); !s) return std::unexpected(s.error());
            if (const JValue* o = f.get("offspring"); o && o->kind != JValue::Null) {
                std::optional<MobType> t;
                // The kind test sits in the loop condition, so a non-string skips the search and
                // meets the same error as an unknown name.
                for (std::uint32_t i = 0; i < MOB_TYPE_COUNT && o->kind == JValue::String; ++i)
                    if (mob_type_name(static_cast<MobType>(i)) == o->text) t = static_cast<MobType>(i);
                if (!t) return value_err(*o, "expected a mob type name for `offspring`");
                e.offspring = t;
            }
            break;
        }
    }
    return e;
}

// The outermost objective has depth 1 and each nested one adds 1, so a chain of exactly
// MAX_OBJECTIVE_DEPTH levels reads and one more fails. Checking before anything is decoded bounds
// the recursion.
Result<Objective> read_objective(const JValue& v, std::size_t depth) {
    if (depth > MAX_OBJECTIVE_DEPTH)
        return fail(fmt::format("objectives nested deeper than {} levels", MAX_OBJECTIVE_DEPTH));
    SC_TRY(auto r, read_variant(v, "objective", OBJECTIVE_NAMES));
    Objective o;
    o.kind = static_cast<Objective::Kind>(r.index);
    std::string_view name = OBJECTIVE_NAMES[r.index];
    switch (o.kind) {
        case Objective::Kind::FirstZedaru:
        case Objective::Kind::FreeRoam:
            if (auto s = unit_body(r, v, name); !s) return std::unexpected(s.error());
            return o;
        default: break;
    }
    if (auto s = field_body(r, v, name); !s) return std::unexpected(s.error());
    if (o.kind == Objective::Kind::Timed) {
        Fields f(*r.body, name, {"ticks"});
        if (auto s = f.read(); !s) return std::unexpected(s.error());
        SC_TRY(const JValue* t, f.need("ticks"));
        SC_TRY(o.ticks, read_int<std::uint32_t>(*t, "ticks"));
    } else if (o.kind == Objective::Kind::Action) {
        Fields f(*r.body, name, {"event", "count"});
        if (auto s = f.read(); !s) return std::unexpected(s.error());
        SC_TRY(const JValue* e, f.need("event"));
        SC_TRY(const JValue* c, f.need("count"));
        SC_TRY(o.event, read_event(*e));
        SC_TRY(o.count, read_int<std::uint32_t>(*c, "count"));
    } else {
        // Sequence and Checklist share `steps` in memory and differ only in the JSON key. An empty
        // list is accepted.
        std::string_view key = o.kind == Objective::Kind::Sequence ? "steps" : "items";
        Fields f(*r.body, name, {key});
        if (auto s = f.read(); !s) return std::unexpected(s.error());
        SC_TRY(const JValue* list, f.need(key));
        if (list->kind != JValue::Array) return value_err(*list, fmt::format("expected an array for `{}`", key));
        for (const JValue& item : list->items) {
            // The first bad step fails the whole objective, so a list is never shortened without
            // notice.
            SC_TRY(auto step, read_objective(item, depth + 1));
            o.steps.push_back(std::move(step));
        }
    }
    return o;
}

// Exactly three items are required, so the fixed indexes below stay inside the list.
Result<std::array<std::int32_t, 3>> read_at(const JValue& v) {
    if (v.kind != JValue::Array || v.items.size() != 3) return value_err(v, "expected `at` as three integers");
    std::array<std::int32_t, 3> at{};
    for (std::size_t i = 0; i < 3; ++i) {
        SC_TRY(at[i], read_int<std::int32_t>(v.items[i], "at"));
    }
    return at;
}

// Either list may be left out and then stays empty, but a null in its place fails, as it is not an
// array. Block and mob names are kept as text and are not looked up here.
Result<ArenaSetup> read_arena(const JValue& v) {
    Fields f(v, "arena", {"blocks", "mobs"});
    if (auto s = f.read(); !s) return std::unexpected(s.error());
    ArenaSetup a;
    if (const JValue* bl = f.get("blocks")) {
        if (bl->kind != JValue::Array) return value_err(*bl, "expected an array for `blocks`");
        for (const JValue& b : bl->items) {
            Fields bf(b, "arena block", {"at", "block"});
            if (auto s = bf.read(); !s) return std::unexpected(s.error());
            ArenaBlock out;
            SC_TRY(const JValue* at, bf.need("at"));
            SC_TRY(const JValue* name, bf.need("block"));
            SC_TRY(out.at, read_at(*at));
            SC_TRY(out.block, read_text(*name, "block"));
            a.blocks.push_back(std::move(out));
        }
    }
    if (const JValue* ml = f.get("mobs")) {
        if (ml->kind != JValue::Array) return value_err(*ml, "expected an array for `mobs`");
        for (const JValue& m : ml->items) {
            Fields mf(m, "arena mob", {"at", "mob", "count"});
            if (auto s = mf.read(); !s) return std::unexpected(s.error());
            ArenaMob out;
            SC_TRY(const JValue* at, mf.need("at"));
            SC_TRY(const JValue* id, mf.need("mob"));
            SC_TRY(out.at, read_at(*at));
            SC_TRY(out.mob, read_text(*id, "mob"));
            // Without a count the mob keeps ArenaMob's default; a count that is given must fit 0
            // to 255.
            if (const JValue* c = mf.get("count")) {
                SC_TRY(out.count, read_int<std::uint8_t>(*c, "count"));
            }
            a.mobs.push_back(std::move(out));
        }
    }
    return a;
}

// Gives three outcomes: absent or null becomes an empty optional, a good value a filled one, and
// an error from `fn` is passed on. Null is dealt with here, so `fn` does not see it.
template <class T, class Fn>
Result<std::optional<T>> nullable(const JValue* v, Fn&& fn) {
    if (!v || v->kind == JValue::Null) return std::optional<T>{};
    SC_TRY(T x, fn(*v));
    return std::optional<T>(std::move(x));
}

Result<ScenarioDef> read_def(const JValue& v) {
    Fields f(v, "ScenarioDef",
             {"kind", "display_name", "kit", "objective", "scoring", "arena_seed", "tuning", "lock_creative",
              "arena_mode", "world_type", "game_mode", "time_lock", "mobs_enabled", "trial_race", "arena"});
    if (auto s = f.read(); !s) return std::unexpected(s.error());
    ScenarioDef d;
    // The required members are looked up before any is decoded, so a missing `objective` is
    // reported ahead of a bad `kind`. Other members that are absent leave the defaults of
    // ScenarioDef.
    SC_TRY(const JValue* kind, f.need("kind"));
    SC_TRY(const JValue* name, f.need("display_name"));
    SC_TRY(const JValue* objective, f.need("objective"));
    SC_TRY(d.kind, (read_unit_enum<5, ScenarioKind>(*kind, "kind", KIND_NAMES)));
    SC_TRY(d.display_name, read_text(*name, "display_name"));
    if (const JValue* kit = f.get("kit")) {
        if (kit->kind != JValue::Array) return value_err(*kit, "expected an array for `kit`");
        for (const JValue& item : kit->items) {
            Fields kf(item, "kit item", {"name", "count"});
            if (auto s = kf.read(); !s) return std::unexpected(s.error());
            KitItem k;
            SC_TRY(const JValue* n, kf.need("name"));
            SC_TRY(const JValue* c, kf.need("count"));
            SC_TRY(k.name, read_text(*n, "name"));
            SC_TRY(k.count, read_int<std::uint8_t>(*c, "count"));
            d.kit.push_back(std::move(k));
        }
    }
    SC_TRY(d.objective, read_objective(*objective, 1));
    // Null is not a way to ask for the default here: scoring, arena_mode, kit, tuning and
    // lock_creative must be left out for that, while the members read through nullable() accept
    // null.
    if (const JValue* s = f.get("scoring")) {
        SC_TRY(d.scoring, (read_unit_enum<3, Scoring>(*s, "scoring", SCORING_NAMES)));
    }
    SC_TRY(d.arena_seed, nullable<std::uint32_t>(f.get("arena_seed"), [](const JValue& x) {
                   return read_int<std::uint32_t>(x, "arena_seed");
               }));
    // An absent tuning and an empty object both keep the default exponent.
    if (const JValue* t = f.get("tuning")) {
        Fields tf(*t, "tuning", {"work_exponent"});
        if (auto s = tf.read(); !s) return std::unexpected(s.error());
        if (const JValue* e = tf.get("work_exponent")) {
            if (e->kind != JValue::Number) return value_err(*e, "expected a number for `work_exponent`");
            // Any JSON number: one beyond the f32 range reads as an infinity.
            d.work_exponent = std::strtof(e->text.c_str(), nullptr);
        }
    }
    if (const JValue* l = f.get("lock_creative")) {
        SC_TRY(d.lock_creative, read_flag(*l, "lock_creative"));
    }
    if (const JValue* m = f.get("arena_mode")) {
        SC_TRY(d.arena_mode, (read_unit_enum<3, ArenaMode>(*m, "arena_mode", ARENA_MODE_NAMES)));
    }
    // The inner lambda captures `key` by value because it outlives the outer call; a reference to
    // the parameter would dangle by the time nullable() runs it.
    auto text_of = [](std::string_view key) {
        return [key](const JValue& x) { return read_text(x, key); };
    };
    SC_TRY(d.world_type, nullable<std::string>(f.get("world_type"), text_of("world_type")));
    SC_TRY(d.game_mode, nullable<std::string>(f.get("game_mode"), text_of("game_mode")));
    SC_TRY(d.time_lock, nullable<std::string>(f.get("time_lock"), text_of("time_lock")));
    SC_TRY(d.mobs_enabled, nullable<bool>(f.get("mobs_enabled"), [](const JValue& x) {
                   return read_flag(x, "mobs_enabled");
               }));
    SC_TRY(d.trial_race, nullable<std::string>(f.get("trial_race"), text_of("trial_race")));
    SC_TRY(d.arena, nullable<ArenaSetup>(f.get("arena"), read_arena));
    return d;
}

// ---- writing: a small pretty printer, two spaces a level ----

class Pretty {
public:
    // Grows as the calls are made. The caller keeps open and close paired; nothing here checks
    // that the brackets match.
    std::string out;
    Pretty() { out.reserve(128); }

    // `first_` describes the innermost open container and is not stacked, so open() and close()
    // must both set it for the container that is then current.
    void open(char c) {
        out += c;
        ++depth_;
        first_ = true;
    }
    void close(char c) {
        --depth_;
        // Clearing the flag tells the outer container that it already has an item. After "kit": []
        // the next key then gets its comma; with the flag still set the comma would be lost.
        if (first_) {
            // Nothing was written inside: "[]" or "{}".
            first_ = false;
        } else {
            newline();
        }
        out += c;
    }
    // Already does the work of item(), so the value must follow through str(), raw() or open()
    // directly. In an array, item() comes before each value instead.
    void key(std::string_view k) {
        item();
        str(k);
        out += ": ";
    }
    // The comma is written before an item rather than after it, so the last one leaves no trailing
    // comma.
    void item() {
        if (!first_) out += ',';
        first_ = false;
        newline();
    }
    void str(std::string_view s) { append_json_string(out, s); }
    // Adds the text without escaping, which suits numbers, true, false and null; other text has to
    // go through str().
    void raw(std::string_view s) { out += s; }

private:
    void newline() {
        out += '\n';
        out.append(depth_ * 2, ' ');
    }
    std::size_t depth_ = 0;
    bool first_ = false;
};

void write_at(Pretty& p, const std::array<std::int32_t, 3>& at) {
    p.open('[');
    for (auto x : at) {
        p.item();
        p.raw(fmt::format("{}", x));
    }
    p.close(']');
}

// Writes the forms read_event accepts. An empty block or offspring is written as null, which reads
// back as empty and keeps its meaning of any.
void write_event(Pretty& p, const ChallengeEvent& e) {
    std::string_view name = EVENT_NAMES[static_cast<std::size_t>(e.kind)];
    if (!event_has_fields(e.kind)) {
        p.str(name);
        return;
    }
    p.open('{');
    p.key(name);
    p.open('{');
    switch (e.kind) {
        case ChKind::BreakBlock:
        case ChKind::PlaceBlock:
            p.key("block");
            p.raw(e.block ? fmt::format("{}", *e.block) : "null");
            break;
        case ChKind::GainMaterial:
            p.key("material");
            p.str(material_name(e.material));
            break;
        default:
            p.key("offspring");
            if (e.offspring) p.str(mob_type_name(*e.offspring));
            else p.raw("null");
    }
    p.close('}');
    p.close('}');
}

// Calls itself for each step, with `p` carrying the indent, so nested objectives line up without a
// depth argument.
void write_objective(Pretty& p, const Objective& o) {
    std::string_view name = OBJECTIVE_NAMES[static_cast<std::size_t>(o.kind)];
    if (o.kind == Objective::Kind::FirstZedaru || o.kind == Objective::Kind::FreeRoam) {
        p.str(name);
        return;
    }
    p.open('{');
    p.key(name);
    p.open('{');
    switch (o.kind) {
        case Objective::Kind::Timed:
            p.key("ticks");
            p.raw(fmt::format("{}", o.ticks));
            break;
        case Objective::Kind::Action:
            p.key("event");
            write_event(p, o.event);
            p.key("count");
            p.raw(fmt::format("{}", o.count));
            break;
        default:
            p.key(o.kind == Objective::Kind::Sequence ? "steps" : "items");
            p.open('[');
            for (const auto& s : o.steps) {
                p.item();
                write_objective(p, s);
            }
            p.close(']');
    }
    p.close('}');
    p.close('}');
}

void opt_text(Pretty& p, std::string_view key, const std::optional<std::string>& v) {
    p.key(key);
    if (v) p.str(*v);
    else p.raw("null");
}

}  // namespace

// `this` is the wanted pattern and `actual` what happened, and the two cannot be swapped. A
// pattern without a block accepts any block; a pattern for block 5 rejects an event that carries
// no block.
bool ChallengeEvent::matches(const ChallengeEvent& actual) const {
    if (kind != actual.kind) return false;
    switch (kind) {
        case ChKind::BreakBlock:
        case ChKind::PlaceBlock: return !block || (actual.block && *actual.block == *block);
        case ChKind::GainMaterial: return material == actual.material;
        case ChKind::BreedAnimals: return !offspring || (actual.offspring && *actual.offspring == *offspring);
        default: return true;
    }
}

std::string_view challenge_event_name(ChallengeEvent::Kind k) { return EVENT_NAMES[static_cast<std::size_t>(k)]; }

// to_chars gives the shortest text that reads back as the same float. A whole number gains ".0" so
// it still looks like a float: 1 becomes "1.0", while 0.75 and 1e+20 stay as they are. The value
// must be finite, which to_json checks before calling.
std::string shortest_f32(float v) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, ec == std::errc{} ? p : buf);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

Result<ScenarioDef> load_scenario_def(std::string_view text) {
    auto wrap = [](const std::string& e) { return fail(fmt::format("invalid ScenarioDef JSON: {}", e)); };
    // Runs on the raw text so that excessive nesting is refused before parse_json starts. Its
    // message gets a fixed position added to it, and every failure here carries the same prefix.
    if (auto s = check_json_depth(text); !s) return wrap(s.error() + " at line 1 column 1");
    auto v = parse_json(text);
    if (!v) return wrap(v.error());
    auto d = read_def(*v);
    if (!d) return wrap(d.error());
    return d;
}

Result<std::string> ScenarioDef::to_json() const {
    // JSON has no infinity or NaN. Loading can produce an infinity, since 1e39 is beyond a float,
    // so a definition that loaded may still be refused here, before any output is made.
    if (!std::isfinite(work_exponent))
        return fail("serialise ScenarioDef: work_exponent is not a finite number");
    Pretty p;
    p.open('{');
    p.key("kind");
    p.str(KIND_NAMES[static_cast<std::size_t>(kind)]);
    p.key("display_name");
    p.str(display_name);
    p.key("kit");
    p.open('[');
    for (const auto& k : kit) {
        p.item();
        p.open('{');
        p.key("name");
        p.str(k.name);
        p.key("count");
        p.raw(fmt::format("{}", k.count));
        p.close('}');
    }
    p.close(']');
    p.key("objective");
    write_objective(p, objective);
    p.key("scoring");
    p.str(SCORING_NAMES[static_cast<std::size_t>(scoring)]);
    // Empty optionals are written as null rather than left out, so the output has the same keys
    // for every scenario. The reader turns each null back into an empty optional.
    p.key("arena_seed");
    p.raw(arena_seed ? fmt::format("{}", *arena_seed) : "null");
    p.key("tuning");
    p.open('{');
    p.key("work_exponent");
    p.raw(shortest_f32(work_exponent));
    p.close('}');
    p.key("lock_creative");
    p.raw(lock_creative ? "true" : "false");
    p.key("arena_mode");
    p.str(ARENA_MODE_NAMES[static_cast<std::size_t>(arena_mode)]);
    opt_text(p, "world_type", world_type);
    opt_text(p, "game_mode", game_mode);
    opt_text(p, "time_lock", time_lock);
    // There are three states: true, false and not set. Testing only the inner value would
    // dereference an empty optional.
    p.key("mobs_enabled");
    p.raw(mobs_enabled ? (*mobs_enabled ? "true" : "false") : "null");
    opt_text(p, "trial_race", trial_race);
    p.key("arena");
    // No arena is written as null, while an arena with nothing in it becomes an object with two
    // empty lists; the two stay distinct when read back.
    if (!arena) {
        p.raw("null");
    } else {
        p.open('{');
        p.key("blocks");
        p.open('[');
        for (const auto& b : arena->blocks) {
            p.item();
            p.open('{');
            p.key("at");
            write_at(p, b.at);
            p.key("block");
            p.str(b.block);
            p.close('}');
        }
        p.close(']');
        p.key("mobs");
        p.open('[');
        for (const auto& m : arena->mobs) {
            p.item();
            p.open('{');
            p.key("at");
            write_at(p, m.at);
            p.key("mob");
            p.str(m.mob);
            p.key("count");
            p.raw(fmt::format("{}", m.count));
            p.close('}');
        }
        p.close(']');
        p.close('}');
    }
    p.close('}');
    // `p.out` is a member, not a local variable, so returning it without std::move would copy the
    // whole text.
    return std::move(p.out);
}

}  // namespace morvatel
