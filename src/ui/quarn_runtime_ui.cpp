// The in-game menu model: sections, folder pages, navigation, value editing and the status line.
#include "ui/quarn_runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/launcher_text.h"
#include "ui/quarn_runtime_ui_internal.h"

namespace quarn_ui {

// Holds the menu's state and derives what is on screen from the flat item list on demand. Each
// item's section string is a path: the first part names a section, further parts name folders, and
// page_rows turns the current section and folder path into rows. Input moves the selection or
// reaches adjust_item, which reads and writes values through the host's callbacks and reports
// through the status line. That status line also times the second press of a confirmable action.
// Rows are not cached, so the item array must stay alive as long as the menu.
const char* item_path(const QuarnRuntimeUiItem* item) {
    return item->section && *item->section ? item->section : "Settings";
}

// Each part of a path must be non-empty: "Input/Pad" passes, while "/Input", "Input/" and
// "Input//Pad" fail. Items with a failing path get no section and no row.
bool path_valid(const char* p) {
    const std::size_t n = std::strlen(p);
    if (n == 0 || p[0] == '/' || p[n - 1] == '/') return false;
    return std::strstr(p, "//") == nullptr;
}

namespace {

// Compares keys, not addresses, so another copy of the same item still matches; a null key counts
// as empty.
bool same_key(const QuarnRuntimeUiItem* a, const QuarnRuntimeUiItem* b) {
    return std::strcmp(a->key ? a->key : "", b->key ? b->key : "") == 0;
}

// What follows the page path in p: null when p is not on or below the page, "" when p is the
// page itself, "/rest" when it lies in a folder below it.
const char* below_page(const char* p, const char* section, const char* folder) {
    // With section "Input" and folder "Pad", "Input/Pad/Sticks" gives "/Sticks" and "Input/Pad"
    // gives "".
    const std::size_t sn = std::strlen(section);
    if (std::strncmp(p, section, sn) != 0) return nullptr;
    p += sn;
    if (*folder) {
        if (*p != '/') return nullptr;
        ++p;
        const std::size_t fn = std::strlen(folder);
        if (std::strncmp(p, folder, fn) != 0) return nullptr;
        p += fn;
    }
    // The match must end at a part boundary, otherwise "Inputs" would count as lying on page
    // "Input".
    if (*p == '\0' || *p == '/') return p;
    return nullptr;
}

} // namespace

// Walks all items, returns the number of rows on the current page and, when out is given, stores
// row number want there. An index past the end leaves *out untouched.
uint64_t page_rows(const QuarnRuntimeUi* ui, uint64_t want, PageRow* out) {
    if (!ui || ui->section >= ui->section_count) return 0;
    const char* section = ui->sections[ui->section];
    uint64_t count = 0;
    for (uint64_t i = 0; i < ui->config.item_count; ++i) {
        const QuarnRuntimeUiItem* item = &ui->config.items[i];
        const char* p = item_path(item);
        if (!path_valid(p)) continue;
        const char* rest = below_page(p, section, ui->folder_path);
        if (!rest) continue;
        PageRow row{};
        if (*rest == '\0') {
            row.item = item;
        } else {
            // Points into the item's own section string and is not terminated after the folder
            // name, so folder_len must go with it.
            row.folder = rest + 1;
            const char* end = std::strchr(row.folder, '/');
            row.folder_len = end ? std::size_t(end - row.folder) : std::strlen(row.folder);
            // A folder appears once per page, at the place of its first item.
            bool seen = false;
            // Looks back over the earlier items for the same folder name directly below this page.
            // With "Input/Pad/A" and "Input/Pad/B" on page "Input", the second finds "Pad" already
            // listed and adds no row.
            for (uint64_t j = 0; j < i && !seen; ++j) {
                const char* q = item_path(&ui->config.items[j]);
                if (!path_valid(q)) continue;
                const char* r = below_page(q, section, ui->folder_path);
                if (!r || *r == '\0') continue;
                const char* f = r + 1;
                const char* fe = std::strchr(f, '/');
                const std::size_t fl = fe ? std::size_t(fe - f) : std::strlen(f);
                seen = fl == row.folder_len && std::strncmp(f, row.folder, fl) == 0;
            }
            if (seen) continue;
        }
        if (out && count == want) *out = row;
        ++count;
    }
    return count;
}

// The total exceeds the index exactly when that row exists, so out was filled if this returns
// true.
bool page_row(const QuarnRuntimeUi* ui, uint64_t index, PageRow* out) {
    return page_rows(ui, index, out) > index;
}

// Without an is_enabled callback every item counts as enabled.
bool item_enabled(const QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item) {
    if (!ui || !item || !ui->config.is_enabled) return true;
    return ui->config.is_enabled(ui->config.user_data, item) != 0;
}

// Empty text gets no frames, so it never counts as a running status. Dropping the carry gives a
// new message its full time.
void set_status_for(QuarnRuntimeUi* ui, const char* text, uint32_t frames) {
    launcher_text::copy(ui->status_text, sizeof ui->status_text, text);
    ui->status_frames = ui->status_text[0] ? frames : 0;
    ui->status_carry = 0.0f;
}

void clear_status(QuarnRuntimeUi* ui) {
    ui->status_text[0] = '\0';
    ui->status_frames = 0;
    ui->status_carry = 0.0f;
}

// Counts in 60ths of a second whatever the real frame rate. At 144 Hz a call adds about 0.42, so
// the third call reaches 1.25: one frame is taken off and 0.25 carried on. Negative and NaN times
// count as zero.
void tick_status(QuarnRuntimeUi* ui, float seconds) {
    if (!ui || ui->status_frames == 0) return;
    const float f = 60.0f * (seconds > 0.0f ? seconds : 0.0f) + ui->status_carry;
    // Checking for expiry first keeps the subtraction below from wrapping under zero and bounds
    // the float before it becomes an integer.
    if (f >= float(ui->status_frames)) {
        clear_status(ui);
        return;
    }
    const uint32_t whole = uint32_t(f);
    ui->status_frames -= whole;
    ui->status_carry = f - float(whole);
}

// Reads the current page, so section and folder_path must be set beforehand. With the skip flag it
// lands on the first folder or enabled item; if there is none, row 0 stays selected.
void select_first_row(QuarnRuntimeUi* ui) {
    ui->row = 0;
    if (!(ui->config.nav_flags & QUARN_UI_NAV_SKIP_DISABLED)) return;
    const uint64_t n = page_rows(ui, 0, nullptr);
    for (uint64_t i = 0; i < n; ++i) {
        PageRow r;
        if (!page_row(ui, i, &r)) break;
        if (!r.item || item_enabled(ui, r.item)) {
            ui->row = i;
            return;
        }
    }
}

void clear_folders(QuarnRuntimeUi* ui) {
    ui->folder_path[0] = '\0';
    ui->folder_depth = 0;
}

namespace {

// The second-press rule shared by confirmable actions and quarn_runtime_ui_confirm.
bool second_press(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item, const char* prompt) {
    if (ui->confirm_item && ui->status_frames != 0 && same_key(ui->confirm_item, item)) {
        ui->confirm_item = nullptr;
        return true;
    }
    // 180 frames give three seconds to press again. An expired prompt leaves confirm_item set,
    // which is why the check above also needs status_frames.
    set_status_for(ui, prompt, 180);
    ui->confirm_item = item;
    return false;
}

// Common end of a successful change: the "Saved" message replaces any prompt, so the pending
// confirmation goes with it, and the host is told last.
void value_stored(QuarnRuntimeUi* ui) {
    set_status_for(ui, "Saved", 90);
    ui->confirm_item = nullptr;
    if (ui->config.on_changed) ui->config.on_changed(ui->config.user_data);
}

// In C++ the remainder keeps the dividend's sign, so -1 % 3 is -1; adding n and reducing again
// gives 2. n must be positive.
int64_t wrap(int64_t x, int64_t n) { return ((x % n) + n) % n; }

// Left and right arrive as delta -1 and 1 with accept 0, while Accept comes as delta 1, so it also
// steps a range or choice forward. repeat marks a held key.
void adjust_item(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item, int delta, int accept, int repeat) {
    const QuarnRuntimeUiConfig& c = ui->config;
    switch (item->kind) {
    case QUARN_UI_KIND_ACTION: {
        if (!accept || repeat || !c.run_action) return;
        // The item must be an element of config.items, since its position there selects the
        // confirmation text.
        const uint64_t index = uint64_t(item - c.items);
        const char* prompt = ui->confirm_texts && index < c.item_count ? ui->confirm_texts[index] : nullptr;
        if (prompt && !second_press(ui, item, prompt)) return;
        // A zero result leaves the status line alone, so an action that calls
        // quarn_runtime_ui_confirm itself can keep its prompt visible.
        if (c.run_action(c.user_data, item)) {
            set_status_for(ui, "Done", 90);
            ui->confirm_item = nullptr;
        }
        return;
    }
    case QUARN_UI_KIND_TEXT:
        if (!accept || repeat) return;
        // Editing starts from the current text in a separate buffer; the host's value changes only
        // through quarn_runtime_ui_commit_text.
        quarn_runtime_ui_current_text(ui, item, ui->edit_text, sizeof ui->edit_text);
        ui->text_editing = 1;
        return;
    case QUARN_UI_KIND_TOGGLE:
    case QUARN_UI_KIND_RANGE:
    case QUARN_UI_KIND_CHOICE:
        break;
    default:
        return;
    }
    if (!c.set_value || !c.get_value) return;
    int32_t v = 0;
    if (!c.get_value(c.user_data, item, &v)) return;
    int64_t next = v;
    if (item->kind == QUARN_UI_KIND_TOGGLE) {
        // A held key is ignored, otherwise the toggle would keep flipping.
        if (repeat) return;
        next = v == 0 ? 1 : 0;
    } else if (item->kind == QUARN_UI_KIND_RANGE) {
        const int64_t step = item->step < 1 ? 1 : item->step;
        // Computed in 64 bits so a step near the int32 limits cannot overflow. Volume 98 with step
        // 5 gives 103, which is then held at 100.
        next = int64_t(v) + int64_t(delta) * step;
        if (next < item->min) next = item->min;
        if (next > item->max) next = item->max;
    } else {
        // Without a choice count the number of values comes from the bounds, both ends included: 0
        // to 2 gives 3.
        const int64_t n = item->choice_count ? int64_t(item->choice_count) : int64_t(item->max) - item->min + 1;
        if (n < 1) return;
        const int64_t d = delta < 0 ? -1 : 1;
        if (item->choice_values) {
            // A current value that is not in the list is treated as the first entry. With values 0
            // and 2, stepping right from 2 wraps to position 0 and stores 0.
            int64_t at = 0;
            for (int64_t i = 0; i < n; ++i)
                if (item->choice_values[i] == v) {
                    at = i;
                    break;
                }
            next = item->choice_values[wrap(at + d, n)];
        } else {
            next = item->min + wrap(int64_t(v) - item->min + d, n);
        }
    }
    // At the end of a range nothing changes, so neither set_value nor the "Saved" message is
    // triggered.
    if (next == v) return;
    if (c.set_value(c.user_data, item, int32_t(next))) value_stored(ui);
}

// Also ends text editing and removes a waiting prompt, so reopening cannot complete an old
// confirmation; other status messages stay.
void close_menu(QuarnRuntimeUi* ui) {
    ui->text_editing = 0;
    if (ui->confirm_item) {
        clear_status(ui);
        ui->confirm_item = nullptr;
    }
    // Remembered before the reset so on_open_changed fires only for a real change, and after the
    // state is already closed.
    const bool was_open = ui->open != 0;
    ui->open = 0;
    ui->in_section = 0;
    clear_folders(ui);
    if (was_open && ui->config.on_open_changed) ui->config.on_open_changed(ui->config.user_data, 0);
}

// Steps one row with wrap-around at both ends. In skip mode it passes over disabled items but
// stops at folders; after n tries without a match the selection stays where it was.
void move_row(QuarnRuntimeUi* ui, int d) {
    const uint64_t n = page_rows(ui, 0, nullptr);
    if (n == 0) return;
    const bool skip = (ui->config.nav_flags & QUARN_UI_NAV_SKIP_DISABLED) != 0;
    uint64_t r = ui->row < n ? ui->row : 0;
    for (uint64_t tries = 0; tries < n; ++tries) {
        r = d < 0 ? (r == 0 ? n - 1 : r - 1) : (r + 1 >= n ? 0 : r + 1);
        if (!skip) {
            ui->row = r;
            return;
        }
        PageRow row;
        if (!page_row(ui, r, &row)) return;
        if (!row.item || item_enabled(ui, row.item)) {
            ui->row = r;
            return;
        }
    }
}

} // namespace

} // namespace quarn_ui

