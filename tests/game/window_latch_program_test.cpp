// The window-latch cartridge through the program, headless, in the default mode and in forced
// interpretation: a window whose top edge is written after its line has passed stays shut for
// the rest of the frame (left half), one written in time opens on its rows (right half). The
// dumped frame shows it; the dumped state holds the cartridge's words (where its writes landed
// and the rows it expects each window to open).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cartridges/window_latch/window_latch.h"
#include "program_helpers.h"
#include "state_words.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;
using program_test::Scratch;

struct Mode {
    const char* name;
    std::vector<std::string> env;
};
const Mode kModes[] = {{"default", {}}, {"forced interpretation", {"TOLVANE_FORCE_INTERP=1"}}};

// The cartridge's EWRAM words from a state the program dumped.
std::vector<uint32_t> result_words(const fs::path& state, const fs::path& rom) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(tolvane::platform::read_file(state, &bytes, 64u << 20));
    return program_test::ewram_words_of_state("window_latch", bytes, program_test::sha1_of_file(rom), WLATCH_RESULT_BASE, WLATCH_SLOT_COUNT);
}

TEST(WindowLatchProgram, ATopWrittenAfterItsLineKeepsTheWindowShut) {
    const fs::path toml = tolvane_test::cartridge("window_latch").parent_path() / "game.toml";
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        Scratch s("window_latch");
        const fs::path png = s.dir / "frame.png", state = s.dir / "end.state";
        const auto r = s.run({"--no-window", "--frames", "10", "--dump-png", png.string(), "--dump-state", state.string(),
                              "--save-path", (s.dir / "w.sav").string(), "--state-dir", s.dir.string(), toml.string()},
                             {}, mode.env);
        ASSERT_EQ(r.exit_code, 0) << r.output;

        const std::vector<uint32_t> w = result_words(state, tolvane_test::cartridge("window_latch"));
        ASSERT_EQ(w.size(), size_t(WLATCH_SLOT_COUNT));
        ASSERT_EQ(w[WLATCH_SLOT_MAGIC], WLATCH_MAGIC);
        EXPECT_GE(w[WLATCH_SLOT_FRAMES], 5u);
        EXPECT_EQ(w[WLATCH_SLOT_LATE_LINE], uint32_t(WLATCH_LATE_LINE)) << "the late write must land after the top line";
        EXPECT_EQ(w[WLATCH_SLOT_EARLY_LINE], uint32_t(WLATCH_EARLY_LINE));

        int width = 0, height = 0, n = 0;
        std::unique_ptr<uint8_t, void (*)(void*)> px(stbi_load(png.c_str(), &width, &height, &n, 3), stbi_image_free);
        ASSERT_TRUE(px) << "no frame dumped\n" << r.output;
        ASSERT_EQ(width, 240);
        ASSERT_EQ(height, 160);
        // Every pixel is the black backdrop or BG0's green, and each half is one window's.
        uint32_t open_rows[2] = {0, 0};
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            bool open[2] = {false, false};
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = px.get() + (y * width + x) * 3;
                const bool green = p[0] == 0 && p[1] == 255 && p[2] == 0, black = !p[0] && !p[1] && !p[2];
                const int half = x < WLATCH_SPLIT_X ? 0 : 1;
                if (x == 0 || x == WLATCH_SPLIT_X) open[half] = green;
                if ((!green && !black) || green != open[half]) ++wrong;
            }
            const bool early_rows = y >= WLATCH_TOP && y < WLATCH_BOTTOM;
            EXPECT_FALSE(open[0]) << "window 0 opened on row " << y;
            EXPECT_EQ(open[1], early_rows) << "window 1 on row " << y;
            open_rows[0] += open[0];
            open_rows[1] += open[1];
        }
        EXPECT_EQ(wrong, 0) << "rows not of one colour per half";
        EXPECT_EQ(open_rows[0], w[WLATCH_SLOT_LATE_OPEN_ROWS]);
        EXPECT_EQ(open_rows[1], w[WLATCH_SLOT_EARLY_OPEN_ROWS]);
    }
}

} // namespace
