// The documented members of the game module and its compare-override site, as the fixture
// module holds them (tests/generated/modules/golden/), come out of the function-body emitter
// byte for byte from their instruction bytes. tests/generated/golden_members_test.cpp runs the
// same text against the interpreter.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "generated/fixture_image.h"
#include "recompiler/function_body.h"
#include "support/testdata.h"

namespace {

// Binary mode keeps line endings as they are stored, which a byte-for-byte comparison depends on.
// A file that can't be opened is reported but doesn't stop the test, so the caller then compares
// against an empty string.
std::string read_text(const std::string& name) {
    const auto path = tolvane_test::source_dir() / "tests" / "generated" / "modules" / "golden" / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The end is exclusive: 0x0800018A to 0x08000194 spans ten bytes, or five Thumb halfwords. The
// resume list becomes internal_targets and, in these tests, names each instruction after the
// first, so that span needs four entries.
tolvane::Function function(uint32_t start, uint32_t end, tolvane::CpuMode mode, std::vector<uint32_t> resume) {
    tolvane::Function f;
    f.start = start;
    f.end = end;
    f.mode = mode;
    f.internal_targets = std::move(resume);
    return f;
}

TEST(GoldenMemberText, Thumb0800018AFromTheCartridge) {
    const std::vector<uint8_t> rom = module_test::fixture_rom();
    const tolvane::Function f = function(0x0800018Au, 0x08000194u, tolvane::CpuMode::Thumb,
                                         {0x0800018Cu, 0x0800018Eu, 0x08000190u, 0x08000192u});
    EXPECT_EQ(tolvane::emit_function_body_str(f, rom.data(), rom.size(), 0x08000000u, {}),
              read_text("gf_tfunc_0800018A.inc"));
}

TEST(GoldenMemberText, StartVectorTailCallsByName) {
    const std::vector<uint8_t> rom = module_test::fixture_rom();
    const tolvane::Function f = function(0x08000000u, 0x08000004u, tolvane::CpuMode::ARM, {});
    // Names are looked up by address and CPU mode together, so the key has to be built with the
    // ARM mode that the tail call's target runs in.
    const tolvane::FunctionNames names = {
        {tolvane::function_key(0x080000C0u, tolvane::CpuMode::ARM), "gf_afunc_080000C0"},
    };
    EXPECT_EQ(tolvane::emit_function_body_str(f, rom.data(), rom.size(), 0x08000000u, names),
              read_text("gf_start_vector.inc"));
}

TEST(GoldenMemberText, CompareOverrideSite08000300) {
    const std::vector<uint8_t> rom = module_test::fixture_rom();
    const tolvane::Function f = function(0x08000300u, 0x08000304u, tolvane::CpuMode::Thumb, {0x08000302u});
    // The set is passed by pointer, so it has to outlive the call. It marks the first of the
    // function's two halfwords.
    const std::unordered_set<uint32_t> sites = {0x08000300u};
    EXPECT_EQ(tolvane::emit_function_body_str(f, rom.data(), rom.size(), 0x08000000u, {}, &sites),
              read_text("gf_tfunc_08000300.inc"));
}

TEST(GoldenMemberText, Template82InNativeRamMode) {
    // The words are umull r2, r3, r0, r1, then add r0, r3, #0, then bx lr, which returns the high
    // half of the product. The base passed below is 0x03000000, matching the function start, so
    // emission begins at byte 0 of this buffer.
    const std::vector<uint8_t> bytes = module_test::arm_words({0xE0832190u, 0xE2830000u, 0xE12FFF1Eu});
    const tolvane::Function f =
        function(0x03000000u, 0x0300000Cu, tolvane::CpuMode::ARM, {0x03000004u, 0x03000008u});
    EXPECT_EQ(tolvane::emit_function_body_str(f, bytes.data(), bytes.size(), 0x03000000u, {}, nullptr, nullptr, true),
              read_text("ram_aot_82.inc"));
}

} // namespace
