// Native renderer: hand-computed pixels over small VRAM/OAM/palette fixtures.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ppu_fixture.h"

using ppu_test::PpuMem;
using ppu_test::rgb;

namespace {

// A colour that is neither black nor one a base layer uses, so a test can tell an empty column
// from a black pixel.
const uint16_t kBackdrop = rgb(1, 2, 3);
const uint16_t kRed = rgb(31, 0, 0), kGreen = rgb(0, 31, 0), kBlue = rgb(0, 0, 31);
const uint16_t kYellow = rgb(31, 31, 0), kCyan = rgb(0, 31, 31);

// Palette, a few solid tiles and BG0 (screen block 8, every entry tile 1 = red) ready to enable.
void base(PpuMem& m) {
    // Background colours 1 to 3 and object colours 1 and 2 all differ, so the colour of a pixel
    // names the layer and tile it came from.
    m.bg_colour(0, kBackdrop);
    m.bg_colour(1, kRed);
    m.bg_colour(2, kGreen);
    m.bg_colour(3, kBlue);
    m.obj_colour(1, kYellow);
    m.obj_colour(2, kCyan);
    // A 4bpp tile takes 32 bytes, so 0x20, 0x40 and 0x60 are background tiles 1 to 3. Tile 0 is
    // not painted here.
    m.solid4(0x20, 1);
    m.solid4(0x40, 2);
    m.solid4(0x60, 3);
    // Object tiles start at 0x10000, which makes these object tiles 1 and 2.
    m.solid4(0x10020, 1);
    m.solid4(0x10040, 2);
    // Bits 8 to 12 pick the screen block in steps of 0x800, so block 8 lies at 0x4000, clear of
    // the tiles above.
    m.io16(0x08, 8 << 8);
    m.fill_map(8, 1);
}

// One pixel to check. The setup runs on top of base(), so it states just what differs from it;
// line comes before x, and expected is a 15-bit colour.
struct PixelCase {
    const char* name;
    std::function<void(PpuMem&)> setup;
    uint32_t line;
    int x;
    uint16_t expected;
};

// Must stay in the namespace of PixelCase, where GoogleTest finds it by argument lookup; it then
// prints the case's name for a failing parameter instead of raw bytes.
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class NativePixel : public ::testing::TestWithParam<PixelCase> {};

// Shared by every table below. base() has to run before the case's setup, since many setups
// overwrite the tiles, maps and registers it fills.
TEST_P(NativePixel, RendersHandComputedColour) {
    const PixelCase& c = GetParam();
    PpuMem m;
    base(m);
    c.setup(m);
    EXPECT_EQ(m.native_px(c.line, c.x), c.expected) << c.name;
}

// Identity affine parameters for BG2 (and BG3).
void identity_bg2(PpuMem& m) {
    // PA and PD are 8.8 fixed point, so 256 is 1.0: one texel on per column and one per line. The
    // bitmap modes read through these parameters too, which is why their cases also call this.
    m.io16(0x20, 256);
    m.io16(0x26, 256);
}

const PixelCase kLayerCases[] = {
    {"forced blank is white", [](PpuMem& m) { m.dispcnt = 0x0180; }, 0, 0, 0x7FFF},
    {"nothing enabled shows backdrop", [](PpuMem&) {}, 5, 7, kBackdrop},
    {"text 4bpp tile", [](PpuMem& m) { m.dispcnt = 0x100; }, 0, 0, kRed},
    {"text palette bank",
     [](PpuMem& m) {
         m.dispcnt = 0x100;
         // Entry bits 12 to 15 give the palette bank: bank 2, colour 1 is palette entry 2 * 16 + 1
         // = 33.
         m.bg_colour(33, rgb(5, 6, 7));
         m.fill_map(8, 1 | (2 << 12));
     },
     3, 3, rgb(5, 6, 7)},
    {"text horizontal flip",
     [](PpuMem& m) {
         m.dispcnt = 0x100;
         // Address 0x80 is tile 4. Only its texel column 0 is red, and with entry bit 10 set that
         // column lands on screen column 7.
         m.tile4(0x80, [](int x, int) { return x == 0 ? 1 : 2; });
         m.fill_map(8, 4 | 0x400);
     },
     0, 7, kRed},
    {"text vertical flip",
     [](PpuMem& m) {
         m.dispcnt = 0x100;
         m.tile4(0x80, [](int, int y) { return y == 0 ? 1 : 2; });
         m.fill_map(8, 4 | 0x800);
     },
     7, 0, kRed},
    {"text horizontal scroll",
     [](PpuMem& m) {
         m.dispcnt = 0x100;
         m.tile4(0x80, [](int x, int) { return x == 4 ? 1 : 2; });
         m.fill_map(8, 4);
         // With a scroll of 4, column 0 reads texel 4, the single red column; unscrolled it would
         // be green.
         m.io16(0x10, 4);
     },
     0, 0, kRed},
    {"text 256-colour tile",
     [](PpuMem& m) {
         m.dispcnt = 0x100;
         m.io16(0x08, (8 << 8) | 0x80);
         // 256-colour tiles take 64 bytes, so map entry 1 now points at address 64, and the texel
         // value 5 indexes the whole palette with no bank.
         m.solid8(64, 5);
         m.bg_colour(5, rgb(9, 9, 9));
     },
     0, 0, rgb(9, 9, 9)},
    {"512x512 map at 300,300 reads the fourth block",
     [](PpuMem& m) {
         m.dispcnt = 0x100;
         m.io16(0x08, (8 << 8) | 0xC000);
         // The four blocks are 8 to 11, left to right and then down. Position (300, 300) is past
         // 256 both ways, so block 8 + 1 + 2 = 11 is read; block 8 gets tile 0 so that reading it
         // by mistake does not give red.
         m.fill_map(8, 0);
         m.fill_map(11, 1);
         m.io16(0x10, 300);
         m.io16(0x12, 300);
     },
     0, 0, kRed},
    {"BG1 in front of BG2 at equal priority",
     [](PpuMem& m) {
         m.dispcnt = 0x600;
         m.io16(0x0A, 8 << 8);
         m.io16(0x0C, 9 << 8);
         // BG2 is blue through tile 3 while BG1 stays red, so the colour tells which one won the
         // tie; the lower background number goes in front.
         m.fill_map(9, 3);
     },
     0, 0, kRed},
    {"higher priority BG2 in front of BG1",
     [](PpuMem& m) {
         m.dispcnt = 0x600;
         // The low two bits are the priority and the smaller number is in front: BG1 at 1 falls
         // behind BG2 at 0.
         m.io16(0x0A, (8 << 8) | 1);
         m.io16(0x0C, 9 << 8);
         m.fill_map(9, 3);
     },
     0, 0, kBlue},
    {"object in front of BG at equal priority",
     [](PpuMem& m) {
         m.dispcnt = 0x1100;
         m.obj(0, 0, 0, 1);
     },
     2, 2, kYellow},
    {"BG of higher priority hides object",
     [](PpuMem& m) {
         m.dispcnt = 0x1100;
         // Bits 10 and 11 of the third attribute are the object's priority. At 1 it goes behind
         // BG0 at 0, whereas an equal value would put it in front.
         m.obj(0, 0, 0, 1 | (1 << 10));
     },
     2, 2, kRed},
    {"lower OAM index in front at equal priority",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         // Object 5 is written first and is cyan, so neither the order of writing nor a later
         // index may decide; index 3 has to win.
         m.obj(5, 0, 0, 2);
         m.obj(3, 0, 0, 1);
     },
     2, 2, kYellow},
    {"object mode 3 is not drawn",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         // Bits 10 and 11 of the first attribute are the object mode; 0x0C00 sets both, which is
         // mode 3.
         m.obj(0, 0x0C00, 0, 1);
     },
     2, 2, kBackdrop},
    {"object at Y 200 shows its row 56 on line 0",
     [](PpuMem& m) {
         m.dispcnt = 0x1040;
         for (int t = 0; t < 64; ++t) m.solid4(0x10000 + t * 32, t >= 56 ? 1 : 2);
         m.obj(0, 200, 3 << 14, 0);
     },
     0, 0, kYellow},
    {"object at Y 200 ends after line 7",
     [](PpuMem& m) {
         m.dispcnt = 0x1040;
         for (int t = 0; t < 64; ++t) m.solid4(0x10000 + t * 32, 1);
         m.obj(0, 200, 3 << 14, 0);
     },
     8, 0, kBackdrop},
    {"object at X 500 starts at column -12",
     [](PpuMem& m) {
         m.dispcnt = 0x1040;
         // X has 9 bits, so 500 means 500 - 512 = -12 and the 16x16 object spans columns -12 to 3.
         // Column 3 is texel 15, in tile 1, yellow from base(); tile 0 is cyan to show a wrong
         // offset.
         m.solid4(0x10000, 2);
         m.obj(0, 0, 500 | (1 << 14), 0);
     },
     0, 3, kYellow},
    {"object at X 500 ends before column 4",
     [](PpuMem& m) {
         m.dispcnt = 0x1040;
         m.obj(0, 0, 500 | (1 << 14), 0);
     },
     0, 4, kBackdrop},
    {"2D mapping: second tile row is 32 tiles on",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.solid4(0x10000 + 32 * 32, 1);
         m.solid4(0x10000 + 2 * 32, 2);
         m.obj(0, 0, 1 << 14, 0);
     },
     8, 0, kYellow},
    {"1D mapping: second tile row follows the first",
     [](PpuMem& m) {
         m.dispcnt = 0x1040;
         m.solid4(0x10000 + 32 * 32, 1);
         m.solid4(0x10000 + 2 * 32, 2);
         m.obj(0, 0, 1 << 14, 0);
     },
     8, 0, kCyan},
    {"object horizontal flip",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.tile4(0x10060, [](int x, int) { return x == 0 ? 1 : 2; });
         m.obj(0, 0, 0x1000, 3);
     },
     0, 7, kYellow},
    {"256-colour object",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.solid8(0x10040, 7);
         m.obj_colour(7, rgb(3, 4, 5));
         // Object tile numbers count in units of 32 bytes even for 256-colour tiles, so tile 2 is
         // the one at 0x10040.
         m.obj(0, 0x2000, 0, 2);
     },
     1, 1, rgb(3, 4, 5)},
    {"affine object with identity matrix",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.tile4(0x10060, [](int x, int) { return x == 1 ? 1 : 2; });
         m.obj_matrix(0, 256, 0, 0, 256);
         m.obj(0, 0x100, 0, 3);
     },
     0, 1, kYellow},
    {"double-size affine object centres the texels",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.tile4(0x10060, [](int x, int y) { return x == 0 && y == 0 ? 1 : 2; });
         m.obj_matrix(0, 256, 0, 0, 256);
         // Bits 8 and 9 give an affine object with a doubled box: the 8x8 sprite sits in the
         // middle of 16x16 pixels, so texel (0, 0) appears at box position (4, 4).
         m.obj(0, 0x300, 0, 3);
     },
     4, 4, kYellow},
    {"double-size affine object is clear outside the sprite",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.solid4(0x10060, 1);
         m.obj_matrix(0, 256, 0, 0, 256);
         m.obj(0, 0x300, 0, 3);
     },
     4, 3, kBackdrop},
    {"affine object scaled twice as large",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.tile4(0x10060, [](int x, int) { return x < 4 ? 1 : 2; });
         // 128 is half a texel per pixel, so the sprite doubles in size. Column 7 reads texel 4 +
         // (7 - 8) / 2 = 3.5, cut to 3, the last yellow column; column 8 would read texel 4.
         m.obj_matrix(0, 128, 0, 0, 128);
         m.obj(0, 0x300, 0, 3);
     },
     8, 7, kYellow},
    {"bitmap modes skip objects with tiles below 512",
     [](PpuMem& m) {
         m.dispcnt = 0x1003;
         // Tile 1 is solid yellow from base(), so the backdrop can show only because the bitmap
         // mode leaves the object out.
         m.obj(0, 0, 0, 1);
     },
     0, 0, kBackdrop},
    {"bitmap modes draw objects with tiles from 512",
     [](PpuMem& m) {
         m.dispcnt = 0x1003;
         // Tile 513 lies at 0x14020, past the 0x14000 bytes of video memory that the bitmap modes
         // keep for the picture.
         m.solid4(0x10000 + 513 * 32, 1);
         m.obj(0, 0, 0, 513);
     },
     0, 0, kYellow},
};

