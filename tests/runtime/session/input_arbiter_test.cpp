/*
 * Runs short scripts of key words through an InputArbiter bound to a bare GbaIo and checks what
 * the guest would read at 0x130. Mode flags are set first, then the steps run in order, because
 * the result depends on both who is present and who spoke last. A second check follows the keypad
 * interrupt that a taken word raises. The last one reads the source tree itself, to keep the
 * arbiter the single owner of the keys.
 */
#include "runtime/session/input_arbiter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "gba/gba_io.h"
#include "support/testdata.h"

using namespace tolvane;

namespace {

// Builds a KEYINPUT word from pressed buttons: the ten key bits are active low, so word(kA) is
// 0x3FE and word(0) would be 0x3FF, nothing held.
constexpr uint16_t word(uint16_t pressed) { return uint16_t(0x3FF & ~pressed); }
constexpr uint16_t kA = 1, kB = 2, kRight = 16, kLeft = 32;

// Selects the arbiter call a step makes; source and mid_frame are passed on for kOffer only.
enum Kind { kOffer, kPlayback, kSynth, kLoad };

struct Step {
    Kind kind;
    KeySource source;
    uint16_t keys;
    // True for a word handed in between two frame boundaries, which a recording refuses.
    bool mid_frame;
};

// These helpers keep the case table readable. Those for other kinds fill source with a value that
// is not demo, since the test reads the first step's source to decide whether the demo player
// runs.
Step offer(KeySource s, uint16_t keys, bool mid_frame = false) { return {kOffer, s, keys, mid_frame}; }
Step played(uint16_t keys) { return {kPlayback, KeySource::playback, keys, false}; }
Step synth(uint16_t keys) { return {kSynth, KeySource::host, keys, false}; }
// A state load whose register holds the saved word.
Step loaded(uint16_t saved) { return {kLoad, KeySource::host, saved, false}; }

} // namespace

// The sources present at a boundary, in the order they hand in their keys, and the KEYINPUT
// the guest reads after them.
TEST(InputArbiter, PrecedenceDecidesTheWordTheGuestReads) {
    struct Case {
        const char* name;
        bool playback, trace, recording;  // the demo player runs when its word comes first
        std::vector<Step> steps;
        uint16_t keyinput;
    };
    // Active-low words combine by AND: word(kA) is 0x3FE and word(kRight) is 0x3EF, together
    // 0x3EE, which is word(kA | kRight) with both buttons held.
    const Case cases[] = {
        {"host alone", false, false, false, {offer(KeySource::host, word(kA))}, word(kA)},
        {"a trace drops the host, also after its word", false, true, false,
         {offer(KeySource::host, word(kA)), offer(KeySource::trace, word(kRight)), offer(KeySource::host, word(kB))},
         word(kRight)},
        {"a trace drops the host before its first event", false, true, false, {offer(KeySource::host, word(kA))},
         0x3FF},
        {"the demo player drops the host", false, false, false,
         {offer(KeySource::demo, word(kLeft)), offer(KeySource::host, word(kA))}, word(kLeft)},
        {"a trace drops the demo player", false, true, false,
         {offer(KeySource::trace, word(kRight)), offer(KeySource::demo, word(kLeft))}, word(kRight)},
        {"a playback's word rules", true, false, false,
         {played(word(kB)), offer(KeySource::host, word(kA)), offer(KeySource::trace, word(kRight)),
          offer(KeySource::demo, word(kLeft))},
         word(kB)},
        {"a playback holds the synthesised word released", true, false, false,
         {synth(word(kA)), played(word(kB)), synth(word(kRight))}, word(kB)},
        {"a recording drops a pump inside a frame", false, false, true,
         {offer(KeySource::host, word(kA)), offer(KeySource::host, word(kB), true)}, word(kA)},
        {"a recording drops a trace word inside a frame", false, true, true,
         {offer(KeySource::trace, word(kRight)), offer(KeySource::trace, word(kLeft), true)}, word(kRight)},
        {"without a recording a pump inside a frame counts", false, false, false,
         {offer(KeySource::host, word(kA)), offer(KeySource::host, word(kB), true)}, word(kB)},
        {"the debug server over a trace until the trace's next word", false, true, false,
         {offer(KeySource::trace, word(kRight)), offer(KeySource::debug, word(kA))}, word(kA)},
        {"the trace's next word after the debug server", false, true, false,
         {offer(KeySource::debug, word(kA)), offer(KeySource::trace, word(kRight))}, word(kRight)},
        {"the debug server during a playback and a recording", true, false, true,
         {played(word(kB)), offer(KeySource::debug, word(kA), true)}, word(kA)},
        {"the host after the debug server", false, false, false,
         {offer(KeySource::debug, word(kA)), offer(KeySource::host, word(kB))}, word(kB)},
        {"the synthesised word is ANDed in", false, false, false,
         {offer(KeySource::host, word(kA)), synth(word(kRight))}, word(kA | kRight)},
        {"a trace holds the synthesised word released", false, true, false,
         {offer(KeySource::trace, word(kA)), synth(word(kRight))}, word(kA)},
        {"a state load applies the keys held now again", false, false, false,
         {offer(KeySource::host, word(kA)), synth(word(kRight)), loaded(word(kB))}, word(kA | kRight)},
    };
    for (const Case& c : cases) {
        // A new I/O unit and arbiter for each case keep held words and modes from leaking into the
        // next one.
        gba::GbaIo io;
        InputArbiter keys(&io);
        keys.set_playback(c.playback);
        keys.set_trace_replay(c.trace);
        keys.set_recording(c.recording);
        // Only a first step from the demo player turns demo mode on. In "a trace drops the demo
        // player" the trace comes first, so the flag stays off and the trace alone must refuse the
        // demo's word.
        keys.set_demo(!c.steps.empty() && c.steps[0].source == KeySource::demo);
        for (const Step& s : c.steps) {
            if (s.kind == kOffer) keys.offer(s.source, s.keys, s.mid_frame);
            if (s.kind == kPlayback) keys.playback_frame(s.keys);
            if (s.kind == kSynth) keys.synthesize(s.keys);
            if (s.kind == kLoad) {
                // The saved word goes into the register behind the arbiter's back, as a state load
                // would do it. state_loaded must then replace it: in the last case 0x3FD gives way
                // to the held 0x3EE.
                io.store16(0x130, s.keys);
                keys.state_loaded();
            }
        }
        EXPECT_EQ(io.load16(0x130), c.keyinput) << c.name;
    }
}

