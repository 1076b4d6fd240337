#pragma once
// The ahead-of-time game module for one cartridge: function discovery over the cartridge (and
// optionally the BIOS), one native function per guest function in the generated module's
// form, and the function units plus the dispatch-table, symbol-map and BIOS-table
// units that tolvane_gen writes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "recompiler/function_finder.h"
#include "recompiler/function_records.h"

namespace tolvane {

struct ModuleInput {
    std::vector<uint8_t> rom;   // the cartridge image, mapped at 0x08000000
    std::vector<uint8_t> bios;  // empty, or the 16 KiB BIOS image at 0
    std::vector<FunctionSeed> seeds;  // configured entries besides the cartridge's start
    // Code the cartridge copies to work RAM and runs there; its functions become RAM-code
    // templates.
    std::vector<CodeCopy> code_copies;
    std::string title;                // for the units' head comment
    std::string sha1;
    // Instructions whose ALU immediate the runtime's override hook may replace.
    std::vector<uint32_t> compare_sites;
};

struct ModuleStats {
    uint64_t functions = 0, arm_functions = 0, thumb_functions = 0;
    uint64_t templates = 0;
    uint64_t dispatch_entries = 0, bios_entries = 0;
};

struct GeneratedModule {
    std::vector<std::pair<std::string, std::string>> files;  // file name, text
    ModuleStats stats;
};

// Enough that one unit of a cartridge of about 30,000 functions compiles in well under 1 GB.
constexpr int kModuleUnits = 48;

GeneratedModule generate_module(const ModuleInput& input);

// Writes every file into dir (created when missing). False with *reason on the first failure.
bool write_module_files(const GeneratedModule& module, const std::filesystem::path& dir, std::string* reason);

// The [rom] path and sha1, the [[extra_func]] entries (addr, mode "arm" or "thumb", optional
// name), the [[code_copy]] entries (run_address, source_address, length, optional name) and the
// [compare_override] sites of a game.toml; paths are made absolute against the file's folder.
struct ModuleConfig {
    std::string rom_path;
    std::string rom_sha1;
    std::vector<FunctionSeed> seeds;
    std::vector<CodeCopy> code_copies;
    bool names_compare_sites = false;  // the file has a [compare_override] sites list
    std::vector<uint32_t> compare_sites;
};
bool read_module_config(const std::filesystem::path& file, ModuleConfig* out, std::string* reason);

// False with *reason when a code copy's source does not lie in the cartridge image.
bool check_code_copies(const ModuleInput& input, std::string* reason);

} // namespace tolvane
