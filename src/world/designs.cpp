/*
 * Edits libraries of designs and, after a change that can alter what is shown, numbers the texture
 * layers afresh. A blob is decoded into an OverrideSet, older layouts being converted on the way,
 * and then merged into a copy of the registry's set. rebuild_layers walks the active design of
 * each library and fills the maps that the face lookups read. Code that changes `set` directly
 * must call rebuild_layers afterwards, or those maps keep describing the former designs.
 */
#include "world/designs.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "common/read_text.hpp"

namespace morvatel {

namespace {

// The number of mob kinds a design may name.
constexpr std::uint32_t DESIGN_MOB_KINDS = 30;

std::array<std::uint8_t, 32> design_sha256(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 32> out{};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
    return out;
}

// Appends a library for the key when there is none; returns the first.
template <class K>
DesignLibrary& library_for(std::vector<std::pair<K, DesignLibrary>>& list, const K& key) {
    // The returned reference points into the vector, so it holds only until the list next grows.
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == key; });
    if (it != list.end()) return it->second;
    list.emplace_back(key, DesignLibrary{});
    return list.back().second;
}

// A legacy entry is one bare picture set, so it becomes a library with a single active design, id
// 0, and next_id 1 for the next push. The design takes the author and chain of the whole set, as
// legacy entries carry none of their own. A repeated key replaces the earlier library, so the last
// entry wins.
template <class K>
void migrate_v1(std::vector<std::pair<K, DesignLibrary>>& out, const K& key, const AuthoredFaces& faces,
                const OverrideSetV1& legacy) {
    DesignLibrary lib;
    NamedDesign d;
    d.id = 0;
    d.name = "Original";
    d.faces = faces;
    d.author_npub = legacy.author_npub;
    d.derivation_chain = legacy.derivation_chain;
    lib.designs.push_back(std::move(d));
    lib.active = 0;
    lib.next_id = 1;
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == key; });
    if (it != out.end()) it->second = std::move(lib);
    else out.emplace_back(key, std::move(lib));
}

}  // namespace

AuthoredFaces AuthoredFaces::blank() { return solid(0); }

AuthoredFaces AuthoredFaces::solid(std::uint32_t rgba) {
    AuthoredFaces f;
    for (auto& face : f.faces) {
        face.resize(FACE_BYTES);
        // With rgba 0xFF204060, each pixel gets the bytes 60, 40, 20, FF: red 0x60, green 0x40,
        // blue 0x20, opaque.
        for (std::size_t i = 0; i < FACE_BYTES; ++i) face[i] = static_cast<std::uint8_t>(rgba >> (8 * (i % 4)));
    }
    return f;
}

FacesRule::Faces FacesRule::get(Reader& r) {
    Faces faces;
    for (auto& face : faces) {
        face = r.blob();
        // Testing r.ok() first keeps an earlier read error from being replaced by the size
        // message. A failed read returns blank faces, not a half-filled array, so each face still
        // has its full length.
        if (r.ok() && face.size() != AuthoredFaces::FACE_BYTES) {
            r.set_error("decode: a design face is not 16 × 16 RGBA");
            return AuthoredFaces::blank().faces;
        }
    }
    if (!r.ok()) return AuthoredFaces::blank().faces;
    return faces;
}

std::uint8_t DesignMobRule::get(Reader& r) { return static_cast<std::uint8_t>(r.variant(DESIGN_MOB_KINDS)); }

// Ids come from next_id and are not reused after a drop. In a library holding ids 0 to 15 with
// next_id 16, the new design becomes 16, design 0 is erased and 0 is returned. The previously
// active design gets no protection, because the new one has already taken its place as active.
std::optional<std::uint32_t> DesignLibrary::push_design(NamedDesign design) {
    design.id = next_id++;
    const std::uint32_t id = design.id;
    const bool full = designs.size() >= CAPACITY;
    designs.push_back(std::move(design));
    active = id;
    if (!full) return std::nullopt;
    auto it = std::find_if(designs.begin(), designs.end(), [&](const NamedDesign& d) { return d.id != id; });
    if (it == designs.end()) return std::nullopt;
    std::uint32_t dropped = it->id;
    designs.erase(it);
    return dropped;
}

const NamedDesign* DesignLibrary::active_design() const {
    if (!active) return nullptr;
    for (const NamedDesign& d : designs)
        if (d.id == *active) return &d;
    return nullptr;
}

NamedDesign* DesignLibrary::find(std::uint32_t id) {
    for (NamedDesign& d : designs)
        if (d.id == id) return &d;
    return nullptr;
}

DesignLibrary* OverrideSet::block_library(std::uint16_t block) {
    for (auto& [id, lib] : block_designs)
        if (id == block) return &lib;
    return nullptr;
}

const DesignLibrary* OverrideSet::block_library(std::uint16_t block) const {
    for (const auto& [id, lib] : block_designs)
        if (id == block) return &lib;
    return nullptr;
}

