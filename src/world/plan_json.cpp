/*
 * Turns the JSON text of a plan, alone or bundled with a category, into typed data and refuses it
 * at the first value that does not fit. The text goes through the strict parser, then small
 * readers walk the tree from the top, each handed a value and the path that led to it. Inside, a
 * failure travels as an exception, which is turned into a Result before it leaves; a reader must
 * therefore run within one of the try blocks below. Readers look up the keys they know and pass
 * over others.
 */
#include "world/plan_json.hpp"

#include <limits>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/strict_json.hpp"

namespace morvatel {

namespace {

using nlohmann::json;

// Errors name the path of the value at fault, e.g. "cells[3].block_id".
struct Failure {
    // The finished message. The type does not derive from std::exception, so a handler for that
    // would miss it.
    std::string text;
};

// Being noreturn lets readers end in a call to it without returning a value. A message reads like
// `plan json: invalid type: expected an integer at cells[3].rx`.
[[noreturn]] void bad(const std::string& path, const std::string& what) {
    throw Failure{fmt::format("plan json: {} at {}", what, path.empty() ? "top level" : path)};
}

// An empty path stands for the top level and adds no dot, giving `name` rather than `.name`.
std::string join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

// The reference points into obj and lives no longer than it. A missing field is reported at the
// path of the object that lacks it. A null value counts as present and is left to the type check
// that follows.
const json& required(const json& obj, const std::string& path, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) bad(path, fmt::format("missing field `{}`", key));
    return *it;
}

void expect_object(const json& v, const std::string& path) {
    if (!v.is_object()) bad(path, "expected an object");
}

template <class T>
T integer(const json& v, const std::string& path) {
    // This test must come first, because is_number_integer is true for unsigned values too; what
    // reaches the second test is negative. For a one-byte field 255 passes and 256 is out of
    // range, while 1.0 is stored as a float and refused as a wrong type.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > std::numeric_limits<T>::max()) bad(path, fmt::format("invalid value {}: out of range", u));
        return static_cast<T>(u);
    }
    if (v.is_number_integer()) bad(path, fmt::format("invalid value {}: negative", v.get<std::int64_t>()));
    bad(path, "invalid type: expected an integer");
}

std::string string_of(const json& v, const std::string& path) {
    if (!v.is_string()) bad(path, "invalid type: expected a string");
    return v.get<std::string>();
}

bool bool_of(const json& v, const std::string& path) {
    if (!v.is_boolean()) bad(path, "invalid type: expected a boolean");
    return v.get<bool>();
}

// A unit variant by name, as a string or as {"Name": null}.
std::string unit_variant(const json& v, const std::string& path) {
    // Gives the name unchecked; callers compare it with the variants they know.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) return v.begin().key();
    bad(path, "invalid type: expected a variant name");
}

PlanLicense license_of(const json& v, const std::string& path) {
    std::string name = unit_variant(v, path);
    // The index is cast to PlanLicense, so this order has to match the enum's.
    static const char* NAMES[] = {"AllRightsReserved", "CC0", "CCBYSA", "CCBYND"};
    for (std::size_t i = 0; i < 4; ++i)
        if (name == NAMES[i]) return static_cast<PlanLicense>(i);
    bad(path, fmt::format("unknown variant `{}`, expected one of `AllRightsReserved`, `CC0`, `CCBYSA`, `CCBYND`", name));
}

PlanKind kind_of(const json& v, const std::string& path) {
    std::string name = unit_variant(v, path);
    if (name == "Building") return PlanKind::Building;
    if (name == "Art") return PlanKind::Art;
    bad(path, fmt::format("unknown variant `{}`, expected `Building` or `Art`", name));
}

// Accepts `"Developed"`, `{"Developed": null}` and `{"Latent": {"exposure_ticks": 40}}`. Latent
// carries a body, which is why unit_variant cannot serve here.
DevelopState develop_of(const json& v, const std::string& path) {
    if (v.is_string()) {
        if (v.get<std::string>() == "Developed") return DevelopState::developed();
        // A known name in the wrong form gets its own message instead of being called unknown.
        if (v.get<std::string>() == "Latent") bad(path, "`Latent` needs its exposure_ticks");
        bad(path, fmt::format("unknown variant `{}`, expected `Developed` or `Latent`", v.get<std::string>()));
    }
    if (!v.is_object() || v.size() != 1) bad(path, "invalid type: expected a variant");
    const std::string& key = v.begin().key();
    const json& body = v.begin().value();
    if (key == "Developed" && body.is_null()) return DevelopState::developed();
    if (key == "Latent") {
        std::string p = join(path, "Latent");
        expect_object(body, p);
        return DevelopState::latent_with(
            integer<std::uint16_t>(required(body, p, "exposure_ticks"), join(p, "exposure_ticks")));
    }
    bad(path, fmt::format("unknown variant `{}`, expected `Developed` or `Latent`", key));
}

CapturedCell cell_of(const json& v, const std::string& path) {
    expect_object(v, path);
    CapturedCell c;
    // The field types set the ranges: coordinates go up to 255, block_id up to 65535.
    c.rx = integer<std::uint8_t>(required(v, path, "rx"), join(path, "rx"));
    c.ry = integer<std::uint8_t>(required(v, path, "ry"), join(path, "ry"));
    c.rz = integer<std::uint8_t>(required(v, path, "rz"), join(path, "rz"));
    c.block_id = integer<std::uint16_t>(required(v, path, "block_id"), join(path, "block_id"));
    return c;
}

