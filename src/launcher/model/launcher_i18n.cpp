/*
 * Passes label text through unchanged, mapping null to an empty string.
 */
#include "launcher/model/launcher_i18n.h"

namespace tolvane::launcher {

const char* launcher_i18n_language() { return "en"; }

const char* launcher_i18n_text(const char* text) { return text ? text : ""; }

} // namespace tolvane::launcher
