/*
 * Reads a JSON catalogue of design blobs, merges design libraries by key into the set to draw, and
 * trims that set to the picture layers a device offers. Loading and resolving share one merge, in
 * which the set applied last wins a key. Fitting works on an already resolved set and needs the
 * player's and the world's sets again, because their lists decide what is left out first. No state
 * is kept between calls.
 */
#include "world/official_overrides.hpp"

#include <algorithm>

#include "common/json_reader.hpp"

namespace morvatel {

namespace {

Result<std::vector<std::uint8_t>> catalogue_bytes(const JValue& v) {
    if (v.kind != JValue::Array) return value_err(v, "invalid type: expected a byte array");
    std::vector<std::uint8_t> out;
    out.reserve(v.items.size());
    for (const JValue& b : v.items) {
        // The number is judged by its text, so forms such as `-1` or `1e2` are refused. The length
        // and digit tests must come before std::stoi, which throws on text it cannot read or hold.
        if (b.kind != JValue::Number || b.text.empty() || b.text.size() > 3 ||
            !std::all_of(b.text.begin(), b.text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(b.text) > 255)
            return value_err(b, "invalid value: expected an integer 0–255");
        out.push_back(static_cast<std::uint8_t>(std::stoi(b.text)));
    }
    return out;
}

// A record as an object of known keys or as an array of its values in key
// order; unknown keys are ignored and a repeated one refused.
Result<std::vector<const JValue*>> catalogue_record(const JValue& v, std::initializer_list<std::string_view> keys) {
    // One slot for each key, null while the key is absent. The pointers lead into v, which must
    // outlive the result. An array shorter than the key list leaves the last slots null: `[1]`
    // read with the keys version and items fills the first alone.
    std::vector<const JValue*> out(keys.size(), nullptr);
    if (v.kind == JValue::Array) {
        if (v.items.size() > keys.size()) return value_err(v, "invalid length: too many values");
        for (std::size_t i = 0; i < v.items.size(); ++i) out[i] = &v.items[i];
        return out;
    }
    if (v.kind != JValue::Object) return value_err(v, "invalid type: expected a record");
    for (const auto& [name, value] : v.members) {
        auto it = std::find(keys.begin(), keys.end(), name);
        if (it == keys.end()) continue;
        auto& slot = out[static_cast<std::size_t>(it - keys.begin())];
        if (slot) return value_err(value, "duplicate field `" + name + "`");
        slot = &value;
    }
    return out;
}

// Gives one byte vector per item in list order, empty for an item without bytes. A missing items
// list gives no blobs. An item's name is checked to be a string and then dropped.
Result<std::vector<std::vector<std::uint8_t>>> parse_catalogue(std::string_view text) {
    auto doc = parse_json(text);
    if (!doc) return fail(doc.error());
    auto fields = catalogue_record(*doc, {"version", "items"});
    if (!fields) return fail(fields.error());
    // Positions follow the key list passed above: 0 is version, 1 is items.
    if (const JValue* ver = (*fields)[0]) {
        if (ver->kind != JValue::Number) return value_err(*ver, "invalid type: expected an integer 0–255");
    }
    std::vector<std::vector<std::uint8_t>> blobs;
    if (const JValue* items = (*fields)[1]) {
        if (items->kind != JValue::Array) return value_err(*items, "invalid type: expected a list of items");
        for (const JValue& item : items->items) {
            auto f = catalogue_record(item, {"name", "bytes"});
            if (!f) return fail(f.error());
            if ((*f)[0] && (*f)[0]->kind != JValue::String) return value_err(*(*f)[0], "invalid type: expected a string");
            std::vector<std::uint8_t> bytes;
            if ((*f)[1]) {
                auto b = catalogue_bytes(*(*f)[1]);
                if (!b) return fail(b.error());
                bytes = std::move(*b);
            }
            blobs.push_back(std::move(bytes));
        }
    }
    return blobs;
}

// Erasing before appending keeps keys unique and moves a replaced library to the end: base [A, B]
// with upper [A'] becomes [B, A']. If upper repeats a key, its last entry stays. The two lists
// must be different objects, as base changes while upper is walked.
template <class K>
void replace_libraries(std::vector<std::pair<K, DesignLibrary>>& base,
                       const std::vector<std::pair<K, DesignLibrary>>& upper) {
    for (const auto& entry : upper) {
        std::erase_if(base, [&](const auto& e) { return e.first == entry.first; });
        base.push_back(entry);
    }
}

// Counts by building the layers in a throwaway registry, so the figure follows rebuild_layers
// itself. That makes a call costly for a large set.
std::size_t pictures_needed(const OverrideSet& s) {
    OverrideRegistry r;
    r.set = s;
    r.rebuild_layers(0);
    return r.pixels.size();
}

}  // namespace

// For a key found in several items the later item wins. One blob that does not decode refuses the
// whole catalogue.
Result<OverrideSet> load_official_set(std::string_view text) {
    auto blobs = parse_catalogue(text);
    if (!blobs) return fail("official catalogue", blobs.error());
    OverrideSet out;
    for (const auto& bytes : *blobs) {
        auto item = OverrideSet::from_blob_bytes(bytes);
        if (!item) return fail(item.error());
        layer_beneath(out, *item);
    }
    // The items' own versions are not carried over by the merge, so a set that gained libraries is
    // raised from 0 to 2 here.
    if (out.has_libraries() && out.version == 0) out.version = 2;
    return out;
}

// Version, author and lineage of base stay as they were; callers that want others set them
// afterwards.
void layer_beneath(OverrideSet& base, const OverrideSet& upper) {
    replace_libraries(base.block_designs, upper.block_designs);
    replace_libraries(base.mob_designs, upper.mob_designs);
}

OverrideSet resolve_render_set(const OverrideSet& official, const OverrideSet& personal,
                               const std::optional<OverrideSet>& world, bool remember) {
    if (!remember) return official;
    OverrideSet out;
    if (official.has_libraries()) {
        // The official set is the base so that personal libraries can replace its entries. Author
        // and lineage must then be copied over, or the official ones would remain.
        out = official;
        layer_beneath(out, personal);
        out.author_npub = personal.author_npub;
        out.derivation_chain = personal.derivation_chain;
        if (out.version == 0) out.version = 2;
    } else {
        out = personal;
    }
    if (world && world->has_libraries()) {
        layer_beneath(out, *world);
        if (out.version == 0) out.version = 2;
    }
    return out;
}

FitResult fit_render_set(OverrideSet& render, const OverrideSet& personal, const std::optional<OverrideSet>& world,
                         std::uint32_t first_layer, std::uint32_t device_limit) {
    FitResult result;
    // Summed in 64 bits so that a large first_layer cannot wrap. With first_layer 10 and a limit
    // of 256, 246 pictures fit and 247 do not.
    auto fits = [&] { return std::uint64_t{first_layer} + pictures_needed(render) <= device_limit; };
    if (fits()) return result;
    // Candidates to leave out: the world's libraries from the end of its
    // list, then the player's, each only where it is the one drawn.
    struct Candidate {
        // Tells which key counts: block_id when true, mob when false. The other one is just
        // filler.
        bool block;
        std::uint16_t block_id;
        MobPartKey mob;
    };
    std::vector<Candidate> order;
    auto add_from = [&](const OverrideSet& s) {
        for (auto it = s.mob_designs.rbegin(); it != s.mob_designs.rend(); ++it) order.push_back({false, 0, it->first});
        for (auto it = s.block_designs.rbegin(); it != s.block_designs.rend(); ++it)
            order.push_back({true, it->first, {}});
    };
    // The order of these two calls is the order of removal. Within a set, mob designs go before
    // block designs.
    if (world) add_from(*world);
    add_from(personal);
    for (const Candidate& c : order) {
        if (fits()) break;
        // A key held by both sets is listed twice, and the second time its library is already
        // gone. Comparing sizes keeps that from being counted again.
        std::size_t before = render.block_designs.size() + render.mob_designs.size();
        if (c.block) std::erase_if(render.block_designs, [&](const auto& e) { return e.first == c.block_id; });
        else std::erase_if(render.mob_designs, [&](const auto& e) { return e.first == c.mob; });
        if (render.block_designs.size() + render.mob_designs.size() != before) ++result.dropped;
    }
    return result;
}

}  // namespace morvatel