INSTANTIATE_TEST_SUITE_P(Layers, NativePixel, ::testing::ValuesIn(kLayerCases));

const PixelCase kBackgroundModeCases[] = {
    {"mode 3 pixel",
     [](PpuMem& m) {
         m.dispcnt = 0x403;
         identity_bg2(m);
         PpuMem::put16(m.vram, (10 * 240 + 20) * 2, rgb(7, 8, 9));
     },
     10, 20, rgb(7, 8, 9)},
    {"mode 3 black pixel hides the backdrop", [](PpuMem& m) { m.dispcnt = 0x403; identity_bg2(m); }, 10, 20, 0},
    {"mode 4 second frame",
     [](PpuMem& m) {
         m.dispcnt = 0x414;
         identity_bg2(m);
         m.vram[0xA000 + 3 * 240 + 4] = 2;
     },
     3, 4, kGreen},
    {"mode 4 index 0 shows the backdrop",
     [](PpuMem& m) {
         m.dispcnt = 0x404;
         identity_bg2(m);
         // Only the hidden frame is marked here: green would mean that the wrong frame was read.
         m.vram[0xA000 + 3 * 240 + 4] = 2;
     },
     3, 4, kBackdrop},
    {"mode 5 last column",
     [](PpuMem& m) {
         m.dispcnt = 0x405;
         identity_bg2(m);
         PpuMem::put16(m.vram, (1 * 160 + 159) * 2, rgb(4, 4, 4));
     },
     1, 159, rgb(4, 4, 4)},
    {"mode 5 beyond 160 columns is empty", [](PpuMem& m) { m.dispcnt = 0x405; identity_bg2(m); }, 1, 160, kBackdrop},
    {"affine BG without wrap leaves the outside empty",
     [](PpuMem& m) {
         m.dispcnt = 0x402;
         identity_bg2(m);
         m.io16(0x0C, 9 << 8);
         // Affine maps hold one byte per cell; 256 bytes of 1 fill the 16x16 cells of the smallest
         // map with tile 1.
         std::memset(&m.vram[9 * 0x800], 1, 256);
         m.solid8(64, 2);
         // The reference point is a signed 28-bit number with 8 fraction bits, hence the mask.
         // Starting at texel -8, column 7 reads texel -1, outside the map, and column 8 in the
         // next case reads texel 0.
         m.io32(0x28, uint32_t(-8 * 256) & 0x0FFFFFFF);
     },
     0, 7, kBackdrop},
    {"affine BG without wrap starts at its edge",
     [](PpuMem& m) {
         m.dispcnt = 0x402;
         identity_bg2(m);
         m.io16(0x0C, 9 << 8);
         std::memset(&m.vram[9 * 0x800], 1, 256);
         m.solid8(64, 2);
         m.io32(0x28, uint32_t(-8 * 256) & 0x0FFFFFFF);
     },
     0, 8, kGreen},
    {"affine BG with wrap repeats",
     [](PpuMem& m) {
         m.dispcnt = 0x402;
         identity_bg2(m);
         // Bit 13 turns wrapping on: column 0 reads texel -8, which becomes 120 in the 128-pixel
         // map.
         m.io16(0x0C, (9 << 8) | 0x2000);
         std::memset(&m.vram[9 * 0x800], 1, 256);
         m.solid8(64, 2);
         m.io32(0x28, uint32_t(-8 * 256) & 0x0FFFFFFF);
     },
     0, 0, kGreen},
    {"affine BG reference point moves by PB per line",
     [](PpuMem& m) {
         m.dispcnt = 0x402;
         m.io16(0x20, 256);
         m.io16(0x22, 256);  // PB: each line shifts x by one texel
         m.io16(0x0C, 9 << 8);
         m.vram[9 * 0x800 + 1] = 1;  // map cell (1, 0): texels 8..15
         m.solid8(64, 2);
     },
     3, 5, kGreen},
    {"BG3 in mode 1 is not drawn",
     [](PpuMem& m) {
         m.dispcnt = 0x801;
         // BG3 gets a full set of parameters, map and tile, so nothing but the mode keeps it from
         // showing.
         m.io16(0x30, 256);
         m.io16(0x36, 256);
         m.io16(0x0E, 9 << 8);
         std::memset(&m.vram[9 * 0x800], 1, 256);
         m.solid8(64, 2);
     },
     0, 0, kBackdrop},
};

