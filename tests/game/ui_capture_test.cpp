// UI screen capture: the four screen classifiers, the steady-frame counters, the files written
// (whole, through a rename) and the cases where a capture is skipped, kept or retried.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/gelvo_ui_capture.h"
#include "gba/gba_ppu.h"
#include "view_fixture.h"

namespace fs = std::filesystem;
using view_test::Machine;

namespace {

// Fields are filled by position in the tables below, so their order matters. Trailing fields left
// out stay zero, which means no blending and therefore no fade.
struct Regs {
    uint16_t dispcnt = 0, bg0 = 0, bg2 = 0, bg3 = 0, bldcnt = 0, bldy = 0;
};

// Builds a full 1024-byte register block, because frames() copies that many bytes. Each value goes
// in low byte first at its hardware offset; registers not listed read as zero.
std::vector<uint8_t> io_of(const Regs& r) {
    std::vector<uint8_t> io(1024, 0);
    auto put = [&](uint32_t off, uint16_t v) {
        io[off] = uint8_t(v);
        io[off + 1] = uint8_t(v >> 8);
    };
    put(0x00, r.dispcnt);
    put(0x08, r.bg0);
    put(0x0C, r.bg2);
    put(0x0E, r.bg3);
    put(0x50, r.bldcnt);
    put(0x54, r.bldy);
    return io;
}

// Register values that identify the screens. In 0x5400, bits 8-12 give BG0 screen base 20 and bits
// 14-15 give size 1 (512x256); 0x0008 puts BG2 at character base 2, and 0x1800 puts BG3 at screen
// base 24.
const Regs kFileSelect{0x1F40, 0x5400, 0x0008, 0x1800};
const Regs kMenuPage{0x1540, 0x5800, 0x0008, 0};
const Regs kPauseMain{0x3D40, 0, 0x5C00, 0};
const Regs kTitle{0x1140, 0x1F42, 0, 0x9C42};

// Reads in binary so that no byte is translated. A file that cannot be opened yields an empty
// string, which the size checks then report.
std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The capture folder of one machine's run.
struct CaptureDir {
    gelvo::capture::UiCapture& capture;
    fs::path dir;
    // Holds a reference into the machine's run, so declare it after the Machine: it is then
    // destroyed first, while the run still exists.
    CaptureDir(Machine& m, const std::string& tag) : capture(m.run->capture) {
        // The process id keeps test programs running at the same time apart, and the tag does so
        // for tests within one program.
        dir = fs::temp_directory_path() / ("gelvo_ui_" + std::to_string(::getpid()) + "_" + tag);
        // A leftover file would count as already captured and stop the test's own capture. The
        // folder is left absent, so the capture has to create it.
        fs::remove_all(dir);
        gelvo::set_ui_capture_dir(capture, dir.string());
    }
    ~CaptureDir() {
        // Switched off before the folder is deleted, so the capture no longer points at a removed
        // path.
        gelvo::set_ui_capture_dir(capture, "");
        fs::remove_all(dir);
    }
    bool has(const char* name) const { return fs::exists(dir / name); }
};

// Feeds `n` frames with the registers copied into the bus's I/O store (the capture reads VRAM
// and palette from the bus and the registers from the store it is handed).
void frames(Machine& m, const Regs& r, int n) {
    const std::vector<uint8_t> io = io_of(r);
    std::memcpy(m.bus->io.regs, io.data(), 1024);
    // The steady count lives in the run's capture state, not here, so successive calls add up: 19
    // frames and then 1 of the same screen make 20.
    for (int i = 0; i < n; ++i) gelvo::ui_capture_frame(m.run->capture, m.bus->io.regs);
}

} // namespace

