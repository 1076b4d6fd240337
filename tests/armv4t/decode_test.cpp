// Known answers for both decoders, the IR text, and sweeps over the encoding spaces.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "armv4t/arm_decode.h"
#include "armv4t/thumb_decode.h"

using namespace armv4t;

namespace {

// One bit for each member that flags_of reads. The tables compare the whole mask, so an unexpected
// bit fails as well as a missing one.
enum Flag : unsigned {
    kBranch = 1, kCall = 2, kReturn = 4, kIndirect = 8, kWritesPc = 16, kUndef = 32, kLink = 64,
    kExchange = 128,
};

unsigned flags_of(const Instr& in) {
    unsigned f = 0;
    if (in.is_branch) f |= kBranch;
    if (in.is_call) f |= kCall;
    if (in.is_return) f |= kReturn;
    if (in.is_indirect) f |= kIndirect;
    if (in.writes_pc) f |= kWritesPc;
    if (in.undefined) f |= kUndef;
    if (in.link) f |= kLink;
    if (in.exchange) f |= kExchange;
    return f;
}

// Every field, so a member called alone can be compared with the classifying decoder.
bool same(const Instr& a, const Instr& b) {
    const Op2 &x = a.op2, &y = b.op2;
    // The comparison goes member by member, so one added to Instr has to be added here as well, or
    // the sweep over all halfwords would miss a difference in it. The shifter operand is compared
    // through x and y, the branch classification through flags_of.
    return a.address == b.address && a.thumb == b.thumb && a.raw == b.raw && a.cond == b.cond &&
           a.op == b.op && a.set_flags == b.set_flags && a.rd == b.rd && a.rn == b.rn &&
           a.rs == b.rs && a.rm == b.rm && x.is_reg == y.is_reg && x.imm == y.imm &&
           x.imm_carry == y.imm_carry && x.rm == y.rm && x.shift == y.shift &&
           x.shift_by_reg == y.shift_by_reg && x.shift_amount == y.shift_amount &&
           a.mem_base == b.mem_base && a.pre_index == b.pre_index && a.add_offset == b.add_offset &&
           a.writeback == b.writeback && a.byte_access == b.byte_access &&
           a.offset_is_reg == b.offset_is_reg && a.offset_imm == b.offset_imm &&
           a.offset_rm == b.offset_rm && a.offset_shift == b.offset_shift &&
           a.offset_amount == b.offset_amount && a.block_base == b.block_base &&
           a.block_pre == b.block_pre && a.block_up == b.block_up && a.block_user == b.block_user &&
           a.block_writeback == b.block_writeback && a.block_load == b.block_load &&
           a.reg_list == b.reg_list && a.target == b.target && a.link == b.link &&
           a.exchange == b.exchange && a.aux_imm == b.aux_imm && a.psr_mask == b.psr_mask &&
           a.use_spsr == b.use_spsr && flags_of(a) == flags_of(b) && a.is_call == b.is_call;
}

// One encoding with the exact text and classification expected for it. The text starts with the
// address and A or T for the instruction set, then the mnemonic with condition and s suffix:
// 0x02910004 has condition 0 and the S bit set, which gives addeqs.
struct TextCase {
    bool thumb;
    uint32_t encoding;
    // The address matters because branch targets are computed from it: ARM adds 8 and Thumb 4
    // before the offset, so 0xEB000000 at 0x08000010 prints 0x08000018, and 0xE7FE at 0x08000000,
    // with offset -4, prints its own address.
    uint32_t pc;
    const char* line;
    unsigned flags;
};

// Lines the recompiler writes into generated source; they must not drift.
const TextCase kGoldenLines[] = {
    {false, 0x02910004, 0x08000000, "08000000 A addeqs r0,r1,#0x4", 0},
    {true, 0x0088, 0x08000002, "08000002 T movs r0,r1,lsl #2", 0},
    {true, 0x0808, 0x08000002, "08000002 T movs r0,r1,lsr #0", 0},
    {false, 0xE1A00001, 0x08000000, "08000000 A mov r0,r1", 0},
    {false, 0xE1A00061, 0x08000000, "08000000 A mov r0,r1,rrx", 0},
    {false, 0xE5310004, 0x08000000, "08000000 A ldr r0,[r1,#-0x4]!", 0},
    {false, 0xE6910002, 0x08000000, "08000000 A ldr r0,[r1],+r2", 0},
    {false, 0xE5910000, 0x08000000, "08000000 A ldr r0,[r1]", 0},
    {false, 0xE92D4070, 0x08000000, "08000000 A stm r13!,{r4,r5,r6,r14}", 0},
    {false, 0xE129F000, 0x08000000, "08000000 A msr cpsr_cf,r0", 0},
    {false, 0xE7F000F0, 0x08000000, "08000000 A UND raw=0xe7f000f0", kUndef},
    {true, 0xF000, 0x08000100, "08000100 T bl.hi 0x08000104", kBranch | kCall | kLink},
    {true, 0xF802, 0x08000102, "08000102 T bl.lo 0x00000000", kBranch | kCall | kLink},
    {true, 0xB510, 0x08000100, "08000100 T stm r13!,{r4,r14}", 0},
    {true, 0x4802, 0x08000100, "08000100 T ldr r0,[r15,#0x8]", 0},
};

// Further known answers: classification corners and the text of every operand shape.
const TextCase kKnownAnswers[] = {
    // branch and exchange, returns
    {false, 0xE12FFF1E, 0x08000000, "08000000 A bx r14", kBranch | kIndirect | kReturn | kExchange},
    {false, 0xE12FFF13, 0x08000000, "08000000 A bx r3", kBranch | kIndirect | kExchange},
    {false, 0xEAFFFFFE, 0x08000010, "08000010 A b 0x08000010", kBranch},
    {false, 0xEB000000, 0x08000010, "08000010 A bl 0x08000018", kBranch | kCall | kLink},
    {false, 0x0A000001, 0x08000000, "08000000 A beq 0x0800000c", kBranch},
    // block transfers: empty load list is a load of R15; empty store list is not flagged
    {false, 0xE8900000, 0x08000000, "08000000 A ldm r0,{}", kBranch | kReturn | kIndirect | kWritesPc},
    {false, 0xE8800000, 0x08000000, "08000000 A stm r0,{}", 0},
    {false, 0xE8FD8000, 0x08000000, "08000000 A ldm r13!^,{r15}", kBranch | kReturn | kIndirect | kWritesPc},
    // data processing into R15; compares with Rd 15 are not branches
    {false, 0xE1A0F00E, 0x08000000, "08000000 A mov r15,r14", kBranch | kIndirect | kWritesPc},
    {false, 0xE1B0F00E, 0x08000000, "08000000 A movs r15,r14", kBranch | kIndirect | kWritesPc},
    {false, 0xE15FF000, 0x08000000, "08000000 A cmps r15,r0", 0},
    {false, 0xE11FF000, 0x08000000, "08000000 A tsts r15,r0", 0},
    // halfword transfer into R15 sets nothing
    {false, 0xE1D0F0B0, 0x08000000, "08000000 A ldrh r15,[r0]", 0},
    {false, 0xE590F000, 0x08000000, "08000000 A ldr r15,[r0]", kBranch | kIndirect | kWritesPc},
    // halfword/signed forms and their offsets
    {false, 0xE1D100B2, 0x08000000, "08000000 A ldrh r0,[r1,#0x2]", 0},
    {false, 0xE19100D2, 0x08000000, "08000000 A ldrsb r0,[r1,+r2]", 0},
    {false, 0xE0D100F2, 0x08000000, "08000000 A ldrsh r0,[r1],#0x2", 0},
    {false, 0xE14100B4, 0x08000000, "08000000 A strh r0,[r1,#-0x4]", 0},
    {false, 0xE1C100D0, 0x08000000, "08000000 A UND raw=0xe1c100d0", kUndef},  // store with SH 10
    {false, 0xE1C100F0, 0x08000000, "08000000 A UND raw=0xe1c100f0", kUndef},  // store with SH 11
    {false, 0xE1D00090, 0x08000000, "08000000 A UND raw=0xe1d00090", kUndef},  // 00011 + 1001: SH 00
    // bit 25 clear, bits 7 and 4 set but not 1001: a halfword transfer; with bit 25 set: DP
    {false, 0xE00100B2, 0x08000000, "08000000 A strh r0,[r1],-r2", 0},
    {false, 0xE20100B2, 0x08000000, "08000000 A and r0,r1,#0xb2", 0},
    // single-transfer space with bits 25 and 4 set is undefined, condition kept
    {false, 0x36100010, 0x08000000, "08000000 A UNDcc raw=0x36100010", kUndef},
    {false, 0xEE000000, 0x08000000, "08000000 A UND raw=0xee000000", kUndef},
    // shifts in operand 2, including register-specified
    {false, 0xE1A00231, 0x08000000, "08000000 A mov r0,r1,lsr r2", 0},
    {false, 0xE1A00021, 0x08000000, "08000000 A mov r0,r1,lsr #0", 0},
    {false, 0xE1A00FC1, 0x08000000, "08000000 A mov r0,r1,asr #31", 0},
    {false, 0xE0910F62, 0x08000000, "08000000 A adds r0,r1,r2,ror #30", 0},
    {false, 0xE1500001, 0x08000000, "08000000 A cmps r0,r1", 0},
    {false, 0xE3E00000, 0x08000000, "08000000 A mvn r0,#0x0", 0},
    // multiplies, swaps, PSR transfers, SWI
    {false, 0xE0000291, 0x08000000, "08000000 A mul r0,r1,r2", 0},
    {false, 0xE0303291, 0x08000000, "08000000 A mlas r0,r1,r2,r3", 0},
    {false, 0xE0810392, 0x08000000, "08000000 A umull raw=0xe0810392", 0},
    {false, 0xE1010092, 0x08000000, "08000000 A swp raw=0xe1010092", 0},
    {false, 0xE10F0000, 0x08000000, "08000000 A mrs r0,cpsr", 0},
    {false, 0xE14F1000, 0x08000000, "08000000 A mrs r1,spsr", 0},
    {false, 0xE321F012, 0x08000000, "08000000 A msr cpsr_c,#0x12", 0},
    {false, 0xE368F20F, 0x08000000, "08000000 A msr spsr_f,#0xf0000000", 0},
    {false, 0xE120F000, 0x08000000, "08000000 A msr cpsr_,r0", 0},
    {false, 0xEF050000, 0x08000000, "08000000 A swi #0x50000", 0},
    {false, 0xE5A10004, 0x08000000, "08000000 A str r0,[r1,#0x4]!", 0},
    {false, 0xE4410001, 0x08000000, "08000000 A strb r0,[r1],#-0x1", 0},
    {false, 0xE7D10102, 0x08000000, "08000000 A ldrb r0,[r1,+r2]", 0},
    {false, 0xE8F00006, 0x08000000, "08000000 A ldm r0!^,{r1,r2}", 0},
    // Thumb
    {true, 0xDE05, 0x08000000, "08000000 T b 0x0800000e", kBranch},
    {true, 0xDF05, 0x08000000, "08000000 T swi #0x5", 0},
    {true, 0xD0FE, 0x08000000, "08000000 T beq 0x08000000", kBranch},
    {true, 0xE800, 0x08000000, "08000000 T UND raw=0x0000e800", kUndef},
    {true, 0xEFFF, 0x08000000, "08000000 T UND raw=0x0000efff", kUndef},
    {true, 0xB081, 0x08000000, "08000000 T sub r13,r13,#0x4", 0},
    {true, 0xB001, 0x08000000, "08000000 T add r13,r13,#0x4", 0},
    {true, 0xB401, 0x08000000, "08000000 T stm r13!,{r0}", 0},
    {true, 0xB500, 0x08000000, "08000000 T stm r13!,{r14}", 0},
    {true, 0xBD01, 0x08000000, "08000000 T ldm r13!,{r0,r15}", kBranch | kReturn | kIndirect | kWritesPc},
    {true, 0xB601, 0x08000000, "08000000 T UND raw=0x0000b601", kUndef},
    {true, 0x4487, 0x08000000, "08000000 T add r15,r15,r0", kBranch | kIndirect | kWritesPc},
    {true, 0x4587, 0x08000000, "08000000 T cmps r15,r0", 0},
    {true, 0x46C0, 0x08000000, "08000000 T mov r8,r8", 0},
    {true, 0x4770, 0x08000000, "08000000 T bx r14", kBranch | kIndirect | kReturn | kExchange},
    {true, 0x47F0, 0x08000000, "08000000 T bx r14", kBranch | kIndirect | kReturn | kExchange},
    {true, 0x4718, 0x08000000, "08000000 T bx r3", kBranch | kIndirect | kExchange},
    {true, 0x4248, 0x08000000, "08000000 T rsbs r0,r1,#0x0", 0},
    {true, 0x4348, 0x08000000, "08000000 T muls r0,r0,r1", 0},
    {true, 0x4088, 0x08000000, "08000000 T movs r0,r0,lsl r1", 0},
    {true, 0x41C8, 0x08000000, "08000000 T movs r0,r0,ror r1", 0},
    {true, 0x4148, 0x08000000, "08000000 T adcs r0,r0,r1", 0},
    {true, 0x43C8, 0x08000000, "08000000 T mvns r0,r1", 0},
    {true, 0x4208, 0x08000000, "08000000 T tsts r0,r1", 0},
    {true, 0x1888, 0x08000000, "08000000 T adds r0,r1,r2", 0},
    {true, 0x1E48, 0x08000000, "08000000 T subs r0,r1,#0x1", 0},
    {true, 0x2A10, 0x08000000, "08000000 T cmps r2,#0x10", 0},
    {true, 0x5888, 0x08000000, "08000000 T ldr r0,[r1,+r2]", 0},
    {true, 0x5488, 0x08000000, "08000000 T strb r0,[r1,+r2]", 0},
    {true, 0x5E88, 0x08000000, "08000000 T ldrsh r0,[r1,+r2]", 0},
    {true, 0x5688, 0x08000000, "08000000 T ldrsb r0,[r1,+r2]", 0},
    {true, 0x5288, 0x08000000, "08000000 T strh r0,[r1,+r2]", 0},
    {true, 0x6848, 0x08000000, "08000000 T ldr r0,[r1,#0x4]", 0},
    {true, 0x7848, 0x08000000, "08000000 T ldrb r0,[r1,#0x1]", 0},
    {true, 0x8848, 0x08000000, "08000000 T ldrh r0,[r1,#0x2]", 0},
    {true, 0x9001, 0x08000000, "08000000 T str r0,[r13,#0x4]", 0},
    {true, 0xA001, 0x08000000, "08000000 T add r0,r15,#0x4", 0},
    {true, 0xA801, 0x08000000, "08000000 T add r0,r13,#0x4", 0},
    {true, 0xC106, 0x08000000, "08000000 T stm r1!,{r1,r2}", 0},
    {true, 0xC906, 0x08000000, "08000000 T ldm r1!,{r1,r2}", 0},
    {true, 0xE7FE, 0x08000000, "08000000 T b 0x08000000", kBranch},
    {true, 0xF7FF, 0x08000100, "08000100 T bl.hi 0x07fff104", kBranch | kCall | kLink},
};

std::string case_name(const TextCase& c) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s %08x at %08x", c.thumb ? "thumb" : "arm", c.encoding, c.pc);
    return buf;
}

