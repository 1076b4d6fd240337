#pragma once
// Wait-state table: the cycle costs of every memory region, kept in a flat record that
// generated code and overlays index with constant offsets. Field order and widths are a
// binary contract; do not reorder.
#include <cstdint>

extern "C" {
struct RuntimeWaitTable {
    uint8_t n16[16];  // non-sequential 8/16-bit access, wait states (cycles - 1), by address >> 24
    uint8_t s16[16];  // sequential 8/16-bit
    uint8_t n32[16];  // non-sequential 32-bit
    uint8_t s32[16];  // sequential 32-bit
    uint32_t prefetch_enabled;  // WAITCNT bit 14
    uint32_t prefetch_head;     // guest address the prefetch buffer has fetched up to
};

// The work RAMs generated code reads and writes in place: the bound console's, or null (no
// console), when every access goes through the bus functions. Writes go through the bus too
// while the bus has a write observer (the pointer is the bus's observer field).
struct RuntimeDirectMemory {
    uint8_t* ewram;
    uint8_t* iwram;
    void* const* write_observer;
};
}

static_assert(sizeof(RuntimeWaitTable) == 72, "RuntimeWaitTable layout is read by generated code");

namespace gba {

// Power-on values (WAITCNT 0, memory control 0x0D000020), prefetch off, head 0.
void waits_reset(RuntimeWaitTable& t);
// Cartridge and SRAM entries and prefetch_enabled from a WAITCNT value.
void waits_apply_waitcnt(RuntimeWaitTable& t, uint16_t waitcnt);
// EWRAM entries from the memory-control register; false when nothing changed (nibble 15).
bool waits_apply_memctl(RuntimeWaitTable& t, uint32_t memctl);
// Cycles (including the access itself) of one data access.
int waits_access_cycles(const RuntimeWaitTable& t, uint32_t address, uint8_t width, bool sequential);
// Wait states (no +1) of one code fetch.
int waits_code(const RuntimeWaitTable& t, uint32_t address, bool thumb, bool sequential);
// Data-access cycles adjusted for the cartridge prefetch buffer; advances prefetch_head.
int waits_prefetch_stall(RuntimeWaitTable& t, int cycles, uint32_t pc, bool thumb);

} // namespace gba