// A taken word asks for the keypad interrupt again even when it did not change (the guest's
// handler cleared the flag meanwhile); a dropped word asks for nothing.
TEST(InputArbiter, TakenWordsLookAtTheKeypadInterrupt) {
    for (const bool trace : {false, true}) {
        gba::GbaIo io;
        InputArbiter keys(&io);
        keys.set_trace_replay(trace);
        // Bit 14 of KEYCNT enables the keypad interrupt, bit 0 selects A, and the clear bit 15
        // means one selected key is enough.
        io.write16(0x132, 0x4001);  // any of A
        for (int i = 0; i < 2; ++i) {
            // Emptying IF before each offer means the second round sees the flag only if the
            // unchanged word asked for it again.
            io.store16(0x202, 0);
            EXPECT_EQ(keys.offer(KeySource::host, word(kA)), !trace);
            // Bit 12 of IF is the keypad request. With a trace running, the refused offer must
            // leave it clear.
            EXPECT_EQ((io.if_reg() & 0x1000) != 0, !trace) << "trace " << trace << " offer " << i;
        }
    }
}

// The arbiter is the only code that sets the keys: a call of the I/O unit's key setters, or a
// pointer to one, anywhere else in the sources is a second owner.
TEST(InputArbiter, NoOtherCodeSetsTheKeys) {
    namespace fs = std::filesystem;
    const fs::path src = tolvane_test::source_dir() / "src";
    const fs::path arbiter = src / "runtime" / "session" / "input_arbiter.cpp";
    // Matches either setter called through a dot, an arrow or the qualified name, with optional
    // spaces before the parenthesis.
    const std::regex call(R"(([.>]\s*|GbaIo::)set_(synthesized_)?keyinput\s*\()");
    // The setters' own definitions contain the qualified name too and would match the pattern
    // above, so lines that start with one are exempt.
    const std::regex definition(R"(^\s*void\s+GbaIo::set_(synthesized_)?keyinput\s*\()");
    std::vector<std::string> found;
    // A missing src folder makes the iterator throw, so a wrong path fails the test instead of
    // passing with nothing scanned.
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        const std::string ext = e.path().extension().string();
        // The arbiter's path is built from the same src prefix as the visited paths, so plain path
        // equality is enough to skip it.
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c") || e.path() == arbiter) continue;
        std::ifstream in(e.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            if (std::regex_search(line, call) && !std::regex_search(line, definition))
                found.push_back(fs::relative(e.path(), src).string() + ":" + std::to_string(n) + ": " + line);
    }
    // All hits are joined into one text, so a failure names every place at once as file, line
    // number and source line.
    std::string list;
    for (const std::string& f : found) list += f + "\n";
    EXPECT_TRUE(found.empty()) << list;
}