// Thumb encodings are stored in 32 bits in the table and narrowed here, so a Thumb row must fit in
// 16 bits or its upper half is lost.
Instr decode_case(const TextCase& c) {
    return c.thumb ? ThumbDecoder::decode(uint16_t(c.encoding), c.pc)
                   : ArmDecoder::decode(c.encoding, c.pc);
}

TEST(IrText, GoldenLinesAreByteExact) {
    // 0xF000 and 0xF802 are the two halves of one long branch and are decoded apart: the first
    // prints its address plus 4 plus the high offset, the second has no complete target by itself
    // and prints 0.
    for (const TextCase& c : kGoldenLines) {
        Instr in = decode_case(c);
        EXPECT_EQ(format_ir(in), c.line) << case_name(c);
        EXPECT_EQ(flags_of(in), c.flags) << case_name(c);
    }
}

TEST(Decoders, KnownAnswersTextAndControlFlow) {
    // Similar encodings are told apart here. bx r14 counts as a return, while mov r15,r14 is an
    // indirect branch that writes R15. A compare with Rd 15 writes no register and gets no flag.
    // An empty load list carries the same flags as a list that names r15.
    for (const TextCase& c : kKnownAnswers) {
        Instr in = decode_case(c);
        EXPECT_EQ(format_ir(in), c.line) << case_name(c);
        EXPECT_EQ(flags_of(in), c.flags) << case_name(c);
    }
}

