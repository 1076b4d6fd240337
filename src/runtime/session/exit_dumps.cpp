/*
 * Writes a session's diagnostic files: reports, ring logs and an IWRAM image at the end, and a
 * line-by-line trace of memory changes while it runs. The settings decide which of the optional
 * outputs exist. WramTrace is opened once, compares memory with its own shadow copy at each
 * write_frame, and is finished by close or its destructor. FrameFollowers drives the trace and a
 * sidecar hook, skipping repeated calls for the same frame.
 */
#include "runtime/session/exit_dumps.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "gba/gba_bus.h"
#include "gba/gba_memory.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/self_heal.h"

namespace tolvane {
namespace {

// A setting that yields no number gives the fallback.
uint32_t env_address(const platform::SwitchValue& address, uint32_t fallback) {
    const auto v = address.number();
    return v ? uint32_t(*v) : fallback;
}

} // namespace

// The two reports are written on every call; the rings and the IWRAM dump only when their setting
// holds a path. A failed dump does not stop those after it, and true means that no requested ring
// or IWRAM dump failed.
bool write_exit_dumps(const std::string& proposal_path, const std::string& coverage_path, const gba::GbaBus& bus,
                     const platform::SessionSettings& env) {
    self_heal_write_report(proposal_path.c_str());
    self_heal_write_coverage_json(coverage_path.c_str());
    bool all_written = true;
    const struct {
        const platform::SwitchValue& variable;
        const char* line;
        const char* what;
        uint32_t (*save)(const char*);
        uint32_t (*count)();
    } rings[] = {
        {env.fp_save, "fp_ring_saved", "footprint ring", runtime_fp_save_file, runtime_fp_count},
        {env.irq_log, "irq_log_saved", "IRQ log", runtime_irq_log_save_file, runtime_irq_log_count},
        {env.swi_log, "swi_log_saved", "SWI log", runtime_swi_log_save_file, runtime_swi_log_count},
    };
    for (const auto& r : rings) {
        const auto path = r.variable.text();
        if (!path) continue;
        const uint32_t records = r.save(path->c_str());
        // No records written from a ring that holds some: the file was not created or not
        // written, which no "saved" line may claim.
        if (records == 0 && r.count() > 0) {
            std::fprintf(stderr, "[tolvane:runtime] could not write %s \"%s\"\n", r.what, path->c_str());
            all_written = false;
            continue;
        }
        std::printf("%s path=\"%s\" records=%u\n", r.line, path->c_str(), records);
    }
    if (const auto path = env.iwram_dump.text()) {
        bool ok = false;
        // An empty path opens nothing and is reported below as a failed dump.
        if (std::FILE* f = path->empty() ? nullptr : tolvane::platform::open_regular_file(path->c_str(), "wb")) {
            ok = std::fwrite(bus.iwram, 1, gba::kIwramSize, f) == gba::kIwramSize;
            // Buffered bytes may reach the disk only at the close, so its result counts too.
            // fclose stands first in the condition so that the file is closed even after a short
            // write.
            ok = std::fclose(f) == 0 && ok;
        }
        if (ok) std::printf("iwram_dump_saved path=\"%s\" bytes=%u\n", path->c_str(), gba::kIwramSize);
        else std::fprintf(stderr, "[tolvane:runtime] could not write IWRAM dump \"%s\"\n", path->c_str());
        all_written = all_written && ok;
    }
    std::fflush(stdout);
    return all_written;
}

WramTrace::~WramTrace() { close(); }

// May be called repeatedly: once the file is gone it returns the remembered outcome, including a
// failure to open or a write error that ended the trace early.
bool WramTrace::close() {
    if (!file_) return !failed_;
    if (std::fclose(file_) != 0) {
        std::fprintf(stderr, "[tolvane:runtime] memory trace write FAILED: \"%s\"\n", path_.c_str());
        failed_ = true;
    }
    file_ = nullptr;
    return !failed_;
}

// Does nothing when no trace is asked for or one is already open. The regions keep pointers into
// the bus, so the bus must outlive the tracing.
void WramTrace::open_from_env(gba::GbaBus& bus, const platform::SessionSettings& env) {
    const auto name = env.wram_trace.text();
    if (!name || file_) return;
    path_ = name->empty() ? "tolvane_trace.jsonl" : *name;
    std::string why;
    file_ = tolvane::platform::open_regular_file(path_, "w", &why);
    if (!file_) {
        std::fprintf(stderr, "[tolvane:runtime] could not create memory trace \"%s\": %s\n", path_.c_str(), why.c_str());
        failed_ = true;
        return;
    }
    // Both bounds are inclusive and must be set before the regions are registered, because
    // register_region uses them to leave regions out.
    lo_ = env_address(env.wram_trace_lo, 0);
    hi_ = env_address(env.wram_trace_hi, 0xFFFFFFFFu);
    register_region(0x02000000, bus.ewram, gba::kEwramSize);
    register_region(0x03000000, bus.iwram, gba::kIwramSize);
    io_ = &bus.io;
    register_region(0x04000000, bus.io.regs, sizeof bus.io.regs);
    register_region(0x05000000, bus.palette, gba::kPaletteSize);
    register_region(0x06000000, bus.vram, gba::kVramSize);
    register_region(0x07000000, bus.oam, gba::kOamSize);
}

// Keeps a region only if it overlaps lo_..hi_. With bounds 0x03000000..0x03007FFF, IWRAM stays,
// EWRAM ends too low and I/O starts too high. The end is computed in 64 bits so that it cannot
// wrap.
void WramTrace::register_region(uint32_t address, const uint8_t* data, uint64_t size) {
    if (address > hi_ || uint64_t(lo_) >= uint64_t(address) + size) return;
    regions_.push_back({address, data, std::vector<uint8_t>(std::size_t(size), 0)});
}

// The first call only fills the shadows, which start as zeros; otherwise every nonzero byte would
// be logged as a change. Later calls write one line per byte that differs from the previous call,
// so a byte that changes and returns in between leaves no trace.
void WramTrace::write_frame() {
    if (!file_) return;
    // The register file's timer counters move only where they are read.
    if (io_) io_->settle_timers();
    for (Region& r : regions_) {
        for (std::size_t i = 0; i < r.shadow.size(); ++i) {
            const uint8_t now = r.data[i];
            if (now == r.shadow[i]) continue;
            const uint64_t at = uint64_t(r.address) + i;
            if (primed_ && at >= lo_ && at <= hi_)
                std::fprintf(file_, "{\"f\":%" PRIu64 ",\"adr\":\"0x%08x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", frames_,
                             uint32_t(at), r.shadow[i], now);
            // Updated for bytes outside the bounds as well, since a region is kept whole even when
            // only part of it is traced.
            r.shadow[i] = now;
        }
    }
    primed_ = true;
    ++frames_;
    // A trace that stopped reaching the disk ends here, with one line, rather than going on
    // with holes in it.
    if (std::fflush(file_) != 0 || std::ferror(file_)) {
        std::fprintf(stderr, "[tolvane:runtime] memory trace write FAILED at frame %" PRIu64 ": \"%s\"\n", frames_,
                     path_.c_str());
        std::fclose(file_);
        // With no file, later calls return at once, and close does not close it a second time but
        // still reports the failure.
        file_ = nullptr;
        failed_ = true;
    }
}

// Tests for a different frame, not a later one, so the hook also runs after a rewind or state load
// has moved the counter back.
void FrameFollowers::sidecar_step(uint64_t frame, uint32_t view_width) {
    if (!sidecar || !sidecar_frame_hook || frame == sidecar_frame) return;
    sidecar_frame = frame;
    sidecar_frame_hook(game, view_width);
}

void FrameFollowers::trace_step(uint64_t frame) {
    if (!trace || !trace->active() || frame == trace_frame) return;
    // Reached only while the trace is active, so frames that pass without one are not remembered
    // as written.
    trace_frame = frame;
    trace->write_frame();
}

} // namespace tolvane