using namespace quarn_ui;

extern "C" {

// Copies the config struct, but items is still the caller's array and must outlive the menu.
// Zeroed memory means the menu starts closed, with section 0 and no owned arrays.
QuarnRuntimeUi* quarn_runtime_ui_create(const QuarnRuntimeUiConfig* config) {
    if (!config || !config->items || config->item_count == 0) return nullptr;
    auto* ui = static_cast<QuarnRuntimeUi*>(std::calloc(1, sizeof(QuarnRuntimeUi)));
    if (!ui) return nullptr;
    ui->config = *config;
    ui->dim = 150.0f / 255.0f;
    ui->opacity = 1.0f;
    // Each item adds at most one section, so item_count slots are always enough.
    ui->sections = static_cast<char**>(std::calloc(std::size_t(config->item_count), sizeof(char*)));
    if (!ui->sections) {
        std::free(ui);
        return nullptr;
    }
    for (uint64_t i = 0; i < config->item_count; ++i) {
        const char* p = item_path(&config->items[i]);
        if (!path_valid(p)) continue;
        const char* slash = std::strchr(p, '/');
        // Sections are the first path parts in order of first appearance: "Input/Pad" and "Input"
        // share the section "Input".
        const std::size_t len = slash ? std::size_t(slash - p) : std::strlen(p);
        bool known = false;
        for (uint64_t s = 0; s < ui->section_count && !known; ++s)
            known = std::strlen(ui->sections[s]) == len && std::strncmp(ui->sections[s], p, len) == 0;
        if (known) continue;
        char* name = static_cast<char*>(std::malloc(len + 1));
        if (!name) continue; // a name that cannot be stored is left out
        std::memcpy(name, p, len);
        name[len] = '\0';
        ui->sections[ui->section_count++] = name;
    }
    return ui;
}

// An open menu still reports its closing, before anything is freed, so the host's callback can
// rely on the menu.
void quarn_runtime_ui_destroy(QuarnRuntimeUi* ui) {
    if (!ui) return;
    if (ui->open && ui->config.on_open_changed) ui->config.on_open_changed(ui->config.user_data, 0);
    for (uint64_t s = 0; s < ui->section_count; ++s) std::free(ui->sections[s]);
    std::free(ui->sections);
    // These stay null unless a creator handed over arrays, and freeing null does nothing. Of
    // confirm_texts only the array is released, not its strings.
    std::free(ui->owned_items);
    std::free(ui->owned_choice_labels);
    std::free(ui->owned_choice_values);
    std::free(static_cast<void*>(ui->confirm_texts));
    std::free(ui);
}

int quarn_runtime_ui_is_open(QuarnRuntimeUi* ui) { return ui && ui->open ? 1 : 0; }

// Does nothing on an open menu, so the position is kept. Opening starts at the section list with
// the last section still selected.
void quarn_runtime_ui_open(QuarnRuntimeUi* ui) {
    if (!ui || ui->open) return;
    ui->open = 1;
    ui->keys_lead = 1; // until the pointer moves, the pointer resting over the menu selects nothing
    ui->in_section = 0;
    ui->row = 0;
    clear_folders(ui);
    if (ui->config.on_open_changed) ui->config.on_open_changed(ui->config.user_data, 1);
}

void quarn_runtime_ui_close(QuarnRuntimeUi* ui) {
    if (ui) close_menu(ui);
}

// Returns 1 when the menu consumed the input. A closed menu takes only a fresh toggle press; an
// open one takes everything, releases and unknown types included.
int quarn_runtime_ui_handle_input(QuarnRuntimeUi* ui, uint32_t type, int pressed, int repeat) {
    if (!ui) return 0;
    if (!ui->open) {
        if (type != QUARN_UI_TOGGLE || !pressed || repeat) return 0;
        quarn_runtime_ui_open(ui);
        return 1;
    }
    if (!pressed || type > QUARN_UI_ACCEPT) return 1;
    ui->keys_lead = 1;
    switch (type) {
    case QUARN_UI_TOGGLE:
        if (!repeat) close_menu(ui);
        break;
    case QUARN_UI_BACK:
        if (repeat) break;
        // Back undoes one level at a time: folder, then section, then the menu itself. Held keys
        // are ignored, so one long press cannot fall through all of them.
        if (!ui->in_section) close_menu(ui);
        else if (ui->folder_depth > 0) quarn_runtime_ui_leave_folder(ui);
        else {
            ui->in_section = 0;
            ui->row = 0;
        }
        break;
    case QUARN_UI_UP:
    case QUARN_UI_DOWN: {
        const int d = type == QUARN_UI_UP ? -1 : 1;
        if (ui->in_section) {
            move_row(ui, d);
        } else if (ui->section_count > 0) {
            const uint64_t n = ui->section_count;
            const uint64_t s = ui->section < n ? ui->section : 0;
            ui->section = d < 0 ? (s == 0 ? n - 1 : s - 1) : (s + 1 >= n ? 0 : s + 1);
        }
        break;
    }
    case QUARN_UI_LEFT:
    case QUARN_UI_RIGHT:
        // Held keys pass through here, so ranges and choices keep stepping.
        if (ui->in_section) quarn_runtime_ui_adjust_current(ui, type == QUARN_UI_LEFT ? -1 : 1, 0, repeat);
        break;
    case QUARN_UI_ACCEPT:
        if (ui->in_section) quarn_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat && ui->section < ui->section_count) quarn_runtime_ui_enter_section(ui, ui->section);
        break;
    }
    return 1;
}