TEST(Decoders, ImmediateRotationCarry) {
    // The eight-bit value is rotated right by twice the four-bit field above it. In 0xE3A002FF the
    // field is 2, so 0xFF turns by 4 into 0xF000000F, and the carry is bit 31 of the result. With
    // field 0 there is no shifter carry and the decoder returns kCarryUnchanged instead of 0 or 1.
    struct { uint32_t word; uint32_t imm; uint32_t carry; } cases[] = {
        {0xE3A000FF, 0x000000FF, kCarryUnchanged},   // rotation 0 keeps C
        {0xE3A002FF, 0xF000000F, 1},                 // rotate by 4: bit 31 set
        {0xE3A00CFF, 0x0000FF00, 0},                 // rotate by 24: bit 31 clear
        {0xE3A00102, 0x80000000, 1},
    };
    for (auto& c : cases) {
        Instr in = ArmDecoder::decode(c.word, 0);
        EXPECT_FALSE(in.op2.is_reg);
        EXPECT_EQ(in.op2.imm, c.imm) << std::hex << c.word;
        EXPECT_EQ(in.op2.imm_carry, c.carry) << std::hex << c.word;
    }
    // Every Thumb immediate keeps C.
    EXPECT_EQ(ThumbDecoder::decode(0x2080, 0).op2.imm_carry, kCarryUnchanged);
}

