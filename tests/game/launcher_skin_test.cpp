// The launcher skin from capture files: which captures are accepted, the background's pixels
// (tiles, flips, palette banks), the button piece's cut-out along its dark outline, the TGA
// files and the two environment variables that point the launchers at them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/settings.h"
#include "game/gelvo_launcher_skin.h"
#include "game/gelvo_layer.h"
#include "game/gelvo_ui_capture.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using gelvo::skin::Capture;

namespace {

// The skin built as the program entry builds it, with the switches as the test set them; the
// settings the launcher is then handed.
tolvane::platform::Settings prepare_skin(const std::string& capture_dir) {
    tolvane::platform::Settings settings = tolvane::platform::read_settings();
    gelvo::prepare_launcher_skin(capture_dir, &settings);
    return settings;
}

struct Folder {
    tolvane_test::ScratchDir scratch;
    fs::path dir;
    explicit Folder(const std::string& tag) : scratch("gelvo_skin_" + tag), dir(scratch.path()) {
        ::unsetenv("QUARN_UI_THEME");
        ::unsetenv("QUARN_UI_SKIN_DIR");
    }
    ~Folder() {
        ::unsetenv("QUARN_UI_THEME");
        ::unsetenv("QUARN_UI_SKIN_DIR");
    }
};

Capture blank_capture() {
    Capture c;
    c.io.assign(96, 0);
    c.vram.assign(98304, 0);
    c.palette.assign(1024, 0);
    return c;
}

void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}

void save(const Capture& c, const fs::path& p) {
    const std::vector<uint8_t> bytes = gelvo::capture::gvui_bytes(c.io.data(), c.vram.data(), c.palette.data());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Tga {
    uint32_t width = 0, height = 0;
    std::string bytes;
    bool ok = false;
    // Red, green, blue, alpha.
    std::array<int, 4> at(uint32_t x, uint32_t y) const {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 18 + (size_t(y) * width + x) * 4;
        return {p[2], p[1], p[0], p[3]};
    }
};

Tga read_tga(const fs::path& p) {
    Tga t;
    t.bytes = read_file(p);
    if (t.bytes.size() < 18) return t;
    const auto* h = reinterpret_cast<const uint8_t*>(t.bytes.data());
    t.width = uint32_t(h[12] | h[13] << 8);
    t.height = uint32_t(h[14] | h[15] << 8);
    const uint8_t head[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    t.ok = std::memcmp(h, head, 12) == 0 && h[16] == 32 && h[17] == 0x28 &&
           t.bytes.size() == 18 + size_t(t.width) * t.height * 4;
    return t;
}

// The file-select background: BG3, 16 colours, screen block 8, character base 1.
Capture background_capture() {
    Capture c = blank_capture();
    put16(c.io, 8 + 2 * 3, 0x0804);
    put16(c.palette, 2 * 3, 0x001F);   // bank 0, colour 3: red
    put16(c.palette, 2 * 5, 0x7C00);   // bank 0, colour 5: blue
    put16(c.palette, 2 * 35, 0x03E0);  // bank 2, colour 3: green
    put16(c.palette, 2 * 37, 0x7FFF);  // bank 2, colour 5: white
    // Tile 1: pixel (0, 0) colour 3 (low nibble), pixel (7, 0) colour 5 (high nibble of byte 3).
    c.vram[16384 + 32 + 0] = 0x03;
    c.vram[16384 + 32 + 3] = 0x50;
    const size_t map = 8 * 2048;
    put16(c.vram, map + 2 * (0 * 32 + 0), 0x0001);           // plain
    put16(c.vram, map + 2 * (0 * 32 + 1), 0x2001 | 0x0400);  // bank 2, flipped sideways
    put16(c.vram, map + 2 * (1 * 32 + 0), 0x0001 | 0x0800);  // flipped upside down
    put16(c.vram, map + 2 * (3 * 32 + 3), 0x0001);           // the piece's last tile
    return c;
}

} // namespace

TEST(LauncherSkin, BackgroundPixelsFromTheFileSelectCapture) {
    Folder f("bg");
    save(background_capture(), f.dir / "file_select.bin");
    const tolvane::platform::Settings handed = prepare_skin(f.dir.string());
    EXPECT_EQ(handed.launcher.quarn_ui_theme.text(), "gelvo");
    EXPECT_EQ(handed.launcher.quarn_ui_skin_dir.text(), (f.dir / "skin").string());
    const Tga t = read_tga(f.dir / "skin" / "background.tga");
    ASSERT_TRUE(t.ok);
    ASSERT_EQ(t.width, 32u);
    ASSERT_EQ(t.height, 32u);
    struct Px {
        uint32_t x, y;
        std::array<int, 4> rgba;
    } pixels[] = {
        {0, 0, {248, 0, 0, 255}},   {7, 0, {0, 0, 248, 255}},     {1, 0, {0, 0, 0, 0}},     {8, 0, {248, 248, 248, 255}},
        {15, 0, {0, 248, 0, 255}},  {0, 15, {248, 0, 0, 255}},    {7, 15, {0, 0, 248, 255}}, {0, 8, {0, 0, 0, 0}},
        {31, 31, {0, 0, 0, 0}},     {24, 24, {248, 0, 0, 255}},
    };
    for (const Px& p : pixels) EXPECT_EQ(t.at(p.x, p.y), p.rgba) << p.x << "," << p.y;
    EXPECT_EQ(::getenv("QUARN_UI_THEME"), std::string("gelvo"));
    ASSERT_NE(::getenv("QUARN_UI_SKIN_DIR"), nullptr);
    EXPECT_EQ(fs::path(::getenv("QUARN_UI_SKIN_DIR")), f.dir / "skin");
    EXPECT_FALSE(fs::exists(f.dir / "skin" / "cta.tga"));
}

TEST(LauncherSkin, RenderedMapSizeAndWideMapsBlocks) {
    Capture c = background_capture();
    put16(c.io, 8 + 2 * 3, 0x4804);  // 512 wide: columns 32.. come from the next block
    put16(c.vram, 9 * 2048, 0x0001);
    const gelvo::skin::Image img = gelvo::skin::render_bg(c, 3);
    EXPECT_EQ(img.width, 512u);
    EXPECT_EQ(img.height, 256u);
    EXPECT_EQ(img.rgba[(256 * 4) + 3], 255);  // pixel (256, 0) drawn from block 9
    EXPECT_EQ(img.rgba[0], 248);
    put16(c.io, 8 + 2 * 3, 0xC804);
    EXPECT_EQ(gelvo::skin::render_bg(c, 3).height, 512u);
    // A 512-wide background still gives a 32 x 32 piece.
    Folder f("wide");
    save(c, f.dir / "file_select.bin");
    prepare_skin(f.dir.string());
    const Tga t = read_tga(f.dir / "skin" / "background.tga");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.width, 32u);
    EXPECT_EQ(t.at(0, 0), (std::array<int, 4>{248, 0, 0, 255}));
}