DerivationLink link_of(const json& v, const std::string& path) {
    expect_object(v, path);
    DerivationLink l;
    l.author_npub = string_of(required(v, path, "author_npub"), join(path, "author_npub"));
    l.plan_name = string_of(required(v, path, "plan_name"), join(path, "plan_name"));
    l.license = license_of(required(v, path, "license"), join(path, "license"));
    l.captured_at = integer<std::uint64_t>(required(v, path, "captured_at"), join(path, "captured_at"));
    std::string hp = join(path, "plan_hash");
    const json& hash = required(v, path, "plan_hash");
    // The length is settled before the loop, which indexes 32 elements without further checks.
    if (!hash.is_array() || hash.size() != 32) bad(hp, "expected an array of 32 integers");
    for (std::size_t i = 0; i < 32; ++i) l.plan_hash[i] = integer<std::uint8_t>(hash[i], fmt::format("{}[{}]", hp, i));
    return l;
}

// Hands each element to the reader with its indexed path, such as `cells[3]`. The first bad
// element ends the whole read; an empty array gives an empty vector.
template <class T, class F>
std::vector<T> list_of(const json& v, const std::string& path, F&& each) {
    if (!v.is_array()) bad(path, "invalid type: expected an array");
    std::vector<T> out;
    for (std::size_t i = 0; i < v.size(); ++i) out.push_back(each(v[i], fmt::format("{}[{}]", path, i)));
    return out;
}

// The fields up to cells must be present; the last three may be left out.
PlanData plan_of(const json& v) {
    expect_object(v, "");
    PlanData p;
    p.version = integer<std::uint8_t>(required(v, "", "version"), "version");
    p.name = string_of(required(v, "", "name"), "name");
    p.author_npub = string_of(required(v, "", "author_npub"), "author_npub");
    p.license = license_of(required(v, "", "license"), "license");
    p.derivation_chain = list_of<DerivationLink>(required(v, "", "derivation_chain"), "derivation_chain", link_of);
    p.is_master = bool_of(required(v, "", "is_master"), "is_master");
    p.width = integer<std::uint8_t>(required(v, "", "width"), "width");
    p.depth = integer<std::uint8_t>(required(v, "", "depth"), "depth");
    p.height = integer<std::uint8_t>(required(v, "", "height"), "height");
    p.cells = list_of<CapturedCell>(required(v, "", "cells"), "cells", cell_of);
    // Only an absent key gets the default. A null is present and fails as not being a string.
    if (auto it = v.find("authored_in"); it != v.end()) p.authored_in = string_of(*it, "authored_in");
    else p.authored_in = "survival";
    // When absent, this and kind keep the values PlanData starts with.
    if (auto it = v.find("develop_state"); it != v.end()) p.develop_state = develop_of(*it, "develop_state");
    if (auto it = v.find("kind"); it != v.end()) p.kind = kind_of(*it, "kind");
    return p;
}

}  // namespace

// Catches Failure alone; any other exception passes through.
static Result<PlanData> plan_from_json(const json& value) {
    try {
        return plan_of(value);
    } catch (const Failure& f) {
        return fail(f.text);
    }
}

namespace {

// Uses the same label as bad, so syntax errors and field errors are both marked as coming from
// plan JSON.
Result<json> parse_strict(std::string_view text) {
    auto value = strict_json::parse<nlohmann::json>(text);
    if (!value) return fail("plan json", value.error());
    return value;
}

// The position is the number passed to PlanCategory::workshop, so Cook is 3. Reordering the list
// would change what a name means.
constexpr const char* PROFESSIONS[] = {"None", "Farmer", "Blacksmith", "Cook", "Scribe",
                                       "Carpenter", "Builder", "Miller", "Baker", "Brewer"};

PlanCategory category_of(const json& v, const std::string& path) {
    using K = PlanCategory::Kind;
    // Tested first because this variant holds a string, and unit_variant would refuse an object
    // whose value is not null.
    if (v.is_object() && v.size() == 1 && v.begin().key() == "Workshop") {
        const json& prof = v.begin().value();
        std::string p = join(path, "Workshop");
        if (!prof.is_string()) bad(p, "invalid type: expected a profession name");
        for (std::uint8_t i = 0; i < std::size(PROFESSIONS); ++i)
            if (prof.get<std::string>() == PROFESSIONS[i]) return PlanCategory::workshop(i);
        bad(p, fmt::format("unknown profession `{}`", prof.get<std::string>()));
    }
    std::string name = unit_variant(v, path);
    static constexpr std::pair<const char*, K> UNITS[] = {{"SmallHouse", K::SmallHouse}, {"LargeHouse", K::LargeHouse},
                                                          {"TownHall", K::TownHall},     {"Decoration", K::Decoration},
                                                          {"Storage", K::Storage}};
    for (auto [n, k] : UNITS)
        if (name == n) return {k, 0};
    // Reached by the bare string, which names a real variant but lacks the profession.
    if (name == "Workshop") bad(path, "`Workshop` needs its profession");
    bad(path, fmt::format("unknown variant `{}`", name));
}

}  // namespace

Result<PlanData> plan_from_json_text(std::string_view text) {
    auto value = parse_strict(text);
    if (!value) return fail(value.error());
    return plan_from_json(*value);
}

// Needs its own try because it calls plan_of directly. Paths inside the plan start at the plan
// itself, so a wrong name is reported at `name`, not `plan.name`.
Result<BundledPlan> bundled_plan_from_json_text(std::string_view text) {
    auto value = parse_strict(text);
    if (!value) return fail(value.error());
    try {
        expect_object(*value, "");
        BundledPlan out;
        out.plan = plan_of(required(*value, "", "plan"));
        // Absent and null both leave the category as BundledPlan starts it, unlike the plan's
        // optional fields, which refuse null.
        if (auto it = value->find("category"); it != value->end() && !it->is_null())
            out.category = category_of(*it, "category");
        return out;
    } catch (const Failure& f) {
        return fail(f.text);
    }
}

}  // namespace morvatel
