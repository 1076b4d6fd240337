// The configured compare sites and their hook. The hook is null until the game layer installs
// its override when it sets up the extended view; the sites are the session's, so translated
// code, overlays and the interpreter consult the hook at the same instructions.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/interp_core.h"
#include "runtime/guest/runtime_compare_sites.h"

extern "C" {
RuntimeThumbAluImmOverrideFn g_runtime_thumb_alu_imm_override = nullptr;
}

namespace tolvane {
namespace {

CompareSites g_sites;
std::vector<uint32_t> g_sorted;  // the same, ascending, for the interpreter's decode

} // namespace

void runtime_set_compare_sites(const std::vector<uint32_t>& sites) {
    g_sites = CompareSites(sites.begin(), sites.end());
    g_sorted.assign(g_sites.begin(), g_sites.end());
    std::sort(g_sorted.begin(), g_sorted.end());
    // Decodes made under the old set would keep their old answer.
    interp::clear_decode_cache();
}

const CompareSites& runtime_compare_sites() { return g_sites; }

bool runtime_is_compare_site(uint32_t pc) {
    if (g_sorted.empty() || pc < g_sorted.front() || pc > g_sorted.back()) return false;
    return std::binary_search(g_sorted.begin(), g_sorted.end(), pc);
}

uint32_t runtime_compare_site_operand(uint32_t pc, uint32_t imm) {
    uint32_t out = 0;
    if (g_runtime_thumb_alu_imm_override && g_runtime_thumb_alu_imm_override(pc, imm, &out)) return out;
    return imm;
}

} // namespace tolvane
