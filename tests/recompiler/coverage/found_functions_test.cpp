// Every cartridge instruction the reference interpreter runs lies inside a function the finder
// found from the cartridge entry and the interrupt handlers the program installs, and no found
// function starts inside data: the finder's own data ranges, the cartridge header and, for the
// project's cartridges, the data that the assembler marked in the ELF (listed by objdump).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cartridge_trace.h"
#include "platform/platform.h"
#include "recompiler/function_finder.h"
#include "support/testdata.h"

namespace {

using tolvane::CpuMode;
using tolvane::Function;
using tolvane::FunctionFinder;

constexpr uint32_t kRomBase = 0x08000000;

// Half-open: start is inside the range and end is the first address after it, so a function that
// starts exactly at end is not in data.
struct Range {
    uint32_t start, end;
};

// Settles requires the trace to end spinning on one instruction. TakesInterrupts is for programs
// that need not do so: it requires an installed handler, and each handler at or above kRomBase
// must have been executed.
enum class Run { Settles, TakesInterrupts };

struct CoverageCase {
    const char* name;
    bool project;  // a project cartridge (ELF beside it), else a public test ROM
    const char* file;
    Run run;       // what shows that the trace ran the whole program
};

// The settling loop counts against this limit too: the trace needs 200,000 repeats of one PC, so a
// Settles program has to reach its final loop by about step 2,800,000.
constexpr uint64_t kMaxSteps = 3'000'000;

std::filesystem::path image_of(const CoverageCase& c) {
    return c.project ? tolvane_test::cartridge(c.file) : tolvane_test::testdata_file(c.file);
}

// Data ranges of the cartridge's ELF: from each "$d" mapping symbol to the next mapping
// symbol, in the cartridge's address space.
std::vector<Range> elf_data_ranges(const CoverageCase& c, uint32_t rom_end) {
    const auto elf = tolvane_test::cartridge(c.file).replace_extension(".elf");
    auto r = tolvane::platform::spawn_process({"arm-none-eabi-objdump", "-t", "--special-syms", elf.string()}, 60000, true);
    // A failed run does not return here. The parse goes on with whatever output there is, and the
    // check for an empty result below fails as well when no marks were read.
    EXPECT_TRUE(r.started && r.exit_code == 0) << r.output;
    std::vector<std::pair<uint32_t, char>> marks;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        // Symbol lines have a tab before the size and name, which sets them apart from the
        // headings objdump prints. The address is the first eight hex digits, hence the length
        // check before substr and stoul.
        const auto tab = line.rfind('\t');
        if (tab == std::string::npos || line.size() < 8) continue;
        const std::string name = line.substr(line.find_last_of(' ') + 1);
        if (name.size() != 2 || name[0] != '$' || line.find(".text") == std::string::npos) continue;
        const uint32_t address = uint32_t(std::stoul(line.substr(0, 8), nullptr, 16));
        // Code linked to run elsewhere, for example at 0x03000000, has marks at its run address.
        // Those are dropped because the ranges are compared with cartridge addresses.
        if (address >= kRomBase) marks.push_back({address, name[1]});
    }
    // A range ends at the next mark by address, so order matters. With $d at 0x08000100 and $t at
    // 0x08000110 the range is [0x08000100, 0x08000110). Marks at one address sort by letter, so a
    // $d that shares its address with a $t gives an empty range.
    std::sort(marks.begin(), marks.end());
    std::vector<Range> out;
    for (size_t i = 0; i < marks.size(); ++i) {
        if (marks[i].second != 'd') continue;
        // Data after the last mark runs to the end of the image.
        const uint32_t end = i + 1 < marks.size() ? marks[i + 1].first : rom_end;
        out.push_back({marks[i].first, end});
    }
    EXPECT_FALSE(out.empty()) << "no data mapping symbols in " << elf;
    return out;
}

// The instruction set has to match as well as the address: a Thumb PC inside a function found as
// ARM counts as not covered. The extra ranges hold the parts of a function outside its main run.
bool covers(const Function& f, uint32_t pc, bool thumb) {
    if ((f.mode == CpuMode::Thumb) != thumb) return false;
    if (pc >= f.start && pc < f.end) return true;
    for (const auto& b : f.extra_ranges)
        if (pc >= b.start && pc < b.end) return true;
    return false;
}