void quarn_runtime_ui_enter_section(QuarnRuntimeUi* ui, uint64_t index) {
    if (!ui || index >= ui->section_count) return;
    ui->section = index;
    ui->in_section = 1;
    // The old folder path must go before the first row is chosen, because rows are looked up
    // through it.
    clear_folders(ui);
    select_first_row(ui);
}

// Needs the exact section name, without folders. Also works while the menu is open, where it
// simply switches section.
int quarn_runtime_ui_open_section(QuarnRuntimeUi* ui, const char* name) {
    if (!ui || !name) return 0;
    for (uint64_t s = 0; s < ui->section_count; ++s) {
        if (std::strcmp(ui->sections[s], name) != 0) continue;
        quarn_runtime_ui_open(ui);
        quarn_runtime_ui_enter_section(ui, s);
        return 1;
    }
    return 0;
}

void quarn_runtime_ui_leave_section(QuarnRuntimeUi* ui) {
    if (!ui) return;
    ui->in_section = 0;
    ui->row = 0;
    clear_folders(ui);
}

// Returns 0 for a missing row, for an item row, and at the depth or length limit, leaving the
// state unchanged.
int quarn_runtime_ui_enter_folder(QuarnRuntimeUi* ui, uint64_t row) {
    PageRow r;
    if (!ui || !page_row(ui, row, &r) || r.item) return 0;
    if (ui->folder_depth >= 8) return 0;
    const std::size_t old = std::strlen(ui->folder_path);
    // From "Pad" into "Sticks" the length is 3 + 1 + 6 = 10, for "Pad/Sticks"; the separator
    // counts only if a path is already there.
    const std::size_t len = old + (old ? 1 : 0) + r.folder_len;
    if (len > sizeof ui->folder_path - 1) return 0;
    // The selection is stacked per level so that leaving the folder restores it.
    ui->folder_rows[ui->folder_depth++] = ui->row;
    if (old) ui->folder_path[old] = '/';
    std::memcpy(ui->folder_path + old + (old ? 1 : 0), r.folder, r.folder_len);
    ui->folder_path[len] = '\0';
    select_first_row(ui);
    return 1;
}

