/*
 * Loads an assembled test image together with what objdump says about it, and offers small helpers
 * to build images and query the finder's results. A fixture is loaded on first request and then
 * shared through a cache, so tests must treat it as read-only. Its data ranges come from the
 * assembler's mapping symbols and feed the check that found functions stay out of data. Failures
 * are reported as non-fatal expectations, so a test runs on after one.
 */
#include "finder_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "platform/platform.h"
#include "support/testdata.h"

namespace finder_test {

uint32_t Fixture::operator[](const std::string& name) const {
    // An unknown name yields 0 after the failure is recorded, so the caller continues with an
    // address outside the image.
    auto it = symbols.find(name);
    EXPECT_NE(it, symbols.end()) << "no symbol " << name;
    return it == symbols.end() ? 0 : it->second;
}

namespace {

Fixture load(const std::string& name) {
    Fixture fx;
    const auto dir = tolvane_test::cartridge_dir() / "finder_cases";
    std::string error;
    EXPECT_TRUE(tolvane::platform::read_file(dir / (name + ".bin"), &fx.image, 1u << 20, &error)) << error;
    const auto elf = (dir / (name + ".elf")).string();
    // Without --special-syms objdump hides the mapping symbols ($a, $t, $d) that the data ranges
    // are built from.
    auto r = tolvane::platform::spawn_process({"arm-none-eabi-objdump", "-t", "--special-syms", elf}, 60000, true);
    EXPECT_TRUE(r.started && r.exit_code == 0) << r.output;
    std::vector<std::pair<uint32_t, char>> marks;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        // "080000c4 g     F .text	00000000 cb_a"
        if (line.size() < 10 || line.find('\t') == std::string::npos) continue;
        std::string address = line.substr(0, 8);
        // Keeps std::stoul from throwing on lines that don't start with eight hex digits.
        if (address.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        const std::string symbol = line.substr(line.find_last_of(" \t") + 1);
        const uint32_t value = uint32_t(std::stoul(address, nullptr, 16));
        if (symbol.size() == 2 && symbol[0] == '$') {
            // A mark below the image base would otherwise open a data range outside the image.
            if (value >= kBase) marks.push_back({value, symbol[1]});
        } else {
            fx.symbols[symbol] = value;
        }
    }
    // Each run ends where the next mark starts, so order matters. At equal addresses 'd' sorts
    // before 't', which leaves that data run empty and dropped below.
    std::sort(marks.begin(), marks.end());
    for (size_t i = 0; i < marks.size(); ++i) {
        if (marks[i].second != 'd') continue;
        const uint32_t end = i + 1 < marks.size() ? marks[i + 1].first : fx.end();
        if (end > marks[i].first) fx.data.push_back({marks[i].first, end});
    }
    // With no ranges, expect_no_code_in_data would pass without checking anything.
    EXPECT_FALSE(fx.data.empty()) << name << ": no data mapping symbols";
    return fx;
}

}  // namespace

const Fixture& fixture(const std::string& name) {
    static std::map<std::string, std::unique_ptr<Fixture>> cache;
    auto& slot = cache[name];
    // A fixture whose load recorded failures is cached too, so later callers get it without a new
    // report.
    if (!slot) slot = std::make_unique<Fixture>(load(name));
    return *slot;
}

std::vector<uint8_t> halfwords(const std::vector<uint16_t>& hws) {
    std::vector<uint8_t> out;
    for (uint16_t h : hws) {
        // Low byte first: 0x2001 becomes 01 20.
        out.push_back(uint8_t(h));
        out.push_back(uint8_t(h >> 8));
    }
    return out;
}

std::vector<uint8_t> words(const std::vector<uint32_t>& ws) {
    std::vector<uint8_t> out;
    for (uint32_t w : ws)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

tolvane::FunctionSeed seed(uint32_t address, tolvane::CpuMode mode, bool explicit_entry) {
    tolvane::FunctionSeed s;
    s.address = address;
    s.mode = mode;
    s.explicit_entry = explicit_entry;
    return s;
}

const tolvane::Function* find_function(const tolvane::FunctionFinder& f, uint32_t start, tolvane::CpuMode mode) {
    // The result points into f.functions, so it lasts only while that vector is unchanged.
    for (const tolvane::Function& fn : f.functions)
        if (fn.start == start && fn.mode == mode) return &fn;
    return nullptr;
}

bool contains(const std::vector<uint32_t>& v, uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

bool has_seed(const std::vector<tolvane::FunctionSeed>& seeds, uint32_t address, tolvane::CpuMode mode) {
    return std::any_of(seeds.begin(), seeds.end(),
                       [&](const tolvane::FunctionSeed& s) { return s.address == address && s.mode == mode; });
}

void expect_no_code_in_data(const tolvane::FunctionFinder& f, const Fixture& fx) {
    for (const tolvane::Function& fn : f.functions) {
        // Ranges are half-open: a body ending at 0x08000104 may touch data starting there.
        std::vector<tolvane::FunctionBlock> bodies{{fn.start, fn.end}};
        bodies.insert(bodies.end(), fn.extra_ranges.begin(), fn.extra_ranges.end());
        for (const auto& b : bodies)
            for (const auto& [ds, de] : fx.data)
                EXPECT_FALSE(b.start < de && ds < b.end)
                    << fn.name << " [0x" << std::hex << b.start << ", 0x" << b.end << ") overlaps data [0x" << ds
                    << ", 0x" << de << ")";
    }
}

}  // namespace finder_test
