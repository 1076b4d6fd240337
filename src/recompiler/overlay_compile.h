#pragma once
// The overlay compile driver: one request for a guest function to a loaded native function.
// It names the module after the function's address, the CRC-32 of its guest bytes and its
// mode, loads a cached module of that name when one passes its checks, and otherwise writes the
// translation unit, runs tcc or g++ on it (argument vector, log file, time-out) and loads the
// result. Several requests of the cartridge's code may go together: one unit and one module
// for them all, named after the names they would have alone. It keeps nothing between calls
// but what the cache folder holds.
#include <string>

#include "generated/overlay_request.h"

namespace tolvane {

// "tcc" for tcc, "gcc" for every other value.
const char* heal_backend_name(HealBackend backend);
// The tcc executable exists in overlay_toolchain/tcc beside the program.
bool overlay_bundled_tcc_available();
// The compiler a backend runs: tcc from TOLVANE_HEAL_TCC, the toolchain folder or PATH; g++
// from TOLVANE_HEAL_CXX or the first of g++, gcc, cc, clang found on PATH. Empty when none.
std::string overlay_compiler_path(HealBackend backend);

// Hex digest of the code generator this program was built with; cache folders carry it, so a
// generator change never reuses a module built by an older one.
const char* overlay_codegen_version();

// A file or folder the cache may trust: ours, and writable by nobody else. False with the
// reason otherwise (also when it cannot be examined).
bool overlay_cache_path_trusted(const std::string& path, bool folder, std::string* reason);

// Creates the folder and its missing parents, each readable and writable by us alone.
bool overlay_make_private_folder(const std::string& path, std::string* reason);

// The entry's name, "%08X_%08X_%c" (address, CRC-32, "t" or "a"; "T" or "A" for a unit that
// takes its loop bodies in), always 19 characters.
std::string overlay_cache_name(uint32_t pc, uint32_t crc, bool thumb, bool loops = false);
// File name suffix of a cached module (".so").
const char* overlay_module_suffix();

// True when the function is loaded and resolved (*out written only then); false with *error
// (when given) replaced by one line saying why. Compiles only when allow_compile is set.
bool overlay_compile_one(const OverlayWorkItem& item, const std::string& cache_dir,
                         const GbaOverlayCallbacks* callbacks, bool allow_compile, HealBackend backend,
                         OverlayCompiled* out, std::string* error);

// A group's name: "%08X_%08X_g", its first function's address and the CRC-32 of its
// functions' names (overlay_cache_name) one after the other; 19 characters like theirs.
std::string overlay_group_name(uint32_t first_pc, const std::string& member_names);
// Functions of one fixed image (the cartridge's) in one module: one compiler run, one load. A
// function the finder cannot place, or every one of a group whose compile or load fails, is
// built alone by overlay_compile_one. out: one outcome per item, in order.
void overlay_compile_group(const std::vector<const OverlayWorkItem*>& items, const std::string& cache_dir,
                           const GbaOverlayCallbacks* callbacks, HealBackend backend, std::vector<OverlayOutcome>* out);
// The cached group of that name, when every function its unit records still has the bytes the
// name was made from in the image of image_item; all its functions, or false and none. A
// module that fails its checks is set aside.
bool overlay_load_group(const OverlayWorkItem& image_item, const std::string& cache_dir, const std::string& name,
                        const GbaOverlayCallbacks* callbacks, std::vector<OverlayCompiled>* out);

// Where the function at the item's PC goes on into the one after it and what else its walk
// reaches (see overlay_function_reach); nothing without an image there.
OverlayReach overlay_reach(const OverlayWorkItem& item);

// The functions above as the table the overlay loader calls.
const OverlayCompiler& recompiler_overlay_compiler();

} // namespace tolvane