int quarn_runtime_ui_leave_folder(QuarnRuntimeUi* ui) {
    if (!ui || ui->folder_depth == 0) return 0;
    // Cuts the last path part; without a slash only one folder was open and the path becomes
    // empty.
    char* slash = std::strrchr(ui->folder_path, '/');
    if (slash) *slash = '\0';
    else ui->folder_path[0] = '\0';
    ui->row = ui->folder_rows[--ui->folder_depth];
    return 1;
}

// Turns section and folder path into a readable title: "Input/Pad" becomes "Input > Pad".
void quarn_runtime_ui_page_title(QuarnRuntimeUi* ui, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!ui || ui->section >= ui->section_count) return;
    char path[512];
    std::snprintf(path, sizeof path, "%s%s%s", ui->sections[ui->section], ui->folder_path[0] ? "/" : "",
                  ui->folder_path);
    char shown[1536];
    std::size_t n = 0;
    // Keeps room for a three-character separator and the terminator, so either branch fits.
    for (const char* p = path; *p && n + 4 < sizeof shown; ++p) {
        if (*p == '/') {
            std::memcpy(shown + n, " > ", 3);
            n += 3;
        } else {
            shown[n++] = *p;
        }
    }
    shown[n] = '\0';
    launcher_text::copy(out, size, shown);
}

