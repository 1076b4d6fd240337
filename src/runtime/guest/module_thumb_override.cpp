// The configured compare sites and their hook. The hook is null until the game layer installs
// its override when it sets up the extended view; the sites are the session's, so translated
// code, overlays and the interpreter consult the hook at the same instructions.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/interp_core.h"
#include "runtime/guest/runtime_compare_sites.h"
#include "runtime/guest/runtime_session.h"

namespace tolvane {
namespace {

CompareSites& site_set() {
    std::unique_ptr<CompareSites>& set = detail::g_session.compare_sites.set;
    if (!set) set = std::make_unique<CompareSites>();
    return *set;
}

} // namespace

void runtime_set_compare_sites(const std::vector<uint32_t>& sites) {
    CompareSites& set = site_set();
    set = CompareSites(sites.begin(), sites.end());
    std::vector<uint32_t>& sorted = detail::g_session.compare_sites.sorted;
    sorted.assign(set.begin(), set.end());
    std::sort(sorted.begin(), sorted.end());
    // Decodes made under the old set would keep their old answer.
    interp::clear_decode_cache();
}

const CompareSites& runtime_compare_sites() { return site_set(); }

bool runtime_is_compare_site(uint32_t pc) {
    const std::vector<uint32_t>& sorted = detail::g_session.compare_sites.sorted;
    if (sorted.empty() || pc < sorted.front() || pc > sorted.back()) return false;
    return std::binary_search(sorted.begin(), sorted.end(), pc);
}

uint32_t runtime_compare_site_operand(uint32_t pc, uint32_t imm) {
    uint32_t out = 0;
    if (g_runtime_thumb_alu_imm_override && g_runtime_thumb_alu_imm_override(pc, imm, &out)) return out;
    return imm;
}

} // namespace tolvane
