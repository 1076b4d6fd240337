// The scripted input sources through the real program, headless: the demo player's patterns
// move the demo cartridge's sprite, a key-input trace replays its keys, cheats hold their
// bytes, and every bad script or trace ends the start with its line.
#include <gtest/gtest.h>

#include <memory>

#include "program_helpers.h"
#include "runtime/session/snapshot.h"
#include "support/runtime_machine.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

using program_test::has_line;
using program_test::Demo;
using program_test::Scratch;
namespace fs = std::filesystem;

namespace {

// The top-left corner of the demo's sprite (its red border) in a dumped picture.
std::pair<int, int> sprite_at(const fs::path& png) {
    int w = 0, h = 0, n = 0;
    // The deleter frees the pixels on every return path, and three channels are forced so that the
    // offsets below hold for any PNG.
    std::unique_ptr<stbi_uc, void (*)(void*)> px(stbi_load(png.c_str(), &w, &h, &n, 3), stbi_image_free);
    // A picture that can't be loaded gives the same (-1, -1) as one without a red pixel; no
    // expected position is negative, so either fails the comparison.
    if (!px) return {-1, -1};
    // Rows outside, columns inside: the first hit is the leftmost red pixel of the topmost row
    // that has one, which for a rectangular border is its corner.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const stbi_uc* p = px.get() + (std::size_t(y) * w + x) * 3;
            // Bounds in place of one exact colour, so the match doesn't hang on how the red was
            // expanded to 8 bits.
            if (p[0] > 200 && p[1] < 60 && p[2] < 60) return {x, y};
        }
    return {-1, -1};
}

// Positions follow from a start at (116, 76) and one pixel a frame. Walk for 48 frames gives x 116
// + 48 = 164. By frame 200 x has stopped at 232 and Down has run for 20 frames, so y is 76 + 20 =
// 96. The opening's six frames of Down give 76 + 6 = 82.
TEST(InputSourcesRun, DemoPatternsMoveTheSprite) {
    Scratch s("demo_input");
    const Demo d(s);
    const struct {
        const char* selection;
        int frames, x, y;
    } cases[] = {
        {"walk", 48, 164, 76},      // Right held from frame 0
        {"walk", 200, 232, 96},     // Right to the edge, then Down from frame 180
        {"campaign", 48, 116, 82},  // the opening: Down on frames 36..41
        {"campaign", 144, 116, 76}, // Down, Right, Left and Up six frames each: back at the start
        {"", 48, 116, 82},          // set but empty still selects the opening
    };
    for (const auto& c : cases) {
        // Each case overwrites the same picture, so the exit code is asserted before it is read; a
        // failed run could otherwise be judged by the previous case's picture.
        const fs::path png = s.dir / "out.png";
        const auto r = s.run({"--no-window", "--frames", std::to_string(c.frames), "--dump-png", png.string(),
                              "--save-path", (s.dir / "d.sav").string(), d.toml.string()},
                             {}, {std::string("TOLVANE_DEMO_INPUT=") + c.selection});
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_FALSE(has_line(r.output, "headless present-in-place ON")) << "the demo player needs every frame";
        EXPECT_EQ(sprite_at(png), std::make_pair(c.x, c.y)) << c.selection << " " << c.frames;
    }
}