uint64_t quarn_runtime_ui_page_entry_count(QuarnRuntimeUi* ui) { return page_rows(ui, 0, nullptr); }

// Null means either a folder or no such row; a folder also puts its name in the buffer, which
// stays empty otherwise.
const QuarnRuntimeUiItem* quarn_runtime_ui_page_entry(QuarnRuntimeUi* ui, uint64_t row, char* name, size_t size) {
    if (name && size) name[0] = '\0';
    PageRow r;
    if (!page_row(ui, row, &r)) return nullptr;
    if (r.item) return r.item;
    if (name && size) launcher_text::copy_n(name, size, r.folder, r.folder_len);
    return nullptr;
}

// Counts items whose section string is exactly the section name; "Input/Pad" does not count
// towards "Input".
uint64_t quarn_runtime_ui_section_item_count(QuarnRuntimeUi* ui, uint64_t section) {
    if (!ui || section >= ui->section_count) return 0;
    uint64_t n = 0;
    for (uint64_t i = 0; i < ui->config.item_count; ++i) {
        const char* p = ui->config.items[i].section ? ui->config.items[i].section : "";
        n += std::strcmp(p, ui->sections[section]) == 0 ? 1 : 0;
    }
    return n;
}

const QuarnRuntimeUiItem* quarn_runtime_ui_section_item(QuarnRuntimeUi* ui, uint64_t section, uint64_t n) {
    if (!ui || section >= ui->section_count) return nullptr;
    for (uint64_t i = 0; i < ui->config.item_count; ++i) {
        const char* p = ui->config.items[i].section ? ui->config.items[i].section : "";
        if (std::strcmp(p, ui->sections[section]) != 0) continue;
        // n counts down over the matching items, so 0 picks the first match.
        if (n-- == 0) return &ui->config.items[i];
    }
    return nullptr;
}

