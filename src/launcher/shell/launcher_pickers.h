#pragma once
// The desktop's open-file, save-file and select-folder dialogs (zenity or kdialog through the
// platform layer). The caller passes a buffer; the chosen path is copied into it. Results: 1
// chosen, 0 cancelled or rejected, and for the launcher_try_ forms -1 when no dialog could be
// run (no buffer, no display or no dialog program), so the caller's own browser takes over.
#include <cstddef>

namespace tolvane::launcher {

extern "C" {

int launcher_native_file_picker_available(void);
int launcher_pick_rom(char* buf, std::size_t size);
int launcher_try_pick_folder(const char* title, char* buf, std::size_t size);
int launcher_try_pick_folder_in(const char* title, const char* start, char* buf, std::size_t size);
bool launcher_pick_folder(const char* title, char* buf, std::size_t size);
int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* buf,
                           std::size_t size);
int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* buf,
                       std::size_t size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* buf, std::size_t size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                            char* buf, std::size_t size);
// QUARN_UI_PICKER_SELFTEST: opens one dialog, prints what happened; 1 when it ran.
int launcher_file_picker_selftest(void);

// Whether a chosen path matches one of the filter patterns ("*", "*.*" or "*.ext").
int launcher_file_matches_patterns(const char* path, const char* const* patterns, int count);
}

} // namespace tolvane::launcher