INSTANTIATE_TEST_SUITE_P(BackgroundModes, NativePixel, ::testing::ValuesIn(kBackgroundModeCases));

const PixelCase kWindowCases[] = {
    {"inside window 0",
     [](PpuMem& m) {
         m.dispcnt = 0x2100;
         // The high byte is the first column inside and the low byte the first one past it:
         // columns 10 to 19 are in the window. The vertical register works the same way with
         // lines.
         m.io16(0x40, (10 << 8) | 20);
         m.io16(0x44, 160);
         m.io16(0x48, 0x01);
     },
     0, 15, kRed},
    {"outside window 0 takes WINOUT",
     [](PpuMem& m) {
         m.dispcnt = 0x2100;
         m.io16(0x40, (10 << 8) | 20);
         m.io16(0x44, 160);
         m.io16(0x48, 0x01);
     },
     0, 25, kBackdrop},
    {"X1 > X2 wraps: left part inside",
     [](PpuMem& m) {
         m.dispcnt = 0x2100;
         // A left edge beyond the right one puts columns 200 to 239 and 0 to 99 inside, leaving
         // 100 to 199 outside. This case and the next two probe one column in each stretch.
         m.io16(0x40, (200 << 8) | 100);
         m.io16(0x44, 160);
         m.io16(0x48, 0x01);
     },
     0, 50, kRed},
    {"X1 > X2 wraps: middle outside",
     [](PpuMem& m) {
         m.dispcnt = 0x2100;
         m.io16(0x40, (200 << 8) | 100);
         m.io16(0x44, 160);
         m.io16(0x48, 0x01);
     },
     0, 150, kBackdrop},
    {"X1 > X2 wraps: right part inside",
     [](PpuMem& m) {
         m.dispcnt = 0x2100;
         m.io16(0x40, (200 << 8) | 100);
         m.io16(0x44, 160);
         m.io16(0x48, 0x01);
     },
     0, 220, kRed},
    {"Y1 > Y2 wraps: top lines inside",
     [](PpuMem& m) {
         m.dispcnt = 0x2100;
         m.io16(0x40, 240);
         m.io16(0x44, (100 << 8) | 50);
         m.io16(0x48, 0x01);
     },
     20, 0, kRed},
    {"Y1 > Y2 wraps: middle lines outside",
     [](PpuMem& m) {
         m.dispcnt = 0x2100;
         m.io16(0x40, 240);
         m.io16(0x44, (100 << 8) | 50);
         m.io16(0x48, 0x01);
     },
     70, 0, kBackdrop},
    {"Y2 of 255 runs to the last line",
     [](PpuMem& m) {
         m.dispcnt = 0x2100;
         m.io16(0x40, 240);
         m.io16(0x44, (10 << 8) | 255);
         m.io16(0x48, 0x01);
     },
     159, 0, kRed},
    {"window 0 wins over window 1",
     [](PpuMem& m) {
         m.dispcnt = 0x6100;
         m.io16(0x40, 240);
         m.io16(0x42, 240);
         m.io16(0x44, 160);
         m.io16(0x46, 160);
         // The low byte, for window 0, shows nothing, while window 1 and the outside both show
         // BG0. The backdrop therefore appears only if window 0 decides where the two overlap.
         m.io16(0x48, 0x0100);
         m.io16(0x4A, 0x01);
     },
     5, 5, kBackdrop},
    {"object window covers its sprite's texels",
     [](PpuMem& m) {
         m.dispcnt = 0x9100;
         m.obj(0, 0x0800, 0, 1);
         // The high byte of WINOUT applies inside the object window and the low byte outside all
         // windows. BG0 shows only where the sprite has texels, and the sprite itself is not
         // drawn.
         m.io16(0x4A, 0x0100);
     },
     3, 3, kRed},
    {"object window does not cover beyond the sprite",
     [](PpuMem& m) {
         m.dispcnt = 0x9100;
         m.obj(0, 0x0800, 0, 1);
         m.io16(0x4A, 0x0100);
     },
     3, 10, kBackdrop},
    {"window without the effects bit stops a fade",
     [](PpuMem& m) {
         m.dispcnt = 0x2000;
         m.bg_colour(0, rgb(10, 20, 30));
         m.io16(0x40, 240);
         m.io16(0x44, 160);
         // Bits 0 to 4 allow all five layers but bit 5, the colour effects, is clear. With it set,
         // the fade below would give (20, 25, 30).
         m.io16(0x48, 0x1F);
         m.io16(0x50, 0xA0);
         m.io16(0x54, 8);
     },
     0, 0, rgb(10, 20, 30)},
};

