// OpenSimplex2 gradient noise in 2D and 3D.
//
// Terrain must come out the same on every machine, so the evaluation uses
// integer hashing and plain IEEE double arithmetic only: no libm calls, no
// tables built at run time, and this library is compiled without floating-point
// contraction.
#pragma once

#include <cstdint>

namespace morvatel {

class OpenSimplexNoise {
public:
    explicit OpenSimplexNoise(std::uint32_t seed) : seed_(seed) {}

    // About -1..1.
    double eval2(double x, double y) const;
    // About -1..1. y is the vertical axis: the lattice is turned so that
    // horizontal slices show no grid pattern.
    double eval3(double x, double y, double z) const;

private:
    std::uint64_t seed_;
};

}  // namespace morvatel