int quarn_runtime_ui_item_enabled(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item) {
    if (!ui) return 0;
    return item_enabled(ui, item) ? 1 : 0;
}

// On a 0 result *out must not be used, as it may never have been written.
int quarn_runtime_ui_current_value(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item, int32_t* out) {
    if (!ui || !item || !out || !ui->config.get_value) return 0;
    return ui->config.get_value(ui->config.user_data, item, out) ? 1 : 0;
}

// Acts on the selected row. A folder reacts only to a fresh Accept, and a disabled item to
// nothing.
void quarn_runtime_ui_adjust_current(QuarnRuntimeUi* ui, int delta, int accept, int repeat) {
    PageRow r;
    if (!ui || !page_row(ui, ui->row, &r)) return;
    if (!r.item) {
        if (accept && !repeat) quarn_runtime_ui_enter_folder(ui, ui->row);
        return;
    }
    if (!item_enabled(ui, r.item)) return;
    adjust_item(ui, r.item, delta, accept, repeat);
}

void quarn_runtime_ui_current_text(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    if (!ui || !item || !ui->config.get_text) return;
    // A failed read may leave partial text behind, so the buffer is emptied again.
    if (!ui->config.get_text(ui->config.user_data, item, buffer, size)) buffer[0] = '\0';
    launcher_text::terminate(buffer, size);
}