TEST(Decoders, ShiftEncodingsKeepTheirMeaning) {
    // RRX rotates by one bit through C. It gets its own shift code, so code that uses the operand
    // does not have to look at the amount to tell it from a plain rotate.
    Instr ror0 = ArmDecoder::decode(0xE1A00061, 0);  // MOV R0, R1, ROR #0 = RRX
    EXPECT_EQ(ror0.op2.shift, kRrx);
    EXPECT_EQ(ror0.op2.shift_amount, 0);
    // Five bits cannot hold 32, so code that uses shift_amount has to treat 0 as 32 for LSR, while
    // for LSL it means no shift.
    Instr lsr0 = ArmDecoder::decode(0xE1A00021, 0);  // LSR #0 means 32, kept as 0
    EXPECT_EQ(lsr0.op2.shift, kLsr);
    EXPECT_EQ(lsr0.op2.shift_amount, 0);
    // With shift_by_reg set, shift_amount is a register number: bits 11-8 name R2, not a shift by
    // 2.
    Instr byreg = ArmDecoder::decode(0xE1A00231, 0);
    EXPECT_TRUE(byreg.op2.shift_by_reg);
    EXPECT_EQ(byreg.op2.shift_amount, 2);
    Instr off_rrx = ArmDecoder::decode(0xE7910062, 0);  // LDR R0, [R1, R2, RRX]
    EXPECT_EQ(off_rrx.offset_shift, kRrx);
    Instr off_lsl = ArmDecoder::decode(0xE7910102, 0);  // LDR R0, [R1, R2, LSL #2]
    EXPECT_EQ(off_lsl.offset_shift, kLsl);
    EXPECT_EQ(off_lsl.offset_amount, 2);
}