INSTANTIATE_TEST_SUITE_P(Windows, NativePixel, ::testing::ValuesIn(kWindowCases));

const PixelCase kEffectCases[] = {
    {"brighten truncates",
     [](PpuMem& m) {
         m.bg_colour(0, rgb(10, 20, 30));
         m.io16(0x50, 0xA0);
         // Each channel rises by (31 - c) * 3 / 16, cut to a whole number: 10 + 63 / 16 = 13, 20 +
         // 33 / 16 = 22, 30 + 3 / 16 = 30.
         m.io16(0x54, 3);
     },
     0, 0, rgb(13, 22, 30)},
    {"darken truncates",
     [](PpuMem& m) {
         m.bg_colour(0, rgb(10, 20, 30));
         m.io16(0x50, 0xE0);
         // Each channel falls by c * 3 / 16, the fall being cut: 10 - 1 = 9, 20 - 3 = 17, 30 - 5 =
         // 25.
         m.io16(0x54, 3);
     },
     0, 0, rgb(9, 17, 25)},
    {"EVY above 16 brightens to white",
     [](PpuMem& m) {
         m.bg_colour(0, rgb(10, 20, 30));
         m.io16(0x50, 0xA0);
         // EVY counts as at most 16, a full fade; 20 taken as it stands would carry the channels
         // past 31.
         m.io16(0x54, 20);
     },
     0, 0, rgb(31, 31, 31)},
    {"alpha truncates",
     [](PpuMem& m) {
         m.dispcnt = 0x100;
         m.bg_colour(1, rgb(5, 5, 5));
         m.bg_colour(0, rgb(21, 21, 21));
         m.io16(0x50, 0x2041);
         // The sum is cut once, not each product: (5 * 3 + 21 * 5) / 16 = 120 / 16 = 7. Cutting
         // the products apart would give 0 + 6 = 6.
         m.io16(0x52, 3 | (5 << 8));
     },
     0, 0, rgb(7, 7, 7)},
    {"alpha 16 + 16 over white clamps to white",
     [](PpuMem& m) {
         m.dispcnt = 0x100;
         m.bg_colour(1, 0x7FFF);
         m.bg_colour(0, 0x7FFF);
         m.io16(0x50, 0x2041);
         // Both weights at 16 add up to 62 per channel, which has to stop at 31 and not spill into
         // the next channel.
         m.io16(0x52, 16 | (16 << 8));
     },
     0, 0, 0x7FFF},
    {"semi-transparent object blends with effect 0",
     [](PpuMem& m) {
         m.dispcnt = 0x1100;
         m.obj(0, 0x0400, 0, 1);
         // Only the second target, BG0, is named and the effect is 0; the object's own mode starts
         // the blend. Yellow over red at 8 and 8 gives green 31 * 8 / 16 = 15.
         m.io16(0x50, 0x0100);
         m.io16(0x52, 8 | (8 << 8));
     },
     1, 1, rgb(31, 15, 0)},
    {"normal object selected by BLDCNT blends with effect 1",
     [](PpuMem& m) {
         m.dispcnt = 0x1100;
         m.obj(0, 0, 0, 1);
         m.io16(0x50, 0x0150);
         m.io16(0x52, 8 | (8 << 8));
     },
     1, 1, rgb(31, 15, 0)},
    {"normal object not selected stays plain",
     [](PpuMem& m) {
         m.dispcnt = 0x1100;
         m.obj(0, 0, 0, 1);
         // The first target is BG0, not the objects. The object is on top here, so no blend takes
         // place even though BG0 below it is also a second target.
         m.io16(0x50, 0x0141);
         m.io16(0x52, 8 | (8 << 8));
     },
     1, 1, kYellow},
    {"fade applies to a normal object selected by BLDCNT",
     [](PpuMem& m) {
         m.dispcnt = 0x1100;
         m.obj(0, 0, 0, 1);
         m.io16(0x50, 0x00D0);
         m.io16(0x54, 16);
     },
     1, 1, 0},
    {"semi-transparent object over an object is not alpha blended",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.obj(0, 0x0400, 0, 1);
         m.obj(1, 0, 0, 2);
         // Objects form one layer, so for each pixel only the front one counts, and the cyan
         // object is no second target for the yellow one. The backdrop is not named either, and
         // the pixel stays plain.
         m.io16(0x50, 0x1000);
         m.io16(0x52, 8 | (8 << 8));
     },
     1, 1, kYellow},
    {"semi-transparent object over an object fades when brightness is on",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.obj(0, 0x0400, 0, 1);
         m.obj(1, 0, 0, 2);
         // With no second target below, the semi-transparent object falls back to the brightness
         // effect, although objects are not named as a first target.
         m.io16(0x50, 0x1080);
         m.io16(0x54, 16);
     },
     1, 1, 0x7FFF},
    {"colour bit 15 is ignored when shown plain",
     [](PpuMem& m) { m.bg_colour(0, 0x8000 | rgb(10, 10, 10)); }, 0, 0, rgb(10, 10, 10)},
    {"colour bit 15 does not feed the green of a fade",
     [](PpuMem& m) {
         m.bg_colour(0, 0x8000 | rgb(10, 10, 10));
         m.io16(0x50, 0xA0);
         m.io16(0x54, 8);
     },
     0, 0, rgb(20, 20, 20)},
};

