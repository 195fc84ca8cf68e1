// A set of block cells kept as one bit per cell of each section that holds
// any. Fluid sources number in the thousands per ocean column; a node per
// cell made bringing a column in, and every lookup beside it, slow. A
// column's cells gathered apart (on a worker) join the set in one step.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <unordered_map>

#include "common/geom.hpp"
#include "world/chunk.hpp"

namespace morvatel {

class CellSet {
public:
    using Bits = std::array<std::uint64_t, 4096 / 64>;
    using Sections = std::unordered_map<ChunkKey, Bits, ChunkKeyHash>;

    CellSet() = default;
    CellSet(std::initializer_list<BlockPos> cells) {
        for (BlockPos p : cells) insert(p);
    }

    // True when p was not in the set.
    bool insert(BlockPos p) {
        std::uint64_t& word = sections_[chunk_key_of(p)][bit_of(p) >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (bit_of(p) & 63);
        if (word & bit) return false;
        word |= bit;
        ++size_;
        return true;
    }
    std::size_t erase(BlockPos p) {
        auto it = sections_.find(chunk_key_of(p));
        if (it == sections_.end()) return 0;
        std::uint64_t& word = it->second[bit_of(p) >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (bit_of(p) & 63);
        if (!(word & bit)) return 0;
        word &= ~bit;
        --size_;
        return 1;
    }
    bool contains(BlockPos p) const {
        auto it = sections_.find(chunk_key_of(p));
        return it != sections_.end() && (it->second[bit_of(p) >> 6] >> (bit_of(p) & 63) & 1) != 0;
    }
    // Every cell of `cells` joins the set.
    void merge(const Sections& cells) {
        for (const auto& [key, bits] : cells) {
            Bits& mine = sections_[key];
            for (std::size_t i = 0; i < mine.size(); ++i) {
                size_ += static_cast<std::size_t>(std::popcount(bits[i] & ~mine[i]));
                mine[i] |= bits[i];
            }
        }
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    friend bool operator==(const CellSet& a, const CellSet& b) {
        if (a.size_ != b.size_) return false;
        auto covered = [](const CellSet& x, const CellSet& y) {
            for (const auto& [key, bits] : x.sections_) {
                auto it = y.sections_.find(key);
                for (std::size_t i = 0; i < bits.size(); ++i)
                    if (bits[i] & ~(it == y.sections_.end() ? 0 : it->second[i])) return false;
            }
            return true;
        };
        return covered(a, b) && covered(b, a);
    }

    // The bit of a cell within its section's bits.
    static std::size_t bit_of(BlockPos p) { return cell_index(p.x, p.y, p.z); }

private:
    Sections sections_;
    std::size_t size_ = 0;
};

}  // namespace morvatel
