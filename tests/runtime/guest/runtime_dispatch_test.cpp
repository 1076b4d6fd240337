// Dispatch resolution through the RAM-code templates (over a fake live-code view), the
// instruction matchers, the observer, and the empty static tables.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/platform.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/guest_machine.h"

namespace {

// Guest memory the fake code view serves: EWRAM, IWRAM and a mapped cartridge window.
std::vector<uint8_t> g_ewram(0x40000), g_iwram(0x8000), g_rom(0x10000);

const uint8_t* fake_view(uint32_t addr, uint32_t len) {
    if (len == 0) return nullptr;
    std::vector<uint8_t>* mem = nullptr;
    uint32_t base = 0;
    switch (addr >> 24) {
    case 0x02: mem = &g_ewram; base = 0x02000000; break;
    case 0x03: mem = &g_iwram; base = 0x03000000; break;
    case 0x08: mem = &g_rom; base = 0x08000000; break;
    default: return nullptr;
    }
    const uint32_t off = addr - base;
    if (off + uint64_t(len) > mem->size()) return nullptr;
    return mem->data() + off;
}

struct Entered {
    int fn = 0;
    uint32_t resume = 0, base = 0;
};
Entered g_entered;
void ram_fn_a() { g_entered = {1, g_runtime_resume_pc, g_runtime_native_ram_base}; }
void rom_fn_a() { g_entered = {2, g_runtime_resume_pc, g_runtime_native_ram_base}; }
void ram_fn_b() { g_entered = {3, g_runtime_resume_pc, g_runtime_native_ram_base}; }
void ram_fn_c() { g_entered = {4, g_runtime_resume_pc, g_runtime_native_ram_base}; }

// Template A: 0x48 bytes of Thumb code; entries at offsets 0 and 0x40.
std::vector<uint8_t> template_a() {
    std::vector<uint8_t> b(0x48);
    for (size_t i = 0; i < b.size(); i += 2) {
        b[i] = uint8_t(0x10 + i);
        b[i + 1] = 0x46;
    }
    return b;
}
const std::vector<uint8_t> kBytesA = template_a();
// Template B: two ARM words, the first with an immediate that varies per copy (masked).
const uint8_t kBytesB[8] = {0x00, 0x00, 0x9F, 0xE5, 0x1E, 0xFF, 0x2F, 0xE1}; // ldr r0,[pc,#imm]; bx lr
const uint8_t kMaskB[8] = {0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Template C: one ARM word.
const uint8_t kBytesC[4] = {0x01, 0x00, 0xA0, 0xE3}; // mov r0, #1

uint64_t key16(const uint8_t* p) { return uint64_t(p[0] | p[1] << 8) * 2 + 1; }
uint64_t key32(const uint8_t* p, uint32_t mask) {
    return uint64_t((uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24) & mask) * 2;
}

class Dispatch : public testing::Test {
protected:
    void SetUp() override {
        g_cpu = ArmCpuState{};
        std::fill(g_ewram.begin(), g_ewram.end(), 0);
        std::fill(g_iwram.begin(), g_iwram.end(), 0);
        std::fill(g_rom.begin(), g_rom.end(), 0);
        g_runtime_ram_code_view = fake_view;
        templates_[0] = {kBytesA.data(), uint32_t(kBytesA.size()), 1, ram_fn_a, rom_fn_a, nullptr};
        templates_[1] = {kBytesB, 8, 0, ram_fn_b, nullptr, kMaskB};
        templates_[2] = {kBytesC, 4, 0, ram_fn_c, nullptr, nullptr};
        entries_ = {
            {key16(&kBytesA[0]), 0, 0},
            {key16(&kBytesA[0x40]), 0, 0x40},
            {key32(kBytesB, 0xFFFFF000u), 1, 0},
            {key32(kBytesC, 0xFFFFFFFFu), 2, 0},
        };
        std::sort(entries_.begin(), entries_.end(), [](const NativeRamEntry& a, const NativeRamEntry& b) { return a.key < b.key; });
        runtime_register_native_ram_templates(templates_, 3, entries_.data(), uint32_t(entries_.size()));
        g_entered = {};
    }
    void TearDown() override {
        runtime_register_native_ram_templates(nullptr, 0, nullptr, 0);
        g_runtime_ram_code_view = nullptr;
        g_runtime_dispatch_observer = nullptr;
        g_runtime_observed_pc_count = 0;
    }
    static void copy_to(std::vector<uint8_t>& mem, uint32_t off, const uint8_t* bytes, size_t n) {
        std::memcpy(mem.data() + off, bytes, n);
    }
    NativeRamTemplate templates_[3];
    std::vector<NativeRamEntry> entries_;
};

TEST_F(Dispatch, TemplateHitsSetBaseAndResumePoint) {
    copy_to(g_ewram, 0x1000, kBytesA.data(), kBytesA.size());
    copy_to(g_rom, 0x2000, kBytesA.data(), kBytesA.size());
    struct Case {
        const char* name;
        uint32_t target;
        int fn;
        uint32_t resume, base;
    } cases[] = {
        {"start in EWRAM", 0x02001000, 1, 0, 0x02001000},
        {"start with bit 0 set", 0x02001001, 1, 0, 0x02001000},
        {"offset 0x40 copied to EWRAM resumes on the IWRAM numbering", 0x02001040, 1, 0x03000040, 0x02001000},
        {"cartridge window uses the ROM function", 0x08002040, 2, 0x08000040, 0x08002000},
    };
    g_cpu.cpsr = 0x3F;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_entered = {};
        runtime_dispatch(c.target);
        EXPECT_EQ(g_entered.fn, c.fn);
        EXPECT_EQ(g_entered.resume, c.resume);
        EXPECT_EQ(g_entered.base, c.base);
        EXPECT_EQ(runtime_has_static_entry(c.target, 1), 1u);
    }
}

TEST_F(Dispatch, TemplatesMatchOnlyTheirOwnCode) {
    copy_to(g_iwram, 0x100, kBytesA.data(), kBytesA.size());
    g_iwram[0x100 + 0x20] ^= 1; // one changed byte
    EXPECT_EQ(runtime_has_static_entry(0x03000100, 1), 0u) << "changed code is live RAM code without a template";
    EXPECT_EQ(runtime_has_static_entry(0x03000140, 1), 0u);
    // the wrong instruction set never matches
    copy_to(g_iwram, 0x400, kBytesA.data(), kBytesA.size());
    EXPECT_EQ(runtime_has_static_entry(0x03000400, 1), 1u);
    EXPECT_EQ(runtime_has_static_entry(0x03000400, 0), 0u);
    // a template whose base would leave the region is refused
    copy_to(g_ewram, 0, kBytesA.data() + 0x40, 8);
    EXPECT_EQ(runtime_has_static_entry(0x02000000, 1), 0u);
}

TEST_F(Dispatch, ArmTemplatesByVariableImmediateAndAlignment) {
    uint8_t copy[8];
    std::memcpy(copy, kBytesB, 8);
    copy[0] = 0x2C; // ldr r0, [pc, #0x2C]
    copy_to(g_iwram, 0x200, copy, 8);
    copy_to(g_iwram, 0x300, kBytesC, 4);
    g_cpu.cpsr = 0x1F;
    runtime_dispatch(0x03000200);
    EXPECT_EQ(g_entered.fn, 3) << "found through the key with the immediate cleared";
    runtime_dispatch(0x03000300);
    EXPECT_EQ(g_entered.fn, 4);
    EXPECT_EQ(runtime_has_static_entry(0x03000302, 0), 0u) << "an ARM pc that is not word-aligned never matches";
    // bytes outside the mask must still match
    copy[4] = 0x1F;
    copy_to(g_iwram, 0x200, copy, 8);
    EXPECT_EQ(runtime_has_static_entry(0x03000200, 0), 0u);
}

// A second call takes the template the first one found; it must still give way when the copy
// under it changes, the instruction set differs, or an observer watches the address.
TEST_F(Dispatch, RepeatedCallsFollowTheLiveCopy) {
    static std::vector<uint32_t> seen;
    seen.clear();
    copy_to(g_iwram, 0x200, kBytesA.data(), kBytesA.size());
    g_cpu.cpsr = 0x3F;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        g_entered = {};
        runtime_dispatch(0x03000200);
        EXPECT_EQ(g_entered.fn, 1);
        EXPECT_EQ(g_entered.base, 0x03000200u);
        EXPECT_EQ(g_entered.resume, 0u);
    }
    // The copy moves down: the same address is now its entry at 0x40.
    std::fill(g_iwram.begin() + 0x200, g_iwram.begin() + 0x248, 0);
    copy_to(g_iwram, 0x1C0, kBytesA.data(), kBytesA.size());
    g_entered = {};
    runtime_dispatch(0x03000200);
    EXPECT_EQ(g_entered.fn, 1);
    EXPECT_EQ(g_entered.base, 0x030001C0u);
    EXPECT_EQ(g_entered.resume, 0x03000040u);
    // ARM code at the address the Thumb template was kept for.
    copy_to(g_iwram, 0x200, kBytesC, 4);
    g_cpu.cpsr = 0x1F;
    g_entered = {};
    runtime_dispatch(0x03000200);
    EXPECT_EQ(g_entered.fn, 4);
    // A kept call is still seen by the observer.
    g_runtime_dispatch_observer = [](uint32_t pc, uint32_t) { seen.push_back(pc); };
    g_runtime_observed_pcs[0] = 0x03000200;
    g_runtime_observed_pc_count = 1;
    runtime_dispatch(0x03000200);
    EXPECT_EQ(seen, std::vector<uint32_t>{0x03000200u});
}

