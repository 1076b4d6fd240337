// UI capture and the launcher skin through the program: the ui_screens cartridge shows the
// title, the file select, the pause menu and a menu page in turn; one headless run leaves the
// four capture files in the state folder under the cartridge's SHA-1, nothing beside the
// program (the title as the picture the game showed, the others as GVUI files of its
// registers, VRAM and palette), and the next start draws the launcher skin from them: the file
// select's BG3 corner as the background, the pause menu's button cut out along its dark
// outline. Another cartridge run from the same program gets none of it.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#define RGB5(r, g, b) ((uint16_t)((r) | ((g) << 5) | ((b) << 10)))
#include "cartridges/ui_screens/ui_screens.h"
#include "program_helpers.h"

using program_test::has_line;
using program_test::read_text;
using program_test::Scratch;
namespace fs = std::filesystem;

namespace {

struct Tga {
    uint32_t w = 0, h = 0, bpp = 0, descriptor = 0;
    std::vector<uint8_t> px;  // as stored: blue, green, red (, alpha), rows top to bottom
    const uint8_t* at(uint32_t x, uint32_t y) const { return &px[(size_t(y) * w + x) * (bpp / 8)]; }
};

// The TGA files the capture and the skin write: 18-byte header, true colour, no ID.
Tga read_tga(const fs::path& p) {
    const std::string b = read_text(p);
    Tga t;
    if (b.size() < 18 || b[0] != 0 || b[1] != 0 || b[2] != 2) return t;
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8; };
    t.w = u16(12);
    t.h = u16(14);
    t.bpp = uint8_t(b[16]);
    t.descriptor = uint8_t(b[17]);
    if (b.size() != 18 + size_t(t.w) * t.h * (t.bpp / 8)) return Tga{};
    t.px.assign(b.begin() + 18, b.end());
    return t;
}

// Blue, green, red, alpha of an RGB555 colour as the skin writes it (each channel times 8).
std::array<int, 4> skin_pixel(uint16_t c) { return {((c >> 10) & 31) * 8, ((c >> 5) & 31) * 8, (c & 31) * 8, 255}; }

uint16_t u16_at(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

int button_colour(int x, int y) {
    if (x < UI_BUTTON_X0 || x > UI_BUTTON_X1 || y < UI_BUTTON_Y0 || y > UI_BUTTON_Y1) return 11;
    return x == UI_BUTTON_X0 || x == UI_BUTTON_X1 || y == UI_BUTTON_Y0 || y == UI_BUTTON_Y1 ? 9 : 10;
}

} // namespace

