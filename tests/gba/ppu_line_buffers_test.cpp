// The native renderer draws each layer into a line buffer and composes once per row; the
// per-pixel layer stack (still the path under foreign presentation hooks) is the reference it
// must match byte for byte, over random picture memory in every mode and feature mix.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gba/gba_ppu_render_internal.h"
#include "gba/ppu_layers.h"
#include "ppu_fixture.h"

using ppu_test::PpuMem;

namespace {

// Texel bytes with plenty of transparent nibbles, so layers show through one another.
uint8_t sparse_texels(std::mt19937& rng) {
    auto nib = [&]() { return rng() % 10 < 4 ? 0u : 1u + rng() % 15; };
    return uint8_t(nib() | (nib() << 4));
}

// Everything random except what the case decides afterwards.
PpuMem random_scene(std::mt19937& rng, uint32_t mode) {
    PpuMem m;
    for (auto& b : m.vram) b = sparse_texels(rng);
    // Text maps point at the low tiles more often, so 256-colour tiles stay inside VRAM.
    for (uint32_t off = 0; off < 0x10000; off += 2)
        if (rng() % 2) PpuMem::put16(m.vram, off, rng() % 4 ? (rng() & 0xFC7F) : rng());
    for (uint32_t i = 0; i < 512; ++i) m.bg_colour(i, uint16_t(rng()));
    for (int n = 0; n < 4; ++n) {
        m.io16(0x08 + 2 * n, rng());
        m.io32(0x10 + 4 * n, rng() & 0x01FF01FF);
    }
    for (uint32_t base : {0x20u, 0x30u}) {
        const bool identity = rng() % 2 == 0;
        m.io16(base, identity ? 256 : rng() % 768 - 384);
        m.io16(base + 2, identity ? 0 : rng() % 256 - 128);
        m.io16(base + 4, identity ? 0 : rng() % 256 - 128);
        m.io16(base + 6, identity ? 256 : rng() % 768 - 384);
        m.io32(base + 8, rng() % 0x20000 - 0x8000);
        m.io32(base + 12, rng() % 0x20000 - 0x8000);
    }
    for (int n = 0; n < 128; ++n) {
        const uint32_t kinds[] = {0x0000, 0x0000, 0x0400, 0x0800};  // ordinary, semi-transparent, window
        uint32_t a0 = (rng() & 0xF3FF) | kinds[rng() % 4];
        if (rng() % 8 == 0) a0 |= 0x0C00;  // the prohibited mode
        m.obj(n, a0, rng(), rng() % 2 ? rng() : (512 + rng() % 512) | (rng() & 0xFC00));
    }
    for (int g = 0; g < 32; ++g)
        m.obj_matrix(g, int16_t(rng() % 768 - 384), int16_t(rng() % 256 - 128), int16_t(rng() % 256 - 128),
                     int16_t(rng() % 768 - 384));
    m.io16(0x40, rng());
    m.io16(0x42, rng());
    m.io16(0x44, rng());
    m.io16(0x46, rng());
    m.io16(0x48, rng());
    m.io16(0x4A, rng());
    m.io16(0x4C, rng() % 2 ? rng() : 0);
    m.io16(0x50, rng());
    m.io16(0x52, rng());
    m.io16(0x54, rng());
    m.dispcnt = uint16_t(mode | (rng() & 0x1050));
    for (int n = 0; n < 4; ++n)
        if (rng() % 4) m.dispcnt = uint16_t(m.dispcnt | (0x100 << n));
    return m;
}

// The composition paths a processor may take: the baseline vectors, AVX2, and the widest the
// processor has (AVX-512 where it has that, else AVX2 or the baseline again).
enum class Vectors { baseline, avx2, widest };
constexpr Vectors kEveryPath[] = {Vectors::baseline, Vectors::avx2, Vectors::widest};

void use_vectors(gba::PpuLineCache& cache, Vectors v) {
    cache.allow_wide_vectors(v != Vectors::baseline);
    cache.allow_widest_vectors(v == Vectors::widest);
}

const char* path_name(Vectors v) { return v == Vectors::baseline ? "baseline" : v == Vectors::avx2 ? "AVX2" : "widest"; }

struct Mix {
    const char* name;
    std::function<void(PpuMem&, std::mt19937&)> shape;
    // Runs before each line is drawn (by both renderers), as a game's HBlank handler would.
    std::function<void(PpuMem&, uint32_t line)> between_lines = nullptr;
};

// The mode a case draws in, for the mixes that switch modes between lines.
uint16_t g_case_mode = 0;

void no_windows(PpuMem& m, std::mt19937&) { m.dispcnt = uint16_t(m.dispcnt & ~0xE000); }
void windows(PpuMem& m, std::mt19937& rng) { m.dispcnt = uint16_t(m.dispcnt | (rng() & 0xE000) | 0x2000); }

const Mix kMixes[] = {
    {"plain layers", [](PpuMem& m, std::mt19937& rng) {
         no_windows(m, rng);
         m.io16(0x4C, 0);
         m.io16(0x50, 0);
         for (int n = 0; n < 128; ++n) m.oam[n * 8 + 1] = uint8_t(m.oam[n * 8 + 1] & ~0x0C);
     }},
    {"all layers, alpha blend", [](PpuMem& m, std::mt19937& rng) {
         no_windows(m, rng);
         m.dispcnt = uint16_t(m.dispcnt | 0x1F00);
         m.io16(0x50, (rng() & 0x3F3F) | 0x40);
     }},
    // Text layers of 16 colours without mosaic under an alpha blend with a background among
    // its first targets, the one case whose layers are stacked as colours.
    {"16-colour text layers, alpha blend", [](PpuMem& m, std::mt19937& rng) {
         if (rng() % 2) windows(m, rng);
         m.dispcnt = uint16_t(m.dispcnt | 0x1000);
         for (int n = 0; n < 4; ++n) m.io[0x08 + 2 * n] = uint8_t(m.io[0x08 + 2 * n] & ~0xC0);
         m.io16(0x50, (rng() & 0x3F3F) | 0x40 | (1u << (rng() % 4)));
         for (int n = 0; n < 128; ++n) m.oam[n * 8 + 1] = uint8_t((m.oam[n * 8 + 1] & ~0x0C) | (rng() % 3 ? 0 : 0x04));
     }},
    // Opaque background tiles, so layers in front cover those behind in whole groups and whole
    // lines, under each kind of effect: what lies behind may be left out only where it can't
    // show, a blend's first targets showing the pixel behind them.
    {"opaque backgrounds under any effect", [](PpuMem& m, std::mt19937& rng) {
         if (rng() % 2) windows(m, rng);
         for (uint32_t i = 0; i < 0x10000; ++i) m.vram[i] = uint8_t(m.vram[i] | 0x11);
         m.dispcnt = uint16_t(m.dispcnt | (rng() % 2 ? 0x0F00 : 0));
         m.io16(0x50, (rng() & 0x3F3F) | (uint32_t(rng() % 4) << 6));
         m.io16(0x54, rng() % 20);
     }},
    {"brighten and darken", [](PpuMem& m, std::mt19937& rng) {
         no_windows(m, rng);
         m.io16(0x50, (rng() & 0x3F3F) | (rng() % 2 ? 0x80 : 0xC0));
         m.io16(0x54, rng() % 20);
     }},
    {"windows 0 and 1", [](PpuMem& m, std::mt19937& rng) {
         m.dispcnt = uint16_t((m.dispcnt & ~0xE000) | 0x2000 | (rng() % 2 ? 0x4000 : 0));
     }},
    {"object window", [](PpuMem& m, std::mt19937& rng) {
         m.dispcnt = uint16_t((m.dispcnt & ~0xE000) | 0x9000 | (rng() & 0x6000));
     }},
    {"any window with effects", windows},
    {"mosaic", [](PpuMem& m, std::mt19937& rng) {
         windows(m, rng);
         m.io16(0x4C, rng());
         for (int n = 0; n < 4; ++n) m.io[0x08 + 2 * n] = uint8_t(m.io[0x08 + 2 * n] | 0x40);
         for (int n = 0; n < 128; ++n) m.oam[n * 8 + 1] = uint8_t(m.oam[n * 8 + 1] | 0x10);
     }},
    {"affine and double-size objects only", [](PpuMem& m, std::mt19937& rng) {
         for (int n = 0; n < 128; ++n) m.oam[n * 8 + 1] = uint8_t(m.oam[n * 8 + 1] | 0x01 | (rng() % 2 ? 0x02 : 0));
         m.dispcnt = uint16_t(m.dispcnt | 0x1000);
     }},
    {"semi-transparent objects", [](PpuMem& m, std::mt19937& rng) {
         for (int n = 0; n < 128; ++n) m.oam[n * 8 + 1] = uint8_t((m.oam[n * 8 + 1] & ~0x0C) | (rng() % 2 ? 0x04 : 0));
         m.dispcnt = uint16_t(m.dispcnt | 0x1000);
         m.io16(0x50, rng() & 0xFFFF);
     }},
    {"windows with every effect and semi-transparent objects", [](PpuMem& m, std::mt19937& rng) {
         windows(m, rng);
         m.dispcnt = uint16_t(m.dispcnt | 0x1000);
         m.io16(0x50, (rng() & 0x3F3F) | (uint32_t(rng() % 4) << 6));
         m.io16(0x54, rng() % 20);
         for (int n = 0; n < 128; ++n) m.oam[n * 8 + 1] = uint8_t((m.oam[n * 8 + 1] & ~0x0C) | (rng() % 3 ? 0x04 : 0));
     }},
    {"object window over effects", [](PpuMem& m, std::mt19937& rng) {
         m.dispcnt = uint16_t((m.dispcnt & ~0x6000) | 0x9000);
         m.io16(0x50, (rng() & 0x3F3F) | 0x40);
         for (int n = 0; n < 128; ++n) {
             const uint32_t kinds[] = {0x00, 0x04, 0x08, 0x08};
             m.oam[n * 8 + 1] = uint8_t((m.oam[n * 8 + 1] & ~0x0C) | kinds[rng() % 4]);
         }
     }},
    // Objects that start left of the row, end right of it, or wrap from the bottom of the
    // 256-line object space to the top of the screen.
    {"objects across the line ends", [](PpuMem& m, std::mt19937& rng) {
         m.dispcnt = uint16_t(m.dispcnt | 0x1000);
         for (int n = 0; n < 128; ++n) {
             auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
             const uint32_t xs[] = {below(8), 232 + below(8), 448 + below(64), 240 + below(208)};
             const uint32_t ys[] = {150 + below(10), 192 + below(64), below(160)};
             m.oam[n * 8] = uint8_t(ys[below(3)]);
             PpuMem::put16(m.oam, n * 8 + 2, (m.oam[n * 8 + 2] | (m.oam[n * 8 + 3] << 8)) & ~0x1FFu);
             PpuMem::put16(m.oam, n * 8 + 2, (m.oam[n * 8 + 2] | (m.oam[n * 8 + 3] << 8)) | xs[below(4)]);
         }
     }},
    // Every background and object on one or two priorities, so keys decide between equals.
    {"priorities shared by layers and objects", [](PpuMem& m, std::mt19937& rng) {
         m.dispcnt = uint16_t(m.dispcnt | 0x1F00);
         const uint32_t p = rng() % 4, q = rng() % 4;
         for (int n = 0; n < 4; ++n) m.io[0x08 + 2 * n] = uint8_t((m.io[0x08 + 2 * n] & ~3) | (rng() % 2 ? p : q));
         for (int n = 0; n < 128; ++n) m.oam[n * 8 + 5] = uint8_t((m.oam[n * 8 + 5] & ~0x0C) | ((rng() % 2 ? p : q) << 2));
         m.io16(0x50, (rng() & 0x3F3F) | (uint32_t(rng() % 4) << 6));
     }},
    // An HBlank handler rewriting palette entries, the backdrop and object colours among them,
    // while effects and windows apply.
    {"palettes changed between lines",
     [](PpuMem& m, std::mt19937& rng) {
         windows(m, rng);
         m.dispcnt = uint16_t(m.dispcnt | 0x1000);
     },
     [](PpuMem& m, uint32_t line) {
         std::mt19937 rng(line * 7 + 1);
         for (int k = 0; k < 8; ++k) PpuMem::put16(m.pal, (k == 0 ? 0 : rng() % 512) * 2, rng());
     }},
    // Objects moved, reshaped, switched between modes or hidden between lines, and some lines
    // putting back what an earlier one changed.
    {"object memory changed between lines",
     [](PpuMem& m, std::mt19937& rng) {
         windows(m, rng);
         m.dispcnt = uint16_t(m.dispcnt | 0x9000);
     },
     [](PpuMem& m, uint32_t line) {
         static std::vector<uint8_t> saved;
         static uint32_t saved_line = ~0u;
         if (line % 16 == 0) {
             saved = m.oam;
             saved_line = line;
         }
         if (line % 16 == 9 && line / 16 == saved_line / 16) {
             m.oam = saved;
             return;
         }
         std::mt19937 rng(line * 13 + 5);
         for (int k = 0; k < 3; ++k) {
             const uint32_t at = (rng() % 128) * 8 + rng() % 8;  // any attribute or matrix half
             m.oam[at] = uint8_t(rng());
         }
     }},
    // The same object memory under a bitmap mode every few lines, which hides the low
    // object tiles there.
    {"display mode switched between lines",
     [](PpuMem& m, std::mt19937&) {
         m.dispcnt = uint16_t(m.dispcnt | 0x1000);
         g_case_mode = uint16_t(m.dispcnt & 7);
     },
     [](PpuMem& m, uint32_t line) {
         m.dispcnt = uint16_t((m.dispcnt & ~7) | (line % 6 < 3 ? g_case_mode : 3 + line % 3));
     }},
    // What the test cartridges and most game lines show: one background (or only the
    // backdrop), nothing over it, while palette entries, the backdrop among them, change
    // from line to line.
    {"one background or none, palette changed per line",
     [](PpuMem& m, std::mt19937& rng) {
         no_windows(m, rng);
         m.io16(0x50, rng() % 2 ? 0 : 0x00C0 | (rng() & 0x3F00));  // an effect without first targets
         if (rng() % 2) m.io16(0x4C, 0);
         const uint32_t shown = rng() % 5;
         m.dispcnt = uint16_t((m.dispcnt & ~0x1F00) | (shown < 4 ? 0x100 << shown : 0));
         if (rng() % 3 == 0) m.dispcnt = uint16_t(m.dispcnt | 0x1000);
     },
     [](PpuMem& m, uint32_t line) {
         std::mt19937 rng(line);
         for (int k = 0; k < 4; ++k) m.bg_colour(k == 0 ? 0 : rng() % 256, uint16_t(rng()));
     }},
};

struct DiffCase {
    std::string name;
    uint32_t mode;
    const Mix* mix;
};

void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

std::vector<DiffCase> every_case() {
    std::vector<DiffCase> cases;
    for (uint32_t mode = 0; mode < 8; ++mode)
        for (const Mix& mix : kMixes) cases.push_back({"mode " + std::to_string(mode) + ", " + mix.name, mode, &mix});
    return cases;
}

class LineBuffers : public ::testing::TestWithParam<DiffCase> {};

TEST_P(LineBuffers, MatchThePerPixelStack) {
    const DiffCase& c = GetParam();
    std::mt19937 rng(c.mode * 1000 + uint32_t(c.mix - kMixes));
    gba::PpuLineCache cache;
    for (int scene = 0; scene < 12; ++scene) {
        PpuMem m = random_scene(rng, c.mode);
        c.mix->shape(m, rng);
        std::vector<uint8_t> got(240 * 160 * 3, 0x11), want(240 * 160 * 3, 0x22);
        // Half the scenes compose with the baseline vectors even where wider ones are there, a
        // quarter with AVX2 alone.
        use_vectors(cache, scene % 4 >= 2 ? Vectors::baseline : scene % 4 == 1 ? Vectors::avx2 : Vectors::widest);
        // Bottom up every other scene, so a row written past its end shows on the row below.
        for (uint32_t i = 0; i < 160; ++i) {
            const uint32_t l = scene % 2 ? 159 - i : i;
            if (c.mix->between_lines) c.mix->between_lines(m, l);
            // Every third scene takes the vertical window flags latched line by line (any of
            // the four mixes) instead of the edges.
            const uint8_t window_v = scene % 3 == 2 ? uint8_t((l * 7 + uint32_t(scene)) & 3) : gba::kWindowVFromEdges;
            gba::render_scanline_internal(cache, got.data(), l, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(),
                                          m.pal.data(), window_v);
            gba::render_scanline_stack(want.data(), l, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data(),
                                       window_v);
        }
        for (std::size_t i = 0; i < got.size(); i += 3) {
            ASSERT_TRUE(got[i] == want[i] && got[i + 1] == want[i + 1] && got[i + 2] == want[i + 2])
                << "scene " << scene << " line " << i / 720 << " x " << (i % 720) / 3 << " DISPCNT " << std::hex
                << m.dispcnt << " BLDCNT " << (m.io[0x50] | m.io[0x51] << 8) << ": got " << PpuMem::to555(&got[i])
                << " want " << PpuMem::to555(&want[i]);
        }
    }
}

std::string case_name(const ::testing::TestParamInfo<DiffCase>& info) {
    std::string name;
    for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Modes, LineBuffers, ::testing::ValuesIn(every_case()), case_name);

// Turned and scaled affine rows at the ends of what the registers hold: reference points at the
// 28-bit limits, the largest steps, walks that cross a picture's edge inside a group of eight
// columns, and the largest map in the last screen block over the last character block. Each
// walk is drawn as colours (mode 2) and as palette indices under a text layer (mode 1), with
// and without the wider vectors.
TEST(LineBuffersAffine, WalksAtTheirLimitsMatchThePerPixelStack) {
    struct Walk {
        const char* name;
        uint32_t size;  // 0..3: 128 to 1024 texels a side
        bool wrap;
        int32_t x, y;
        int16_t pa, pb, pc, pd;
    } const walks[] = {
        {"largest steps from the far corner", 3, true, 0x7FFFFFF, -0x8000000, -32768, 1, 32767, -1},
        {"largest steps without wrapping", 3, false, 0x7FFFFFF, -0x8000000, 32767, -32768, -32768, 32767},
        {"across the right and bottom edges", 3, false, (1024 - 100) << 8, (1024 - 30) << 8, 300, -3, -200, 5},
        {"into the picture from above left", 0, false, -60 << 8, -20 << 8, 181, -181, 181, 181},
        {"single texel steps across zero", 1, true, -3 << 8, 2, 1, 256, -1, 1},
        {"straight down a column", 2, true, -1, 0, 0, -256, 256, 0},
        {"mirrored along x", 0, true, 17 << 8, 5 << 8, -256, 0, 0, 256},
        {"nearly unscaled, leaving at the bottom", 3, false, 600 << 8, (1024 - 150) << 8, 256, 0, 1, 256},
        {"magnified and turned", 1, false, 100 << 8, 40 << 8, 64, -32, 32, 64},
    };
    std::mt19937 rng(77);
    PpuMem m;
    for (auto& b : m.vram) b = sparse_texels(rng);
    for (uint32_t i = 0; i < 512; ++i) m.bg_colour(i, uint16_t(rng()));
    for (const Walk& w : walks) {
        for (const uint32_t mode : {1u, 2u}) {
            // BG2 on the largest map the last blocks allow; BG3 (mode 2) or the text BG0 in front.
            m.io16(0x0C, (w.size << 14) | (w.wrap ? 0x2000 : 0) | (uint32_t(w.size == 3 ? 31 : 28) << 8) | (3 << 2) | 1);
            m.io16(0x0E, (w.size << 14) | (w.wrap ? 0 : 0x2000) | (16 << 8) | (1 << 2) | 2);
            m.io16(0x08, (24 << 8) | (2 << 2));
            for (const uint32_t base : {0x20u, 0x30u}) {
                m.io16(base, uint16_t(w.pa));
                m.io16(base + 2, uint16_t(w.pb));
                m.io16(base + 4, uint16_t(w.pc));
                m.io16(base + 6, uint16_t(w.pd));
                m.io32(base + 8, uint32_t(w.x) & 0x0FFFFFFF);
                m.io32(base + 12, uint32_t(w.y) & 0x0FFFFFFF);
            }
            m.dispcnt = uint16_t(mode | (mode == 1 ? 0x0500 : 0x0C00));
            for (const Vectors path : kEveryPath) {
                gba::PpuLineCache cache;
                use_vectors(cache, path);
                std::vector<uint8_t> got(240 * 160 * 3, 0x11), want(240 * 160 * 3, 0x22);
                for (uint32_t l = 0; l < 160; ++l) {
                    gba::render_scanline_internal(cache, got.data(), l, m.dispcnt, m.io.data(), m.vram.data(),
                                                  m.oam.data(), m.pal.data(), gba::kWindowVFromEdges);
                    gba::render_scanline_stack(want.data(), l, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(),
                                               m.pal.data(), gba::kWindowVFromEdges);
                }
                for (std::size_t i = 0; i < got.size(); i += 3)
                    ASSERT_TRUE(std::memcmp(&got[i], &want[i], 3) == 0)
                        << w.name << ", mode " << mode << ", " << path_name(path) << ": line " << i / 720
                        << " x " << (i % 720) / 3 << " got " << PpuMem::to555(&got[i]) << " want "
                        << PpuMem::to555(&want[i]);
            }
        }
    }
}

// A part of a line drawn ahead of a mid-line write keeps only its own columns: drawn alone they
// must match the whole row's, and the other rows stay as they were.
TEST(LineBuffers, PartOfARowMatchesTheWholeRow) {
    struct Part {
        uint32_t from, to;
    } const parts[] = {{0, 1}, {3, 17}, {16, 32}, {31, 33}, {100, 240}, {239, 240}, {0, 240}, {57, 57}};
    const Mix* shapes[] = {&kMixes[0], &kMixes[2], &kMixes[3], &kMixes[11], &kMixes[12]};
    std::mt19937 rng(77);
    for (int scene = 0; scene < 30; ++scene) {
        PpuMem m = random_scene(rng, uint32_t(scene % 6));
        shapes[scene % 5]->shape(m, rng);
        gba::PpuLineCache cache;
        use_vectors(cache, kEveryPath[scene % 3]);
        std::vector<uint8_t> whole(240 * 160 * 3, 0x11);
        for (uint32_t l = 0; l < 160; ++l)
            gba::render_scanline_internal(cache, whole.data(), l, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(),
                                          m.pal.data());
        for (const Part& p : parts) {
            const uint32_t l = uint32_t(rng() % 160);
            std::vector<uint8_t> got(240 * 160 * 3, 0x33);
            gba::render_scanline_internal(cache, got.data(), l, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(),
                                          m.pal.data(), gba::kWindowVFromEdges, gba::kNoPpuHooks, p.from, p.to);
            for (uint32_t x = p.from; x < p.to; ++x)
                ASSERT_EQ(0, std::memcmp(&got[(l * 240 + x) * 3], &whole[(l * 240 + x) * 3], 3))
                    << "scene " << scene << " line " << l << " columns " << p.from << "-" << p.to << " x " << x;
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_TRUE(i / 720 == l || got[i] == 0x33) << "row " << i / 720 << " written, drawing line " << l;
        }
    }
}

// Mode 4 alone on its lines, as most bitmap games draw: rows read straight from the picture
// where they lie there whole, drawn apart where they reach past its edges, are scaled or take
// mosaic; on every path, each page, against the per-pixel stack.
TEST(LineBuffers, PlainMode4RowsMatchThePerPixelStack) {
    struct Placement {
        const char* name;
        int32_t x, y;  // the reference point, in 1/256 texels
        int16_t pa, pd;
        uint16_t mosaic;
    } const placements[] = {
        {"unscaled at the origin", 0, 0, 256, 256, 0},
        {"moved left past the edge", 8 << 8, 3 << 8, 256, 256, 0},
        {"moved right, the left columns off", -20 << 8, 0, 256, 256, 0},
        {"rows below the picture", 0, 100 << 8, 256, 256, 0},
        {"half-texel origin", 0x80, 0x80, 256, 256, 0},
        {"scaled", 5 << 8, 2 << 8, 200, 300, 0},
        {"unscaled under mosaic", 0, 0, 256, 256, 0x0023},
    };
    std::mt19937 rng(41);
    PpuMem m;
    for (auto& b : m.vram) b = uint8_t(rng());
    for (uint32_t i = 0; i < 256; ++i) m.bg_colour(i, uint16_t(rng() & 0x7FFF));
    for (const Placement& p : placements) {
        m.io16(0x0C, p.mosaic ? 0x40 : 0);
        m.io16(0x20, uint16_t(p.pa));
        m.io16(0x26, uint16_t(p.pd));
        m.io32(0x28, uint32_t(p.x) & 0x0FFFFFFF);
        m.io32(0x2C, uint32_t(p.y) & 0x0FFFFFFF);
        m.io16(0x4C, p.mosaic);
        for (const uint16_t page : {uint16_t(0), uint16_t(0x10)}) {
            m.dispcnt = uint16_t(4 | 0x0400 | page);
            std::vector<uint8_t> want(240 * 160 * 3, 0x22);
            for (uint32_t l = 0; l < 160; ++l)
                gba::render_scanline_stack(want.data(), l, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(),
                                           m.pal.data(), gba::kWindowVFromEdges);
            for (const Vectors path : kEveryPath) {
                gba::PpuLineCache cache;
                use_vectors(cache, path);
                std::vector<uint8_t> got(240 * 160 * 3, 0x11);
                for (uint32_t l = 0; l < 160; ++l)
                    gba::render_scanline_internal(cache, got.data(), l, m.dispcnt, m.io.data(), m.vram.data(),
                                                  m.oam.data(), m.pal.data());
                for (std::size_t i = 0; i < got.size(); i += 3)
                    ASSERT_TRUE(std::memcmp(&got[i], &want[i], 3) == 0)
                        << p.name << ", page " << (page ? 1 : 0) << ", " << path_name(path) << ": line " << i / 720
                        << " x " << (i % 720) / 3;
            }
        }
    }
}

// Every BGR555 colour out as its three bytes, each channel's five bits widened by repeating its
// top bits, at every column of a 16- or 32-column step, through every composition path: a mode 3
// picture holding all 32768 colours (the top bit set on some, which no output shows), and a
// mode 4 page of all 256 indices through a random palette under a window that hides nothing.
TEST(LineBuffers, EveryColourComesOutAsItsBytes) {
    auto expand = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
    std::mt19937 rng(5);
    struct Picture {
        const char* name;
        uint32_t mode;
    } const pictures[] = {{"all colours", 3}, {"all indices", 4}};
    struct Part {
        uint32_t from, to;
    } const parts[] = {{0, 240}, {16, 48}, {32, 64}, {224, 240}, {0, 16}, {48, 240}};
    for (const Picture& pic : pictures) {
        PpuMem m;
        for (uint32_t i = 0; i < 240 * 160; ++i) {
            const uint32_t colour = (i * 7919u) % 32768 | (i % 5 == 0 ? 0x8000 : 0);
            if (pic.mode == 3)
                PpuMem::put16(m.vram, i * 2, colour);
            else
                m.vram[i] = uint8_t(i * 37 + i / 240);
        }
        for (uint32_t i = 0; i < 256; ++i) m.bg_colour(i, uint16_t(rng() & 0x7FFF));
        m.io16(0x20, 256);
        m.io16(0x26, 256);
        m.io16(0x40, 30 << 8 | 200);
        m.io16(0x44, 0 << 8 | 160);
        m.io16(0x48, 0x3F);
        m.io16(0x4A, 0x3F);
        m.dispcnt = uint16_t(pic.mode | 0x0400 | (pic.mode == 4 ? 0x2000 : 0));
        for (const Vectors path : kEveryPath) {
            gba::PpuLineCache cache;
            use_vectors(cache, path);
            for (const Part& part : parts) {
                std::vector<uint8_t> got(240 * 160 * 3, 0x33);
                for (uint32_t l = 0; l < 160; ++l)
                    gba::render_scanline_internal(cache, got.data(), l, m.dispcnt, m.io.data(), m.vram.data(),
                                                  m.oam.data(), m.pal.data(), gba::kWindowVFromEdges, gba::kNoPpuHooks,
                                                  part.from, part.to);
                for (uint32_t i = 0; i < 240 * 160; ++i) {
                    const uint32_t x = i % 240;
                    const uint32_t colour = pic.mode == 3 ? uint32_t(m.vram[i * 2] | m.vram[i * 2 + 1] << 8)
                                                          : uint32_t(m.pal[m.vram[i] * 2] | m.pal[m.vram[i] * 2 + 1] << 8);
                    const uint8_t want[3] = {expand(colour & 31), expand((colour >> 5) & 31), expand((colour >> 10) & 31)};
                    if (x < part.from || x >= part.to) continue;
                    ASSERT_EQ(0, std::memcmp(&got[i * 3], want, 3))
                        << pic.name << ", " << path_name(path) << ", columns " << part.from << "-" << part.to
                        << ": line " << i / 240 << " x " << x << " colour " << std::hex << colour;
                }
            }
        }
    }
}

// Regular objects texel by texel, as the texture is laid out: the rows above decode a tile row at
// a time for both renderers, so they are held to this instead.
uint16_t model_object_pixel(const PpuMem& m, int line, int x) {
    static const uint8_t kSize[12][2] = {{8, 8},  {16, 16}, {32, 32}, {64, 64}, {16, 8},  {32, 8},
                                         {32, 16}, {64, 32}, {8, 16},  {8, 32},  {16, 32}, {32, 64}};
    auto rd = [&](uint32_t off) { return uint32_t(m.oam[off] | (m.oam[off + 1] << 8)); };
    uint32_t best = ~0u, colour = uint32_t(m.pal[0] | (m.pal[1] << 8)) & 0x7FFF;
    for (uint32_t n = 0; n < 128; ++n) {
        const uint32_t a0 = rd(n * 8), a1 = rd(n * 8 + 2), a2 = rd(n * 8 + 4);
        if ((a0 & 0x300) != 0 || (a0 >> 14) == 3) continue;
        if ((m.dispcnt & 7) >= 3 && (a2 & 0x3FF) < 512) continue;  // bitmap modes keep the low tiles
        const int w = kSize[(a0 >> 14) * 4 + (a1 >> 14)][0], h = kSize[(a0 >> 14) * 4 + (a1 >> 14)][1];
        const int oy = int(a0 & 0xFF) >= 160 ? int(a0 & 0xFF) - 256 : int(a0 & 0xFF);
        const int ox = (a1 & 0x100) ? int(a1 & 0x1FF) - 512 : int(a1 & 0x1FF);
        if (line < oy || line >= oy + h || x < ox || x >= ox + w) continue;
        const uint32_t tx = (a1 & 0x1000) ? uint32_t(w - 1 - (x - ox)) : uint32_t(x - ox);
        const uint32_t ty = (a1 & 0x2000) ? uint32_t(h - 1 - (line - oy)) : uint32_t(line - oy);
        const bool c256 = a0 & 0x2000;
        const uint32_t k = c256 ? 2 : 1, tiles = (m.dispcnt & 0x40) ? uint32_t(w / 8) * k : 32;
        const uint32_t tile = (a2 & 0x3FF) + (ty / 8) * tiles + (tx / 8) * k;
        const uint32_t addr = 0x10000 + tile * 32 + (c256 ? (ty % 8) * 8 + tx % 8 : (ty % 8) * 4 + (tx % 8) / 2);
        if (addr >= m.vram.size()) continue;
        uint32_t index = m.vram[addr];
        if (!c256) index = (tx & 1) ? index >> 4 : index & 15;
        if (index == 0) continue;
        if (!c256) index += ((a2 >> 12) & 15) * 16;
        const uint32_t key = ((a2 >> 10) & 3) * 256 + n;
        if (key < best) {
            best = key;
            colour = uint32_t(m.pal[0x200 + index * 2] | (m.pal[0x201 + index * 2] << 8)) & 0x7FFF;
        }
    }
    return uint16_t(colour);
}

TEST(LineBuffers, RegularObjectsMatchATexelByTexelModel) {
    std::mt19937 rng(61);
    for (int scene = 0; scene < 12; ++scene) {
        PpuMem m;
        for (auto& b : m.vram) b = sparse_texels(rng);
        for (uint32_t i = 0; i < 512; ++i) m.bg_colour(i, uint16_t(rng()));
        for (int n = 0; n < 128; ++n)
            m.obj(n, (rng() & 0xE0FF) | (rng() % 2 ? 0x0400 : 0), rng(), rng() % 3 ? 512 + rng() % 512 : rng());
        m.dispcnt = uint16_t(0x1000 | (scene % 2 ? 0x40 : 0) | (scene % 4 < 2 ? 3 : 0));
        for (uint32_t l = 0; l < 160; ++l) {
            const std::vector<uint8_t> out = m.native(l);
            for (int x = 0; x < 240; ++x)
                ASSERT_EQ(PpuMem::to555(&out[(l * 240 + x) * 3]), model_object_pixel(m, int(l), x))
                    << "scene " << scene << " line " << l << " x " << x;
        }
    }
}

// The converted background palette is brought up to date bank by bank: after each change it
// must equal a palette converted whole from the same bytes.
TEST(LineBuffers, ConvertedPaletteFollowsEachChange) {
    using gba::ppu_render::ConvertedPalette;
    using gba::ppu_render::PaletteCache;
    struct Change {
        const char* name;
        std::function<void(std::vector<uint8_t>&, std::mt19937&)> apply;
    };
    auto set = [](std::vector<uint8_t>& pal, uint32_t i, uint32_t v) { PpuMem::put16(pal, i * 2, v); };
    std::vector<uint8_t> earlier;
    const Change changes[] = {
        {"one colour of a middle bank", [&](auto& p, auto& rng) { set(p, 5 * 16 + 3, rng()); }},
        {"the backdrop alone", [&](auto& p, auto& rng) { set(p, 0, rng()); }},
        {"a bank's transparent entry", [&](auto& p, auto& rng) { set(p, 9 * 16, rng()); }},
        {"the last entry", [&](auto& p, auto& rng) { set(p, 255, rng()); }},
        {"two banks and the backdrop", [&](auto& p, auto& rng) {
             set(p, 0, rng());
             set(p, 17, rng());
             set(p, 14 * 16 + 15, rng());
         }},
        {"the unused top bit only", [&](auto& p, auto&) { p[2 * 40 + 1] ^= 0x80; }},
        {"nothing", [&](auto&, auto&) {}},
        {"every entry", [&](auto& p, auto& rng) {
             earlier = p;
             for (uint32_t i = 0; i < 256; ++i) set(p, i, rng());
         }},
        {"back to the palette before", [&](auto& p, auto&) { p = earlier; }},
    };
    std::mt19937 rng(17);
    std::vector<uint8_t> pal(0x400);
    for (auto& b : pal) b = uint8_t(rng());
    PaletteCache cache;
    gba::ppu_render::converted_palette(cache, pal.data());
    for (int round = 0; round < 3; ++round)
        for (const Change& change : changes) {
            change.apply(pal, rng);
            const ConvertedPalette& got = gba::ppu_render::converted_palette(cache, pal.data());
            PaletteCache whole;
            const ConvertedPalette& want = gba::ppu_render::converted_palette(whole, pal.data());
            ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << change.name << ", round " << round;
        }
}

// The caches of palette and object memory trust this check on every line: a change of any one
// byte, at any place of the block, must tell.
TEST(LineBuffers, SameBytesSeesAChangeOfAnyByte) {
    for (const std::size_t n : {std::size_t(32), std::size_t(96), std::size_t(512), std::size_t(1024)}) {
        std::vector<uint8_t> a(n), b;
        std::mt19937 rng{uint32_t(n)};
        for (auto& v : a) v = uint8_t(rng());
        b = a;
        ASSERT_TRUE(gba::ppu_render::same_bytes(a.data(), b.data(), n)) << n << " bytes";
        for (std::size_t at = 0; at < n; ++at) {
            b[at] ^= uint8_t(1u << (at % 8));
            ASSERT_FALSE(gba::ppu_render::same_bytes(a.data(), b.data(), n)) << n << " bytes, byte " << at;
            b[at] = a[at];
        }
    }
}

} // namespace