DesignLibrary* OverrideSet::mob_library(MobPartKey key) {
    for (auto& [k, lib] : mob_designs)
        if (k == key) return &lib;
    return nullptr;
}

Result<std::vector<std::uint8_t>> OverrideSet::to_blob_bytes() const {
    Writer w;
    // The tag stands ahead of the set's own fields, so the reader can choose a layout before
    // decoding anything.
    w.u8(OVERRIDE_BLOB_TAG);
    w.put(*this);
    return std::move(w.bytes);
}

Result<OverrideSet> OverrideSet::from_blob_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return fail("empty override-set blob");
    const std::uint8_t tag = bytes[0];
    if (tag > OVERRIDE_BLOB_TAG)
        return fail(fmt::format("override set v{} is newer than supported v{} — update the game", tag,
                                OVERRIDE_BLOB_TAG));
    Reader r(bytes.subspan(1));
    if (tag == OVERRIDE_BLOB_TAG) {
        OverrideSet s = r.get<OverrideSet>();
        if (!r.ok()) return fail("parse override set", r.error());
        return s;
    }
    // Tags 0 and 1 share this layout. The converted set is marked version 2, whatever version the
    // legacy data carried.
    OverrideSetV1 legacy = r.get<OverrideSetV1>();
    if (!r.ok()) return fail("parse override set v1", r.error());
    OverrideSet s;
    s.version = 2;
    s.author_npub = legacy.author_npub;
    s.derivation_chain = legacy.derivation_chain;
    for (const auto& [block, faces] : legacy.block_tex) migrate_v1(s.block_designs, block, faces, legacy);
    for (const auto& [key, faces] : legacy.mob_tex) migrate_v1(s.mob_designs, key, faces, legacy);
    return s;
}

// Layers are numbered from `first` without gaps, blocks before mob parts. With first at 506, a
// block with five equal faces and one different takes just 506 and 507. Any rebuild may renumber,
// so layer numbers fetched earlier must be looked up again and the pictures matched to the new
// `pixels`.
void OverrideRegistry::rebuild_layers(std::uint32_t first) {
    first_layer = first;
    pixels.clear();
    block_layers.clear();
    mob_layers.clear();
    std::unordered_map<std::string, std::uint32_t> digests;
    auto assign = [&](const std::vector<std::uint8_t>& picture) {
        // Pictures are compared by digest, and the 32 raw bytes serve as the map key.
        auto d = design_sha256(picture);
        std::string key(d.begin(), d.end());
        if (auto it = digests.find(key); it != digests.end()) return it->second;
        std::uint32_t layer = first + static_cast<std::uint32_t>(pixels.size());
        pixels.push_back(picture);
        digests.emplace(std::move(key), layer);
        return layer;
    };
    for (const auto& [block, lib] : set.block_designs) {
        const NamedDesign* d = lib.active_design();
        // A library with nothing active, or an active design that only changes the shape, gets no
        // entries, and its faces keep their stock layers.
        if (!d || !d->faces) continue;
        for (std::uint8_t f = 0; f < 6; ++f) block_layers[{block, f}] = assign(d->faces->faces[f]);
    }
    for (const auto& [key, lib] : set.mob_designs) {
        const NamedDesign* d = lib.active_design();
        if (!d || !d->faces) continue;
        for (std::uint8_t f = 0; f < 6; ++f) mob_layers[{{key.mob, key.part}, f}] = assign(d->faces->faces[f]);
    }
}

OverrideRegistry::Added OverrideRegistry::add_block_design(std::uint16_t block, NamedDesign design,
                                                           std::uint32_t first) {
    DesignLibrary& lib = library_for(set.block_designs, block);
    Added out;
    // Read before the push, which consumes this value as the new design's id.
    out.id = lib.next_id;
    out.evicted = lib.push_design(std::move(design));
    rebuild_layers(first);
    return out;
}

bool OverrideRegistry::set_block_active(std::uint16_t block, std::uint32_t id, std::uint32_t first) {
    DesignLibrary* lib = set.block_library(block);
    if (!lib || !lib->find(id)) return false;
    lib->active = id;
    rebuild_layers(first);
    return true;
}

bool OverrideRegistry::clear_block_active(std::uint16_t block, std::uint32_t first) {
    DesignLibrary* lib = set.block_library(block);
    if (!lib) return false;
    lib->active.reset();
    rebuild_layers(first);
    return true;
}

bool OverrideRegistry::delete_block_design(std::uint16_t block, std::uint32_t id, std::uint32_t first) {
    DesignLibrary* lib = set.block_library(block);
    if (!lib) return false;
    auto it = std::find_if(lib->designs.begin(), lib->designs.end(), [&](const NamedDesign& d) { return d.id == id; });
    if (it == lib->designs.end()) return false;
    lib->designs.erase(it);
    // Deleting the active design returns the block to its stock look; no other design is promoted.
    // Deleting an inactive one leaves the choice alone.
    if (lib->active == id) lib->active.reset();
    rebuild_layers(first);
    return true;
}

