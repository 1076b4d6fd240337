/*
 * Checks the lookup table that maps 15-bit colours to screen colours. A second implementation of
 * the screen models computes all 32768 entries in double precision, and the table has to agree
 * with it byte for byte for four screen kinds. A few fixed colours guard against an error that
 * both implementations share. Other tests cover the mapping of pixels: the raw kind, which passes
 * colours through, and the packed 32-bit form, read from a prepared table or put together per
 * pixel.
 */
#include "runtime/host/color_lut.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cmath>
#include <vector>

using namespace tolvane::runtime;

namespace {

// An independent generator: the conversion matrix is solved by Gaussian elimination rather
// than by adjugates, and channels are computed one colour at a time.
struct Xy { double x, y; };
// Chromaticities of the three primaries and of the white point. Brightness is not stored; to_xyz
// derives it from the white.
struct Gamut { Xy r, g, b, w; };

// Both matrices are taken by value and used as work space. The left one must not be singular,
// which holds for three primaries that do not lie on one line.
std::array<std::array<double, 3>, 3> solve3(std::array<std::array<double, 3>, 3> a,
                                            std::array<std::array<double, 3>, 3> b) {
    // Solves a * X = b for X.
    for (int col = 0; col < 3; ++col) {
        int piv = col;
        for (int r = col + 1; r < 3; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[piv][col])) piv = r;
        std::swap(a[col], a[piv]);
        std::swap(b[col], b[piv]);
        for (int r = 0; r < 3; ++r) {
            if (r == col) continue;
            // The factor is taken before the inner loop, because that loop overwrites a[r][col].
            double f = a[r][col] / a[col][col];
            for (int c = 0; c < 3; ++c) {
                a[r][c] -= f * a[col][c];
                b[r][c] -= f * b[col][c];
            }
        }
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) b[r][c] /= a[r][r];
    return b;
}

// Each column starts as a primary with Y = 1 and is then scaled so that red, green and blue at 1
// add up to the white point.
std::array<std::array<double, 3>, 3> to_xyz(const Gamut& g) {
    const Xy p[3] = {g.r, g.g, g.b};
    std::array<std::array<double, 3>, 3> m{};
    for (int c = 0; c < 3; ++c) {
        m[0][c] = p[c].x / p[c].y;
        m[1][c] = 1;
        m[2][c] = (1 - p[c].x - p[c].y) / p[c].y;
    }
    std::array<std::array<double, 3>, 3> w{};
    w[0][0] = g.w.x / g.w.y;
    w[1][0] = 1;
    w[2][0] = (1 - g.w.x - g.w.y) / g.w.y;
    auto s = solve3(m, w);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] *= s[c][0];
    return m;
}

// Rounds half up, so 0.5 gives 128. Values above 1 end at 255, and negative input is caught before
// the conversion to an unsigned type.
uint8_t byte_of(double v) { return v < 0 ? 0 : uint8_t(std::trunc(std::min(v, 1.0) * 255.0 + 0.5)); }

std::vector<uint8_t> reference(ScreenKind kind) {
    std::vector<uint8_t> out(32768 * 3);
    const Gamut lcd{{0.4925, 0.31}, {0.315, 0.4825}, {0.1625, 0.1925}, {0.3127, 0.329}};
    const Gamut back{{0.6191, 0.3454}, {0.3269, 0.6003}, {0.1436, 0.0893}, {0.3127, 0.329}};
    const Gamut srgb{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.329}};
    double gamma = 2.2, lift = 0.002, scale = 0.935;
    if (kind == ScreenKind::unlit) { gamma = 2.2 + 1.6 * 0.7; lift = 0.055; scale = 0.91; }
    if (kind == ScreenKind::frontlit) { gamma = 2.2 + 1.6 * 0.15; lift = 0.03; scale = 0.91; }
    // Solving srgb * t = screen gives one matrix that leads from linear screen colour straight to
    // linear sRGB.
    auto t = solve3(to_xyz(srgb), to_xyz(kind == ScreenKind::backlit ? back : lcd));
    for (int i = 0; i < 32768; ++i) {
        int ch[3] = {i & 31, (i >> 5) & 31, (i >> 10) & 31};
        if (kind == ScreenKind::classic) {
            double l[3];
            for (int c = 0; c < 3; ++c) l[c] = std::pow(ch[c] / 31.0, 4);
            const double mix[3][3] = {{255, 50, 0}, {10, 230, 30}, {50, 10, 220}};
            // Worked for the red of white: the row sums to 305, (305 / 255)^(1 / 2.2) * 255 / 280
            // is about 0.988, and byte_of gives the 252 that KnownColours expects.
            for (int r = 0; r < 3; ++r)
                out[i * 3 + r] = byte_of(std::pow((mix[r][0] * l[0] + mix[r][1] * l[1] + mix[r][2] * l[2]) / 255.0, 1 / 2.2) * (255.0 / 280.0));
            continue;
        }
        double l[3];
        for (int c = 0; c < 3; ++c) l[c] = std::min(1.0, std::pow(ch[c] / 31.0, gamma) * scale);
        for (int r = 0; r < 3; ++r) {
            double o = t[r][0] * l[0] + t[r][1] * l[1] + t[r][2] * l[2];
            // The lift keeps black above zero: for backlit, 0 becomes 0.002, the linear branch
            // gives 0.0258, and that is byte 7. For unlit, 0.055 takes the power branch and gives
            // 66.
            o = std::min(1.0, std::max(0.0, o)) * (1 - lift) + lift;
            double e = o <= 0.0031308 ? 12.92 * o : 1.055 * std::pow(o, 1 / 2.4) - 0.055;
            out[i * 3 + r] = byte_of(e);
        }
    }
    return out;
}

} // namespace

