/*
 * Computes seeded gradient noise at a point as a sum of contributions from nearby lattice points.
 * Both evaluators turn the input into lattice coordinates, split them into a cell and an offset,
 * and use wrapping prime multiples of the cell as hash keys. A contribution is a radial falloff to
 * the fourth power times the dot product of the offset with a gradient, which the hash picks from
 * a table built at compile time. Evaluation leaves the seed unchanged, so results depend on the
 * seed and coordinates alone.
 */
#include "worldgen/noise.hpp"

#include <array>

namespace morvatel {

namespace {

// Unsigned products wrap modulo 2^64, so adding PRIME_X to a key gives the key of the next cell
// along x, also across negative cells.
constexpr std::uint64_t PRIME_X = 0x5205402B9270C86Full;
constexpr std::uint64_t PRIME_Y = 0x598CD327003817B5ull;
constexpr std::uint64_t PRIME_Z = 0x5BCC226E9FA0BACBull;
constexpr std::uint64_t HASH_MULTIPLIER = 0x53A3F72DEEC546F5ull;
constexpr std::uint64_t SEED_FLIP_3D = 0xAD2AB84D169129D7ull;  // two's complement of -0x52D547B2E96ED629

// These two undo each other: skewing scales x + y by 1 + 2 * 0.3660 = 1.7321, unskewing by 1 - 2 *
// 0.2113 = 0.5774, and the product is 1.
constexpr double SKEW_2D = 0.366025403784439;
constexpr double UNSKEW_2D = -0.21132486540518713;
constexpr double ROOT3OVER3 = 0.577350269189626;
constexpr double RSQUARED_2D = 0.5;
constexpr double RSQUARED_3D = 0.6;
constexpr double NORMALIZER_2D = 0.01001634121365712;
constexpr double NORMALIZER_3D = 0.07969837668935331;

// Unit vectors at 15-degree steps, offset so that no gradient lies on an axis.
constexpr double BASE_GRAD2[24][2] = {
    {0.38268343236509, 0.923879532511287},   {0.923879532511287, 0.38268343236509},
    {0.923879532511287, -0.38268343236509},  {0.38268343236509, -0.923879532511287},
    {-0.38268343236509, -0.923879532511287}, {-0.923879532511287, -0.38268343236509},
    {-0.923879532511287, 0.38268343236509},  {-0.38268343236509, 0.923879532511287},
    {0.130526192220052, 0.99144486137381},   {0.608761429008721, 0.793353340291235},
    {0.793353340291235, 0.608761429008721},  {0.99144486137381, 0.130526192220051},
    {0.99144486137381, -0.130526192220051},  {0.793353340291235, -0.60876142900872},
    {0.608761429008721, -0.793353340291235}, {0.130526192220052, -0.99144486137381},
    {-0.130526192220052, -0.99144486137381}, {-0.608761429008721, -0.793353340291235},
    {-0.793353340291235, -0.608761429008721}, {-0.99144486137381, -0.130526192220052},
    {-0.99144486137381, 0.130526192220051},  {-0.793353340291235, 0.608761429008721},
    {-0.608761429008721, 0.793353340291235}, {-0.130526192220052, 0.99144486137381},
};

constexpr double G_A = 2.22474487139;
constexpr double G_B = 3.0862664687972017;
constexpr double G_C = 1.1721513422464978;

// The 48 gradients of the rotated body-centred lattice.
constexpr double BASE_GRAD3[48][3] = {
    {G_A, G_A, -1.0},  {G_A, G_A, 1.0},    {G_B, G_C, 0.0},    {G_C, G_B, 0.0},
    {-G_A, G_A, -1.0}, {-G_A, G_A, 1.0},   {-G_C, G_B, 0.0},   {-G_B, G_C, 0.0},
    {-1.0, -G_A, -G_A}, {1.0, -G_A, -G_A}, {0.0, -G_B, -G_C},  {0.0, -G_C, -G_B},
    {-1.0, -G_A, G_A}, {1.0, -G_A, G_A},   {0.0, -G_C, G_B},   {0.0, -G_B, G_C},
    {-G_A, -G_A, -1.0}, {-G_A, -G_A, 1.0}, {-G_B, -G_C, 0.0},  {-G_C, -G_B, 0.0},
    {-G_A, -1.0, -G_A}, {-G_A, 1.0, -G_A}, {-G_C, 0.0, -G_B},  {-G_B, 0.0, -G_C},
    {-G_A, -1.0, G_A}, {-G_A, 1.0, G_A},   {-G_B, 0.0, G_C},   {-G_C, 0.0, G_B},
    {-1.0, G_A, -G_A}, {1.0, G_A, -G_A},   {0.0, G_C, -G_B},   {0.0, G_B, -G_C},
    {-1.0, G_A, G_A},  {1.0, G_A, G_A},    {0.0, G_B, G_C},    {0.0, G_C, G_B},
    {G_A, -G_A, -1.0}, {G_A, -G_A, 1.0},   {G_C, -G_B, 0.0},   {G_B, -G_C, 0.0},
    {G_A, -1.0, -G_A}, {G_A, 1.0, -G_A},   {G_B, 0.0, -G_C},   {G_C, 0.0, -G_B},
    {G_A, -1.0, G_A},  {G_A, 1.0, G_A},    {G_C, 0.0, G_B},    {G_B, 0.0, G_C},
};

// 128 and 256 entries so the hash picks with a mask; the base lists repeat.
constexpr auto GRAD2 = [] {
    std::array<double, 256> g{};
    for (std::size_t i = 0; i < 128; ++i) {
        g[i * 2] = BASE_GRAD2[i % 24][0] / NORMALIZER_2D;
        g[i * 2 + 1] = BASE_GRAD2[i % 24][1] / NORMALIZER_2D;
    }
    return g;
}();

constexpr auto GRAD3 = [] {
    // Each gradient takes four slots and the fourth stays 0, so masking the hash to a multiple of
    // four gives the index directly.
    std::array<double, 1024> g{};
    for (std::size_t i = 0; i < 256; ++i)
        for (std::size_t k = 0; k < 3; ++k) g[i * 4 + k] = BASE_GRAD3[i % 48][k] / NORMALIZER_3D;
    return g;
}();

// The cast truncates toward zero, so a negative fraction needs one less: -1.5 becomes -1, which
// lies above it, and the result is -2. The value must fit in 64 bits.
inline std::int64_t fast_floor(double v) {
    auto i = static_cast<std::int64_t>(v);
    return v < static_cast<double>(i) ? i - 1 : i;
}

inline std::int64_t fast_round(double v) {
    return v < 0 ? static_cast<std::int64_t>(v - 0.5) : static_cast<std::int64_t>(v + 0.5);
}

// The low bits of a product ignore the high bits of its factors, so the top six are folded down
// before masking. The mask leaves an even index from 0 to 254, and gi | 1 is the y half of the
// pair.
inline double grad2(std::uint64_t seed, std::uint64_t xp, std::uint64_t yp, double dx, double dy) {
    std::uint64_t h = (seed ^ xp ^ yp) * HASH_MULTIPLIER;
    h ^= h >> 58;
    std::size_t gi = static_cast<std::size_t>(h & (127u << 1));
    return GRAD2[gi] * dx + GRAD2[gi | 1] * dy;
}

inline double grad3(std::uint64_t seed, std::uint64_t xp, std::uint64_t yp, std::uint64_t zp, double dx, double dy,
                    double dz) {
    std::uint64_t h = ((seed ^ xp) ^ (yp ^ zp)) * HASH_MULTIPLIER;
    h ^= h >> 58;
    std::size_t gi = static_cast<std::size_t>(h & (255u << 2));
    return GRAD3[gi] * dx + GRAD3[gi | 1] * dy + GRAD3[gi | 2] * dz;
}

inline double pow4(double a) { return (a * a) * (a * a); }

}  // namespace

double OpenSimplexNoise::eval2(double x, double y) const {
    double s = SKEW_2D * (x + y);
    double xs = x + s, ys = y + s;
    std::int64_t xsb = fast_floor(xs), ysb = fast_floor(ys);
    double xi = xs - static_cast<double>(xsb), yi = ys - static_cast<double>(ysb);
    std::uint64_t xp = static_cast<std::uint64_t>(xsb) * PRIME_X;
    std::uint64_t yp = static_cast<std::uint64_t>(ysb) * PRIME_Y;

    double t = (xi + yi) * UNSKEW_2D;
    double dx0 = xi + t, dy0 = yi + t;

    double value = 0;
    // The test for a0 > 0 is needed because the fourth power would turn a point outside the radius
    // into a positive weight.
    double a0 = RSQUARED_2D - dx0 * dx0 - dy0 * dy0;
    if (a0 > 0) value = pow4(a0) * grad2(seed_, xp, yp, dx0, dy0);

    constexpr double STEP = 1 + 2 * UNSKEW_2D;
    // Derives the falloff around the corner one step along both axes from a0, using dx0 + dy0 = t
    // * (1 / UNSKEW_2D + 2), which saves squaring new offsets.
    double a1 = (2 * STEP * (1 / UNSKEW_2D + 2)) * t + ((-2 * STEP * STEP) + a0);
    if (a1 > 0) value += pow4(a1) * grad2(seed_, xp + PRIME_X, yp + PRIME_Y, dx0 - STEP, dy0 - STEP);

    // The diagonal splits the cell into two triangles, and this picks the third corner. On the
    // diagonal both candidates are at least sqrt(0.5) away, so their falloff reaches 0 there and
    // the switch leaves no seam.
    if (dy0 > dx0) {
        double dx2 = dx0 - UNSKEW_2D, dy2 = dy0 - (UNSKEW_2D + 1);
        double a2 = RSQUARED_2D - dx2 * dx2 - dy2 * dy2;
        if (a2 > 0) value += pow4(a2) * grad2(seed_, xp, yp + PRIME_Y, dx2, dy2);
    } else {
        double dx2 = dx0 - (UNSKEW_2D + 1), dy2 = dy0 - UNSKEW_2D;
        double a2 = RSQUARED_2D - dx2 * dx2 - dy2 * dy2;
        if (a2 > 0) value += pow4(a2) * grad2(seed_, xp + PRIME_X, yp, dx2, dy2);
    }
    return value;
}

double OpenSimplexNoise::eval3(double x, double y, double z) const {
    // Rotate so that y runs up the lattice's main diagonal (an orthonormal
    // turn, not a skew), then sample two offset cubic lattices.
    double xz = x + z;
    double s2 = xz * UNSKEW_2D;
    double yy = y * ROOT3OVER3;
    double xr = x + s2 + yy;
    double zr = z + s2 + yy;
    double yr = xz * -ROOT3OVER3 + yy;

    std::int64_t xrb = fast_round(xr), yrb = fast_round(yr), zrb = fast_round(zr);
    double xri = xr - static_cast<double>(xrb), yri = yr - static_cast<double>(yrb), zri = zr - static_cast<double>(zrb);

    // -1 when the offset is positive, +1 otherwise.
    int xsign = xri >= 0 ? -1 : 1, ysign = yri >= 0 ? -1 : 1, zsign = zri >= 0 ? -1 : 1;
    double ax0 = xsign * -xri, ay0 = ysign * -yri, az0 = zsign * -zri;

    std::uint64_t xp = static_cast<std::uint64_t>(xrb) * PRIME_X;
    std::uint64_t yp = static_cast<std::uint64_t>(yrb) * PRIME_Y;
    std::uint64_t zp = static_cast<std::uint64_t>(zrb) * PRIME_Z;
    std::uint64_t seed = seed_;

    double value = 0;
    double a = (RSQUARED_3D - xri * xri) - (yri * yri + zri * zri);
    for (int lattice = 0;; ++lattice) {
        if (a > 0) value += pow4(a) * grad3(seed, xp, yp, zp, xri, yri, zri);

        // The second-closest point of this lattice lies across the largest offset.
        if (ax0 >= ay0 && ax0 >= az0) {
            // Moving one cell along x changes the squared distance by 1 - 2 * ax0, so the new
            // falloff is a + 2 * ax0 - 1; testing b > 1 checks it before the subtraction.
            double b = a + ax0 + ax0;
            if (b > 1) {
                b -= 1;
                // An xsign of -1 converts to 2^64 - 1 and the product wraps, so the subtraction
                // adds PRIME_X while the offset drops by 1.
                value += pow4(b) * grad3(seed, xp - static_cast<std::uint64_t>(xsign) * PRIME_X, yp, zp, xri + xsign,
                                         yri, zri);
            }
        } else if (ay0 > ax0 && ay0 >= az0) {
            double b = a + ay0 + ay0;
            if (b > 1) {
                b -= 1;
                value += pow4(b) * grad3(seed, xp, yp - static_cast<std::uint64_t>(ysign) * PRIME_Y, zp, xri,
                                         yri + ysign, zri);
            }
        } else {
            double b = a + az0 + az0;
            if (b > 1) {
                b -= 1;
                value += pow4(b) * grad3(seed, xp, yp, zp - static_cast<std::uint64_t>(zsign) * PRIME_Z, xri, yri,
                                         zri + zsign);
            }
        }
        if (lattice == 1) break;

        // Move to the other lattice, offset by half a cell on every axis.
        ax0 = 0.5 - ax0;
        ay0 = 0.5 - ay0;
        az0 = 0.5 - az0;
        xri = xsign * ax0;
        yri = ysign * ay0;
        zri = zsign * az0;
        // Each axis adds 0.25 - n, the old squared offset (0.5 - n)^2 less the new n^2.
        a += (0.75 - ax0) - (ay0 + az0);
        // The second lattice's point at n - 0.5 has key n, so a move up needs the next key and a
        // move down keeps it.
        if (xsign < 0) xp += PRIME_X;
        if (ysign < 0) yp += PRIME_Y;
        if (zsign < 0) zp += PRIME_Z;
        xsign = -xsign;
        ysign = -ysign;
        zsign = -zsign;
        // Both lattices use the same keys, so without another seed their points would share
        // gradients.
        seed ^= SEED_FLIP_3D;
    }
    return value;
}

}  // namespace morvatel
