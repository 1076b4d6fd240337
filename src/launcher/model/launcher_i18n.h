#pragma once
// The one lookup every visible launcher label goes through; one language for now.

namespace tolvane::launcher {

const char* launcher_i18n_language();
// The text itself (it lives as long as the argument); "" for null.
const char* launcher_i18n_text(const char* text);

} // namespace tolvane::launcher
