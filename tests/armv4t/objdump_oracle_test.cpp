// The assembler and disassembler as an independent oracle: snippets are assembled with
// arm-none-eabi-as, listed with arm-none-eabi-objdump, and every listed instruction must decode
// to the same operation, condition, registers and branch target.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "armv4t/arm_decode.h"
#include "armv4t/thumb_decode.h"
#include "platform/platform.h"

using namespace armv4t;
namespace fs = std::filesystem;

namespace {

// Each snippet is written to a source file, assembled, listed and parsed into Listed records,
// whose encodings then go through ArmDecoder or ThumbDecoder and are held against the listing's
// text. Mnemonics are compared by root, optional s and condition, registers as unordered sets, and
// branches also by target. Immediates and shift amounts take no part. The object is not linked, so
// listed addresses count from zero; the tests add kBase for decoding and take it off again for
// targets.
const char* kArmSnippet = R"(
addeqs r0, r1, #4
adds r2, r3, r4, lsl #3
subne r5, r6, r7, lsr r8
rsb r9, r10, #0xF000000F
adc r11, r12, r13, ror #7
sbcs r0, r1, r2, asr #32
rsc r3, r4, r5, rrx
tst r6, #0x100
teq r7, r8
cmp r9, #0
cmn r10, r11, lsl r12
orrs r0, r0, #0xFF
mov r1, r2
movs pc, lr
mvn r3, #0
bic r4, r5, r6, lsr #1
mov r0, r1, asr r2
b .+0x40
bl .-0x100
blt .
bx r3
bx lr
ldr r0, [r1, #-4]!
ldr r2, [r3], r4
ldrb r5, [r6, r7, lsl #2]
str r8, [r9, #8]
strb r10, [r11], #-1
ldr pc, [sp], #4
ldrh r0, [r1, #2]
strh r2, [r3], -r4
ldrsb r5, [r6, #-1]!
ldrsh r7, [r8, r9]
push {r4-r6, lr}
pop {r4-r6, pc}
ldmib r0!, {r1, r2}
stmda r3, {r4, r5}^
ldmia sp!, {pc}^
swp r0, r1, [r2]
swpb r2, r3, [r1]
mul r0, r1, r2
mlas r3, r4, r5, r6
umull r0, r1, r2, r3
umlal r4, r5, r6, r7
smull r8, r9, r10, r11
smlals r12, lr, r0, r1
mrs r0, cpsr
mrs r1, spsr
msr cpsr_fc, r0
msr spsr_f, #0xF0000000
msr cpsr_c, #0x1F
svc #0x050000
svceq #0x12
)";

// Several offsets sit at the top of their encoding fields: #31, #62 and #124 are a five-bit 31
// scaled by 1, 2 and 4, #508 is 127 times 4 and #1020 is 255 times 4.
const char* kThumbSnippet = R"(
lsls r0, r1, #2
lsrs r2, r3, #32
asrs r4, r5, #1
adds r0, r1, r2
subs r3, r4, #7
movs r5, #200
cmp r6, #1
adds r7, #255
subs r0, #1
ands r0, r1
eors r2, r3
lsls r4, r5
lsrs r6, r7
asrs r0, r1
adcs r2, r3
sbcs r4, r5
rors r6, r7
tst r0, r1
negs r2, r3
cmp r4, r5
cmn r6, r7
orrs r0, r1
muls r2, r3, r2
bics r4, r5
mvns r6, r7
add r8, r1
add pc, r0
cmp r9, r10
mov r11, r12
bx r3
bx lr
ldr r0, [pc, #8]
ldr r1, [r2, r3]
str r4, [r5, r6]
ldrb r7, [r0, r1]
strb r2, [r3, r4]
strh r5, [r6, r7]
ldrsb r0, [r1, r2]
ldrh r3, [r4, r5]
ldrsh r6, [r7, r0]
ldr r1, [r2, #124]
str r3, [r4, #4]
ldrb r5, [r6, #31]
strb r7, [r0, #1]
ldrh r1, [r2, #62]
strh r3, [r4, #2]
ldr r5, [sp, #1020]
str r6, [sp, #4]
add r7, pc, #8
add r0, sp, #1020
add sp, #508
sub sp, #4
push {r0, r4, lr}
pop {r1, r7, pc}
push {r2}
pop {r3}
stmia r0!, {r1, r2}
ldmia r3!, {r4, r5}
beq .+0x20
bgt .-0x40
bal .
svc #5
b .+0x400
bl .+0x1000
bl .-0x3FFFF0
)";

struct Listed {
    uint32_t address = 0;
    std::vector<uint32_t> encodings;  // one word, or one or two halfwords
    std::string mnemonic;
    std::string operands;
};

std::vector<Listed> parse_listing(const std::string& text) {
    std::vector<Listed> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // "   2c:\t0088      \tlsls\tr0, r1, #2"
        const auto colon = line.find(':');
        // Section headings have a colon but no tab and blank lines have neither, so both are
        // passed over.
        if (colon == std::string::npos || line.find('\t') == std::string::npos) continue;
        const std::string addr = line.substr(0, colon);
        // An address of blanks alone has to go too, since std::stoul throws when it finds no
        // digit.
        if (addr.find_first_not_of(" 0123456789abcdef") != std::string::npos ||
            addr.find_first_not_of(' ') == std::string::npos)
            continue;
        // A tab follows the colon, so in the example above field 0 is empty, field 1 holds the
        // encoding, field 2 the mnemonic and field 3 the operands.
        std::vector<std::string> fields;
        std::stringstream rest(line.substr(colon + 1));
        std::string f;
        while (std::getline(rest, f, '\t')) fields.push_back(f);
        if (fields.size() < 3) continue;
        Listed l;
        l.address = uint32_t(std::stoul(addr, nullptr, 16));
        std::istringstream enc(fields[1]);
        std::string hex;
        while (enc >> hex) l.encodings.push_back(uint32_t(std::stoul(hex, nullptr, 16)));
        std::string m = fields[2];
        while (!m.empty() && m.back() == ' ') m.pop_back();
        l.mnemonic = m;
        for (size_t i = 3; i < fields.size(); ++i) l.operands += fields[i] + " ";
        // Comments and symbol names are cut off so that nothing in them is read as an operand; a
        // branch keeps just its hex address.
        for (const char* cut : {"@", ";", "<"}) {
            auto p = l.operands.find(cut);
            if (p != std::string::npos) l.operands.erase(p);
        }
        out.push_back(l);
    }
    return out;
}

// A word that is no register gives -1. The digit test keeps ror and rrx away from std::stoi, which
// would throw on them.
int reg_number(const std::string& name) {
    static const char* aliases[][2] = {{"sb", "9"}, {"sl", "10"}, {"fp", "11"}, {"ip", "12"},
                                      {"sp", "13"}, {"lr", "14"}, {"pc", "15"}};
    for (auto& a : aliases)
        if (name == a[0]) return std::stoi(a[1]);
    if (name.size() >= 2 && name[0] == 'r' && std::isdigit(static_cast<unsigned char>(name[1])))
        return std::stoi(name.substr(1));
    return -1;
}

std::set<int> registers_in(const std::string& text);

// push and pop name the stack pointer only implicitly.
std::set<int> listed_registers(const Listed& l) {
    std::set<int> regs = registers_in(l.operands);
    if (l.mnemonic.rfind("push", 0) == 0 || l.mnemonic.rfind("pop", 0) == 0) regs.insert(13);
    return regs;
}

// Collects words of letters and digits and expands ranges. In "{r4-r6, lr}" the dash after r4 is
// remembered, so r6 adds 4, 5 and 6, the comma ends the range, and lr adds 14.
std::set<int> registers_in(const std::string& text) {
    std::set<int> regs;
    std::string word;
    int range_from = -1;
    bool dash = false;
    auto flush = [&] {
        int r = reg_number(word);
        if (r >= 0) {
            if (dash && range_from >= 0)
                for (int i = range_from; i <= r; ++i) regs.insert(i);
            regs.insert(r);
            range_from = r;
        }
        word.clear();
    };
    for (char ch : text) {
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            word += ch;
            continue;
        }
        const bool was_word = !word.empty();
        flush();
        // Cleared only after flush has read it. A number uses up the dash as well, so the minus in
        // "#-4" cannot start a range to a later register.
        if (was_word) dash = false;
        if (ch == '-') dash = true;
        else if (ch != ' ') dash = false;
    }
    // The last word may have no separator behind it.
    flush();
    return regs;
}

// Swaps and long multiplies take their registers straight from the decoded fields. Everything else
// is scanned from the text form past its first eleven characters; substr throws if the text is
// shorter than that.
std::set<int> our_registers(const Instr& in) {
    switch (in.op) {
    case IrOp::SWP: case IrOp::SWPB: return {in.rd, in.rm, in.rn};
    case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL: case IrOp::SMLAL:
        return {in.rd, in.rn, in.rs, in.rm};
    default: return registers_in(format_ir(in).substr(11));
    }
}

// The listing's mnemonics that may stand for our operation.
std::vector<std::string> roots_of(IrOp op) {
    switch (op) {
    // Unified syntax lists a move with a shifted operand under the shift's name, so "mov r0, r1,
    // asr r2" comes back as asr.
    case IrOp::MOV: return {"mov", "lsl", "lsr", "asr", "ror", "rrx"};
    case IrOp::RSB: return {"rsb", "neg"};
    case IrOp::LDM: return {"ldm", "pop", "ldmia", "ldmib", "ldmda", "ldmdb"};
    case IrOp::STM: return {"stm", "push", "stmia", "stmib", "stmda", "stmdb"};
    case IrOp::SWI: return {"svc"};
    case IrOp::LDR: return {"ldr", "pop"};   // a one-register pop is a post-indexed load
    case IrOp::STR: return {"str", "push"};
    case IrOp::BL_HI: case IrOp::BL_LO: return {"bl"};
    default: return {ir_op_name(op)};
    }
}

// Tries each root with and without s, then the condition: "addeqs" is listed as addseq, which is
// add + s + eq. Since s is optional, a match says nothing about whether the instruction sets
// flags.
bool mnemonic_matches(const Instr& in, std::string m) {
    for (const char* suffix : {".n", ".w"})
        if (m.size() > 2 && m.compare(m.size() - 2, 2, suffix) == 0) m.resize(m.size() - 2);
    const std::string cond = cond_text(in.cond);
    for (const std::string& root : roots_of(in.op)) {
        for (const char* s : {"", "s"}) {
            if (m == root + s + cond) return true;
            if (in.cond == Cond::AL && m == root + s + "al") return true;
        }
    }
    return false;
}

// Reads the leading hex number, an offset into the section; std::stoul throws if there is none.
uint32_t listed_target(const std::string& operands) {
    return uint32_t(std::stoul(operands, nullptr, 16));
}

// Returns the listing. If either tool fails, *failure gets its output and the result is empty; on
// success *failure is left alone, so callers test that string.
std::string run_tools(const fs::path& dir, const char* name, const std::string& body, bool thumb,
                      std::string* failure) {
    const fs::path src = dir / (std::string(name) + ".s"), obj = dir / (std::string(name) + ".o");
    {
        // The inner scope closes the file, and so flushes it, before the assembler opens it.
        std::ofstream f(src);
        f << ".syntax unified\n" << (thumb ? ".thumb\n" : ".arm\n") << body;
    }
    auto as = tolvane::platform::spawn_process(
        {"arm-none-eabi-as", "-W", "-mcpu=arm7tdmi", "-o", obj.string(), src.string()}, 60000, true);
    if (!as.started || as.exit_code != 0) {
        *failure = "assembler failed: " + as.output;
        return {};
    }
    auto dump = tolvane::platform::spawn_process({"arm-none-eabi-objdump", "-d", obj.string()},
                                                 60000, true);
    if (!dump.started || dump.exit_code != 0) {
        *failure = "disassembler failed: " + dump.output;
        return {};
    }
    return dump.output;
}

class ObjdumpOracle : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's files.
        dir_ = fs::temp_directory_path() /
               ("armv4t_oracle_" + std::to_string(tolvane::platform::current_process_id()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// Targets are compared modulo 2^32. The ARM "bl .-0x100" sits at offset 0x48, so its target is
// 0x07FFFF48, and taking off kBase leaves 0xFFFFFF48, the wrapped form of an address below the
// section start.
constexpr uint32_t kBase = 0x08000000;

TEST_F(ObjdumpOracle, ArmSnippetsAgree) {
    std::string failure;
    std::string listing = run_tools(dir_, "arm", kArmSnippet, false, &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    auto lines = parse_listing(listing);
    // Without a floor on the count, a listing that parsed to nothing would skip the loop and pass.
    // The snippet holds 52 instructions.
    ASSERT_GE(lines.size(), 50u) << listing;
    for (const Listed& l : lines) {
        ASSERT_EQ(l.encodings.size(), 1u);
        Instr in = ArmDecoder::decode(l.encodings[0], kBase + l.address);
        const std::string what = format_ir(in) + "  vs  " + l.mnemonic + " " + l.operands;
        EXPECT_FALSE(in.undefined) << what;
        EXPECT_TRUE(mnemonic_matches(in, l.mnemonic)) << what;
        EXPECT_EQ(our_registers(in), listed_registers(l)) << what;
        if (in.op == IrOp::B || in.op == IrOp::BL) {
            EXPECT_EQ(in.target - kBase, listed_target(l.operands)) << what;
        }
    }
}

TEST_F(ObjdumpOracle, ThumbSnippetsAgree) {
    std::string failure;
    std::string listing = run_tools(dir_, "thumb", kThumbSnippet, true, &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    auto lines = parse_listing(listing);
    ASSERT_GE(lines.size(), 60u) << listing;
    for (const Listed& l : lines) {
        const uint32_t pc = kBase + l.address;
        // Only the first halfword is decoded here; a second one exists just for long branches.
        Instr in = ThumbDecoder::decode(uint16_t(l.encodings[0]), pc);
        const std::string what = format_ir(in) + "  vs  " + l.mnemonic + " " + l.operands;
        EXPECT_FALSE(in.undefined) << what;
        EXPECT_TRUE(mnemonic_matches(in, l.mnemonic)) << what;
        if (l.encodings.size() == 2) {
            // A long branch: the two halves join through R14 into the listed target.
            ASSERT_EQ(in.op, IrOp::BL_HI) << what;
            Instr lo = ThumbDecoder::decode(uint16_t(l.encodings[1]), pc + 2);
            ASSERT_EQ(lo.op, IrOp::BL_LO) << what;
            // The first half's target is a partial sum that the second half's offset completes.
            EXPECT_EQ(in.target + lo.aux_imm - kBase, listed_target(l.operands)) << what;
            continue;
        }
        EXPECT_EQ(our_registers(in), listed_registers(l)) << what;
        if (in.op == IrOp::B) {
            EXPECT_EQ(in.target - kBase, listed_target(l.operands)) << what;
        }
    }
}

} // namespace
