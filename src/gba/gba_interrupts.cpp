/*
 * Saves and restores the synchroniser state in two parts, because the I/O section places other
 * units' data between them.
 */
#include "gba/gba_interrupts.h"

namespace gba {

void InterruptController::write_line(tolvane::debug::SnapshotWriter& w) const {
    w.flag(line_);
    w.u32(sync_left_);
}

bool InterruptController::read_line(tolvane::debug::SnapshotReader& r) {
    line_ = r.flag();
    sync_left_ = r.u32();
    return sync_left_ <= kSyncCycles;
}

void InterruptController::write_ime(tolvane::debug::SnapshotWriter& w) const {
    w.flag(ime_before_);
    w.u8(ime_sync_left_);
    w.u8(0);
}

bool InterruptController::read_ime(tolvane::debug::SnapshotReader& r) {
    ime_before_ = r.flag();
    ime_sync_left_ = r.u8();
    const uint8_t pad = r.u8();
    // Fails only after overwriting the fields, so read into a scratch controller.
    return ime_sync_left_ <= kSyncCycles && pad == 0;
}

} // namespace gba
