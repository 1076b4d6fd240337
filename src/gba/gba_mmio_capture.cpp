// Process-wide ring of the most recent I/O register writes, for the debug server's capture
// query and the exit dump. Allocated on the first captured write; never grows. Off until the
// console turns it on from its switches.
#include <cstdlib>
#include <cstring>
#include <new>

#include "gba/gba_io.h"

namespace gba {
namespace {

MmioCapEntry* g_mmio_ring = nullptr;
uint64_t g_mmio_write = 0;
bool g_cap_enabled = false;

} // namespace

bool gba_mmio_cap_enabled() { return g_cap_enabled; }

uint64_t gba_mmio_cap_total() { return g_mmio_write; }

uint64_t gba_mmio_cap_oldest() {
    if (!gba_mmio_cap_enabled() || g_mmio_write < kMmioCapCapacity) return 0;
    return g_mmio_write - kMmioCapCapacity;
}

uint64_t gba_mmio_cap_query(uint64_t start, uint64_t max, MmioCapEntry* out, uint64_t& first) {
    first = start;
    if (!gba_mmio_cap_enabled() || !g_mmio_ring || max == 0 || !out) return 0;
    const uint64_t oldest = gba_mmio_cap_oldest();
    first = start > oldest ? start : oldest;
    if (first >= g_mmio_write) return 0;
    const uint64_t count = max < g_mmio_write - first ? max : g_mmio_write - first;
    for (uint64_t i = 0; i < count; ++i) out[i] = g_mmio_ring[(first + i) & (kMmioCapCapacity - 1)];
    return count;
}

void gba_mmio_cap_reset(bool enabled) {
    g_cap_enabled = enabled;
    g_mmio_write = 0;
    if (g_mmio_ring) std::memset(g_mmio_ring, 0, sizeof(MmioCapEntry) * kMmioCapCapacity);
}

void GbaIo::capture(uint32_t offset, uint32_t value, uint32_t size) {
    if (!gba_mmio_cap_enabled()) return;
    if (!g_mmio_ring) {
        g_mmio_ring = static_cast<MmioCapEntry*>(std::calloc(kMmioCapCapacity, sizeof(MmioCapEntry)));
        if (!g_mmio_ring) return;
    }
    MmioCapEntry& e = g_mmio_ring[g_mmio_write & (kMmioCapCapacity - 1)];
    e.cycle = guest_cycles();
    e.address = 0x04000000u + offset;
    e.value = value;
    e.size = size;
    e.pc = guest_pc();
    g_mmio_write += 1;
}

} // namespace gba