// A kept template compares its whole copy in place at each entry: a change anywhere in it,
// the last byte too, must make the entry give way to the look-up, which then finds the
// shorter template that shares its first instruction. Lengths cover each width the
// compare works in.
TEST_F(Dispatch, KeptTemplateGivesWayToAChangeAnywhereInItsCopy) {
    static uint8_t long_bytes[0x48];
    for (uint32_t i = 0; i < sizeof long_bytes; i += 2) {
        long_bytes[i] = uint8_t(0x20 + i);
        long_bytes[i + 1] = 0x1C;
    }
    const uint32_t base = 0x03000200;
    for (uint32_t len : {6u, 12u, 16u, 40u, 0x48u}) {
        for (uint32_t changed : {len / 2, len - 1}) {
            SCOPED_TRACE(testing::Message() << "length " << len << ", byte " << changed << " changed");
            NativeRamTemplate t[2] = {{long_bytes, len, 1, ram_fn_a, nullptr, nullptr},
                                      {long_bytes, 2, 1, ram_fn_c, nullptr, nullptr}};
            // Longest first, as the generated index lists them.
            NativeRamEntry e[2] = {{key16(long_bytes), 0, 0}, {key16(long_bytes), 1, 0}};
            runtime_register_native_ram_templates(t, 2, e, 2);
            std::fill(g_iwram.begin(), g_iwram.end(), 0);
            copy_to(g_iwram, base & 0x7FFF, long_bytes, len);
            g_cpu.cpsr = 0x3F;
            for (int pass = 0; pass < 2; ++pass) {
                g_entered = {};
                runtime_dispatch(base);
                EXPECT_EQ(g_entered.fn, 1) << "pass " << pass;
            }
            g_iwram[(base & 0x7FFF) + changed] ^= 0x80;
            g_entered = {};
            runtime_dispatch(base);
            EXPECT_EQ(g_entered.fn, 4) << "the changed copy still ran the long template";
        }
    }
}