TEST(LauncherSkin, AcceptsOnlyWholeVersionOneCaptures) {
    struct Case {
        const char* what;
        void (*spoil)(std::string&);
        bool accepted;
    } cases[] = {
        {"as written", [](std::string&) {}, true},
        {"bytes after the palette", [](std::string& b) { b += "trailing"; }, true},
        {"wrong magic", [](std::string& b) { b[0] = 'X'; }, false},
        {"version 2", [](std::string& b) { b[4] = 2; }, false},
        {"palette one byte short", [](std::string& b) { b.pop_back(); }, false},
        {"VRAM cut short", [](std::string& b) { b.resize(104 + 1000); }, false},
        {"header only", [](std::string& b) { b.resize(8); }, false},
        {"empty file", [](std::string& b) { b.clear(); }, false},
    };
    const std::vector<uint8_t> whole = [] {
        const Capture c = background_capture();
        return gelvo::capture::gvui_bytes(c.io.data(), c.vram.data(), c.palette.data());
    }();
    for (const Case& c : cases) {
        Folder f("accept");
        std::string bytes(whole.begin(), whole.end());
        c.spoil(bytes);
        std::ofstream(f.dir / "file_select.bin", std::ios::binary) << bytes;
        prepare_skin(f.dir.string());
        EXPECT_EQ(fs::exists(f.dir / "skin" / "background.tga"), c.accepted) << c.what;
        EXPECT_EQ(::getenv("QUARN_UI_SKIN_DIR") != nullptr, c.accepted) << c.what;
        EXPECT_EQ(::getenv("QUARN_UI_THEME"), std::string("gelvo")) << c.what;
    }
}

// Without captures nothing is written, not even the skin folder; a capture folder that was
// never made stays unmade.
TEST(LauncherSkin, NoCapturesGivesTheThemeOnly) {
    Folder f("empty");
    ::setenv("QUARN_UI_THEME", "dusk", 1);
    const tolvane::platform::Settings handed = prepare_skin(f.dir.string());
    EXPECT_EQ(handed.launcher.quarn_ui_theme.text(), "dusk");
    EXPECT_FALSE(handed.launcher.quarn_ui_skin_dir.is_set());
    EXPECT_FALSE(fs::exists(f.dir / "skin"));
    prepare_skin((f.dir / "never" / "made").string());
    EXPECT_FALSE(fs::exists(f.dir / "never"));
    EXPECT_EQ(::getenv("QUARN_UI_SKIN_DIR"), nullptr);
    EXPECT_EQ(::getenv("QUARN_UI_THEME"), std::string("dusk"));
}

