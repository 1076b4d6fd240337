#pragma once
// Console input from sources other than the host keyboard and gamepad: memory cheats applied
// at every frame start, a key-input trace recorded or replayed, and a timed assist script of
// host actions. Each is configured once at start-up from its environment variable; their
// texts come from outside the program and are parsed strictly, a bad one ending the start
// with its line.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace gba {
class GbaBus;
} // namespace gba

namespace tolvane {

// ---- cheats (TOLVANE_CHEATS) -----------------------------------------------------------------
// Entries "address:width:value" (hex, decimal 8/16/32, hex) separated by ';', inside EWRAM or
// IWRAM without mirrors.
struct Cheat {
    uint8_t* target = nullptr;
    uint32_t length = 0; // bytes
    uint32_t value = 0;
};
// The accepted cheats; one message for each entry skipped, then the count line.
std::vector<Cheat> parse_cheat_list(const std::string& text, gba::GbaBus& bus, std::vector<std::string>* messages);
// Writes every cheat's value, least significant byte first, in list order.
void apply_cheats(const std::vector<Cheat>& cheats);

// ---- key-input trace (TOLVANE_INPUT_RECORD, TOLVANE_INPUT_REPLAY) ---------------------------
struct KeyTraceEvent {
    uint64_t frame = 0;
    uint16_t keys = 0x3FF;
};
// One event a line, "frame,0xKEYS"; '#' lines and empty lines skipped; keys at most 0x3FF;
// frames never decrease. False with the offending line.
bool parse_key_trace(const std::string& text, std::vector<KeyTraceEvent>* events, std::string* bad_line);

struct KeyTraceReplay {
    std::vector<KeyTraceEvent> events;
    std::size_t cursor = 0;
    bool active() const { return !events.empty(); }
    // The keys of the last event at or before the frame; false before the first event.
    bool word_at(uint64_t frame, uint16_t* keys);
};

class KeyTraceRecorder {
public:
    KeyTraceRecorder() = default;
    ~KeyTraceRecorder();
    KeyTraceRecorder(const KeyTraceRecorder&) = delete;
    KeyTraceRecorder& operator=(const KeyTraceRecorder&) = delete;
    // Creates the file with its two header lines.
    bool open(const std::string& path);
    bool active() const { return file_ != nullptr; }
    // A line at the first call and whenever the keys changed. A failed write is reported once
    // and ends the trace.
    void record(uint64_t frame, uint16_t keys);
    // Closes the file; false (after its line) when what was written did not reach it.
    bool close();

private:
    void failed();
    std::FILE* file_ = nullptr;
    std::string path_;
    bool written_ = false;
    uint16_t last_ = 0x3FF;
};

// ---- assist script (TOLVANE_ASSIST_SCRIPT) ---------------------------------------------------
enum AssistKind : uint32_t { kAssistFastOn = 0, kAssistFastOff = 1, kAssistSave = 2, kAssistLoad = 3, kAssistRewind = 4 };
struct AssistScriptEvent {
    uint64_t pump = 0;
    uint32_t kind = kAssistFastOn;
    uint32_t slot = 0;
    std::string action;
};
// Entries "pump:action" separated by ';', pump numbers never decreasing; actions fast_on,
// fast_off, rewind, save<1..10>, load<1..10>. False with the offending entry.
bool parse_assist_script(const std::string& text, std::vector<AssistScriptEvent>* events, std::string* bad_entry);

// What the events due at one pump ask of it.
struct AssistRequests {
    int save_slot = 0;
    int load_slot = 0;
    bool rewind = false;
};
struct AssistScript {
    std::vector<AssistScriptEvent> events;
    std::size_t cursor = 0;
    bool turbo = false; // set by fast_on, cleared by fast_off
    // Runs the events due at this pump (each once, with its line).
    AssistRequests run(uint64_t pump);
};

} // namespace tolvane
