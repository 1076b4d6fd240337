#pragma once
// The Thumb compare sites whose immediate operand the game layer may replace at run time
// (its sprite-culling bounds). Translated code, overlays and the interpreter all take the
// operand of an instruction at one of these addresses from the runtime's override hook.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace tolvane {

using CompareSites = std::unordered_set<uint32_t>;

// One of this game's sites: a Thumb CMP Rn,#imm whose following branch tests a sprite against
// an edge of the native screen, and the immediate it holds (0: the left edge, 239: the right).
struct GameCompareSite {
    uint32_t pc;
    uint32_t imm;
};
// The game layer answers for their immediates; translation and the runtime take their
// addresses when the TOML file names no sites.
inline constexpr GameCompareSite kGameCompareSites[] = {
    {0x080010D6, 0},   {0x080010DA, 239}, {0x0800127C, 0},   {0x08001282, 239}, {0x080012A4, 0},
    {0x080012AA, 239}, {0x080016FC, 0},   {0x08001702, 239}, {0x0800171E, 0},   {0x08001724, 239},
};

// The addresses of kGameCompareSites, used when the TOML file names none.
std::vector<uint32_t> default_compare_sites();

// The value of a TOML `sites = [...]` key: a bracketed, comma-separated list of 32-bit
// addresses (decimal or 0x hexadecimal), each even, possibly empty. False with a one-line
// reason on anything else.
bool parse_compare_sites(const std::string& value, std::vector<uint32_t>* out, std::string* reason);

// The sites in [start, end), ascending: what a function body translated from that range
// depends on besides its bytes.
std::vector<uint32_t> compare_sites_in(const CompareSites& sites, uint32_t start, uint32_t end);

} // namespace tolvane