TEST(InputSourcesRun, KeyTraceReplayAndRecord) {
    Scratch s("key_trace");
    const Demo d(s);
    // KEYINPUT is active low: 0x3FF is no key held, and 0x3EF clears bit 4, which is Right. The
    // line starting with # is no event, hence events=2 below.
    const fs::path trace = s.write("right.trace", "# tolvane-keyinput-v1\n0,0x3FF\n30,0x3EF\n");
    const fs::path png = s.dir / "out.png";
    auto r = s.run({"--no-window", "--frames", "60", "--dump-png", png.string(), "--save-path", (s.dir / "d.sav").string(),
                    d.toml.string()},
                   {}, {"TOLVANE_INPUT_REPLAY=" + trace.string(), "TOLVANE_DEMO_INPUT=walk"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(has_line(r.output, "input_replay=ENABLED path=\"" + trace.string() + "\" events=2\n")) << r.output;
    // Frames 30 to 59 hold Right, so x is 116 + 30 = 146. Had the walk pattern been in control
    // from frame 0, it would be 116 + 60 = 176.
    EXPECT_EQ(sprite_at(png), std::make_pair(146, 76)) << "Right from frame 30; the demo player stays off";

    const fs::path recorded = s.dir / "rec.trace";
    r = s.run({"--no-window", "--frames", "10", "--save-path", (s.dir / "d.sav").string(), d.toml.string()}, {},
              {"TOLVANE_INPUT_RECORD=" + recorded.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(has_line(r.output, "input_record=ENABLED path=\"" + recorded.string() + "\"\n")) << r.output;
    EXPECT_TRUE(has_line(r.output, "input_replay=DISABLED\n")) << r.output;
    // The file is compared whole: it is created with its two header lines even when no key event
    // follows.
    EXPECT_EQ(program_test::read_text(recorded), "# tolvane-keyinput-v1\n# frame,keyinput_active_low\n")
        << "a run without a window has no pump to record keys";
}

TEST(InputSourcesRun, BadScriptsEndTheStart) {
    Scratch s("bad_scripts");
    const Demo d(s);
    // A real, readable trace, so that the case naming both variables is refused for the
    // combination and not for a missing file.
    const fs::path good = s.write("good.trace", "1,0x3ff\n");
    // The trace files are written while this table is built, so they exist before the first run.
    // In bad.trace the second line differs from the first just in lacking 0x, and it is the one
    // reported. The directory "no" is never created, which makes the recording's file impossible
    // to create.
    const struct {
        std::vector<std::string> env;
        std::string line;
    } cases[] = {
        {{"TOLVANE_INPUT_RECORD=" + (s.dir / "r.trace").string(), "TOLVANE_INPUT_REPLAY=" + good.string()},
         "[tolvane:runtime] TOLVANE_INPUT_RECORD and TOLVANE_INPUT_REPLAY are mutually exclusive\n"},
        {{"TOLVANE_INPUT_REPLAY=" + (s.dir / "missing.trace").string()},
         "[tolvane:runtime] could not open input trace " + (s.dir / "missing.trace").string() + "\n"},
        {{"TOLVANE_INPUT_REPLAY=" + s.write("bad.trace", "12,0x3ff\n12,3ff\n").string()},
         "[tolvane:runtime] invalid input trace line: 12,3ff\n"},
        {{"TOLVANE_INPUT_REPLAY=" + s.write("empty.trace", "# nothing\n\n").string()},
         "[tolvane:runtime] input trace has no events: " + (s.dir / "empty.trace").string() + "\n"},
        {{"TOLVANE_INPUT_RECORD=" + (s.dir / "no" / "r.trace").string()},
         "[tolvane:runtime] could not create input trace " + (s.dir / "no" / "r.trace").string() + "\n"},
        {{"TOLVANE_ASSIST_SCRIPT=5:save3;5:load3;7:save11"}, "[tolvane:runtime] invalid Assist script event: 7:save11\n"},
    };
    for (const auto& c : cases) {
        const auto r = s.run({"--no-window", "--frames", "2", "--save-path", (s.dir / "d.sav").string(), d.toml.string()},
                             {}, c.env);
        // EXPECT lets the remaining cases run after one fails.
        EXPECT_EQ(r.exit_code, 1) << c.line << r.output;
        EXPECT_TRUE(has_line(r.output, c.line)) << r.output;
    }
    // The counterpart to the last bad script: the same first two entries with a valid third. It
    // shows that save3 and load3 are accepted, even with the same number before the colon, and
    // that the refusal above was due to save11.
    const auto r = s.run({"--no-window", "--frames", "2", "--save-path", (s.dir / "d.sav").string(), d.toml.string()}, {},
                         {"TOLVANE_ASSIST_SCRIPT=5:save3;5:load3;7:rewind"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(has_line(r.output, "assist_script=ENABLED events=3\n")) << r.output;
}

// The cheats hold their bytes at every frame start, and no replay is recorded meanwhile.
TEST(InputSourcesRun, CheatsHoldTheirBytes) {
    Scratch s("cheats");
    const Demo d(s);
    const fs::path state = s.dir / "end.state";
    // Entries are address, width in bits and hexadecimal value. Of the five, the empty one between
    // the two semicolons adds nothing to the count, 04000000 is an I/O register and 24 is no
    // accepted width, which leaves count=2. XDG_STATE_HOME points into the scratch folder, so
    // replays already on the user's machine can't affect the check below.
    const auto r = s.run({"--no-window", "--frames", "30", "--dump-state", state.string(), "--save-path",
                          (s.dir / "d.sav").string(), d.toml.string()},
                         {},
                         {"TOLVANE_CHEATS=02000010:8:5a;;03004000:16:1234;04000000:8:1;02000020:24:1",
                          "TOLVANE_DIAGNOSTICS=1", "XDG_STATE_HOME=" + (s.dir / "state").string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(has_line(r.output, "[tolvane:runtime] cheat outside RAM ignored: 04000000:8:1\n")) << r.output;
    EXPECT_TRUE(has_line(r.output, "[tolvane:runtime] invalid cheat ignored: 02000020:24:1\n")) << r.output;
    EXPECT_TRUE(has_line(r.output, "[tolvane:runtime] cheats=ENABLED count=2 (validation only)\n")) << r.output;
    EXPECT_TRUE(has_line(r.output, "[tolvane:diagnostics] replay capture disabled while TOLVANE_CHEATS is active\n"))
        << r.output;
    // Confirms the logged line by its effect: not even the replay folder was made.
    EXPECT_FALSE(fs::exists(s.dir / "state" / "GelvoBimBamQuarn" / "replays"));

    // The dump is loaded into a second machine, so its memory can be read by plain index.
    runtime_test::Machine m("demo");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(tolvane::platform::read_file(state, &bytes, 64u << 20));
    // The context holds pointers to these counters and to d's hash string, so all of them have to
    // outlive the load.
    uint64_t steps = 0, cycles = 0, frame = 0;
    tolvane::debug::SnapshotContext ctx;
    ctx.bus = m.bus;
    ctx.ppu = m.ppu;
    ctx.rom_sha1 = d.rom_sha.c_str();
    ctx.steps = &steps;
    ctx.cycles = &cycles;
    ctx.frame = &frame;
    std::string err;
    ASSERT_TRUE(tolvane::debug::load_state_bytes(bytes.data(), bytes.size(), ctx, &err)) << err;
    // EWRAM starts at 0x02000000 and IWRAM at 0x03000000, so the cheats' addresses become offsets
    // 0x10 and 0x4000. The 16-bit value 0x1234 is stored low byte first: 0x34, then 0x12.
    EXPECT_EQ(m.bus->ewram[0x10], 0x5a);
    EXPECT_EQ(m.bus->iwram[0x4000], 0x34);
    EXPECT_EQ(m.bus->iwram[0x4001], 0x12);
}

} // namespace
