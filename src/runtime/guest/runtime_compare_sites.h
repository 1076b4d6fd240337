#pragma once
// The session's compare sites (the game's default ten, or its TOML file's list): the
// interpreter asks the override hook there as translated code does, and overlays are
// translated with them, so every way of running a site gives the same operand.
#include <cstdint>
#include <vector>

#include "common/compare_sites.h"

namespace tolvane {

// Set before the overlay loader starts (its cache names depend on the sites); forgets the
// interpreter's decodes.
void runtime_set_compare_sites(const std::vector<uint32_t>& sites);
const CompareSites& runtime_compare_sites();
bool runtime_is_compare_site(uint32_t pc);
// The operand at a site: the hook's answer, else the encoded immediate (what the inline
// runtime_thumb_alu_immediate of translated code gives).
uint32_t runtime_compare_site_operand(uint32_t pc, uint32_t imm);

} // namespace tolvane
