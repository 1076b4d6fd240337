#pragma once
// What a run leaves for the developer who asked for it: the exit dumps (self-heal reports,
// the footprint ring, the IRQ and SWI logs, a raw copy of internal RAM) and the per-frame
// trace of guest memory changes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace gba {
class GbaBus;
class GbaIo;
} // namespace gba

namespace tolvane {

// The self-heal reports, then each dump whose variable is set: TOLVANE_FP_SAVE,
// TOLVANE_IRQ_LOG, TOLVANE_SWI_LOG, TOLVANE_IWRAM_DUMP. False when a dump that was asked for
// was not written (it has its line on standard error instead of its saved line).
bool write_exit_dumps(const std::string& proposal_path, const std::string& coverage_path, const gba::GbaBus& bus,
                     const platform::SessionSettings& env);

// The memory trace of TOLVANE_WRAM_TRACE: one JSON line per byte that changed between two
// frames inside the window [TOLVANE_WRAM_TRACE_LO, TOLVANE_WRAM_TRACE_HI].
class WramTrace {
public:
    WramTrace() = default;
    ~WramTrace();
    WramTrace(const WramTrace&) = delete;
    WramTrace& operator=(const WramTrace&) = delete;

    // Opens the file and registers the bus's memories that overlap the window; off when the
    // variable is not set, and off with a line when the file cannot be created.
    void open_from_env(gba::GbaBus& bus, const platform::SessionSettings& env);
    bool active() const { return file_ != nullptr; }
    // Closes the file; false when the trace could not be created or did not reach the disk whole.
    bool close();
    void register_region(uint32_t address, const uint8_t* data, uint64_t size);
    // Once per new emulated frame: the first call only takes the shadows.
    void write_frame();
    std::size_t region_count() const { return regions_.size(); }

private:
    struct Region {
        uint32_t address;
        const uint8_t* data;
        std::vector<uint8_t> shadow;
    };
    std::FILE* file_ = nullptr;
    std::string path_;
    bool failed_ = false;
    std::vector<Region> regions_;
    gba::GbaIo* io_ = nullptr;
    uint32_t lo_ = 0, hi_ = 0xFFFFFFFFu;
    bool primed_ = false;
    uint64_t frames_ = 0;
};

// Both loop shapes follow the frame counter with these once per new frame: the game's armed
// developer aid (the widescreen sidecar, which may call guest code between frames) and the
// memory trace.
struct FrameFollowers {
    WramTrace* trace = nullptr;
    bool sidecar = false;
    void (*sidecar_frame_hook)(void* game, uint32_t view_width) = nullptr;
    void* game = nullptr;  // the game's context, which the hook is called with
    uint64_t sidecar_frame = ~uint64_t(0);
    uint64_t trace_frame = ~uint64_t(0);
    void sidecar_step(uint64_t frame, uint32_t view_width);
    void trace_step(uint64_t frame);
};

} // namespace tolvane