INSTANTIATE_TEST_SUITE_P(Effects, NativePixel, ::testing::ValuesIn(kEffectCases));

// MOSAIC 0x4C: blocks from the screen's corner show the pixel at their start. The object
// blocks are the screen's too, the same for every object: a block whose start lies before an
// object's first column or line shows nothing of that object.
const PixelCase kMosaicCases[] = {
    {"text: horizontal block of 4",
     [](PpuMem& m) {
         m.dispcnt = 0x100;
         m.io16(0x08, (8 << 8) | 0x40);
         m.tile4(0x20, [](int x, int) { return x == 4 ? 1 : 2; });
         // Each MOSAIC field holds the block size less one, so 3 means blocks of 4. Column 7 lies
         // in the block 4 to 7 and shows column 4.
         m.io16(0x4C, 0x0003);
     },
     0, 7, kRed},
    {"text: vertical block of 4",
     [](PpuMem& m) {
         m.dispcnt = 0x100;
         m.io16(0x08, (8 << 8) | 0x40);
         m.tile4(0x20, [](int, int y) { return y == 4 ? 1 : 2; });
         m.io16(0x4C, 0x0030);
     },
     6, 0, kRed},
    {"text without its mosaic bit",
     [](PpuMem& m) {
         m.dispcnt = 0x100;
         m.tile4(0x20, [](int x, int) { return x == 4 ? 1 : 2; });
         m.io16(0x4C, 0x0003);
     },
     0, 7, kGreen},
    {"bitmap: both directions",
     [](PpuMem& m) {
         m.dispcnt = 0x403;
         identity_bg2(m);
         m.io16(0x0C, 0x40);
         for (int y = 0; y < 8; ++y)
             for (int x = 0; x < 8; ++x) m.put16(m.vram, uint32_t(y * 240 + x) * 2, x == 4 && y == 4 ? kRed : kGreen);
         m.io16(0x4C, 0x0033);
     },
     7, 5, kRed},
    {"affine: horizontal block of 4",
     [](PpuMem& m) {
         m.dispcnt = 0x402;
         identity_bg2(m);
         m.io16(0x0C, (9 << 8) | 0x40);
         m.fill_map(9, 0);
         m.tile8(0, [](int x, int) { return x == 4 ? 1 : 2; });
         m.io16(0x4C, 0x0003);
     },
     0, 6, kRed},
    {"object: horizontal block of 4",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.tile4(0x10000, [](int x, int) { return x == 0 ? 1 : 2; });
         m.obj(0, 0x1000, 8, 0);
         // The object fields sit in the high byte. This object starts at column 8, also a block
         // start, so column 11 shows texel 0.
         m.io16(0x4C, 0x0300);
     },
     0, 11, kYellow},
    {"object: vertical block of 4",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.tile4(0x10000, [](int, int y) { return y == 0 ? 1 : 2; });
         m.obj(0, 0x1000 | 4, 0, 0);
         m.io16(0x4C, 0x3000);
     },
     7, 0, kYellow},
    {"object starting inside a block shows nothing of it",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.tile4(0x10000, [](int x, int) { return x == 0 ? 1 : 2; });
         // Column 11 belongs to the block 8 to 11, whose start lies two columns before the object.
         // Blocks counted from the object's own edge would give yellow here.
         m.obj(0, 0x1000, 10, 0);
         m.io16(0x4C, 0x0300);
     },
     0, 11, kBackdrop},
    {"object starting inside a vertical block shows nothing of it",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.tile4(0x10000, [](int, int y) { return y == 0 ? 1 : 2; });
         m.obj(0, 0x1000 | 5, 0, 0);
         m.io16(0x4C, 0x3000);
     },
     6, 0, kBackdrop},
    {"object: the next vertical block takes the line at its start",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.tile4(0x10000, [](int, int y) { return y == 3 ? 1 : 2; });
         m.obj(0, 0x1000 | 5, 0, 0);
         m.io16(0x4C, 0x3000);
     },
     10, 0, kYellow},
    {"affine object starting inside a block shows nothing of it",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.tile4(0x10000, [](int x, int) { return x == 0 ? 1 : 2; });
         m.obj_matrix(0, 256, 0, 0, 256);
         m.obj(0, 0x1100, 10, 0);
         m.io16(0x4C, 0x0300);
     },
     0, 11, kBackdrop},
    {"the object behind shows where a block starts before the front one",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.tile4(0x10000, [](int x, int) { return x == 0 ? 1 : 2; });
         m.obj(0, 0x1000, 10, 0);
         m.obj(1, 0, 8, 2);  // solid colour 2, behind object 0
         m.io16(0x4C, 0x0300);
     },
     0, 11, kCyan},
    {"object: the next block",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.tile4(0x10000, [](int x, int) { return x == 0 ? 1 : 2; });
         m.obj(0, 0x1000, 10, 0);
         // Column 12 starts a new block inside the object, at texel 2, so the object shows again
         // from there.
         m.io16(0x4C, 0x0300);
     },
     0, 12, kCyan},
    {"object without its mosaic bit",
     [](PpuMem& m) {
         m.dispcnt = 0x1000;
         m.tile4(0x10000, [](int x, int) { return x == 0 ? 1 : 2; });
         m.obj(0, 0, 8, 0);
         m.io16(0x4C, 0x0300);
     },
     0, 11, kCyan},
};