TEST(UiScreensProgram, CapturesEachScreenAndTheNextStartDrawsTheSkinFromThem) {
    Scratch s("ui_screens");
    const fs::path toml = tolvane_test::cartridge_dir() / "ui_screens" / "game.toml";
    const fs::path capture = s.state() / "ui_capture" / program_test::sha1_of_file(toml.parent_path() / "ui_screens.gba");
    const int frames = UI_TITLE_FRAMES + UI_FILE_SELECT_FRAMES + UI_PAUSE_FRAMES + 30;
    const auto r = s.run({"--no-window", "--frames", std::to_string(frames), toml.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    for (const char* f : {"title.tga", "file_select.bin", "pause_main.bin", "menu_page.bin"}) {
        const std::string name = std::string(f).substr(0, std::string(f).find('.'));
        EXPECT_TRUE(has_line(r.output, "gelvo_ui: captured " + name + " -> " + (capture / f).string() + "\n")) << r.output;
    }
    EXPECT_FALSE(fs::exists(capture / "skin" / "background.tga")) << "the skin is drawn at the next start";
    EXPECT_FALSE(fs::exists(s.dir / "ui_capture")) << "nothing beside the program";

    // The title picture is the native picture the game showed, in the frame dump's colours.
    const fs::path png = s.dir / "title.png";
    ASSERT_EQ(s.run({"--no-window", "--frames", "100", "--dump-png", png.string(), toml.string()}).exit_code, 0);
    int w = 0, h = 0, n = 0;
    uint8_t* shown = stbi_load(png.string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(shown, nullptr);
    const Tga title = read_tga(capture / "title.tga");
    ASSERT_EQ(title.w, 240u);
    ASSERT_EQ(title.h, 160u);
    EXPECT_EQ(title.bpp, 24u);
    EXPECT_EQ(title.descriptor, 0x20u);
    int differ = 0;
    for (uint32_t y = 0; y < 160; ++y)
        for (uint32_t x = 0; x < 240; ++x) {
            const uint8_t* t = title.at(x, y);
            const uint8_t* p = shown + (y * 240 + x) * 3;
            differ += t[0] != p[2] || t[1] != p[1] || t[2] != p[0];
        }
    stbi_image_free(shown);
    EXPECT_EQ(differ, 0);

    // Each GVUI file holds its screen's registers, VRAM and palette.
    struct Screen {
        const char* file;
        uint16_t dispcnt;
    };
    for (const Screen& sc : {Screen{"file_select.bin", 0x1F40}, Screen{"pause_main.bin", 0x3D40}, Screen{"menu_page.bin", 0x1540}}) {
        const std::string b = read_text(capture / sc.file);
        ASSERT_EQ(b.size(), 99432u) << sc.file;
        EXPECT_EQ(b.substr(0, 4), "GVUI");
        EXPECT_EQ(u16_at(b, 4), 1u);
        EXPECT_EQ(u16_at(b, 8), sc.dispcnt) << sc.file;
    }
    const std::string fsel = read_text(capture / "file_select.bin");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(u16_at(fsel, 98408 + 2 * (5 + i)), UI_CHECK(i));
    EXPECT_EQ(u16_at(fsel, 104 + 24 * 2048 + 2 * 33), 5 + 2) << "BG3 cell (1, 1) in VRAM";

    // The next start draws the skin before anything else.
    ASSERT_EQ(s.run({"--no-window", "--frames", "1", toml.string()}).exit_code, 0);
    const Tga bg = read_tga(capture / "skin" / "background.tga");
    ASSERT_EQ(bg.w, 32u);
    ASSERT_EQ(bg.h, 32u);
    EXPECT_EQ(bg.bpp, 32u);
    EXPECT_EQ(bg.descriptor, 0x28u);
    int wrong = 0;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const std::array<int, 4> want = skin_pixel(UI_CHECK((x / 8 + y / 8) % 4));
            const uint8_t* p = bg.at(x, y);
            wrong += std::array<int, 4>{p[0], p[1], p[2], p[3]} != want;
        }
    EXPECT_EQ(wrong, 0);

    const Tga cta = read_tga(capture / "skin" / "cta.tga");
    ASSERT_EQ(cta.w, 17u);
    ASSERT_EQ(cta.h, 40u);
    wrong = 0;
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 17; ++x) {
            // Crop pixel (x, y) is BG2 pixel (6 + x, 92 + y); what lies outside the outline is cut away.
            const int c = button_colour(int(6 + x), int(92 + y));
            const uint8_t* p = cta.at(x, y);
            std::array<int, 4> want = skin_pixel(c == 9 ? UI_OUTLINE : c == 10 ? UI_FILL : UI_AROUND);
            if (c == 11) want[3] = 0;
            wrong += std::array<int, 4>{p[0], p[1], p[2], p[3]} != want;
        }
    EXPECT_EQ(wrong, 0);

    // The demo from the same program: no capture of its own yet, and none of the other's.
    program_test::Demo d(s);
    ASSERT_EQ(s.run({"--no-window", "--frames", "1", d.toml.string()}).exit_code, 0);
    EXPECT_FALSE(fs::exists(s.state() / "ui_capture" / d.rom_sha)) << "nothing made before a capture";
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(s.state() / "ui_capture")) kept.push_back(e.path().filename().string());
    EXPECT_EQ(kept, std::vector<std::string>{capture.filename().string()});
}

// A portable install (a config.ini beside the program) keeps its captures and the skin drawn
// from them beside the program, under the cartridge's SHA-1, and leaves the per-user state
// folder alone.
TEST(UiScreensProgram, APortableInstallKeepsItsCapturesBesideTheProgram) {
    Scratch s("ui_screens_portable", "bin");
    s.write("bin/config.ini", "[Diagnostics]\nreplay_capture = 0\n");
    const fs::path toml = tolvane_test::cartridge_dir() / "ui_screens" / "game.toml";
    const fs::path capture =
        s.exe.parent_path() / "ui_capture" / program_test::sha1_of_file(toml.parent_path() / "ui_screens.gba");
    const int frames = UI_TITLE_FRAMES + UI_FILE_SELECT_FRAMES + UI_PAUSE_FRAMES + 30;
    const auto r = s.run({"--no-window", "--frames", std::to_string(frames), toml.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(has_line(r.output, "gelvo_ui: captured title -> " + (capture / "title.tga").string() + "\n")) << r.output;
    ASSERT_EQ(s.run({"--no-window", "--frames", "1", toml.string()}).exit_code, 0);
    EXPECT_TRUE(fs::is_regular_file(capture / "skin" / "background.tga"));
    EXPECT_FALSE(fs::exists(s.state() / "ui_capture"));
}
