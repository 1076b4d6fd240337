#pragma once
// What passes between the overlay loader (runtime/guest) and whatever compiles its overlays:
// one request for a guest function, the loaded native function it becomes, and the table of
// compiler functions the loader calls. The loader knows no compiler; the program hands it one
// (the session wires the recompiler's compile driver).
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "armv4t/arm_cpu_state.h"
#include "gba/gba_waitstates.h"
#ifndef TOLVANE_OVERLAY_HOST
#define TOLVANE_OVERLAY_HOST 1
#endif
#include "generated/overlay_runtime_arm.h"

namespace tolvane {

// The ABI of the callbacks table every overlay receives; the unit text, the loader's table and
// the cache folder all carry it.
constexpr uint32_t kOverlayAbiVersion = 14;
// Version of the RAM-snapshot format named in the cache folder.
constexpr uint32_t kOverlayRamImageVersion = 3;

enum class HealBackend : uint8_t { gcc = 0, tcc = 1 };

// One compile request. `ram`, when not empty, is the code image instead of image/size (a
// snapshot of work RAM, or the cartridge's bytes of code it copies to work RAM), with the
// same base; its function's CRC then covers the whole span it was translated from.
struct OverlayWorkItem {
    uint32_t pc = 0;
    bool thumb = false;
    const uint8_t* image = nullptr;
    uint64_t size = 0;
    uint32_t base = 0;
    std::vector<uint8_t> ram;
    // The session's compare sites (null: none); outlives the request.
    const std::unordered_set<uint32_t>* compare_sites = nullptr;
    // A warm load names the cached module it found (its file name without the suffix): when
    // the bytes its unit was made from still give that name, it loads without a new walk.
    std::string cached_name = {};
    // Cartridge code, or work RAM code from its image: the unit that also takes in the bodies
    // of the functions after it that its loops run through (one host loop through them), named
    // apart from the plain one.
    bool loops = false;
};

using OverlayEntry = void (*)(void);

struct OverlayCompiled {
    uint32_t pc = 0;
    bool thumb = false;
    uint32_t crc = 0;  // CRC-32 of the guest bytes [pc, end) (the span for RAM code) and the compare sites among them
    uint32_t end = 0;  // exclusive
    void* module = nullptr;  // the loaded module; never unloaded
    OverlayEntry entry = nullptr;
    // The guest bytes the code was translated from, [span_start, span_end): [pc, end) and the
    // side runs outside it. Code from RAM runs only while guest memory holds all of them.
    uint32_t span_start = 0, span_end = 0;
    // How many bodies after the function its loops run through, and whether this unit took
    // them in (a request with loops).
    uint32_t loop_bodies = 0;
    bool loops = false;
};

// What the finder's walk from a function reaches: where it runs into the next function (0:
// nowhere, see OverlayCompiler::reach), and the other functions it found on the way, those it
// calls or jumps to and theirs, as far as the walk goes, nearest first.
struct OverlayReach {
    uint32_t runs_into = 0;
    std::vector<std::pair<uint32_t, bool>> functions;  // start, thumb
};

// What became of one function of a group.
struct OverlayOutcome {
    bool ok = false;
    OverlayCompiled compiled;
    std::string error;  // why not, when not
};

// The compiler as the loader sees it; every member is set.
struct OverlayCompiler {
    // "tcc" for tcc, "gcc" for every other value.
    const char* (*backend_name)(HealBackend backend);
    // The tcc executable shipped beside the program exists.
    bool (*bundled_tcc_available)();
    // The compiler a backend runs; empty when none is found.
    std::string (*compiler_path)(HealBackend backend);
    // Hex digest of the code generator: cache folders carry it.
    const char* (*codegen_version)();
    // A file or folder the cache may trust; false with the reason otherwise.
    bool (*cache_path_trusted)(const std::string& path, bool folder, std::string* reason);
    // Creates the folder and its missing parents, private to us.
    bool (*make_private_folder)(const std::string& path, std::string* reason);
    // File name suffix of a cached module.
    const char* (*module_suffix)();
    // Loads (and, when allow_compile is set, first builds) the function; false with *error
    // (when given) saying why.
    bool (*compile_one)(const OverlayWorkItem& item, const std::string& cache_dir, const GbaOverlayCallbacks* callbacks,
                        bool allow_compile, HealBackend backend, OverlayCompiled* out, std::string* error);
    // Builds functions of the cartridge image (items that share it) into one module: one
    // compiler run and one load for all of them. out gets one outcome per item, in order; a
    // function that cannot be built alone fails alone.
    void (*compile_group)(const std::vector<const OverlayWorkItem*>& items, const std::string& cache_dir,
                          const GbaOverlayCallbacks* callbacks, HealBackend backend, std::vector<OverlayOutcome>* out);
    // Loads the cached group module of that name (the file name without its suffix) when every
    // function it records still matches the image's bytes (image: an item of that image); its
    // functions, or false and none.
    bool (*load_group)(const OverlayWorkItem& image, const std::string& cache_dir, const std::string& name,
                       const GbaOverlayCallbacks* callbacks, std::vector<OverlayCompiled>* out);
    // The walk from the item's function, no compile. runs_into: the function's end when it
    // goes on into the bytes after it (its last instruction does not always leave, or a branch
    // of it goes there), else 0: the interpreter runs on into the next function there without
    // a look-up.
    OverlayReach (*reach)(const OverlayWorkItem& item);
};

} // namespace tolvane
