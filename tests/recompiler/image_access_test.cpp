// The finder's view of its image: address mapping through code copies, bounds, data ranges,
// the configuration records and the code predicates.
#include <gtest/gtest.h>

#include <vector>

#include "armv4t/arm_decode.h"
#include "armv4t/thumb_decode.h"
#include "finder_fixture.h"
#include "recompiler/function_finder.h"

namespace {

using finder_test::halfwords;
using finder_test::words;
using tolvane::CpuMode;
using tolvane::FunctionFinder;

// Offset 0 of a test image sits at this address, so an eight-byte image covers kBase to kBase + 7.
constexpr uint32_t kBase = 0x08000000;

TEST(ImageAccess, BoundsAreCheckedAtTheImageEnd) {
    const auto img = words({0x11223344, 0x55667788});
    FunctionFinder f(img.data(), img.size(), kBase);
    struct Case { uint32_t address, length; bool readable; };
    // Reading four bytes at kBase + 6 would run two bytes past the end. The 0xFFFFFFFF rows guard
    // against 32-bit wraparound: kBase + 0xFFFFFFFF wraps to kBase - 1, and 0xFFFFFFFF + 4 wraps
    // to 3, and either would pass a plain check of start plus length against the end.
    const Case cases[] = {
        {kBase, 8, true},         {kBase + 4, 4, true},          {kBase + 6, 4, false},
        {kBase + 7, 1, true},     {kBase + 8, 1, false},         {kBase - 1, 1, false},
        {kBase, 0xFFFFFFFF, false}, {0xFFFFFFFF, 4, false},      {0, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.can_read_at(c.address, c.length), c.readable) << std::hex << c.address << " " << c.length;
    EXPECT_EQ(f.read_u32(kBase + 4), 0x55667788u);
    // Words are stored little-endian, so the image bytes are 44 33 22 11 88 77 66 55. Offset 2
    // holds 22 11, which reads as 0x1122.
    EXPECT_EQ(f.read_u16(kBase + 2), 0x1122u);
    EXPECT_EQ(f.read_u32(kBase + 1), 0x88112233u);  // byte by byte, no alignment needed
    // A read that straddles the end gives 0 rather than the two bytes that are still inside the
    // image.
    EXPECT_EQ(f.read_u32_public(kBase + 6), 0u);
    EXPECT_EQ(f.read_u32_public(kBase + 4), 0x55667788u);
}

TEST(ImageAccess, AnEmptyImageReadsNothing) {
    FunctionFinder f(nullptr, 0, kBase);
    // The preset 7 shows that a failed mapping leaves the output untouched, so callers must go by
    // the return value.
    uint32_t out = 7;
    EXPECT_FALSE(f.map_addr_to_source(kBase, &out));
    EXPECT_EQ(out, 7u);
    // Even a zero-length read is refused, because the address itself has to map into the image.
    EXPECT_FALSE(f.can_read_at(kBase, 0));
    EXPECT_EQ(f.read_u32(kBase), 0u);
    EXPECT_FALSE(f.looks_like_code(kBase, CpuMode::ARM, true));
}

TEST(ImageAccess, CodeCopiesTranslateFirstMatchAndNeverFallBack) {
    const auto img = words({0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD});
    FunctionFinder f(img.data(), img.size(), kBase);
    // The arguments are run address, source address, length and label. This copy covers 0x03000000
    // to 0x03000007, and because it was added first it wins over the longer one below wherever the
    // two overlap.
    f.add_code_copy(0x03000000, kBase + 8, 8, "late");
    f.add_code_copy(0x03000000, kBase + 0, 16, "overlapping, added second");
    f.add_code_copy(0x03001000, 0x09000000, 8, "source outside the image");
    f.add_code_copy(kBase + 4, 0x09000000, 4, "shadows image bytes");
    uint32_t out = 0;
    ASSERT_TRUE(f.map_addr_to_source(0x03000004, &out));
    // The address is four bytes into the first copy, so it maps to kBase + 8 + 4. The second copy
    // would have given kBase + 4.
    EXPECT_EQ(out, kBase + 12);
    EXPECT_EQ(f.read_u32(0x03000000), 0xCCCCCCCCu);
    // Past the first copy's length the second copy applies.
    ASSERT_TRUE(f.map_addr_to_source(0x03000008, &out));
    // This is offset 8 of the second copy, whose source starts at kBase.
    EXPECT_EQ(out, kBase + 8);
    EXPECT_FALSE(f.can_read_at(0x03001000, 4));
    // The run address lies inside the image, but its copy's source does not.
    EXPECT_FALSE(f.can_read_at(kBase + 4, 4));
    // The shadowing copy is four bytes long and ends just before kBase + 8, so this address reads
    // the image directly.
    EXPECT_TRUE(f.can_read_at(kBase + 8, 4));
    // The translated range must fit too.
    EXPECT_FALSE(f.can_read_at(0x03000004, 8));
}

// Ranges are half-open. 0x190 lies in the first two and gets the label of the one added first,
// while 0x200 is already outside "outer" and falls to "second".
TEST(ImageAccess, DataRangesAreFoundInInsertionOrder) {
    FunctionFinder f(nullptr, 0, kBase);
    f.add_data_range(0x100, 0x200, "outer");
    f.add_data_range(0x180, 0x300, "second");
    f.add_data_range(0x400, 0x400, "empty");
    f.add_data_range(0x500, 0x100, "reversed");
    struct Case { uint32_t address; const char* label; };
    const Case cases[] = {{0x0FF, nullptr}, {0x100, "outer"}, {0x190, "outer"}, {0x200, "second"},
                          {0x2FF, "second"}, {0x300, nullptr}, {0x400, nullptr}, {0x500, nullptr}};
    for (const Case& c : cases) {
        const tolvane::DataRange* r = f.find_data_range(c.address);
        EXPECT_EQ(f.addr_in_data_range(c.address), c.label != nullptr) << std::hex << c.address;
        if (c.label) {
            // The fatal assertion stops the test before a null range is dereferenced on the next
            // line.
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->label, c.label);
        } else {
            EXPECT_EQ(r, nullptr) << std::hex << c.address;
        }
    }
    // The empty and reversed ranges match no address above, yet they are still stored.
    EXPECT_EQ(f.data_ranges.size(), 4u);
}

TEST(ImageAccess, ConfigurationRecordsKeepWhatTheyAreGiven) {
    FunctionFinder f(nullptr, 0, kBase);
    f.add_exclude(0x1234, "first");
    f.add_exclude(0x1234, "second");
    EXPECT_EQ(f.excluded.size(), 1u);
    // Excluding an address twice keeps one entry, and the later reason replaces the earlier one.
    EXPECT_EQ(f.exclude_reasons.at(0x1234), "second");

    f.add_thumb_relative_table(0x08000100, 2, 5, 0x080000F8);
    ASSERT_EQ(f.thumb_relative_tables.size(), 1u);
    EXPECT_EQ(f.thumb_relative_tables[0].pc_base, 0x080000F8u);
    ASSERT_EQ(f.data_ranges.size(), 1u);
    EXPECT_EQ(f.data_ranges[0].start, 0x08000100u);
    // Adding the table also registers its bytes as data: 0x08000100 + 2 * 5 gives the exclusive
    // end 0x0800010A.
    EXPECT_EQ(f.data_ranges[0].end, 0x0800010Au);
    EXPECT_EQ(f.data_ranges[0].label, "Thumb relative jump_table");

    f.add_seed({0x100, CpuMode::Thumb, "a", 0, false, true});
    f.add_seed({0x100, CpuMode::Thumb, "a", 0, false, true});
    f.add_seed({0x200, CpuMode::ARM, "", 0, false, false});
    EXPECT_EQ(f.seeds.size(), 3u);
    // Duplicate seeds all stay in the seed list, but the entry set holds one key for them. The key
    // is the address shifted left by one with the low bit set for Thumb, so 0x100 becomes 0x201.
    // The third seed, whose last field is false, adds no key.
    EXPECT_EQ(f.explicit_entries, (std::unordered_set<uint64_t>{0x201}));
}

TEST(CodePredicates, LooksLikeCode) {
    // ARM: mov r0, #1; bx lr; then an undefined word.
    auto img = words({0xE3A00001, 0xE12FFF1E, 0xE7F000F0, 0xE3A00001});
    FunctionFinder f(img.data(), img.size(), kBase);
    // This covers the fourth word, which would decode as a valid mov, so only the range can make
    // an entry there fail.
    f.add_data_range(kBase + 12, kBase + 16, "data");
    struct Case { uint32_t address; CpuMode mode; bool thorough; bool expect; };
    const Case cases[] = {
        {kBase, CpuMode::ARM, false, true},       // one defined instruction is enough
        {kBase, CpuMode::ARM, true, false},       // the third is undefined
        {kBase + 2, CpuMode::ARM, false, false},  // misaligned, nothing read
        {kBase + 8, CpuMode::ARM, false, false},  // undefined entry
        {kBase + 12, CpuMode::ARM, false, false}, // entry in a data range
        {kBase + 14, CpuMode::Thumb, false, false},
        {kBase + 16, CpuMode::ARM, false, false}, // past the end
        {kBase + 1, CpuMode::Thumb, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.looks_like_code(c.address, c.mode, c.thorough), c.expect) << std::hex << c.address;

    // Later instructions may run into data or out of the image once the first decodes.
    auto thumb = halfwords({0x2001, 0x2002, 0x2003});
    FunctionFinder g(thumb.data(), thumb.size(), kBase);
    g.add_data_range(kBase + 2, kBase + 4, "data");
    // Here the thorough scan reaches data at the second halfword and still accepts the entry,
    // unlike the undefined word above, which makes it fail.
    EXPECT_TRUE(g.looks_like_code(kBase, CpuMode::Thumb, true));
    // This is the last halfword, so the scan runs out of the image straight after one good
    // instruction.
    EXPECT_TRUE(g.looks_like_code(kBase + 4, CpuMode::Thumb, true));
}

TEST(CodePredicates, Prologues) {
    struct Case { std::vector<uint8_t> image; bool arm; bool thumb; const char* what; };
    // A Thumb push counts only when lr is in its list, which is bit 8: 0xB500 has it and 0xB400
    // doesn't. The ARM form must be a decrement-before store to sp with writeback and lr in the
    // list, and each rejected ARM row breaks one of those conditions. It may be the first word or
    // the second, as after mov r12, sp.
    const Case cases[] = {
        {halfwords({0xB500}), false, true, "push {lr}"},
        {halfwords({0xB5F0}), false, true, "push {r4-r7, lr}"},
        {halfwords({0xB400}), false, false, "push with no lr"},
        {halfwords({0xB4F0}), false, false, "push {r4-r7}"},
        {words({0xE92D4010}), true, false, "stmdb sp!, {r4, lr} first"},
        {words({0xE1A0C00D, 0xE92D4010}), true, false, "stmdb sp!, {r4, lr} second"},
        {words({0xE8AD4000}), false, false, "stmia sp!, {lr}"},
        {words({0xE90D4000}), false, false, "stmdb sp, {lr} without writeback"},
        {words({0xE92D0010}), false, false, "stmdb sp!, {r4}"},
        {words({0xE92C4010}), false, false, "stmdb r12!, {r4, lr}"},
    };
    // Both predicates run on each image, so the two-byte ones also check that the ARM test copes
    // with less than a whole word.
    for (const Case& c : cases) {
        FunctionFinder f(c.image.data(), c.image.size(), kBase);
        EXPECT_EQ(f.is_arm_func_prologue(kBase), c.arm) << c.what;
        EXPECT_EQ(f.is_thumb_func_prologue(kBase), c.thumb) << c.what;
    }
    FunctionFinder none(nullptr, 0, kBase);
    EXPECT_FALSE(none.is_thumb_func_prologue(kBase));
    EXPECT_FALSE(none.is_arm_func_prologue(kBase));
}

TEST(CodePredicates, RamLeafNeedsAWindow) {
    // ldr r0, [pc, #4]; str r1, [r0]; bx lr; (pad); .word 0x03001000
    auto img = halfwords({0x4801, 0x6001, 0x4770, 0x0000, 0x1000, 0x0300});
    FunctionFinder f(img.data(), img.size(), kBase);
    uint32_t target = 0;
    EXPECT_FALSE(f.is_thumb_ram_leaf(kBase, &target));
    // The window spans all 12 bytes, including the literal. The load takes its base from kBase + 4
    // and adds 4, so it reads the word at kBase + 8, whose halfwords 0x1000 and 0x0300 form the
    // target 0x03001000.
    f.set_code_window(kBase, kBase + uint32_t(img.size()));
    EXPECT_TRUE(f.is_thumb_ram_leaf(kBase, &target));
    EXPECT_EQ(target, 0x03001000u);
    // The window ends before the BX LR.
    f.set_code_window(kBase, kBase + 4);
    EXPECT_FALSE(f.is_thumb_ram_leaf(kBase, &target));
}

TEST(CodePredicates, MayClobberRegister) {
    using armv4t::ArmDecoder;
    using armv4t::ThumbDecoder;
    struct Case { armv4t::Instr in; std::vector<uint8_t> clobbered; const char* what; };
    // Base writeback counts as a write, so the post-indexed store reports r1 and the ldmia reports
    // r13 besides the loaded registers. The plain branches report nothing, not even r15. The first
    // half of a bl and swi report all 16 registers, since the code they lead to can change
    // registers that the instruction doesn't name.
    const Case cases[] = {
        {ArmDecoder::decode(0xE3500005, 0), {}, "cmp r0, #5"},
        {ArmDecoder::decode(0xEA000000, 0), {}, "b"},
        {ArmDecoder::decode(0xE12FFF10, 0), {}, "bx r0"},
        {ArmDecoder::decode(0xE5912004, 0), {2}, "ldr r2, [r1, #4]"},
        {ArmDecoder::decode(0xE5B12004, 0), {1, 2}, "ldr r2, [r1, #4]!"},
        {ArmDecoder::decode(0xE5812004, 0), {}, "str r2, [r1, #4]"},
        {ArmDecoder::decode(0xE4812004, 0), {1}, "str r2, [r1], #4"},
        {ArmDecoder::decode(0xE8BD0030, 0), {4, 5, 13}, "ldmia sp!, {r4, r5}"},
        {ArmDecoder::decode(0xE92D0030, 0), {13}, "stmdb sp!, {r4, r5}"},
        {ArmDecoder::decode(0xE0810392, 0), {0, 1}, "umull r0, r1, r2, r3"},
        {ArmDecoder::decode(0xE129F000, 0), {}, "msr cpsr_fc, r0"},
        {ArmDecoder::decode(0xE0813002, 0), {3}, "add r3, r1, r2"},
        {ThumbDecoder::decode(0xF000, 0), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, "bl.hi"},
        {ThumbDecoder::decode(0xDF00, 0), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, "swi"},
    };
    for (const Case& c : cases) {
        // Checking all 16 registers catches a register reported by mistake as well as one that is
        // missed.
        for (uint8_t r = 0; r < 16; ++r) {
            const bool expect = std::find(c.clobbered.begin(), c.clobbered.end(), r) != c.clobbered.end();
            EXPECT_EQ(FunctionFinder::may_clobber_register(c.in, r), expect) << c.what << " r" << int(r);
        }
    }
}

}  // namespace
