// The Workshop's redesigns in progress: the records, their run-time blow-ups
// and edit grids, and the saved form (edit grids and blow-ups stay in memory).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "common/binary.hpp"
#include "entities/mob.hpp"
#include "world/designs.hpp"

namespace morvatel {

enum class EditMode : std::uint8_t { Paint = 0, Sculpt = 1 };
enum class Symmetry : std::uint8_t { Off = 0, LeftRight = 1, AllSides = 2 };
enum class ProjectState : std::uint8_t { Parked = 0, BlownUp = 1, Pinned = 2 };
enum class BlowUpPhase : std::uint8_t { Growing = 0, Locked = 1, Shrinking = 2 };
enum class EditOp : std::uint8_t { Paint = 0, Add = 1, Remove = 2 };

using Cell3 = std::array<std::int32_t, 3>;

// The variant's alternative is the only tag for the kind of target, and comparison looks at the
// alternative before the contents, so a block never equals a mob.
struct WorkshopTarget {
    // No member initialisers: the variant needs them default-constructible here.
    struct Block {
        std::uint16_t block_id;
        bool operator==(const Block&) const = default;
    };
    struct Mob {
        MobType mob;
        bool operator==(const Mob&) const = default;
    };
    struct Avatar {
        bool operator==(const Avatar&) const = default;
    };
    std::variant<Block, Mob, Avatar> v;
    bool operator==(const WorkshopTarget&) const = default;
    // Null when the target is a mob or an avatar. The pointer leads into v, so it goes stale once
    // v is given another alternative.
    const Block* block() const { return std::get_if<Block>(&v); }
    bool is_avatar() const { return std::holds_alternative<Avatar>(v); }
};

struct WorkshopPaint {
    struct Unpainted {
        bool operator==(const Unpainted&) const = default;
    };
    struct Faces {
        AuthoredFaces faces;
        bool operator==(const Faces&) const = default;
    };
    struct Mob {
        std::vector<std::pair<std::uint8_t, AuthoredFaces>> parts;
        bool operator==(const Mob&) const = default;
    };
    std::variant<Unpainted, Faces, Mob> v;
    bool operator==(const WorkshopPaint&) const = default;
};

struct BlowUp {
    std::uint32_t grow_ticks = 0;
    std::uint32_t shrink_ticks = 0;
    float scale = 1.0f;
    Cell3 anchor{};
    BlowUpPhase phase = BlowUpPhase::Growing;
    bool held = false;
    bool operator==(const BlowUp&) const = default;
};

// 16 × 16 × 16 quarter-block cells, (x, y, z) at x + 16·z + 256·y.
struct EditBuffer {
    // An empty optional marks a cell without a block and differs from a cell holding id 0. The
    // array sits inline, so copying a buffer copies all 4096 cells.
    std::array<std::optional<std::uint16_t>, 4096> cells{};
    bool sculpted = false;

    static EditBuffer filled(std::uint16_t block);
    // Each coordinate must be 0 to 15, and nothing checks it. Cell (1, 2, 3) gives 1 + 48 + 512 =
    // 561, but x = 16 gives 16, which is the cell (0, 0, 1).
    static std::size_t index(std::int32_t x, std::int32_t y, std::int32_t z) {
        return static_cast<std::size_t>(x + 16 * z + 256 * y);
    }
    const std::optional<std::uint16_t>& at(std::int32_t x, std::int32_t y, std::int32_t z) const {
        return cells[index(x, y, z)];
    }
    bool operator==(const EditBuffer&) const = default;
};

struct WorkshopProject {
    std::uint32_t id = 0;
    WorkshopTarget target;
    std::uint8_t mode = 0;
    Cell3 origin{};
    std::uint8_t inflation = 0;
    ProjectState state = ProjectState::Parked;
    WorkshopPaint paint;
    std::optional<EditBuffer> edit;
    std::optional<BlowUp> blow_up;
    bool operator==(const WorkshopProject&) const = default;
};

struct WorkshopProjects {
    std::vector<WorkshopProject> projects;
    std::uint32_t next_id = 0;
    EditMode edit_mode = EditMode::Paint;
    Symmetry symmetry = Symmetry::AllSides;

    // Compares edit_mode and symmetry too, which encode does not write, so equality covers more
    // than the saved form.
    bool operator==(const WorkshopProjects&) const = default;
    // Avatar projects belong to the player's look, not to the world: left out.
    template <class W>
    void encode(W& w) const;
    static WorkshopProjects decode(Reader& r);
};

void encode_project(Writer& w, const WorkshopProject& p);
std::size_t encoded_project_size(const WorkshopProject& p);

template <class W>
void WorkshopProjects::encode(W& w) const {
    // The length goes out before the records, so this count must use the same avatar test as the
    // loop below. Three projects with one avatar among them write a length of 2.
    std::size_t n = 0;
    for (const WorkshopProject& p : projects) n += p.target.is_avatar() ? 0 : 1;
    w.len(n);
    for (const WorkshopProject& p : projects) {
        if (p.target.is_avatar()) continue;
        // A writer with a size member only measures: it gains the byte count and no bytes are
        // written. encoded_project_size must therefore agree exactly with what encode_project
        // writes.
        if constexpr (requires { w.size; }) w.size += encoded_project_size(p);
        else encode_project(w, p);
    }
    w.u32(next_id);
}

}  // namespace morvatel
