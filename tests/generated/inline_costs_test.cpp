// The costs generated code computes inline agree with the wait-state model the bus and the
// interpreter use: access cycles in every region, width and order, under every cartridge wait
// setting and at the 128 KiB block starts of the cartridge; the prefetch buffer at every fill
// level; the multiplier.
#include <gtest/gtest.h>

#include <vector>

#include "armv4t/arm_ir.h"
#include "generated/generated_form.h"
#include "gba/gba_waitstates.h"

namespace {

TEST(InlineCosts, AccessCyclesMatchTheWaitStateModel) {
    const uint16_t waitcnts[] = {0x0000, 0x4317, 0x0014, 0x5FFF, 0x06DB};
    const uint32_t addresses[] = {0x00000100u, 0x02000000u, 0x0203FFFCu, 0x03000004u, 0x04000000u, 0x05000000u,
                                  0x06000000u, 0x07000000u, 0x08000000u, 0x08000004u, 0x0801FFFCu, 0x08020000u,
                                  0x09FE0000u, 0x0A000000u, 0x0B020002u, 0x0C000000u, 0x0D000000u, 0x0E000000u,
                                  0x0F000001u, 0x10000000u, 0xFFFFFFFCu};
    const RuntimeWaitTable saved = g_runtime_waits;
    for (const uint16_t w : waitcnts) {
        gba::waits_reset(g_runtime_waits);
        gba::waits_apply_waitcnt(g_runtime_waits, w);
        for (const uint32_t a : addresses) {
            for (const uint8_t width : {1, 2, 4}) {
                for (const bool seq : {false, true}) {
                    SCOPED_TRACE(testing::Message() << std::hex << "WAITCNT " << w << " at " << a << " width "
                                                    << int(width) << (seq ? " sequential" : " non-sequential"));
                    EXPECT_EQ(tolvane_mem_cycles(a, width, seq ? 1u : 0u),
                              uint32_t(gba::waits_access_cycles(g_runtime_waits, a, width, seq)));
                }
            }
        }
    }
    g_runtime_waits = saved;
}

// Work RAM's own forms: one access, and a run of words from one work RAM, under the EWRAM wait
// settings the memory-control register gives (the cartridge's settings must not move them).
TEST(InlineCosts, WorkRamCyclesMatchTheWaitStateModel) {
    const uint32_t memctls[] = {0x0D000020u, 0x0E000020u, 0x0C000020u, 0x00000020u};
    const uint32_t addresses[] = {0x02000000u, 0x0203FFC0u, 0x02FC0010u, 0x03000000u, 0x03007FC0u, 0x03FF8020u};
    const RuntimeWaitTable saved = g_runtime_waits;
    for (const uint32_t memctl : memctls) {
        for (const uint16_t waitcnt : {0x0000, 0x4317}) {
            gba::waits_reset(g_runtime_waits);
            gba::waits_apply_waitcnt(g_runtime_waits, waitcnt);
            gba::waits_apply_memctl(g_runtime_waits, memctl);
            for (const uint32_t a : addresses) {
                SCOPED_TRACE(testing::Message() << std::hex << "memory control " << memctl << " WAITCNT " << waitcnt
                                                << " at " << a);
                for (const uint8_t width : {1, 2, 4})
                    EXPECT_EQ(tolvane_ram_cycles(a, width), uint32_t(gba::waits_access_cycles(g_runtime_waits, a, width, false)));
                uint32_t sum = 0;
                for (uint32_t words = 1; words <= 16; ++words) {
                    sum += uint32_t(gba::waits_access_cycles(g_runtime_waits, a + 4 * (words - 1), 4, words > 1));
                    EXPECT_EQ(tolvane_ram_span_cycles(a, words), sum) << words << " words";
                }
            }
        }
    }
    g_runtime_waits = saved;
}

// Every fill level, a head left behind the fetch or far ahead of it (after a jump), odd heads a
// state may hold, and a table with no sequential wait (no WAITCNT gives one, a state can).
TEST(InlineCosts, PrefetchBufferMatchesTheWaitStateModel) {
    const RuntimeWaitTable saved = g_runtime_waits;
    std::vector<uint32_t> aheads;
    for (uint32_t ahead = 0; ahead <= 18; ++ahead) aheads.push_back(ahead);
    for (const uint32_t far : {0xFFFFFFFEu, 0xFFFFFFF1u, 0x40u, 0x80000000u}) aheads.push_back(far);
    struct Setting {
        uint16_t waitcnt;
        bool no_sequential_wait;
    };
    const Setting settings[] = {{0x4000, false}, {0x4317, false}, {0x5FFF, false}, {0x4B6D, false}, {0x4317, true}};
    for (const Setting& setting : settings) {
        for (const uint32_t pc : {0x08000100u, 0x09FFFFF0u, 0x0C000200u}) {
            for (const uint32_t ahead : aheads) {
                for (int cycles = 1; cycles <= 40; ++cycles) {
                    for (const bool thumb : {true, false}) {
                        SCOPED_TRACE(testing::Message() << std::hex << setting.waitcnt << (setting.no_sequential_wait ? " s0" : "")
                                                        << " pc " << pc << " ahead " << ahead << std::dec << " cycles "
                                                        << cycles << (thumb ? " Thumb" : " ARM"));
                        gba::waits_reset(g_runtime_waits);
                        gba::waits_apply_waitcnt(g_runtime_waits, setting.waitcnt);
                        if (setting.no_sequential_wait) g_runtime_waits.s16[pc >> 24] = 0;
                        RuntimeWaitTable model = g_runtime_waits;
                        model.prefetch_head = g_runtime_waits.prefetch_head = pc + (thumb ? 4u : 8u) + ahead;
                        const int32_t want = gba::waits_prefetch_stall(model, cycles, pc, thumb) - cycles;
                        EXPECT_EQ(int32_t(tolvane_prefetch_delta(cycles, pc, thumb ? 1u : 0u)), want);
                        EXPECT_EQ(g_runtime_waits.prefetch_head, model.prefetch_head);
                    }
                }
            }
        }
    }
    g_runtime_waits = saved;
}

TEST(InlineCosts, MultiplierCyclesMatchTheInterpreters) {
    const uint32_t values[] = {0, 1, 0xFF, 0x100, 0xFFFF, 0x10000, 0xFFFFFF, 0x1000000, 0x7FFFFFFF, 0x80000000,
                               0xFFFFFF00, 0xFFFFFF7F, 0xFFFF0000, 0xFF000000, 0xFFFFFFFF, 0x12345678};
    for (const uint32_t v : values) {
        for (const bool is_signed : {false, true}) {
            for (const uint32_t base : {0u, 1u, 2u}) {
                SCOPED_TRACE(testing::Message() << std::hex << v << (is_signed ? " signed" : " unsigned") << " base "
                                                << base);
                EXPECT_EQ(tolvane_mul_cycles(v, is_signed ? 1u : 0u, base), armv4t::mul_wait_cycles(v, is_signed, base));
            }
        }
    }
}

} // namespace