TEST(Decoders, OperandRolesOfMultipliesAndSwaps) {
    // A multiply has its destination in bits 19-16 and the accumulate register in bits 15-12,
    // unlike data processing, where Rd is in bits 15-12. rd and rn therefore have to follow the
    // role and not the bit position: 0xE0243291 holds 4 and 3 there, giving rd 4 and rn 3.
    Instr mla = ArmDecoder::decode(0xE0243291, 0);  // MLA R4, R1, R2, R3
    EXPECT_EQ(mla.op, IrOp::MLA);
    EXPECT_EQ(mla.rd, 4);
    EXPECT_EQ(mla.rm, 1);
    EXPECT_EQ(mla.rs, 2);
    EXPECT_EQ(mla.rn, 3);
    // The four words differ in two bits alone: bit 22 selects signed and bit 21 accumulate. The
    // result is spread over two registers, with the high half in rd and the low half in rn, so an
    // accumulating form also reads both.
    struct { uint32_t word; IrOp op; } longs[] = {
        {0xE0810392, IrOp::UMULL}, {0xE0A10392, IrOp::UMLAL},
        {0xE0C10392, IrOp::SMULL}, {0xE0E10392, IrOp::SMLAL},
    };
    for (auto& c : longs) {
        Instr in = ArmDecoder::decode(c.word, 0);
        EXPECT_EQ(in.op, c.op);
        EXPECT_EQ(in.rd, 1);  // RdHi
        EXPECT_EQ(in.rn, 0);  // RdLo
        EXPECT_EQ(in.rs, 3);
        EXPECT_EQ(in.rm, 2);
    }
    Instr swpb = ArmDecoder::decode(0xE1412093, 0);  // SWPB R2, R3, [R1]
    EXPECT_EQ(swpb.op, IrOp::SWPB);
    EXPECT_EQ(swpb.rn, 1);
    EXPECT_EQ(swpb.rd, 2);
    EXPECT_EQ(swpb.rm, 3);
    // The two-operand Thumb form names R0 once, as destination and as one factor, so rd and rm are
    // both 0 and the other factor goes to rs.
    Instr tmul = ThumbDecoder::decode(0x4348, 0);  // MUL R0, R1
    EXPECT_EQ(tmul.rd, 0);
    EXPECT_EQ(tmul.rm, 0);
    EXPECT_EQ(tmul.rs, 1);
    // NEG becomes RSB with immediate 0, that is 0 - R1, so the source sits in rn and the zero in
    // op2.
    Instr neg = ThumbDecoder::decode(0x4248, 0);   // NEG R0, R1
    EXPECT_EQ(neg.rn, 1);
    EXPECT_FALSE(neg.op2.is_reg);
    EXPECT_EQ(neg.op2.imm, 0u);
}