TEST(UiCaptureClassifiers, Screens) {
    // Each false case changes one register of a matching screen, to show which bits decide. The
    // "extra BG bits" case changes priority, colour mode and BG3 size yet still matches: 0xD8FF
    // keeps screen base 24 and 0x00F8 keeps character base 2.
    struct Case {
        const char* what;
        bool (*classifier)(const uint8_t*);
        Regs regs;
        bool want;
    } cases[] = {
        {"file select", gelvo::capture::is_file_select, kFileSelect, true},
        {"file select, BG3 screen base 25", gelvo::capture::is_file_select, {0x1F40, 0x5400, 0x0008, 0x1900}, false},
        {"file select, BG0 256 wide", gelvo::capture::is_file_select, {0x1F40, 0x1400, 0x0008, 0x1800}, false},
        {"file select, BG0 512 tall", gelvo::capture::is_file_select, {0x1F40, 0x9400, 0x0008, 0x1800}, false},
        {"file select, BG2 character base 3", gelvo::capture::is_file_select, {0x1F40, 0x5400, 0x000C, 0x1800}, false},
        {"file select, other DISPCNT", gelvo::capture::is_file_select, {0x1F41, 0x5400, 0x0008, 0x1800}, false},
        {"file select, extra BG bits kept", gelvo::capture::is_file_select, {0x1F40, 0x54C3, 0x00F8, 0xD8FF}, true},
        {"menu page", gelvo::capture::is_menu_page, kMenuPage, true},
        {"menu page, BG0 screen base 20", gelvo::capture::is_menu_page, {0x1540, 0x5400, 0x0008, 0}, false},
        {"menu page, file-select DISPCNT", gelvo::capture::is_menu_page, {0x1F40, 0x5800, 0x0008, 0}, false},
        {"pause main", gelvo::capture::is_pause_main, kPauseMain, true},
        {"pause main, BG2 512x512", gelvo::capture::is_pause_main, {0x3D40, 0, 0xDC00, 0}, false},
        {"pause main, BG2 screen base 27", gelvo::capture::is_pause_main, {0x3D40, 0, 0x5B00, 0}, false},
        {"title", gelvo::capture::is_title, kTitle, true},
        {"title, mode 2 with BG0", gelvo::capture::is_title, {0x1142, 0x1F42, 0, 0x9C42}, true},
        {"title, mode 7 all BGs", gelvo::capture::is_title, {0x1F47, 0x1F42, 0, 0x9C42}, true},
        {"title, bit 3 set", gelvo::capture::is_title, {0x1048, 0x1F42, 0, 0x9C42}, false},
        {"title, window 0 on", gelvo::capture::is_title, {0x3040, 0x1F42, 0, 0x9C42}, false},
        {"title, 2-D sprite mapping", gelvo::capture::is_title, {0x1000, 0x1F42, 0, 0x9C42}, false},
        {"title, other BG3CNT", gelvo::capture::is_title, {0x1040, 0x1F42, 0, 0x9C43}, false},
    };
    // The temporary vector lives until the end of the full expression, so the pointer stays valid
    // during the call.
    for (const Case& c : cases) EXPECT_EQ(c.classifier(io_of(c.regs).data()), c.want) << c.what;

    // A fade needs a brightness mode in BLDCNT bits 6-7 (2 brightens, 3 darkens) and a nonzero low
    // five bits of BLDY. So 0x0040, alpha blending, is unfaded even at 16, and BLDY 0x20 counts as
    // 0 while 0x1F counts as a fade.
    struct Fade {
        uint16_t bldcnt, bldy;
        bool unfaded;
    } fades[] = {{0x00C0, 8, false}, {0x00C0, 0, true},  {0x0080, 1, false}, {0x0040, 16, true},
                 {0x00C0, 0x20, true}, {0x00C0, 0x1F, false}, {0, 0, true}};
    for (const Fade& f : fades) {
        Regs r = kFileSelect;
        r.bldcnt = f.bldcnt;
        r.bldy = f.bldy;
        EXPECT_EQ(gelvo::capture::unfaded(io_of(r).data()), f.unfaded) << std::hex << f.bldcnt << " " << f.bldy;
    }
}