namespace {

// The pause screen's BG2 in 256 colours (screen block 16), painted pixel by pixel with colour
// 1 (light), 2 (dark outline) or 0 (transparent).
struct PausePainter {
    Capture c = blank_capture();
    std::map<int, int> tiles;
    PausePainter() {
        put16(c.io, 8 + 2 * 2, 0x1080);
        put16(c.palette, 2, 0x56B5);      // light: 21 * 8 = 168 each
        put16(c.palette, 4, 0x0842);      // dark: 16 each, an outline colour
        put16(c.palette, 6, 0x0C63);      // 24 each: not dark enough
    }
    void paint(int x, int y, uint8_t index) {
        const int key = (y >> 3) * 32 + (x >> 3);
        auto it = tiles.find(key);
        if (it == tiles.end()) {
            it = tiles.emplace(key, int(tiles.size()) + 1).first;
            put16(c.vram, 16 * 2048 + 2 * size_t(key), uint16_t(it->second));
        }
        c.vram[64 * size_t(it->second) + 8 * (y & 7) + (x & 7)] = index;
    }
};

} // namespace

TEST(LauncherSkin, ButtonPieceIsCutOutAlongItsDarkOutline) {
    PausePainter p;
    // The 17 x 40 crop starts at (6, 92). Light everywhere, a dark frame at crop columns 2 and
    // 14 and rows 3 and 36; on crop row 20 the frame has a gap on both sides.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 17; ++x) {
            const bool frame_col = (x == 2 || x == 14) && y >= 3 && y <= 36 && y != 20;
            const bool frame_row = (y == 3 || y == 36) && x >= 2 && x <= 14;
            p.paint(6 + x, 92 + y, frame_col || frame_row ? 2 : 1);
        }
    p.paint(6 + 8, 92 + 10, 3);  // a 24-grey pixel inside: not outline, stays
    p.paint(6 + 0, 92 + 25, 0);  // a transparent pixel outside does not stop the walk
    Folder f("cta");
    save(p.c, f.dir / "pause_main.bin");
    prepare_skin(f.dir.string());
    const Tga t = read_tga(f.dir / "skin" / "cta.tga");
    ASSERT_TRUE(t.ok);
    ASSERT_EQ(t.width, 17u);
    ASSERT_EQ(t.height, 40u);
    struct Px {
        uint32_t x, y;
        int alpha;
        int grey;  // red = green = blue
    } pixels[] = {
        {0, 0, 0, 168},   {16, 39, 0, 168}, {1, 10, 0, 168}, {2, 10, 255, 16}, {3, 10, 255, 168}, {8, 10, 255, 24},
        {13, 10, 255, 168}, {14, 10, 255, 16}, {15, 10, 0, 168}, {8, 3, 255, 16}, {8, 2, 0, 168},   {8, 37, 0, 168},
        {2, 20, 0, 168},  {8, 20, 0, 168},  {14, 20, 0, 168}, {1, 25, 0, 168},  {0, 25, 0, 0},
    };
    for (const Px& q : pixels) {
        const auto rgba = t.at(q.x, q.y);
        EXPECT_EQ(rgba[3], q.alpha) << q.x << "," << q.y;
        EXPECT_EQ(rgba[0], q.grey) << q.x << "," << q.y;
        EXPECT_EQ(rgba[1], q.grey) << q.x << "," << q.y;
        EXPECT_EQ(rgba[2], q.grey) << q.x << "," << q.y;
    }
    // Only the pause capture: only the button piece, and the skin folder is still published.
    EXPECT_FALSE(fs::exists(f.dir / "skin" / "background.tga"));
    ASSERT_NE(::getenv("QUARN_UI_SKIN_DIR"), nullptr);
    EXPECT_EQ(fs::path(::getenv("QUARN_UI_SKIN_DIR")), f.dir / "skin");
}

TEST(LauncherSkin, SkinFilesAreReplacedWholeAndSkinDirIsKept) {
    Folder f("replace");
    save(background_capture(), f.dir / "file_select.bin");
    fs::create_directories(f.dir / "skin");
    std::ofstream(f.dir / "skin" / "background.tga") << "old";
    ::setenv("QUARN_UI_SKIN_DIR", "/elsewhere", 1);
    prepare_skin(f.dir.string());
    EXPECT_TRUE(read_tga(f.dir / "skin" / "background.tga").ok);
    EXPECT_FALSE(fs::exists(f.dir / "skin" / "background.tga.tmp"));
    EXPECT_EQ(::getenv("QUARN_UI_SKIN_DIR"), std::string("/elsewhere"));
}