void expect_coverage(const CoverageCase& c, const finder_test::CartridgeTrace& trace, bool window) {
    SCOPED_TRACE(window ? "with the code window set to the cartridge" : "with no code window");
    FunctionFinder finder(trace.rom.data(), trace.rom.size(), kRomBase);
    if (window) finder.set_code_window(kRomBase, kRomBase + uint32_t(trace.rom.size()));
    tolvane::FunctionSeed entry;
    entry.address = kRomBase;
    entry.mode = CpuMode::ARM;
    finder.add_seed(entry);
    for (uint32_t handler : trace.irq_handlers) {
        tolvane::FunctionSeed s;
        // Bit 0 of the stored handler address selects Thumb and is not part of the address:
        // 0x08000235 seeds 0x08000234 in Thumb mode.
        s.address = handler & ~1u;
        s.mode = handler & 1 ? CpuMode::Thumb : CpuMode::ARM;
        finder.add_seed(s);
    }
    finder.run(UINT64_MAX);

    std::vector<uint32_t> missed;
    // Named copies, not a structured binding: clang 14 cannot capture bindings in a lambda.
    for (const auto& executed : trace.rom_pcs) {
        const uint32_t pc = executed.first;
        const bool thumb = executed.second;
        const bool found = std::any_of(finder.functions.begin(), finder.functions.end(),
                                       [&](const Function& f) { return covers(f, pc, thumb); });
        if (!found) missed.push_back(pc | (thumb ? 1u : 0u));
    }
    std::ostringstream list;
    for (size_t i = 0; i < missed.size() && i < 24; ++i) list << " 0x" << std::hex << missed[i];
    EXPECT_TRUE(missed.empty()) << missed.size() << " of " << trace.rom_pcs.size()
                                << " executed cartridge PCs (bit 0: Thumb) lie in no found function:" << list.str();

    // The word at kRomBase is the entry instruction and is seeded as code, so the header data
    // starts 4 bytes later and ends before 0xC0.
    std::vector<Range> data{{kRomBase + 4, kRomBase + 0xC0}};
    for (const auto& r : finder.data_ranges) data.push_back({r.start, r.end});
    if (c.project) {
        for (const Range& r : elf_data_ranges(c, kRomBase + uint32_t(trace.rom.size()))) data.push_back(r);
    }
    // Only the start address is tested here, so a function that begins in code and runs on into
    // data does not fail this check.
    for (const Function& f : finder.functions)
        for (const Range& r : data)
            EXPECT_FALSE(f.start >= r.start && f.start < r.end)
                << f.name << " starts in data [0x" << std::hex << r.start << ", 0x" << r.end << ")";
}

class FoundFunctions : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(FoundFunctions, CoverEveryExecutedCartridgePc) {
    const CoverageCase& c = GetParam();
    const finder_test::CartridgeTrace trace = finder_test::trace_cartridge(image_of(c), kMaxSteps);
    // A failed file read is only an EXPECT inside the trace, so stop here before the finder is
    // given an empty image.
    ASSERT_FALSE(trace.rom.empty());
    if (c.run == Run::Settles) {
        ASSERT_TRUE(trace.settled) << "the program did not reach its final loop in " << trace.steps << " steps";
    } else {
        // The handler it installs ran: interrupts were taken during the trace.
        ASSERT_FALSE(trace.irq_handlers.empty());
        for (uint32_t h : trace.irq_handlers) {
            // The trace records cartridge PCs only, so a handler copied to RAM can never appear in
            // rom_pcs.
            if (h < kRomBase) continue;
            EXPECT_TRUE(trace.rom_pcs.count({h & ~1u, (h & 1) != 0})) << std::hex << h;
        }
    }
    // Both passes share one trace, but each builds its own finder, so nothing found without the
    // window can help the pass with it.
    expect_coverage(c, trace, false);
    expect_coverage(c, trace, true);
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cartridges, FoundFunctions,
    ::testing::Values(CoverageCase{"arm", false, "gba-tests/arm/arm.gba", Run::Settles},
                      CoverageCase{"thumb", false, "gba-tests/thumb/thumb.gba", Run::Settles},
                      CoverageCase{"memory", false, "gba-tests/memory/memory.gba", Run::Settles},
                      CoverageCase{"nes", false, "gba-tests/nes/nes.gba", Run::Settles},
                      CoverageCase{"bios", false, "gba-tests/bios/bios.gba", Run::Settles},
                      CoverageCase{"hello", false, "gba-tests/ppu/hello.gba", Run::Settles},
                      CoverageCase{"shades", false, "gba-tests/ppu/shades.gba", Run::Settles},
                      CoverageCase{"stripes", false, "gba-tests/ppu/stripes.gba", Run::Settles},
                      CoverageCase{"save_none", false, "gba-tests/save/none.gba", Run::Settles},
                      CoverageCase{"save_sram", false, "gba-tests/save/sram.gba", Run::Settles},
                      CoverageCase{"save_flash64", false, "gba-tests/save/flash64.gba", Run::Settles},
                      CoverageCase{"save_flash128", false, "gba-tests/save/flash128.gba", Run::Settles},
                      CoverageCase{"unsafe", false, "gba-tests/unsafe/unsafe.gba", Run::Settles},
                      CoverageCase{"demo", true, "demo", Run::TakesInterrupts},
                      CoverageCase{"runtime_calls", true, "runtime_calls", Run::TakesInterrupts},
                      CoverageCase{"module_basic", true, "module_basic", Run::Settles}),
    [](const ::testing::TestParamInfo<CoverageCase>& info) { return std::string(info.param.name); });

}  // namespace
