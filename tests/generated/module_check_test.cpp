// The module checker: the linked empty module passes it, and each broken variant of a small
// valid module is refused with a reason naming the fault.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "generated/module_check.h"

namespace {

using tolvane::generated::ModuleTables;

// The tests put only the addresses of these empty functions into tables. They are separate
// functions because the table tells bodies apart by pointer: entries with the same pointer belong
// to one body, which is what the cases about a second start or a foreign resume entry rely on.
extern "C" void fn_a(void) {}
extern "C" void fn_b(void) {}
extern "C" void fn_c(void) {}
extern "C" void fn_t(void) {}

TEST(ModuleCheck, LinkedEmptyModulePasses) {
    ModuleTables t;
    t.dispatch = kDispatchTable;
    t.dispatch_len = kDispatchTableLen;
    t.bios = kBiosDispatchTable;
    t.bios_len = kBiosDispatchTableLen;
    std::string why;
    EXPECT_TRUE(tolvane::generated::check_module(t, &why)) << why;
    // Checked so that the pass above is known to be for a module with no entries at all.
    EXPECT_EQ(kDispatchTableLen, 0u);
    EXPECT_EQ(kBiosDispatchTableLen, 0u);
    EXPECT_EQ(kBiosDispatchTable[0].fn, nullptr) << "the stub entry the count excludes";
}

// A valid small module: a Thumb function of three instructions, an ARM function starting
// inside it at 0x08000104 (ARM first at the shared address), a one-instruction Thumb function.
struct Fixture {
    // Entries ascend by pc, and each body has one start (third field 0) followed by its resume
    // entries. The bodies of fn_a and fn_b interleave: fn_a runs 0x08000100, 0x08000102,
    // 0x08000104 in Thumb, while fn_b starts at 0x08000104 in ARM and resumes at 0x08000108.
    std::vector<DispatchEntry> table = {
        {0x08000100u, 1, 0, fn_a}, {0x08000102u, 1, 1, fn_a}, {0x08000104u, 0, 0, fn_b},
        {0x08000104u, 1, 1, fn_a}, {0x08000108u, 0, 1, fn_b}, {0x08000200u, 1, 0, fn_c},
    };
    // Empty in the valid module; one case adds an entry to it.
    std::vector<DispatchEntry> bios;
    std::vector<uint8_t> thumb_bytes = {0x03, 0x30, 0x70, 0x47};             // adds r0, #3; bx lr
    std::vector<uint8_t> arm_bytes = {0x10, 0x00, 0x83, 0xE2};               // add r0, r3, #0x10
    // Read as a little-endian word this is 0xFFFFF000, so the low 12 bits, the immediate operand
    // of the ADD, are left open.
    std::vector<uint8_t> arm_mask = {0x00, 0xF0, 0xFF, 0xFF};
    std::vector<NativeRamTemplate> templates;
    std::vector<NativeRamEntry> entries;
    // One symbol for each start entry, in ascending address order, and none for resume entries.
    std::vector<GbaSymbolEntry> symbols = {
        {0x08000100u, 0, "gf_tfunc_08000100"}, {0x08000104u, 0, "gf_afunc_08000104"},
        {0x08000200u, 0, "gf_tfunc_08000200"}};

