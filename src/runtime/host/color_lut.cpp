/*
 * Builds a table of 32768 entries, three bytes for each 15-bit colour, and maps 24-bit pixels
 * through it. The constructor fills the byte table from one of two colour models, then
 * build_upload_table packs it into 32-bit words when the order is not rgb24. Both mappers reduce a
 * pixel to 5 bits per channel with index_of and copy out the entry. For the raw kind no table
 * exists, and a null table_ tells the mappers to pass colours through unchanged.
 */
#include "runtime/host/color_lut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolvane::runtime {
namespace {

// CIE xy chromaticities of red, green, blue and the white point. The y values must not be zero,
// because rgb_to_xyz divides by them.
struct Primaries {
    double rx, ry, gx, gy, bx, by, wx, wy;
};

constexpr Primaries kLcd{0.4925, 0.31, 0.315, 0.4825, 0.1625, 0.1925, 0.3127, 0.329};
constexpr Primaries kBacklit{0.6191, 0.3454, 0.3269, 0.6003, 0.1436, 0.0893, 0.3127, 0.329};
constexpr Primaries kSrgb{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
constexpr Primaries kDisplayP3{0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};

using Mat = double[3][3];

// Divides the transposed cofactor matrix by the determinant, so m must not be singular. The input
// is copied to locals first, which lets out be the same array as m.
void invert(const Mat m, Mat out) {
    double a = m[0][0], b = m[0][1], c = m[0][2];
    double d = m[1][0], e = m[1][1], f = m[1][2];
    double g = m[2][0], h = m[2][1], i = m[2][2];
    double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    double D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    double G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    double det = a * A + b * B + c * C;
    out[0][0] = A / det; out[0][1] = D / det; out[0][2] = G / det;
    out[1][0] = B / det; out[1][1] = E / det; out[1][2] = H / det;
    out[2][0] = C / det; out[2][1] = F / det; out[2][2] = I / det;
}

// Writes out while a and b are still being read, so out must be a different array from both.
void multiply(const Mat a, const Mat b, Mat out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a[r][k] * b[k][c];
            out[r][c] = s;
        }
}

// Each column starts as a primary's XYZ at Y = 1. Solving for s then scales the columns so that
// linear RGB (1, 1, 1) lands exactly on the white point with Y = 1.
void rgb_to_xyz(const Primaries& p, Mat out) {
    Mat cols = {{p.rx / p.ry, p.gx / p.gy, p.bx / p.by},
                {1.0, 1.0, 1.0},
                {(1 - p.rx - p.ry) / p.ry, (1 - p.gx - p.gy) / p.gy, (1 - p.bx - p.by) / p.by}};
    Mat inv;
    invert(cols, inv);
    double w[3] = {p.wx / p.wy, 1.0, (1 - p.wx - p.wy) / p.wy};
    double s[3];
    for (int r = 0; r < 3; ++r) s[r] = inv[r][0] * w[0] + inv[r][1] * w[1] + inv[r][2] * w[2];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = cols[r][c] * s[c];
}

// Rounds to the nearest byte and limits both ends: 0.5 gives 127.5 + 0.5 = 128, and anything above
// 1 gives 255.
uint8_t to_byte(double v) {
    if (v < 0) return 0;
    return uint8_t(std::trunc(std::min(v, 1.0) * 255.0 + 0.5));
}

double srgb_encode(double o) { return o <= 0.0031308 ? 12.92 * o : 1.055 * std::pow(o, 1.0 / 2.4) - 0.055; }

// Alpha is always 255. RGB bytes 1, 2, 3 become 0xFF030201 with abgr set and 0xFF010203 without
// it.
uint32_t pack(const uint8_t* rgb, bool abgr) {
    return abgr ? 0xFF000000u | uint32_t(rgb[2]) << 16 | uint32_t(rgb[1]) << 8 | rgb[0]
                : 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

} // namespace

ColorLut::ColorLut(const ColorSettings& settings, UploadPixelOrder order) {
    // Returning here leaves table_ and packed_ null, which is how the mappers recognise this kind.
    if (settings.kind == ScreenKind::raw) {
        identity_ = true;
        return;
    }
    identity_ = false;
    table_ = std::make_unique<uint8_t[]>(32768 * 3);

    if (settings.kind == ScreenKind::classic) {
        // Keeps bright colours below the limit in to_byte. For white the red sum is 305 / 255,
        // whose root is about 1.085 and would clip; times k it becomes byte 252, with green 238
        // and blue 242.
        const double k = 255.0 / 280.0;
        for (uint32_t i = 0; i < 32768; ++i) {
            // Red sits in the low five bits, then green, then blue. This must match index_of, or
            // lookups would return the wrong colours.
            double lr = std::pow((i & 31) / 31.0, 4), lg = std::pow(((i >> 5) & 31) / 31.0, 4),
                   lb = std::pow(((i >> 10) & 31) / 31.0, 4);
            double r = std::pow((255 * lr + 50 * lg + 0 * lb) / 255.0, 1 / 2.2) * k;
            double g = std::pow((10 * lr + 230 * lg + 30 * lb) / 255.0, 1 / 2.2) * k;
            double b = std::pow((50 * lr + 10 * lg + 220 * lb) / 255.0, 1 / 2.2) * k;
            table_[i * 3 + 0] = to_byte(r);
            table_[i * 3 + 1] = to_byte(g);
            table_[i * 3 + 2] = to_byte(b);
        }
    } else {
        // Only unlit and frontlit use the strength. Unlit runs from gamma 2.2 at 0 to 3.8 at 1,
        // and its default of 0.7 gives 3.32.
        double strength = settings.strength;
        double gamma, lift, scale;
        const Primaries* source = &kLcd;
        switch (settings.kind) {
        case ScreenKind::unlit:
            if (strength < 0) strength = 0.7;
            strength = std::min(strength, 1.0);
            gamma = 2.2 + 1.6 * strength;
            lift = 0.055;
            scale = 0.91;
            break;
        case ScreenKind::frontlit:
            if (strength < 0) strength = 0.15;
            strength = std::min(strength, 1.0);
            gamma = 2.2 + 1.6 * strength;
            lift = 0.03;
            scale = 0.91;
            break;
        default: // backlit
            gamma = 2.2;
            lift = 0.002;
            scale = 0.935;
            source = &kBacklit;
            break;
        }
        Mat src, dst, dst_inv, t;
        rgb_to_xyz(*source, src);
        rgb_to_xyz(settings.target == 1 ? kDisplayP3 : kSrgb, dst);
        invert(dst, dst_inv);
        // One matrix takes linear panel RGB to linear target RGB. Source and target share a white
        // point, so equal channels stay equal.
        multiply(dst_inv, src, t);
        double lin_of[32];
        for (int c = 0; c < 32; ++c) lin_of[c] = std::min(1.0, std::pow(c / 31.0, gamma) * scale);
        for (uint32_t i = 0; i < 32768; ++i) {
            double lin[3] = {lin_of[i & 31], lin_of[(i >> 5) & 31], lin_of[(i >> 10) & 31]};
            for (int r = 0; r < 3; ++r) {
                double o = t[r][0] * lin[0] + t[r][1] * lin[1] + t[r][2] * lin[2];
                // The matrix can push a colour outside the target's range, so it is clamped before
                // black is raised to lift. Backlit black becomes 0.002, which encodes to byte 7
                // rather than 0.
                o = std::clamp(o, 0.0, 1.0) * (1 - lift) + lift;
                table_[i * 3 + r] = to_byte(srgb_encode(o));
            }
        }
    }
    // Must come last, since it packs the finished byte table.
    build_upload_table(order);
}

// Does nothing for a raw table or for rgb24, and then any earlier packed table stays as it was.
// Otherwise it overwrites packed_ in place without a lock, so it must not overlap a map_packed8888
// call.
void ColorLut::build_upload_table(UploadPixelOrder order) {
    if (!table_ || order == UploadPixelOrder::rgb24) return;
    if (!packed_) packed_ = std::make_unique<uint32_t[]>(32768);
    const bool abgr = order == UploadPixelOrder::abgr8888;
    for (uint32_t i = 0; i < 32768; ++i) packed_[i] = pack(&table_[i * 3], abgr);
    packed_order_ = order;
}

void ColorLut::map_rgb888(const uint8_t* src, uint8_t* dst, int w, int h) const {
    if (w <= 0 || h <= 0) return;
    // Widening before the multiplication keeps large sizes from overflowing int.
    const size_t n = size_t(w) * size_t(h);
    if (!table_) {
        // memcpy does not allow overlapping buffers, so mapping in place is skipped here. The
        // table loop below also works in place, because each pixel is read before it is written.
        if (src != dst) std::memcpy(dst, src, n * 3);
        return;
    }
    for (size_t p = 0; p < n; ++p) {
        const uint8_t* e = &table_[index_of(src[p * 3], src[p * 3 + 1], src[p * 3 + 2]) * 3];
        dst[p * 3 + 0] = e[0];
        dst[p * 3 + 1] = e[1];
        dst[p * 3 + 2] = e[2];
    }
}

// Writes four bytes for every three read, so dst must not overlap src.
void ColorLut::map_packed8888(const uint8_t* src, uint32_t* dst, int w, int h, bool abgr) const {
    if (w <= 0 || h <= 0) return;
    const size_t n = size_t(w) * size_t(h);
    const UploadPixelOrder want = abgr ? UploadPixelOrder::abgr8888 : UploadPixelOrder::argb8888;
    if (packed_ && packed_order_ == want) {
        for (size_t p = 0; p < n; ++p) dst[p] = packed_[index_of(src[p * 3], src[p * 3 + 1], src[p * 3 + 2])];
    } else if (table_) {
        // Gives the same pixels as the packed table, but packs each one as it goes. It serves an
        // order that differs from the one last built.
        for (size_t p = 0; p < n; ++p) dst[p] = pack(&table_[index_of(src[p * 3], src[p * 3 + 1], src[p * 3 + 2]) * 3], abgr);
    } else {
        // Raw pixels keep all eight bits; the table paths drop the low three, so 248 and 255 share
        // an entry.
        for (size_t p = 0; p < n; ++p) dst[p] = pack(&src[p * 3], abgr);
    }
}

const char* ColorLut::upload_implementation() {
    return "HLE (fused native texture packing; RGB24 capability fallback)";
}

// The match is exact and case-sensitive. An unknown name returns false and leaves kind untouched.
bool screen_kind_from_name(std::string_view name, ScreenKind& kind) {
    static constexpr struct { std::string_view name; ScreenKind kind; } kNames[] = {
        {"raw", ScreenKind::raw}, {"unlit", ScreenKind::unlit}, {"frontlit", ScreenKind::frontlit},
        {"backlit", ScreenKind::backlit}, {"classic", ScreenKind::classic},
    };
    for (const auto& n : kNames)
        if (n.name == name) {
            kind = n.kind;
            return true;
        }
    return false;
}

} // namespace tolvane::runtime