TEST(Decoders, PushPopShapes) {
    // Bit 8 of a pop adds R15 to the low-register list: 0xBD01 lists r0, and with bit 15 the list
    // is 0x8001. A pop loads first and then moves up, so block_pre is clear.
    Instr pop = ThumbDecoder::decode(0xBD01, 0);
    EXPECT_EQ(pop.op, IrOp::LDM);
    EXPECT_EQ(pop.reg_list, 0x8001);
    EXPECT_TRUE(pop.block_up && pop.block_writeback && pop.block_load && !pop.block_pre);
    // In a push bit 8 adds R14 instead, so 0xB500 with an empty low list gives 0x4000. The address
    // is lowered before each store, which lets a pop read back what a push stored.
    Instr push = ThumbDecoder::decode(0xB500, 0);
    EXPECT_EQ(push.op, IrOp::STM);
    EXPECT_EQ(push.reg_list, 0x4000);
    EXPECT_TRUE(push.block_pre && !push.block_up && push.block_writeback && !push.block_load);
}

TEST(Decoders, MembersAloneMatchClassifier) {
    // fmt1 alone with bits 12-11 = 11 gives the undefined form; fmt16 alone with condition
    // 1111 gives the SWI form.
    Instr u = ThumbDecoder::fmt1_shift_imm(0x1888, 0x100);
    // Through decode, 0x1888 is ADD R0, R1, R2. The shift member does not forward it and has to
    // refuse the fourth code itself, with the condition set to AL.
    EXPECT_TRUE(u.undefined);
    EXPECT_EQ(u.cond, Cond::AL);
    EXPECT_TRUE(same(ThumbDecoder::fmt16_cond_branch(0xDF07, 4), ThumbDecoder::decode(0xDF07, 4)));
    EXPECT_EQ(ThumbDecoder::fmt16_cond_branch(0xDF07, 4).op, IrOp::SWI);
    EXPECT_TRUE(same(ArmDecoder::decode_data_processing(0xE0910F62, 8), ArmDecoder::decode(0xE0910F62, 8)));
    Op2 o = ArmDecoder::decode_op2(0x020002FF);
    EXPECT_EQ(o.imm, 0xF000000Fu);
    EXPECT_FALSE(ir_op_name(IrOp(44))[1]);
    EXPECT_STREQ(ir_op_name(IrOp(44)), "?");
    EXPECT_STREQ(cond_text(Cond(16)), "??");
    EXPECT_STREQ(ir_op_name(IrOp::BL_HI), "bl.hi");
}

