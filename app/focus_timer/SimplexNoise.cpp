/*
 * Computes one noise value for a 3D point by adding the contributions of the four corners of the
 * tetrahedron that holds it. The point is mapped onto a skewed cubic grid to find its cell, then
 * the order of its offsets picks the tetrahedron inside that cell. Each corner's grid position is
 * hashed through the permutation table to one of twelve gradients, and the weighted gradient
 * products are summed and scaled. The only state is that table, built on first use.
 */
#include "focus_timer/SimplexNoise.h"

#include <array>
#include <cmath>

namespace bramblet {

namespace {

constexpr std::array<int, 256> referencePermutation{
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180,
};

// The permutation twice over, so corner lookups never wrap; built once, read-only afterwards.
const std::array<int, 512> &simplexPermutation()
{
    static const std::array<int, 512> table = [] {
        std::array<int, 512> doubled{};
        for (int i = 0; i < 512; ++i)
            doubled[std::size_t(i)] = referencePermutation[std::size_t(i % 256)];
        return doubled;
    }();
    return table;
}

constexpr int simplexGradients[12][3] = {{1, 1, 0},  {-1, 1, 0},  {1, -1, 0}, {-1, -1, 0}, {1, 0, 1},  {-1, 0, 1},
                                         {1, 0, -1}, {-1, 0, -1}, {0, 1, 1},  {0, -1, 1},  {0, 1, -1}, {0, -1, -1}};

// The weight is t to the fourth power, so it fades smoothly to 0 at a squared distance of 0.6.
// Beyond that the early return is needed, because squaring would turn a negative t into a positive
// contribution. At the corner itself the dot product makes the result 0.
double corner(int gradient, double x, double y, double z)
{
    double t = 0.6 - x * x - y * y - z * z;
    if (t < 0)
        return 0;
    t *= t;
    const int *g = simplexGradients[gradient];
    return t * t * (g[0] * x + g[1] * y + g[2] * z);
}

} // namespace

double simplexNoise3D(double x, double y, double z)
{
    constexpr double skew = 1.0 / 3.0;
    constexpr double unskew = 1.0 / 6.0;
    const auto &P = simplexPermutation();
    const double s = (x + y + z) * skew;
    // Floor instead of a plain cast, which rounds toward zero and would merge the cells on both
    // sides of 0: -0.3 belongs to cell -1.
    const int i = int(std::floor(x + s));
    const int j = int(std::floor(y + s));
    const int k = int(std::floor(z + s));
    const double t = (i + j + k) * unskew;
    const double x0 = x - (i - t);
    const double y0 = y - (j - t);
    const double z0 = z - (k - t);
    // The largest offset is the axis stepped along first, the smallest the one left for last. For
    // the point (0.5, 0.2, 0.1) the cell is (0, 0, 0) and x0 >= y0 >= z0, so the two middle
    // corners are (1, 0, 0) and (1, 1, 0).
    int i1, j1, k1, i2, j2, k2;
    if (x0 >= y0) {
        if (y0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        } else if (x0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
        } else {
            i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
        }
    } else {
        if (y0 < z0) {
            i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
        } else if (x0 < z0) {
            i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
        } else {
            i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        }
    }
    const double x1 = x0 - i1 + unskew, y1 = y0 - j1 + unskew, z1 = z0 - k1 + unskew;
    const double x2 = x0 - i2 + 2 * unskew, y2 = y0 - j2 + 2 * unskew, z2 = z0 - k2 + 2 * unskew;
    const double x3 = x0 - 1 + 3 * unskew, y3 = y0 - 1 + 3 * unskew, z3 = z0 - 1 + 3 * unskew;
    // The mask also wraps negative cells, -1 becoming 255, so the hash repeats every 256 cells.
    // The largest index used below is 255 + 1 + 255 = 511, the table's last entry.
    const int ii = i & 255, jj = j & 255, kk = k & 255;
    const auto at = [&P](int index) { return P[std::size_t(index)]; };
    const int g0 = at(ii + at(jj + at(kk))) % 12;
    const int g1 = at(ii + i1 + at(jj + j1 + at(kk + k1))) % 12;
    const int g2 = at(ii + i2 + at(jj + j2 + at(kk + k2))) % 12;
    const int g3 = at(ii + 1 + at(jj + 1 + at(kk + 1))) % 12;
    return 32.0 * (corner(g0, x0, y0, z0) + corner(g1, x1, y1, z1) + corner(g2, x2, y2, z2) + corner(g3, x3, y3, z3));
}

} // namespace bramblet