INSTANTIATE_TEST_SUITE_P(Mosaic, NativePixel, ::testing::ValuesIn(kMosaicCases));

TEST(NativeRenderer, LineBeyondTheScreenLeavesTheImageUntouched) {
    PpuMem m;
    base(m);
    m.dispcnt = 0x100;
    std::vector<uint8_t> out(240 * 160 * 3, 0x11);
    gba::PpuLineCache cache;
    gba::render_scanline_internal(cache, out.data(), 160, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(),
                                  m.pal.data());
    for (uint8_t b : out) ASSERT_EQ(b, 0x11);
}

TEST(NativeRenderer, WritesOnlyItsOwnRowAsExpandedChannels) {
    PpuMem m;
    base(m);
    m.bg_colour(0, rgb(31, 16, 1));
    // No layer is on, so row 7 is all backdrop and the other rows keep the fixture's 0x11 fill.
    std::vector<uint8_t> out = m.native(7);
    for (std::size_t i = 0; i < out.size(); i += 3) {
        const bool own = i / 720 == 7;
        if (own) {
            ASSERT_EQ(out[i], 0xFF);
            // Five bits become eight by repeating the top bits at the bottom: 31 gives 255, 16
            // gives 132 and 1 gives 8.
            ASSERT_EQ(out[i + 1], (16 << 3) | (16 >> 2));
            ASSERT_EQ(out[i + 2], (1 << 3) | (1 >> 2));
        } else {
            ASSERT_EQ(out[i], 0x11);
        }
    }
}

