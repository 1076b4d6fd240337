/*
 * Wraps the platform's open, save and folder dialogs in C-callable functions that write the chosen
 * path into the caller's buffer. The public functions are thin: open_file, save_file and folder do
 * the work, and deliver turns the dialog's result into a number. The "try" variants pass on -1
 * when no dialog could run, which ui_pick relies on to switch to the built-in browser, while the
 * others fold that into "nothing chosen". Only opening a file checks the chosen path against the
 * patterns afterwards.
 */
#include "launcher/shell/launcher_pickers.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "launcher/model/launcher_settings.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace plat = tolvane::platform;

namespace {

// Null and empty patterns are dropped, and a null array or a count of zero or less gives an empty
// list.
std::vector<std::string> pattern_list(const char* const* patterns, int count) {
    std::vector<std::string> out;
    if (!patterns || count <= 0) return out;
    for (int i = 0; i < count; ++i)
        if (patterns[i] && *patterns[i]) out.push_back(patterns[i]);
    return out;
}

// 1 chosen (copied, cut to fit), 0 cancelled or nothing chosen, -1 no dialog.
int deliver(const plat::DialogResult& r, char* buf, std::size_t size) {
    if (r.status == plat::DialogStatus::unavailable) return -1;
    // A dialog that reports a choice but gives no path counts as nothing chosen, so a result of 1
    // implies that the dialog returned a non-empty path.
    if (r.status != plat::DialogStatus::chosen || r.path.empty()) return 0;
    safe_copy(buf, size, r.path.c_str());
    return 1;
}

bool lower_equal(const char* a, const char* b) { return lps_streq_ci(a, b) != 0; }

// Runs the dialog, then tests the answer against the patterns itself rather than relying on the
// dialog's filter. A missing or zero-sized buffer returns -1 before any dialog is shown.
int open_file(const char* title, const char* const* patterns, int count, const char* description, char* buf,
              std::size_t size) {
    if (!buf || size == 0) return -1;
    buf[0] = 0;
    if (count < 0) count = 0;
    const int r = deliver(plat::open_file_dialog(tolvane::launcher_platform_settings(), title ? title : "Select file", pattern_list(patterns, count),
                                                 description ? description : ""),
                          buf, size);
    // Without patterns the test must be skipped, because the matcher answers 0 for an empty list
    // and would reject every file.
    if (r != 1 || count == 0 || !patterns) return r;
    if (launcher_file_matches_patterns(buf, patterns, count)) return 1;
    plat::message_box(tolvane::launcher_platform_settings(), title && *title ? title : "Select file",
                      "That file type is not allowed for this picker.\nPlease choose a file matching the filter "
                      "(for PlayStation discs, select the .cue sheet).",
                      true);
    // A rejected file is reported as 0, not -1, so ui_pick treats it like a cancel and does not
    // open the built-in browser as well.
    buf[0] = 0;
    return 0;
}

int folder(const char* title, const char* start, char* buf, std::size_t size) {
    if (!buf || size == 0) return -1;
    buf[0] = 0;
    return deliver(plat::select_folder_dialog(tolvane::launcher_platform_settings(), title ? title : "Select folder", start ? start : ""), buf, size);
}

// The path is returned as the dialog gave it; unlike open_file, nothing here compares the name
// with the patterns.
int save_file(const char* title, const char* const* patterns, int count, const char* description, char* buf,
              std::size_t size) {
    if (!buf || size == 0) return -1;
    buf[0] = 0;
    if (count < 0) count = 0;
    return deliver(plat::save_file_dialog(tolvane::launcher_platform_settings(), title ? title : "Save file", "", pattern_list(patterns, count),
                                          description ? description : ""),
                   buf, size);
}

int chosen_only(int r) { return r == 1 ? 1 : 0; }

} // namespace

extern "C" {

// Returns 1 when the file's extension fits one of the patterns. Only "*", "*.*" and the "*.ext"
// form can match; a pattern that is a plain file name does not.
int launcher_file_matches_patterns(const char* path, const char* const* patterns, int count) {
    if (!path || !patterns) return 0;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    // Looking for the dot only after the last separator keeps folder names out of it: "/v1.2/disc"
    // has no extension and fits only the two match-all patterns. "disc.1.cue" gives ".cue".
    const char* ext = std::strrchr(name, '.');
    for (int i = 0; i < count; ++i) {
        const char* pat = patterns[i];
        if (!pat || !*pat) continue;
        if (std::strcmp(pat, "*") == 0 || std::strcmp(pat, "*.*") == 0) return 1;
        // Skipping the star leaves the dot in place, so "*.cue" is compared as ".cue" with ext.
        // The pat[2] test rules out a bare "*.".
        if (pat[0] == '*' && pat[1] == '.' && pat[2] && ext && lower_equal(pat + 1, ext)) return 1;
    }
    return 0;
}

int launcher_native_file_picker_available(void) { return plat::dialog_helper_available(tolvane::launcher_platform_settings()) ? 1 : 0; }

int launcher_pick_rom(char* buf, std::size_t size) { return chosen_only(open_file("Select game file", nullptr, 0, nullptr, buf, size)); }

int launcher_try_pick_folder(const char* title, char* buf, std::size_t size) { return folder(title, "", buf, size); }

int launcher_try_pick_folder_in(const char* title, const char* start, char* buf, std::size_t size) {
    return folder(title, start, buf, size);
}

// False covers both a cancelled dialog and one that could not run; callers that must tell them
// apart need launcher_try_pick_folder.
bool launcher_pick_folder(const char* title, char* buf, std::size_t size) { return folder(title, "", buf, size) == 1; }

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* buf,
                           std::size_t size) {
    return open_file(title, patterns, count, description, buf, size);
}

int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* buf,
                       std::size_t size) {
    return chosen_only(open_file(title, patterns, count, description, buf, size));
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* buf, std::size_t size) {
    return save_file(title, patterns, count, description, buf, size);
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                            char* buf, std::size_t size) {
    return chosen_only(save_file(title, patterns, count, description, buf, size));
}

// Returns 0 without doing anything when the setting is absent, empty, "0" or "false", and 1 once
// the test has run, whatever the pick gave. It goes through the real open_file path, so a dialog
// may appear.
int launcher_file_picker_selftest(void) {
    const auto v = tolvane::launcher_settings().quarn_ui_picker_selftest.text();
    if (!v || v->empty() || *v == "0" || *v == "false") return 0;
    const int available = launcher_native_file_picker_available();
    std::printf("[picker-selftest] native_available=%d\n", available);
    char path[4096];
    const int r = open_file("Select game file", nullptr, 0, nullptr, path, sizeof path);
    // Both a cancel and a missing dialog print result=0 with an empty path; the fallback line
    // after it tells them apart.
    std::printf("[picker-selftest] result=%d path=[%s]\n", r == 1 ? 1 : 0, r == 1 ? path : "");
    // Without a dialog program the launcher's own browser is what a user would get.
    std::printf("[picker-selftest] builtin_fallback=%s\n", r == -1 ? "yes" : "no");
    // Output to a pipe or file is normally buffered, so it is pushed out here instead of waiting
    // for a normal exit.
    std::fflush(stdout);
    return 1;
}

} // extern "C"

} // namespace tolvane::launcher