// Which per-format member the classifier must have used for a halfword.
Instr by_format(uint16_t hw, uint32_t pc) {
    // This repeats the choice of format apart from the classifier, so the sweep compares two
    // separate routes to the same member. The top three bits pick the group and the cases split it
    // further.
    switch (hw >> 13) {
    case 0: return ((hw >> 11) & 3) == 3 ? ThumbDecoder::fmt2_add_sub(hw, pc) : ThumbDecoder::fmt1_shift_imm(hw, pc);
    case 1: return ThumbDecoder::fmt3_alu_imm(hw, pc);
    case 2:
        // Bits 12-10 at 000 are register operations, at 001 high-register forms and BX; bits 12-11
        // at 01 are PC-relative loads. The rest are register-offset transfers, where bit 9 picks
        // the halfword and sign-extending ones.
        if (((hw >> 10) & 7) == 0) return ThumbDecoder::fmt4_alu_reg(hw, pc);
        if (((hw >> 10) & 7) == 1) return ThumbDecoder::fmt5_hi_reg(hw, pc);
        if (((hw >> 11) & 3) == 1) return ThumbDecoder::fmt6_pc_rel_load(hw, pc);
        return (hw & 0x200) ? ThumbDecoder::fmt8_ldst_sext_reg(hw, pc) : ThumbDecoder::fmt7_ldst_reg(hw, pc);
    case 3: return ThumbDecoder::fmt9_ldst_imm(hw, pc);
    case 4: return (hw & 0x1000) ? ThumbDecoder::fmt11_sp_rel(hw, pc) : ThumbDecoder::fmt10_ldst_halfword_imm(hw, pc);
    case 5:
        if (!(hw & 0x1000)) return ThumbDecoder::fmt12_load_address(hw, pc);
        // Of the sixteen 0xBxxx groups, 0xB0 adjusts the stack pointer and 0xB4, 0xB5, 0xBC and
        // 0xBD push or pop; the other eleven are undefined, which is the count the sweep checks at
        // its end.
        if (((hw >> 8) & 0x1F) == 0x10) return ThumbDecoder::fmt13_add_sub_sp(hw, pc);
        if (((hw >> 9) & 3) == 2) return ThumbDecoder::fmt14_pushpop(hw, pc);
        return ThumbDecoder::undefined(hw, pc);
    case 6:
        if (!(hw & 0x1000)) return ThumbDecoder::fmt15_multi_ldst(hw, pc);
        // Condition 1111 is SWI, but 1110 goes to the branch member, so 0xDE05 decodes as a branch
        // under AL.
        if (((hw >> 8) & 0xF) == 0xF) return ThumbDecoder::fmt17_swi(hw, pc);
        return ThumbDecoder::fmt16_cond_branch(hw, pc);
    default:
        switch ((hw >> 11) & 3) {
        case 0: return ThumbDecoder::fmt18_uncond_branch(hw, pc);
        case 1: return ThumbDecoder::undefined(hw, pc);
        default: return ThumbDecoder::fmt19_long_branch(hw, pc);
        }
    }
}

void expect_fields_in_range(const Instr& in, const std::string& what) {
    // ASSERT ends this helper at an operation number out of range, before the remaining checks and
    // format_ir use it; the calling sweep goes on with its next statement.
    ASSERT_LT(uint16_t(in.op), kIrOpCount) << what;
    // BLX belongs to a later architecture than ARMv4T, so neither decoder may produce it.
    EXPECT_NE(in.op, IrOp::BLX) << what;
    EXPECT_LT(in.rd, 16) << what;
    EXPECT_LT(in.rn, 16) << what;
    EXPECT_LT(in.rs, 16) << what;
    EXPECT_LT(in.rm, 16) << what;
    EXPECT_LT(in.op2.rm, 16) << what;
    EXPECT_LE(in.op2.shift, kRrx) << what;
    EXPECT_LT(in.op2.shift_amount, 32) << what;
    EXPECT_LE(in.op2.imm_carry, 2u) << what;
    EXPECT_LT(in.mem_base, 16) << what;
    EXPECT_LT(in.offset_rm, 16) << what;
    EXPECT_LE(in.offset_shift, kRrx) << what;
    EXPECT_LT(in.offset_amount, 32) << what;
    EXPECT_LT(in.block_base, 16) << what;
    EXPECT_LT(in.psr_mask, 16) << what;
    EXPECT_EQ(in.undefined, in.op == IrOp::UND) << what;
    if (in.is_return || in.is_call || in.is_indirect) {
        EXPECT_TRUE(in.is_branch) << what;
    }
    if (in.undefined) {
        EXPECT_EQ(flags_of(in), unsigned(kUndef)) << what;
    }
    const std::string text = format_ir(in);
    EXPECT_EQ(text.find('\n'), std::string::npos) << what;
    EXPECT_EQ(text.rfind(text.substr(0, 9), 0), 0u) << what;
}