    // The templates point into this object's own byte vectors, so a case that edits arm_mask in
    // place changes what the template sees.
    Fixture() {
        templates = {{thumb_bytes.data(), 4, 1, fn_t, nullptr, nullptr},
                     {arm_bytes.data(), 4, 0, fn_t, nullptr, arm_mask.data()}};
        // A key is the instruction shifted left by one, with bit 0 set for Thumb: 0x3003 gives
        // 0x6007 and 0x4770 gives 0x8EE1. The ARM word 0xE2830010 is masked first to 0xE2830000,
        // giving 0x1C5060000. Then come the template index and the byte offset in it; entries
        // ascend by key.
        entries = {{0x6007ull, 0, 0}, {0x8EE1ull, 0, 2}, {0x1C5060000ull, 1, 0}};
    }
    // Returns bare pointers into the vectors, so call it after the last change to them and use the
    // result while the fixture lives.
    ModuleTables tables() const {
        ModuleTables t;
        t.dispatch = table.data();
        t.dispatch_len = uint32_t(table.size());
        t.bios = bios.data();
        t.bios_len = uint32_t(bios.size());
        t.templates = templates.data();
        t.template_count = uint32_t(templates.size());
        t.entries = entries.data();
        t.entry_count = uint32_t(entries.size());
        t.symbols = symbols.data();
        t.symbol_count = uint32_t(symbols.size());
        return t;
    }
};

// The baseline for the refusals below: it shows that the unmodified fixture has no fault of its
// own.
TEST(ModuleCheck, ValidModulePasses) {
    Fixture f;
    std::string why;
    EXPECT_TRUE(tolvane::generated::check_module(f.tables(), &why)) << why;
}

TEST(ModuleCheck, BrokenModulesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> breakit;
        // Text that the reported reason must contain.
        const char* reason_part;
    };
    // Some changes break several rules at once. Moving the first two entries to 0x100 and 0x102
    // also strands the resume entry at 0x08000104 and the symbol at 0x08000100, yet the reason
    // must say "outside".
    const std::vector<Case> cases = {
        {"null function", [](Fixture& f) { f.table[2].fn = nullptr; }, "has no function"},
        {"odd pc", [](Fixture& f) { f.table[5].pc = 0x08000201u; }, "misaligned"},
        {"ARM pc not word aligned", [](Fixture& f) { f.table[2].pc = 0x08000106u; }, "misaligned"},
        {"flag other than 0 or 1", [](Fixture& f) { f.table[1].resume = 2; }, "flags"},
        {"descending pc", [](Fixture& f) { std::swap(f.table[0], f.table[5]); }, "out of order"},
        {"Thumb before ARM at one pc", [](Fixture& f) { std::swap(f.table[2], f.table[3]); }, "out of order"},
        {"pc listed twice", [](Fixture& f) { f.table.insert(f.table.begin() + 1, f.table[0]); }, "listed twice"},
        {"resume entry without a start", [](Fixture& f) { f.table[5].resume = 1; }, "no body started"},
        {"resume entry of another function", [](Fixture& f) { f.table[1].fn = fn_c; }, "no body started"},
        {"gap inside a body", [](Fixture& f) { f.table.erase(f.table.begin() + 1); }, "gap"},
        {"second start of one function", [](Fixture& f) { f.table[5].fn = fn_a; }, "second start"},
        {"entry in the BIOS range", [](Fixture& f) { f.table[0].pc = 0x100u; f.table[1].pc = 0x102u; }, "outside"},
        {"BIOS table entry above the BIOS",
         [](Fixture& f) { f.bios.push_back({0x08000000u, 0, 0, fn_a}); }, "outside"},
        {"template too short", [](Fixture& f) { f.templates[0].len = 0; }, "length"},
        {"template longer than 512 bytes", [](Fixture& f) { f.templates[0].len = 516; }, "length"},
        {"ARM template of half a word", [](Fixture& f) { f.templates[1].len = 2; }, "length"},
        {"template without a function", [](Fixture& f) { f.templates[0].ram_fn = nullptr; }, "no function"},
        {"masked Thumb template", [](Fixture& f) { f.templates[0].mask = f.arm_mask.data(); }, "never masked"},
        {"mask opening more than the immediate", [](Fixture& f) { f.arm_mask[1] = 0x00; }, "opens more"},
        {"two templates with the same bytes",
         [](Fixture& f) {
             f.templates.push_back(f.templates[0]);
             f.entries.insert(f.entries.begin() + 1, {0x6007ull, 2, 0});
             // The copied template gets an index entry for both of its instructions, so the number
             // of entries still fits. This one also lands after a larger key, but the reason must
             // still name the shared bytes.
             f.entries.push_back({0x8EE1ull, 2, 2});
         },
         "same bytes"},
        {"instruction without an index entry", [](Fixture& f) { f.entries.pop_back(); }, "index entries"},
        {"index entry with a wrong key", [](Fixture& f) { f.entries[0].key = 0x6003ull; }, "key"},
        {"key of an open instruction with its immediate",
         [](Fixture& f) { f.entries[2].key = 0x1C5060021ull; }, "key"},
        {"index entry at no instruction", [](Fixture& f) { f.entries[1].offset = 1; }, "no instruction"},
        {"index entry of a missing template", [](Fixture& f) { f.entries[2].template_index = 7; }, "does not exist"},
        {"index out of key order", [](Fixture& f) { std::swap(f.entries[0], f.entries[1]); }, "out of order"},
        {"shorter template first under one key",
         [](Fixture& f) {
             // a 2-byte template sharing the first instruction, indexed before the 4-byte one
             f.templates.push_back({f.thumb_bytes.data(), 2, 1, fn_t, nullptr, nullptr});
             // Both entries have key 0x6007, so only template length decides their order: the
             // 4-byte template has to come before the 2-byte one.
             f.entries.insert(f.entries.begin(), {0x6007ull, 2, 0});
         },
         "out of order"},
        {"symbol without a name", [](Fixture& f) { f.symbols[1].name = nullptr; }, "no name"},
        {"symbols out of order", [](Fixture& f) { std::swap(f.symbols[0], f.symbols[2]); }, "below"},
        {"start entry without a symbol", [](Fixture& f) { f.symbols.pop_back(); }, "one to one"},
        {"symbol for a resume entry", [](Fixture& f) { f.symbols[2].addr = 0x08000102u; std::swap(f.symbols[1], f.symbols[2]); }, "one to one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps one case's damage out of the next.
        Fixture f;
        c.breakit(f);
        std::string why;
        EXPECT_FALSE(tolvane::generated::check_module(f.tables(), &why));
        // Being refused is not enough: without this check a case could pass because some unrelated
        // rule failed.
        EXPECT_NE(why.find(c.reason_part), std::string::npos) << why;
    }
}

} // namespace
