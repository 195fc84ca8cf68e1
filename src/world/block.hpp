// The block table: 316 rows in id order, built in code and never changed.
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <string_view>
#include <vector>

namespace morvatel {

inline constexpr std::uint16_t BLOCK_COUNT = 316;

struct BlockDef {
    std::string_view name;
    std::array<float, 3> color{};
    std::uint32_t tex_top = 0;
    std::uint32_t tex_bottom = 0;
    std::uint32_t tex_side = 0;
    bool solid = false;
    bool transparent = true;
    bool falls = false;
};

class BlockRegistry {
public:
    BlockRegistry();

    std::size_t size() const { return rows_.size(); }
    // Any id past the table reads as row 0 (air).
    const BlockDef& get(std::uint16_t id) const { return id < rows_.size() ? rows_[id] : rows_[0]; }
    const std::vector<BlockDef>& rows() const { return rows_; }

    std::uint32_t tex_top(std::uint16_t id) const { return get(id).tex_top; }
    std::uint32_t tex_bottom(std::uint16_t id) const { return get(id).tex_bottom; }
    std::uint32_t tex_side(std::uint16_t id) const { return get(id).tex_side; }
    bool is_solid(std::uint16_t id) const { return get(id).solid; }
    bool is_transparent(std::uint16_t id) const { return get(id).transparent; }
    bool falls(std::uint16_t id) const { return get(id).falls; }

    // Exact name lookup ("rivoder:stone"); none for an unknown name.
    std::optional<std::uint16_t> id_of(std::string_view name) const;

private:
    std::vector<BlockDef> rows_;
};

// The six species' logs, the rubber log and the tapped rubber log.
bool is_any_log_block(std::uint16_t id);
// Wood of every species: logs, leaves and planks, rubber included.
bool flammable(std::uint16_t id);

namespace block_table_detail {
struct RawBlockRow {
    const char* name;
    float color[3];
    const char* top;
    const char* bottom;
    const char* side;
    bool solid, transparent, falls;
};
extern const RawBlockRow RAW_BLOCK_ROWS[BLOCK_COUNT];
}  // namespace block_table_detail

}  // namespace morvatel