TEST(ColorLut, MatchesAnIndependentGeneratorForEveryColour) {
    for (ScreenKind kind : {ScreenKind::unlit, ScreenKind::frontlit, ScreenKind::backlit, ScreenKind::classic}) {
        ColorLut lut(ColorSettings{kind, -1.0, 0}, UploadPixelOrder::rgb24);
        auto ref = reference(kind);
        // Every mismatch is counted but only the first four are reported, so a wrong formula does
        // not flood the log.
        int mismatches = 0;
        for (uint32_t i = 0; i < 32768; ++i) {
            const uint8_t* e = lut.entry(i);
            ASSERT_NE(e, nullptr);
            for (int c = 0; c < 3; ++c)
                if (e[c] != ref[i * 3 + c] && ++mismatches < 5)
                    ADD_FAILURE() << "kind " << int(kind) << " index " << i << " channel " << c << ": "
                                  << int(e[c]) << " vs " << int(ref[i * 3 + c]);
        }
        EXPECT_EQ(mismatches, 0) << "kind " << int(kind);
    }
}

TEST(ColorLut, KnownColours) {
    struct Case { ScreenKind kind; uint32_t index; uint8_t r, g, b; };
    const Case cases[] = {
        {ScreenKind::unlit, 0, 66, 66, 66},
        {ScreenKind::frontlit, 0, 48, 48, 48},
        {ScreenKind::backlit, 0, 7, 7, 7},
        {ScreenKind::classic, 0, 0, 0, 0},
        {ScreenKind::classic, 0x7FFF, 252, 238, 242},
    };
    for (const auto& c : cases) {
        ColorLut lut(ColorSettings{c.kind, -1.0, 0}, UploadPixelOrder::rgb24);
        const uint8_t* e = lut.entry(c.index);
        EXPECT_EQ(e[0], c.r) << int(c.kind);
        EXPECT_EQ(e[1], c.g) << int(c.kind);
        EXPECT_EQ(e[2], c.b) << int(c.kind);
    }
}

TEST(ColorLut, RawCopiesAndPacksTheSource) {
    ColorLut lut(ColorSettings{ScreenKind::raw, -1.0, 0}, UploadPixelOrder::argb8888);
    EXPECT_TRUE(lut.identity());
    EXPECT_FALSE(lut.has_packed_table());
    const uint8_t src[6] = {10, 20, 30, 255, 128, 0};
    uint8_t dst[6] = {};
    lut.map_rgb888(src, dst, 2, 1);
    EXPECT_EQ(0, std::memcmp(src, dst, 6));
    uint32_t packed[2];
    lut.map_packed8888(src, packed, 2, 1, false);
    // 10, 20, 30 is 0A, 14, 1E in hex, below an opaque alpha byte. Passing true instead puts blue
    // above red.
    EXPECT_EQ(packed[0], 0xFF0A141Eu);
    lut.map_packed8888(src, packed, 2, 1, true);
    EXPECT_EQ(packed[1], 0xFF0080FFu);
}

TEST(ColorLut, PackedTablesAgreeWithTheColourTable) {
    ColorLut lut(ColorSettings{ScreenKind::backlit, -1.0, 0}, UploadPixelOrder::abgr8888);
    ASSERT_TRUE(lut.has_packed_table());
    // The three channels differ, so a swapped order shows.
    const uint8_t px[3] = {248, 8, 120};
    const uint8_t* e = lut.entry(ColorLut::index_of(248, 8, 120));
    uint32_t abgr, argb;
    lut.map_packed8888(px, &abgr, 1, 1, true);  // from the packed table
    lut.map_packed8888(px, &argb, 1, 1, false); // packed on the fly
    EXPECT_EQ(abgr, 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]);
    EXPECT_EQ(argb, 0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2]);
    ColorLut none(ColorSettings{ScreenKind::unlit, -1.0, 0}, UploadPixelOrder::rgb24);
    // Even an explicit build makes no packed table for the three-byte format.
    none.build_upload_table(UploadPixelOrder::rgb24);
    EXPECT_FALSE(none.has_packed_table());
}

TEST(ColorLut, ScreenKindNamesAreExact) {
    ScreenKind k = ScreenKind::raw;
    // Names are case-sensitive, and a failed lookup leaves the output untouched.
    EXPECT_FALSE(screen_kind_from_name("Backlit", k));
    EXPECT_EQ(k, ScreenKind::raw);
    EXPECT_TRUE(screen_kind_from_name("backlit", k));
    EXPECT_EQ(k, ScreenKind::backlit);
    EXPECT_TRUE(screen_kind_from_name("classic", k));
    EXPECT_EQ(k, ScreenKind::classic);
}