// Null text is stored as an empty string. If the host refuses the value, 0 is returned and neither
// the status nor on_changed is touched.
int quarn_runtime_ui_commit_text(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item, const char* text) {
    if (!ui || !item || !ui->config.set_text) return 0;
    if (!ui->config.set_text(ui->config.user_data, item, text ? text : "")) return 0;
    value_stored(ui);
    return 1;
}

int quarn_runtime_ui_wants_text_input(QuarnRuntimeUi* ui) { return ui && ui->open && ui->text_editing ? 1 : 0; }

void quarn_runtime_ui_set_status(QuarnRuntimeUi* ui, const char* text) {
    if (!ui) return;
    set_status_for(ui, text, 180);
    // The new message replaces any prompt, so the press that prompt asked for no longer counts.
    ui->confirm_item = nullptr;
}

// For actions that decide themselves whether to ask: the first call shows the prompt and returns
// 0, a second one for the same key within three seconds returns 1.
int quarn_runtime_ui_confirm(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item, const char* prompt) {
    if (!ui || !item) return 0;
    return second_press(ui, item, prompt ? prompt : "Press again to confirm") ? 1 : 0;
}

void quarn_runtime_ui_set_toast(QuarnRuntimeUi* ui, const char* title, const char* body) {
    if (!ui) return;
    launcher_text::copy(ui->toast_title, sizeof ui->toast_title, title);
    launcher_text::copy(ui->toast_body, sizeof ui->toast_body, body);
}

// Either line alone is enough to show the toast; setting both empty hides it.
int quarn_runtime_ui_toast_visible(QuarnRuntimeUi* ui) {
    return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

void quarn_runtime_ui_set_backdrop(QuarnRuntimeUi* ui, float dim, float opacity) {
    if (!ui) return;
    auto clamp01 = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }; // NaN gives 0
    ui->dim = clamp01(dim);
    ui->opacity = clamp01(opacity);
}

// The view functions present the section list and an open page as one list, depending on
// in_section.
uint64_t quarn_runtime_ui_view_row_count(QuarnRuntimeUi* ui) {
    if (!ui) return 0;
    return ui->in_section ? page_rows(ui, 0, nullptr) : ui->section_count;
}

