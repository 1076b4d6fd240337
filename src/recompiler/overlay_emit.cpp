#include "recompiler/overlay_emit.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "recompiler/function_body.h"
#include "recompiler/function_finder.h"

namespace tolvane {

namespace {

constexpr uint64_t kOverlayFinderLimit = 256;

constexpr const char* kExportPreamble =
    "#ifdef _WIN32\n"
    "#define OVL_DLLEXPORT __declspec(dllexport)\n"
    "#else\n"
    "#define OVL_DLLEXPORT __attribute__((visibility(\"default\")))\n"
    "#endif\n"
    "#ifdef __cplusplus\n"
    "#define OVL_EXPORT extern \"C\" OVL_DLLEXPORT\n"
    "#else\n"
    "#define OVL_EXPORT OVL_DLLEXPORT\n"
    "#endif\n"
    "\n";

} // namespace

std::string emit_overlay_c(uint32_t pc, bool thumb, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                           uint32_t* out_end, const std::unordered_set<uint32_t>* compare_sites,
                           FunctionBlock* out_span) {
    const CpuMode mode = thumb ? CpuMode::Thumb : CpuMode::ARM;
    FunctionFinder finder(image, image_size, image_base);
    finder.add_seed(FunctionSeed{pc, mode, "", 0, false, false});
    finder.run(kOverlayFinderLimit);

    const Function* found = nullptr;
    for (const Function& fn : finder.functions) {
        // A seed whose first instruction does not decode leaves an empty record: no function.
        if (fn.start == pc && fn.mode == mode && fn.end > fn.start) {
            found = &fn;
            break;
        }
    }
    if (!found) return {};
    if (out_end) *out_end = found->end;
    FunctionBlock span{found->start, found->end};
    for (const FunctionBlock& b : found->extra_ranges) {
        span.start = std::min(span.start, b.start);
        span.end = std::max(span.end, b.end);
    }
    if (out_span) *out_span = span;

    // No names: every jump out of the function goes through the dispatcher. The function's own
    // key is hooked, so a mod can take the call over as it can in the module.
    const FunctionNames no_names;
    const std::unordered_set<uint64_t> hooked{function_key(pc, mode)};
    const std::string body =
        emit_function_body_str(*found, image, image_size, image_base, no_names, compare_sites, &hooked, false);

    std::string out = "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n";
    char line[160];
    std::snprintf(line, sizeof line, "// function 0x%08X mode=%s end=0x%08X\n", pc, thumb ? "thumb" : "arm", found->end);
    out += line;
    std::snprintf(line, sizeof line, "// bytes 0x%08X-0x%08X\n", span.start, span.end);
    out += line;
    out += "#include \"overlay_runtime_arm.h\"\n\n";
    out += kExportPreamble;
    out += "const GbaOverlayCallbacks* g_ovl = 0;\n";
    appendf(out, "OVL_EXPORT uint32_t overlay_abi(void) { return %uu; }\n", kOverlayAbiVersion);
    out += "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) {\n    g_ovl = cb;\n    tolvane_ovl_bind(cb);\n}\n\n";
    appendf(out, "OVL_EXPORT void func_%08X(void) {\n", pc);
    out += body;
    out += "}\n";
    return out;
}

} // namespace tolvane
