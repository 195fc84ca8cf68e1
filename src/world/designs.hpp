// Player designs: painted faces and reshaped blocks, kept per block type and
// per mob part in libraries of at most 16, a set of them per owner, the blob
// they travel in, and the registry that gives their pictures texture layers.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/binary.hpp"
#include "common/read_text.hpp"
#include "common/error.hpp"
#include "world/micro_model_data.hpp"

namespace morvatel {

// The first texture layer after the generated block textures.
inline constexpr std::uint32_t FIRST_DESIGN_LAYER = 506;

// A face of any other length than 1024 fails the read: the painter and the
// texture upload index it as a full image.
struct FacesRule {
    using Faces = std::array<std::vector<std::uint8_t>, 6>;
    template <class W>
    static void put(W& w, const Faces& faces) {
        for (const auto& f : faces) w.blob(f);
    }
    static Faces get(Reader& r);
    static constexpr std::size_t MIN_SIZE = 6 * 8;
};

// The mob kind of a designed part, by its variant index.
struct DesignMobRule {
    template <class W>
    static void put(W& w, std::uint8_t mob) {
        w.variant(mob);
    }
    static std::uint8_t get(Reader& r);
    static constexpr std::size_t MIN_SIZE = 4;
};

// Six 16 × 16 RGBA faces in the order +Y, −Y, −Z, +Z, +X, −X.
struct AuthoredFaces {
    static constexpr std::size_t FACE_BYTES = 16 * 16 * 4;
    std::array<std::vector<std::uint8_t>, 6> faces;

    // Every face transparent, each the full 1024 bytes.
    static AuthoredFaces blank();
    // One colour throughout: the bytes of rgba low first are red, green, blue, alpha.
    static AuthoredFaces solid(std::uint32_t rgba);
    bool operator==(const AuthoredFaces&) const = default;
    static constexpr auto FIELDS = std::tuple{Via<&AuthoredFaces::faces, FacesRule>{}};
};

struct OverrideDerivation {
    std::string author_npub;
    std::array<std::uint8_t, 32> content_hash{};
    bool operator==(const OverrideDerivation&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&OverrideDerivation::author_npub, Utf8Text>{}, &OverrideDerivation::content_hash};
};

// A cuboid part of one mob kind's model, by its place in the model.
struct MobPartKey {
    std::uint8_t mob = 0;  // the mob kind's variant index
    std::uint8_t part = 0;
    bool operator==(const MobPartKey&) const = default;
    static constexpr auto FIELDS = std::tuple{Via<&MobPartKey::mob, DesignMobRule>{}, &MobPartKey::part};
};

struct NamedDesign {
    std::uint32_t id = 0;
    std::string name;
    std::optional<AuthoredFaces> faces;           // none for a shape-only design
    std::optional<MicroModelData> micro_model;    // none for a picture-only design
    std::string author_npub;
    std::vector<OverrideDerivation> derivation_chain;

    bool operator==(const NamedDesign&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &NamedDesign::id, Via<&NamedDesign::name, Utf8Text>{}, &NamedDesign::faces, &NamedDesign::micro_model,
        Via<&NamedDesign::author_npub, Utf8Text>{}, &NamedDesign::derivation_chain};
};

// One block's or mob part's designs, oldest first.
struct DesignLibrary {
    static constexpr std::size_t CAPACITY = 16;
    std::vector<NamedDesign> designs;
    std::optional<std::uint32_t> active;
    std::uint32_t next_id = 0;

    // Stamps a fresh id, appends, makes it active; returns the id of the
    // oldest other design dropped to stay at 16, if any.
    std::optional<std::uint32_t> push_design(NamedDesign design);
    const NamedDesign* active_design() const;
    NamedDesign* find(std::uint32_t id);

    bool operator==(const DesignLibrary&) const = default;
    static constexpr auto FIELDS = std::tuple{&DesignLibrary::designs, &DesignLibrary::active, &DesignLibrary::next_id};
};

inline constexpr std::uint8_t OVERRIDE_BLOB_TAG = 2;

struct OverrideSet {
    std::uint8_t version = 0;
    std::string author_npub;
    std::vector<OverrideDerivation> derivation_chain;
    std::vector<std::pair<std::uint16_t, DesignLibrary>> block_designs;
    std::vector<std::pair<MobPartKey, DesignLibrary>> mob_designs;

