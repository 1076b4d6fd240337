#pragma once
// The finder's assembled fixtures (tests/cartridges/finder_cases): the image, its symbols and
// the ranges the assembler marked as data, read with arm-none-eabi-objdump as an oracle that
// does not share the finder's decoder.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "recompiler/function_finder.h"

namespace finder_test {

constexpr uint32_t kBase = 0x08000000;

struct Fixture {
    std::vector<uint8_t> image;
    std::map<std::string, uint32_t> symbols;           // Thumb functions with bit 0 clear
    std::vector<std::pair<uint32_t, uint32_t>> data;   // [start, end) of each "$d" run

    // The address of a symbol; fails the calling test for an unknown name.
    uint32_t operator[](const std::string& name) const;
    uint32_t end() const { return kBase + uint32_t(image.size()); }
};

// The fixture built from tests/cartridges/finder_cases/<name>.s, read once per process.
const Fixture& fixture(const std::string& name);

// Little-endian bytes of hand-written instruction halfwords or words, for images too small
// to be worth assembling.
std::vector<uint8_t> halfwords(const std::vector<uint16_t>& hws);
std::vector<uint8_t> words(const std::vector<uint32_t>& ws);

tolvane::FunctionSeed seed(uint32_t address, tolvane::CpuMode mode, bool explicit_entry = false);
const tolvane::Function* find_function(const tolvane::FunctionFinder& f, uint32_t start, tolvane::CpuMode mode);
bool contains(const std::vector<uint32_t>& v, uint32_t x);
bool has_seed(const std::vector<tolvane::FunctionSeed>& seeds, uint32_t address, tolvane::CpuMode mode);

// No found function's body (main range or extra range) overlaps the data the assembler marked.
void expect_no_code_in_data(const tolvane::FunctionFinder& f, const Fixture& fx);

}  // namespace finder_test