// Kept templates point into the memory the view served; once the answers are forgotten (a
// new console), an entry reads the memory the view serves now.
TEST_F(Dispatch, ForgottenAnswersKeepNoTemplate) {
    static std::vector<uint8_t> other_iwram(0x8000);
    std::fill(other_iwram.begin(), other_iwram.end(), 0);
    copy_to(g_iwram, 0x200, kBytesA.data(), kBytesA.size());
    // The new memory holds A lower down: the same address is its entry at 0x40.
    copy_to(other_iwram, 0x1C0, kBytesA.data(), kBytesA.size());
    g_cpu.cpsr = 0x3F;
    runtime_dispatch(0x03000200);
    runtime_dispatch(0x03000200);
    ASSERT_EQ(g_entered.base, 0x03000200u);
    g_runtime_ram_code_view = [](uint32_t addr, uint32_t len) -> const uint8_t* {
        if ((addr >> 24) != 3 || (addr & 0xFFFFFF) + uint64_t(len) > other_iwram.size()) return nullptr;
        return other_iwram.data() + (addr & 0xFFFFFF);
    };
    runtime_forget_dispatch_answers();
    g_entered = {};
    runtime_dispatch(0x03000200);
    EXPECT_EQ(g_entered.fn, 1);
    EXPECT_EQ(g_entered.base, 0x030001C0u) << "an entry read the memory of the old view";
    EXPECT_EQ(g_entered.resume, 0x03000040u);
}

