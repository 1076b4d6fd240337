#pragma once
// Checks of the tables a game module hands to the runtime: the dispatch tables, the RAM-code
// templates with their index and the symbol map. The dispatcher's binary searches and resume
// entries rely on every invariant checked here; a module that fails one must not be linked.
#include <cstdint>
#include <string>

#include "runtime/guest/arm_runtime.h"

namespace tolvane::generated {

struct ModuleTables {
    const DispatchEntry* dispatch = nullptr;
    uint32_t dispatch_len = 0;
    const DispatchEntry* bios = nullptr;
    uint32_t bios_len = 0;
    const NativeRamTemplate* templates = nullptr;
    uint32_t template_count = 0;
    const NativeRamEntry* entries = nullptr;
    uint32_t entry_count = 0;
    const GbaSymbolEntry* symbols = nullptr;
    uint32_t symbol_count = 0;
};

// One table of DispatchEntry: non-null functions, clear bit 0 (ARM word-aligned), flags 0 or 1,
// strictly ascending by (pc, thumb) so ARM comes first at a shared pc, every function with one
// start entry and its resume entries at every further instruction of one contiguous body.
// `bios` selects the BIOS table's address range (0..0x3FFF) instead of the cartridge's.
bool check_dispatch_table(const DispatchEntry* table, uint32_t len, bool bios, std::string* reason);

// The template records and their instruction index.
bool check_ram_templates(const NativeRamTemplate* templates, uint32_t template_count,
                         const NativeRamEntry* entries, uint32_t entry_count, std::string* reason);

// The symbol map against the start entries of the cartridge table: ascending addresses,
// names present, one record for every start entry.
bool check_symbol_map(const GbaSymbolEntry* symbols, uint32_t count, const DispatchEntry* table, uint32_t len,
                      std::string* reason);

// All of the above; a module without templates or symbols passes null with count 0.
bool check_module(const ModuleTables& tables, std::string* reason);

} // namespace tolvane::generated
