#pragma once
// The one owner of the console's key words. Every source of keys hands its word here, and only
// this class writes KEYINPUT (the I/O unit's physical and synthesised words). The register the
// guest reads is physical AND synthesised.
//
// The physical word, highest precedence first:
//   1. diagnostics playback: the recorded word of each frame, at the frame's begin. The
//      synthesised word is held released meanwhile: the recorded word is already the composed one.
//   2. key-input trace replay: the word of the trace's last event at or before the frame; from
//      the start of the run the sources below are dropped, also before the first event.
//   3. the demo player of headless runs, once per new frame.
//   4. the host's keyboard and gamepad, at every event pump.
// A word from 2-4 handed in inside a frame while a diagnostics recording is made is dropped,
// so every recorded frame's input is the one taken at its start.
// Outside that order:
//   - the debug server's "set_keyinput" and the "keyinput" of "run_frames" apply at once (the
//     guest is stopped while a command runs) and last until the next word that is taken;
//   - a state load applies the physical word the keys hold now again (the loaded register
//     holds the word of the save);
//   - the synthesised word (the game's touch policy, mod input hooks) is handed in once per
//     frame at vertical blank, held released during a playback or a trace replay.
// Every taken word is written at once, also when it did not change: the keypad interrupt is
// looked at again whenever the keys are set.
#include <cstdint>

namespace gba {
class GbaIo;
} // namespace gba

namespace tolvane {

enum class KeySource : uint8_t { playback, trace, demo, host, debug };

class InputArbiter {
public:
    explicit InputArbiter(gba::GbaIo* io = nullptr) : io_(io) {}
    void bind(gba::GbaIo* io) { io_ = io; }

    // Who owns the keys this run; set before the first frame.
    void set_playback(bool on) { playback_ = on; }
    void set_trace_replay(bool on) { trace_ = on; }
    void set_recording(bool on) { recording_ = on; }
    void set_demo(bool on) { demo_ = on; }

    // Whether a word of this source would become the physical word now.
    bool takes(KeySource source, bool mid_frame = false) const;
    // Hands in a physical word; true when it was taken (and written).
    bool offer(KeySource source, uint16_t keys, bool mid_frame = false);
    // One recorded frame: its word, and the synthesised word released.
    void playback_frame(uint16_t keys);
    // The synthesised word; the one written (all released while it is held off).
    uint16_t synthesize(uint16_t keys);
    // After a state load.
    void state_loaded();

    // The physical word now (all released without a console).
    uint16_t physical() const;

private:
    gba::GbaIo* io_ = nullptr;
    bool playback_ = false;
    bool trace_ = false;
    bool recording_ = false;
    bool demo_ = false;
};

} // namespace tolvane