TEST(Decoders, EveryThumbHalfword) {
    unsigned undefined = 0;
    for (uint32_t hw = 0; hw < 0x10000; ++hw) {
        // The address moves with the halfword, so PC-relative results are checked from many
        // places. Doubling keeps it even, and the mask makes it wrap: halfword 0x8000 maps to
        // 0x08000000 again.
        const uint32_t pc = 0x08000000 + ((hw * 2) & 0xFFFF);
        Instr in = ThumbDecoder::decode(uint16_t(hw), pc);
        char what[16];
        std::snprintf(what, sizeof what, "%04x", hw);
        ASSERT_TRUE(in.thumb) << what;
        ASSERT_EQ(in.raw, hw) << what;
        ASSERT_EQ(in.address, pc) << what;
        expect_fields_in_range(in, what);
        // Only r0-r7 are reachable outside the high-register format, SP/PC-relative forms and
        // the stack and long-branch fields.
        const bool hi_regs = (hw >> 10) == 0x11 || (hw >> 12) == 0xB || (hw >> 12) == 0xA ||
                             (hw >> 11) == 0x9 || (hw >> 12) == 0x9;
        if (!hi_regs) {
            EXPECT_LT(in.rd, 8) << what;
            EXPECT_LT(in.rn, 8) << what;
            EXPECT_LT(in.mem_base, 8) << what;
        }
        const bool cond_branch = (hw >> 12) == 0xD && ((hw >> 8) & 0xF) != 0xF;
        EXPECT_EQ(in.cond, cond_branch ? Cond((hw >> 8) & 0xF) : Cond::AL) << what;
        if (in.op == IrOp::B) {
            EXPECT_EQ(in.target & 1u, 0u) << what;
        }
        ASSERT_TRUE(same(in, by_format(uint16_t(hw), pc))) << what;
        undefined += in.undefined;
    }
    // 0xE800-0xEFFF and the eleven unassigned 0xBxxx groups.
    EXPECT_EQ(undefined, 2048u + 11u * 256u);
}

TEST(Decoders, RandomArmWords) {
    // The seed is fixed, so a failing word appears again on the next run. word is drawn before pc
    // in each round, and changing that order would change which words are tested.
    std::mt19937 rng(0x7A11E);
    const IrOp dp_ops[16] = {IrOp::AND, IrOp::EOR, IrOp::SUB, IrOp::RSB, IrOp::ADD, IrOp::ADC,
                             IrOp::SBC, IrOp::RSC, IrOp::TST, IrOp::TEQ, IrOp::CMP, IrOp::CMN,
                             IrOp::ORR, IrOp::MOV, IrOp::BIC, IrOp::MVN};
    for (int i = 0; i < 400000; ++i) {
        const uint32_t word = rng();
        const uint32_t pc = (rng() & 0x0FFFFFFC);
        Instr in = ArmDecoder::decode(word, pc);
        char what[16];
        std::snprintf(what, sizeof what, "%08x", word);
        ASSERT_FALSE(in.thumb);
        ASSERT_EQ(in.raw, word);
        ASSERT_EQ(in.address, pc);
        ASSERT_EQ(uint8_t(in.cond), word >> 28) << what;
        expect_fields_in_range(in, what);
        // Numbers 1 to 16 are the data-processing operations, looked up by bits 24-21 of the word.
        // Multiplies, transfers and the rest have other numbers and are passed over, as their Rd
        // may sit elsewhere.
        if (uint16_t(in.op) >= 1 && uint16_t(in.op) <= 16) {
            EXPECT_EQ(in.op, dp_ops[(word >> 21) & 15]) << what;
            EXPECT_EQ(in.rd, (word >> 12) & 15) << what;
        }
        if (in.op == IrOp::B || in.op == IrOp::BL) {
            // Shifting left by 8 puts the sign of the 24-bit offset in bit 31, and the arithmetic
            // shift right by 6 leaves it multiplied by 4. For 0xEAFFFFFE this gives -8, which
            // cancels the 8 added below, so the target is pc.
            const int32_t off = int32_t(word << 8) >> 6;
            EXPECT_EQ(in.target, pc + 8 + uint32_t(off)) << what;
        }
        // Bits 27-24 from 1100 to 1110 are coprocessor space, which has to decode as undefined
        // here; 1111 is SWI and is left out.
        if (((word >> 26) & 3) == 3 && ((word >> 24) & 15) != 15) {
            EXPECT_TRUE(in.undefined) << what;
        }
    }
}

} // namespace