TEST(UiCapture, FileSelectAfterTwentySteadyUnfadedFrames) {
    Machine m;
    CaptureDir d(m, "steady");
    // Multiplying by 7 makes 256 neighbouring bytes differ (1, 8, 15, ...), so a section written a
    // few bytes off fails the comparisons below.
    for (uint32_t i = 0; i < sizeof m.bus->vram; ++i) m.bus->vram[i] = uint8_t(i * 7 + 1);
    for (uint32_t i = 0; i < 1024; ++i) m.bus->palette[i] = uint8_t(i ^ 0x5A);
    Regs fading = kFileSelect;
    fading.bldcnt = 0x00C0;
    fading.bldy = 8;
    // Far more than 20 frames, but darkened, so none of them may count towards the capture.
    frames(m, fading, 50);
    frames(m, kFileSelect, 19);
    frames(m, kMenuPage, 1);  // one frame of another screen restarts the count
    frames(m, kFileSelect, 19);
    // 38 file select frames have passed by now, but 19 at most in a row.
    EXPECT_FALSE(d.has("file_select.bin"));
    // Redirected around the single capturing frame, so the text compared below is exactly what
    // that frame prints.
    testing::internal::CaptureStdout();
    frames(m, kFileSelect, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(d.has("file_select.bin"));
    EXPECT_FALSE(d.has("file_select.bin.tmp"));
    EXPECT_EQ(out, "gelvo_ui: captured file_select -> " + (d.dir / "file_select.bin").string() + "\n");

    const std::string f = read_file(d.dir / "file_select.bin");
    // 8 bytes of magic and version, 96 of registers, 98304 of VRAM and 1024 of palette. The
    // sections therefore start at 8, 104 and 98408.
    ASSERT_EQ(f.size(), 99432u);
    EXPECT_EQ(f.substr(0, 4), "GVUI");
    // The explicit length is needed because the version's zero bytes would otherwise end the
    // string after one character.
    EXPECT_EQ(f.substr(4, 4), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(0, std::memcmp(f.data() + 8, m.bus->io.regs, 96));
    EXPECT_EQ(0, std::memcmp(f.data() + 104, m.bus->vram, 98304));
    EXPECT_EQ(0, std::memcmp(f.data() + 98408, m.bus->palette, 1024));
    // Captured once: later frames of the same screen leave the file alone.
    fs::remove(d.dir / "file_select.bin");
    frames(m, kFileSelect, 40);
    EXPECT_FALSE(d.has("file_select.bin"));
    // Setting the folder again looks at the disk again, and the missing file is captured anew.
    gelvo::set_ui_capture_dir(m.run->capture, d.dir.string());
    frames(m, kFileSelect, 20);
    EXPECT_TRUE(d.has("file_select.bin"));
}

TEST(UiCapture, FilesAlreadyThereAreKept) {
    Machine m;
    CaptureDir d(m, "kept");
    fs::create_directories(d.dir);
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // frame looks for it.
    std::ofstream(d.dir / "pause_main.bin") << "earlier";
    gelvo::set_ui_capture_dir(m.run->capture, d.dir.string());  // the next frame looks at the disk
    frames(m, kPauseMain, 30);
    // A file kept for one screen must not hold back another: the menu page is still captured in
    // the same run.
    frames(m, kMenuPage, 20);
    EXPECT_TRUE(read_file(d.dir / "pause_main.bin") == "earlier");
    EXPECT_EQ(fs::file_size(d.dir / "menu_page.bin"), 99432u);
}

TEST(UiCapture, EmptyFolderTurnsCaptureOff) {
    Machine m;
    const fs::path cwd = fs::current_path();
    const fs::path scratch = fs::temp_directory_path() / ("gelvo_ui_off_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    // A file name joined to an empty folder would be a relative path, so the test runs inside an
    // empty scratch folder where a stray file would show up.
    fs::current_path(scratch);
    gelvo::set_ui_capture_dir(m.run->capture, "");
    frames(m, kFileSelect, 30);
    frames(m, kTitle, 100);
    // With capture off the registers must not be read at all, so a null pointer has to be harmless
    // here.
    gelvo::ui_capture_frame(m.run->capture, nullptr);
    // Restored before the check and the cleanup, so later tests do not run from a deleted folder.
    fs::current_path(cwd);
    EXPECT_TRUE(fs::is_empty(scratch));
    fs::remove_all(scratch);
}

namespace {

// The title screen in the bus: BG0 (screen block 31) with one red tile at native (0, 0) over a
// blue backdrop, seen through a picture unit with 8-column margins.
struct TitleScreen {
    Machine m;
    // Refers into the console owned by m, so m must stay declared before it.
    gba::GbaPpu& ppu = m.console->ppu();
    TitleScreen() {
        Machine::put16(m.bus->palette + 0, 0x7C00);
        Machine::put16(m.bus->palette + 2, 0x001F);
        // Both nibbles of 0x11 select colour 1, the red entry at palette byte 2. Screen block 31
        // matches bits 8-12 of the title's BG0CNT, 0x1F42.
        m.tile16(0, 1, 0x11);
        m.screen_entry(31, 0, 0, 0x0001);
        const std::vector<uint8_t> io = io_of(kTitle);
        std::memcpy(m.bus->io.regs, io.data(), 1024);
        // The view becomes 8 + 240 + 8 = 256 pixels wide with native column 0 at image column 8,
        // hence the 256 and 8 passed to tga_shows().
        ppu.set_view_margins(8, 8, 0, 0);
    }
    void latch() { ppu.latch_framebuffer(kTitle.dispcnt, m.bus->io.regs, m.bus->vram, m.bus->oam, m.bus->palette); }
};

// The TGA's pixels against the native area of a (left + 240 + right)-wide RGB888 image.
::testing::AssertionResult tga_shows(const std::string& tga, const uint8_t* image, uint32_t width, uint32_t left) {
    if (tga.size() != 18 + 240 * 160 * 3) return ::testing::AssertionFailure() << "size " << tga.size();
    // Uncompressed true colour, 240 by 160, 24 bits. Descriptor 0x20 stores the top row first, so
    // the rows are compared without flipping.
    const uint8_t head[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 240, 0, 160, 0, 24, 0x20};
    if (std::memcmp(tga.data(), head, 18) != 0) return ::testing::AssertionFailure() << "header";
    for (uint32_t y = 0; y < 160; ++y)
        for (uint32_t x = 0; x < 240; ++x) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(tga.data()) + 18 + (y * 240 + x) * 3;
            // Skips the left margin in each row: with width 256 and left 8, native pixel (0, 1) is
            // at byte (256 + 8) * 3 = 792, against 18 + 720 = 738 in the TGA.
            const uint8_t* q = image + (size_t(y) * width + left + x) * 3;
            // TGA stores blue, green, red while the image holds red, green, blue, so the outer
            // channels are compared crosswise.
            if (p[0] != q[2] || p[1] != q[1] || p[2] != q[0])
                return ::testing::AssertionFailure() << "pixel " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(UiCapture, TitlePictureIsTheNativeAreaOfTheLatchedFrame) {
    TitleScreen t;
    CaptureDir d(t.m, "title");
    t.latch();
    const uint8_t* img = t.ppu.latched_image();
    // If they matched, a picture cut from the margin instead of the native area could go
    // unnoticed.
    ASSERT_NE(0, std::memcmp(img, img + 8 * 3, 3)) << "margin and native column 0 must differ for this test";
    frames(t.m, kTitle, 89);
    EXPECT_FALSE(d.has("title.tga"));
    frames(t.m, kTitle, 1);
    ASSERT_TRUE(d.has("title.tga"));
    EXPECT_TRUE(tga_shows(read_file(d.dir / "title.tga"), img, 256, 8));
}

TEST(UiCapture, TitleRenderedOnDemandWithoutALatchedFrame) {
    TitleScreen t;
    CaptureDir d(t.m, "title_render");
    // Clearing the flag leaves no latched picture to copy, so the capture has to render one from
    // the bus. The same render call below gives the expected image.
    t.ppu.framebuffer_latched = false;
    frames(t.m, kTitle, 90);
    ASSERT_TRUE(d.has("title.tga"));
    std::vector<uint8_t> expect(t.ppu.view_bytes());
    t.ppu.render(expect.data(), kTitle.dispcnt, t.m.bus->io.regs, t.m.bus->vram, t.m.bus->oam, t.m.bus->palette);
    EXPECT_TRUE(tga_shows(read_file(d.dir / "title.tga"), expect.data(), 256, 8));
}

TEST(UiCapture, TitleWithoutAMachineWaitsAnotherNinetyFrames) {
    Machine m;
    CaptureDir d(m, "title_unbound");
    // Without an active console there is no picture to take when the count reaches 90. That
    // attempt writes nothing and the count starts over, so 89 further frames are still one short.
    tolvane::set_active_console(nullptr);
    frames(m, kTitle, 90);
    EXPECT_FALSE(d.has("title.tga"));
    tolvane::set_active_console(m.console.get());
    frames(m, kTitle, 89);
    EXPECT_FALSE(d.has("title.tga"));
    frames(m, kTitle, 1);
    EXPECT_TRUE(d.has("title.tga"));
}

TEST(UiCapture, FolderThatCannotBeCreated) {
    TitleScreen t;
    const fs::path base = fs::temp_directory_path() / ("gelvo_ui_blocked_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    // A regular file as a parent component makes creating the folder below it fail.
    std::ofstream(base / "blocker") << "a file where the folder should be";
    const fs::path dir = base / "blocker" / "ui_capture";
    gelvo::set_ui_capture_dir(t.m.run->capture, dir.string());
    const std::vector<uint8_t> none(1024, 0);
    // Blank registers match no screen, so this frame just exercises the look at the blocked
    // folder.
    gelvo::ui_capture_frame(t.m.run->capture, none.data());
    // A picture is ready, which leaves the folder as the reason the title capture fails.
    t.latch();
    frames(t.m, kFileSelect, 20);  // attempted, failed, and done for this folder setting
    frames(t.m, kTitle, 90);       // failed: counted again from zero
    // From here the folder can be created. The title is tried again after 90 new frames, while the
    // file select stays given up until the folder is set again.
    fs::remove(base / "blocker");
    frames(t.m, kFileSelect, 40);
    frames(t.m, kTitle, 89);
    EXPECT_FALSE(fs::exists(dir / "title.tga"));
    frames(t.m, kTitle, 1);
    EXPECT_TRUE(fs::exists(dir / "title.tga"));
    EXPECT_FALSE(fs::exists(dir / "file_select.bin"));
    gelvo::set_ui_capture_dir(t.m.run->capture, "");
    fs::remove_all(base);
}
