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

// This game's ten sites, used when its TOML file names none.
const std::vector<uint32_t>& default_compare_sites();

// The value of a TOML `sites = [...]` key: a bracketed, comma-separated list of 32-bit
// addresses (decimal or 0x hexadecimal), each even, possibly empty. False with a one-line
// reason on anything else.
bool parse_compare_sites(const std::string& value, std::vector<uint32_t>* out, std::string* reason);

// The sites in [start, end), ascending: what a function body translated from that range
// depends on besides its bytes.
std::vector<uint32_t> compare_sites_in(const CompareSites& sites, uint32_t start, uint32_t end);

} // namespace tolvane