TEST(NativeRenderer, ObjectWindowCoverageIsMarkedOnlyForWindowSprites) {
    PpuMem m;
    base(m);
    m.obj(0, 0x0800, 10, 1);    // object-window sprite at x 10..17
    m.obj(1, 0, 40, 1);         // ordinary sprite at x 40..47
    bool cov[240] = {};
    gba::mark_obj_window_scanline(cov, 2, 0x1000, m.vram.data(), m.oam.data());
    for (int x = 0; x < 240; ++x) EXPECT_EQ(cov[x], x >= 10 && x < 18) << x;
}

// A row where no colour effect can show is written straight from the layer stack; it must come
// out as the colour step would have made it. The reference frames blend every layer over every
// other at EVA 16 and EVB 0, which goes through the colour step and still changes no pixel.
PpuMem random_scene(std::mt19937& rng) {
    PpuMem m;
    for (auto& b : m.vram) b = uint8_t(rng());
    for (uint32_t i = 0; i < 512; ++i) m.bg_colour(i, uint16_t(rng()));
    for (int n = 0; n < 4; ++n) {
        // The mask clears bits 2 to 5, keeping the tiles in the first char block. Or-ing n into
        // the random priority leaves BG3 at 3 and BG0 free to take any value.
        m.io16(0x08 + 2 * n, (rng() & 0xFFC3) | uint32_t(n));
        m.io32(0x10 + 4 * n, rng() & 0x01FF01FF);
    }
    for (uint32_t base : {0x20u, 0x30u}) {
        const bool identity = rng() % 2;
        // The subtraction wraps in unsigned arithmetic, but the 16 bits stored are the right two's
        // complement value, from -1.0 to just under 1.0 in 8.8 fixed point.
        m.io16(base, identity ? 256 : rng() % 512 - 256);
        m.io16(base + 2, identity ? 0 : rng() % 128 - 64);
        m.io16(base + 4, identity ? 0 : rng() % 128 - 64);
        m.io16(base + 6, identity ? 256 : rng() % 512 - 256);
        m.io32(base + 8, rng() % 0x4000 - 0x2000);
        m.io32(base + 12, rng() % 0x4000 - 0x2000);
    }
    for (int n = 0; n < 128; ++n) {
        // Ordinary is listed twice to make up about half the objects; mode 3, which is not drawn,
        // is left out.
        const uint32_t kinds[] = {0, 0, 0x0400, 0x0800};  // ordinary, semi-transparent, object window
        const uint32_t kind = kinds[rng() % 4];
        m.obj(n, (rng() & ~0x0C00u) | kind, rng(), rng());
    }
    // Window edges, WININ, WINOUT and MOSAIC get random values. The loop stops short of the blend
    // registers from 0x50 on, which the caller sets.
    for (uint32_t off = 0x40; off < 0x4E; off += 2) m.io16(off, rng());
    // Modes 0 to 5 come from the remainder; the mask leaves frame select, object mapping, layers
    // and windows random.
    m.dispcnt = uint16_t((rng() % 6) | (rng() & 0xFF50));
    m.dispcnt = uint16_t(m.dispcnt & ~0x80);  // no forced blank
    return m;
}