TEST_F(Dispatch, ExchangeSetsTheStateFromBitZero) {
    copy_to(g_ewram, 0x1000, kBytesA.data(), kBytesA.size());
    copy_to(g_iwram, 0x300, kBytesC, 4);
    g_cpu.cpsr = 0x1F;
    runtime_dispatch_with_exchange(0x02001001);
    EXPECT_EQ(g_cpu.cpsr & 0x20, 0x20u);
    EXPECT_EQ(g_entered.fn, 1);
    runtime_dispatch_with_exchange(0x03000300);
    EXPECT_EQ(g_cpu.cpsr & 0x20, 0u);
    EXPECT_EQ(g_entered.fn, 4);
    g_runtime_tail_arg = 0x02001001;
    runtime_dispatch_with_exchange_tail();
    EXPECT_EQ(g_entered.fn, 1);
}

TEST_F(Dispatch, ObserverSeesOnlyObservedAddresses) {
    static std::vector<std::pair<uint32_t, uint32_t>> seen;
    seen.clear();
    g_runtime_dispatch_observer = [](uint32_t pc, uint32_t thumb) { seen.push_back({pc, thumb}); };
    g_runtime_observed_pcs[0] = 0x03000300;
    g_runtime_observed_pcs[1] = 0x02001000;
    g_runtime_observed_pc_count = 1;
    copy_to(g_ewram, 0x1000, kBytesA.data(), kBytesA.size());
    copy_to(g_iwram, 0x300, kBytesC, 4);
    g_cpu.cpsr = 0x3F;
    runtime_dispatch(0x02001001);
    g_cpu.cpsr = 0x1F;
    runtime_dispatch(0x03000300);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(0x03000300u, 0u));
}

TEST_F(Dispatch, InstructionMatchersReadLiveCode) {
    copy_to(g_iwram, 0x300, kBytesC, 4);
    EXPECT_EQ(runtime_native_ram_instruction_matches(0x03000300, 0xE3A00001, 4), 1);
    EXPECT_EQ(runtime_native_ram_instruction_matches(0x03000300, 0xE3A00002, 4), 0);
    EXPECT_EQ(runtime_native_ram_instruction_matches(0x03000300, 0x0001, 2), 1);
    EXPECT_EQ(runtime_native_ram_instruction_matches(0x03000300, 0xE3A00001, 3), 0) << "width 2 or 4 only";
    EXPECT_EQ(runtime_native_ram_instruction_matches_masked(0x03000300, 0xE3A000FF, 4, 0xFFFFFF00), 1);
    EXPECT_EQ(runtime_native_ram_instruction_matches(0x05000000, 0, 4), 0) << "no view there";
    // mov r0, #0x3F000000 (0x3F rotated right by 8)
    const uint8_t rotated[4] = {0x3F, 0x04, 0xA0, 0xE3};
    copy_to(g_iwram, 0x310, rotated, 4);
    EXPECT_EQ(runtime_native_arm_immediate(0x03000310), 0x3F000000u);
    EXPECT_EQ(runtime_native_arm_immediate(0x03000300), 1u);
}

TEST_F(Dispatch, EmptyModuleHasNoStaticEntries) {
    runtime_register_native_ram_templates(nullptr, 0, nullptr, 0);
    for (uint32_t pc : {0x00000000u, 0x00000008u, 0x08000000u, 0x080000C0u, 0x03001B30u})
        for (uint32_t thumb : {0u, 1u}) EXPECT_EQ(runtime_has_static_entry(pc, thumb), 0u) << std::hex << pc;
    EXPECT_EQ(kDispatchTableLen, 0u);
    EXPECT_EQ(kBiosDispatchTableLen, 0u);
}

TEST(DispatchDeathTest, NativeImmediateWithoutAViewIsFatal) {
    g_runtime_ram_code_view = nullptr;
    EXPECT_DEATH(runtime_native_arm_immediate(0x03000000),
                 "runtime_arm: unimplemented op native immediate view at pc=0x03000000");
    std::filesystem::remove(tolvane::platform::executable_dir() / "crash.log");
}

} // namespace