uint64_t quarn_runtime_ui_view_selected_row(QuarnRuntimeUi* ui) {
    if (!ui) return 0;
    return ui->in_section ? ui->row : ui->section;
}

// Clears *out first, so section and folder rows come back with a null item and an empty value.
// Returns 0 for an index past the end.
int quarn_runtime_ui_view_row(QuarnRuntimeUi* ui, uint64_t index, QuarnRuntimeUiViewRow* out) {
    if (!ui || !out) return 0;
    *out = QuarnRuntimeUiViewRow{};
    out->enabled = 1;
    if (!ui->in_section) {
        if (index >= ui->section_count) return 0;
        launcher_text::copy(out->label, sizeof out->label, ui->sections[index]);
        return 1;
    }
    PageRow r;
    if (!page_row(ui, index, &r)) return 0;
    if (!r.item) {
        launcher_text::copy_n(out->label, sizeof out->label, r.folder, r.folder_len);
        return 1;
    }
    out->item = r.item;
    out->enabled = item_enabled(ui, r.item) ? 1 : 0;
    launcher_text::copy(out->label, sizeof out->label, r.item->label);
    row_value_text(ui, r.item, out->value, sizeof out->value, kRowViewWords);
    return 1;
}

} // extern "C"

namespace quarn_ui {

// With these words an empty text stays blank and gyro sensitivity is shown as a plain number.
const ValueWords kRowViewWords = {">", "?", nullptr, false};

// Actions and texts are handled first because they have no integer value to read. A choice without
// a label list falls through to its number.
void row_value_text(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item, char* out, std::size_t size,
                    const ValueWords& words) {
    if (item->kind == QUARN_UI_KIND_ACTION) {
        launcher_text::copy(out, size, words.action);
        return;
    }
    if (item->kind == QUARN_UI_KIND_TEXT) {
        quarn_runtime_ui_current_text(ui, item, out, size);
        if (!out[0] && words.no_text) launcher_text::copy(out, size, words.no_text);
        return;
    }
    int32_t v = 0;
    if (!quarn_runtime_ui_current_value(ui, item, &v)) {
        launcher_text::copy(out, size, words.unknown);
        return;
    }
    if (item->kind == QUARN_UI_KIND_TOGGLE) {
        launcher_text::copy(out, size, v ? "On" : "Off");
    } else if (item->kind == QUARN_UI_KIND_CHOICE && item->choices) {
        const char* label = choice_label(item, v);
        // A value outside the list shows the same word as one that cannot be read.
        launcher_text::copy(out, size, label ? label : words.unknown);
    } else if (words.gyro_factor && item->key && std::strcmp(item->key, "input.gyro_sensitivity") == 0) {
        // The stored value is in hundredths: 150 shows as "1.50x".
        launcher_text::format(out, size, "%.2fx", double(v) / 100.0);
    } else {
        launcher_text::format(out, size, "%d", int(v));
    }
}

// With choice_values the label is found by value: for values 0 and 2, a 2 picks the second label.
// Otherwise the position is v - min. An unlisted value gives null, while adjust_item steps on from
// the first entry.
const char* choice_label(const QuarnRuntimeUiItem* item, int32_t v) {
    if (!item->choices) return nullptr;
    int64_t index = -1;
    if (item->choice_values) {
        const uint64_t n = item->choice_count;
        for (uint64_t i = 0; i < n; ++i)
            if (item->choice_values[i] == v) {
                index = int64_t(i);
                break;
            }
    } else {
        index = int64_t(v) - item->min;
    }
    // Catches values below min and positions past the end, as well as a list with a choice_count
    // of 0.
    if (index < 0 || uint64_t(index) >= item->choice_count) return nullptr;
    return item->choices[index];
}

} // namespace quarn_ui