std::vector<uint8_t> native_frame(const PpuMem& m) {
    std::vector<uint8_t> out(240 * 160 * 3, 0x11);
    // One cache serves all the lines of a frame and is new for each frame, so nothing kept from an
    // earlier scene or register setting can reach this one.
    gba::PpuLineCache cache;
    for (uint32_t l = 0; l < 160; ++l)
        gba::render_scanline_internal(cache, out.data(), l, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(),
                                      m.pal.data());
    return out;
}

std::vector<uint8_t> wide_frame(const PpuMem& m) {
    constexpr uint32_t kWidth = 320, kTop = 8, kHeight = 176;
    std::vector<uint8_t> out(std::size_t(kWidth) * kHeight * 3, 0x11);
    // The view is 40 columns wider on each side and 8 lines taller at each end, so lines run from
    // -8 to 167. The casts keep the arithmetic signed.
    for (int l = -int(kTop); l < int(kHeight - kTop); ++l)
        gba::render_scanline_wide(out.data(), l, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data(), kWidth,
                                  40, kTop, nullptr);
    return out;
}

TEST(NativeRenderer, RowsWithoutAVisibleEffectMatchTheColourStep) {
    struct Plain {
        // Every row here must leave the colours alone, even for semi-transparent objects, which
        // blend or fade without being named as a first target. That is why the brightness rows
        // have EVY 0; 32 counts as 0 because EVY is the low five bits.
        const char* name;
        uint16_t bldcnt, bldy;
    } const cases[] = {
        {"no effect", 0x0000, 0},
        {"no effect, targets named", 0x3F3F, 31},
        {"alpha without a first target", 0x3F40, 0},
        {"alpha without a second target", 0x007F, 0},
        {"brighten without a first target, EVY 0", 0x3F80, 0},
        {"brighten with EVY 0", 0x00BF, 0},
        {"darken with EVY 0 and bit 5 set", 0x3FFF, 32},
    };
    std::mt19937 rng(16);
    for (int scene = 0; scene < 60; ++scene) {
        PpuMem m = random_scene(rng);
        // Every tenth scene clears the five layer bits, so rows with nothing but backdrop are
        // covered too.
        if (scene % 10 == 0) m.dispcnt = uint16_t(m.dispcnt & ~0x1F00);  // backdrop only
        m.io16(0x50, 0x3F7F);
        // EVA 16 and EVB 0 return the top colour unchanged. The value stays in place for all the
        // cases below, so an object that still blends there changes nothing either.
        m.io16(0x52, 0x0010);
        // Both references are drawn before the loop, because the cases overwrite BLDCNT and BLDY
        // in the same scene.
        const std::vector<uint8_t> want_native = native_frame(m), want_wide = wide_frame(m);
        for (const Plain& c : cases) {
            m.io16(0x50, c.bldcnt);
            m.io16(0x54, c.bldy);
            ASSERT_EQ(native_frame(m), want_native) << c.name << ", scene " << scene << ", DISPCNT " << m.dispcnt;
            ASSERT_EQ(wide_frame(m), want_wide) << c.name << ", scene " << scene << ", DISPCNT " << m.dispcnt;
        }
    }
}

} // namespace