    bool operator==(const OverrideSet&) const = default;
    bool has_libraries() const { return !block_designs.empty() || !mob_designs.empty(); }
    DesignLibrary* block_library(std::uint16_t block);
    const DesignLibrary* block_library(std::uint16_t block) const;
    DesignLibrary* mob_library(MobPartKey key);

    static constexpr auto FIELDS = std::tuple{
        &OverrideSet::version, Via<&OverrideSet::author_npub, Utf8Text>{}, &OverrideSet::derivation_chain,
        &OverrideSet::block_designs, &OverrideSet::mob_designs};

    Result<std::vector<std::uint8_t>> to_blob_bytes() const;
    // Reads tag 2 and the legacy tags 0 and 1; bytes after the set are ignored.
    static Result<OverrideSet> from_blob_bytes(std::span<const std::uint8_t> bytes);
};

// The legacy set: one picture set per block or mob part, read only.
struct OverrideSetV1 {
    std::uint8_t version = 0;
    std::string author_npub;
    std::vector<OverrideDerivation> derivation_chain;
    std::vector<std::pair<std::uint16_t, AuthoredFaces>> block_tex;
    std::vector<std::pair<MobPartKey, AuthoredFaces>> mob_tex;

    static constexpr auto FIELDS = std::tuple{
        &OverrideSetV1::version, Via<&OverrideSetV1::author_npub, Utf8Text>{}, &OverrideSetV1::derivation_chain,
        &OverrideSetV1::block_tex, &OverrideSetV1::mob_tex};
};

// Serves one design set: which layer shows each designed face. Rebuilt
// whole from the set rather than patched.
struct OverrideRegistry {
    OverrideSet set;
    // One picture per design layer; entry k is layer first_layer + k.
    std::vector<std::vector<std::uint8_t>> pixels;
    // (block id, face) and ((mob, part), face) -> layer; the mesher copies
    // the block map into each chunk's snapshot as it is.
    std::map<std::pair<std::uint16_t, std::uint8_t>, std::uint32_t> block_layers;
    std::map<std::pair<std::pair<std::uint8_t, std::uint8_t>, std::uint8_t>, std::uint32_t> mob_layers;
    std::uint32_t first_layer = 0;

    // Identical pictures share one layer.
    void rebuild_layers(std::uint32_t first);

    struct Added {
        std::optional<std::uint32_t> evicted;
        std::uint32_t id = 0;
    };
    Added add_block_design(std::uint16_t block, NamedDesign design, std::uint32_t first);
    bool set_block_active(std::uint16_t block, std::uint32_t id, std::uint32_t first);
    // Back to the block's stock look, keeping its designs.
    bool clear_block_active(std::uint16_t block, std::uint32_t first);
    bool delete_block_design(std::uint16_t block, std::uint32_t id, std::uint32_t first);
    bool rename_block_design(std::uint16_t block, std::uint32_t id, std::string name);

    std::vector<std::pair<std::uint16_t, MicroModelData>> active_micro_models() const;
    // The six layers of a mob part, faces in block order (+Y, −Y, −Z, +Z,
    // +X, −X); none when no face of that part is designed.
    std::optional<std::array<std::uint32_t, 6>> mob_part_faces(std::uint8_t mob, std::uint8_t part,
                                                               const std::array<std::uint32_t, 6>& defaults) const;
    // The layer of a designed block face, if any.
    std::optional<std::uint32_t> block_face_layer(std::uint16_t block, std::uint8_t face) const;
};

// Merges a design blob from somebody else into the registry, every design
// arriving inactive; on any failure the registry is left as it was.
Status apply_adopted_override_bytes(OverrideRegistry& registry, std::span<const std::uint8_t> bytes,
                                    std::uint32_t first_layer, std::uint32_t device_limit);

}  // namespace morvatel
