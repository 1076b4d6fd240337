#pragma once
// The interrupt controller. IE, IF and IME live in the register file; the controller keeps
// the synchroniser between a request and the CPU seeing it.
#include <cstdint>

#include "gba/gba_io_registers.h"
#include "gba/snapshot_codec.h"

namespace gba {

class InterruptController {
public:
    // A request (IE & IF turning non-zero) reaches the CPU kSyncCycles later, and one taken
    // back within them (IE or IF cleared) is never seen.
    static constexpr uint32_t kSyncCycles = 3;

    // IE & IF as the CPU sees it: this ends a halt whatever IME and the CPSR I bit say.
    bool requested(const uint8_t* regs) const { return line_of(regs) && sync_left_ == 0; }
    // IME reaches the CPU through the same synchroniser: for kSyncCycles after a write that
    // changes it the CPU still sees the value before, so an interrupt whose request is
    // already seen is taken right after IME is cleared.
    bool pending(const uint8_t* regs) const {
        return requested(regs) && (ime_sync_left_ ? ime_before_ : (regs[0x208] & 1) != 0);
    }
    void tick(uint32_t cycles) {
        // Nearly every step finds both synchronisers at rest.
        if (at_rest()) [[likely]] return;
        sync_left_ = cycles >= sync_left_ ? 0 : sync_left_ - cycles;
        ime_sync_left_ = cycles >= ime_sync_left_ ? 0 : uint8_t(ime_sync_left_ - cycles);
    }
    // Neither synchroniser is on its way: a tick would change nothing.
    bool at_rest() const { return (sync_left_ | ime_sync_left_) == 0; }
    uint32_t cycles_until_sync() const {
        const uint32_t line = sync_left_ ? sync_left_ : 0xFFFFFFFFu;
        return ime_sync_left_ && ime_sync_left_ < line ? ime_sync_left_ : line;
    }
    // A tick of `cycles` brings both synchronisers to rest.
    bool rests_within(uint32_t cycles) const { return sync_left_ <= cycles && ime_sync_left_ <= cycles; }
    // Cycles before the CPU sees the current request (0: seen, or none).
    uint32_t sync_left() const { return sync_left_; }

    // IE or IF changed (a write or a request).
    void line_changed(const uint8_t* regs) {
        const bool line = line_of(regs);
        if (line && !line_) sync_left_ = kSyncCycles;
        if (!line) sync_left_ = 0;
        line_ = line;
    }
    // IME was written; `before` is its value before the write.
    void ime_changed(const uint8_t* regs, bool before) {
        // A change back within the window leaves what the CPU sees as it was.
        if (ime_sync_left_ || before == ((regs[0x208] & 1) != 0)) return;
        ime_before_ = before;
        ime_sync_left_ = uint8_t(kSyncCycles);
    }

    // ---- snapshot parts, in the order the I/O section holds them --------------------------
    void write_line(tolvane::debug::SnapshotWriter& w) const;
    bool read_line(tolvane::debug::SnapshotReader& r);
    // IME's synchroniser and one pad byte.
    void write_ime(tolvane::debug::SnapshotWriter& w) const;
    bool read_ime(tolvane::debug::SnapshotReader& r);
    // Nothing on its way: what a state without the in-flight part loads as.
    void clear_in_flight() { *this = InterruptController{}; }
    // After a load: the line follows the loaded registers, and a request the registers no
    // longer hold has nothing on its way.
    void loaded(const uint8_t* regs) {
        line_ = line_of(regs);
        if (!line_) sync_left_ = 0;
    }

private:
    static bool line_of(const uint8_t* regs) { return (io_load16(regs, 0x200) & io_load16(regs, 0x202)) != 0; }

    bool line_ = false;          // IE & IF non-zero, as of the last change
    uint32_t sync_left_ = 0;     // cycles before the CPU sees it
    bool ime_before_ = false;    // IME as the CPU sees it while a change is on its way
    uint8_t ime_sync_left_ = 0;  // cycles before the CPU sees the change
};

} // namespace gba
