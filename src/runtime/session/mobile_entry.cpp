/*
 * Reports success without touching its arguments; a desktop process needs no preparation.
 */
#include "runtime/session/mobile_entry.h"

namespace tolvane {

int mobile_prepare_process(std::vector<std::string>&, const RunOptions&) { return 0; }

} // namespace tolvane