// A name affects no picture, so the layers stay valid and need no rebuild.
bool OverrideRegistry::rename_block_design(std::uint16_t block, std::uint32_t id, std::string name) {
    DesignLibrary* lib = set.block_library(block);
    NamedDesign* d = lib ? lib->find(id) : nullptr;
    if (!d) return false;
    d->name = std::move(name);
    return true;
}

std::vector<std::pair<std::uint16_t, MicroModelData>> OverrideRegistry::active_micro_models() const {
    std::vector<std::pair<std::uint16_t, MicroModelData>> out;
    for (const auto& [block, lib] : set.block_designs) {
        const NamedDesign* d = lib.active_design();
        if (d && d->micro_model) out.emplace_back(block, *d->micro_model);
    }
    return out;
}

// Starts from the caller's defaults and replaces the faces that have a layer of their own.
std::optional<std::array<std::uint32_t, 6>> OverrideRegistry::mob_part_faces(
    std::uint8_t mob, std::uint8_t part, const std::array<std::uint32_t, 6>& defaults) const {
    if (mob_layers.empty()) return std::nullopt;
    auto out = defaults;
    bool found = false;
    for (std::uint8_t f = 0; f < 6; ++f) {
        auto it = mob_layers.find({{mob, part}, f});
        if (it == mob_layers.end()) continue;
        out[f] = it->second;
        found = true;
    }
    if (!found) return std::nullopt;
    return out;
}

std::optional<std::uint32_t> OverrideRegistry::block_face_layer(std::uint16_t block, std::uint8_t face) const {
    auto it = block_layers.find({block, face});
    if (it == block_layers.end()) return std::nullopt;
    return it->second;
}

namespace {

// Arrivals are renumbered from the target's next_id, since their old ids may clash with those
// already there. `active` is left untouched, so the owner's current look survives the merge.
template <class K>
void adopt_libraries(std::vector<std::pair<K, DesignLibrary>>& merged,
                     const std::vector<std::pair<K, DesignLibrary>>& adopted) {
    for (const auto& [key, lib] : adopted) {
        DesignLibrary& target = library_for(merged, key);
        for (const NamedDesign& d : lib.designs) {
            const bool full = target.designs.size() >= DesignLibrary::CAPACITY;
            NamedDesign copy = d;
            copy.id = target.next_id++;
            target.designs.push_back(std::move(copy));
            if (!full) continue;
            // Drops the oldest design that is not active. If a full library holds ids 0 to 15 with
            // 0 active, the first arrival becomes 16 and pushes out 1. A long enough list of
            // arrivals also pushes out the earlier ones among them.
            auto it = std::find_if(target.designs.begin(), target.designs.end(),
                                   [&](const NamedDesign& x) { return !target.active || x.id != *target.active; });
            if (it != target.designs.end()) target.designs.erase(it);
        }
    }
}

}  // namespace

Status apply_adopted_override_bytes(OverrideRegistry& registry, std::span<const std::uint8_t> bytes,
                                    std::uint32_t first_layer, std::uint32_t device_limit) {
    auto adopted = OverrideSet::from_blob_bytes(bytes);
    if (!adopted) return fail(adopted.error());

    // The recorded hash covers the set without its top-level author and chain, so the same designs
    // hash alike whoever passes them on. Authors and chains inside single designs still count.
    OverrideSet content = *adopted;
    content.author_npub.clear();
    content.derivation_chain.clear();
    Writer w;
    w.put(content);

    OverrideSet merged = registry.set;
    adopt_libraries(merged.block_designs, adopted->block_designs);
    adopt_libraries(merged.mob_designs, adopted->mob_designs);
    merged.derivation_chain.push_back({adopted->author_npub, design_sha256(w.bytes)});
    if (merged.version == 0) merged.version = 2;

    // The merged set is built and numbered in a separate registry, so a refusal below leaves the
    // caller's one untouched.
    OverrideRegistry next;
    next.set = std::move(merged);
    next.rebuild_layers(first_layer);
    // The sum is taken in 64 bits so it cannot wrap, then capped to 32. First layer 506 with 10
    // pictures needs 516 layers, and a device limit of exactly 516 passes.
    const std::uint64_t needed = std::min<std::uint64_t>(std::uint64_t{first_layer} + next.pixels.size(),
                                                         std::numeric_limits<std::uint32_t>::max());
    if (device_limit < needed)
        return fail(fmt::format(
            "that redesign needs {} texture layers but this device allows {} — can't adopt it safely", needed,
            device_limit));
    registry = std::move(next);
    return {};
}

}  // namespace morvatel
