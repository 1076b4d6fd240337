/*
 * Stands in for the program behind the menu: Host::config() wires static callbacks to a Host
 * through user_data, and each callback casts that pointer back and reads or records by item key. A
 * test fills the maps and sets first, drives the menu, then checks the stored values and the
 * recorded calls.
 */
#pragma once
// A fake host for the in-game menu: values, enabled flags, texts and actions keyed by the item
// key, with a record of what the menu asked for.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/quarn_runtime_ui.h"

namespace menu_test {

struct Host {
    std::map<std::string, int32_t> values;
    std::set<std::string> disabled;
    std::set<std::string> unreadable; // get_value fails
    std::map<std::string, std::string> texts;
    std::vector<std::string> actions;
    std::vector<std::pair<std::string, int32_t>> sets;
    std::vector<int> open_events;
    int changed = 0;
    bool action_result = true;

    static Host* of(void* u) { return static_cast<Host*>(u); }
    // A std::string must not be built from a null pointer, so items without a key all share the
    // empty one.
    static std::string key(const QuarnRuntimeUiItem* i) { return i->key ? i->key : ""; }
    static int get(void* u, const QuarnRuntimeUiItem* i, int32_t* out) {
        Host* h = of(u);
        // An unreadable key and a key with no stored value both return 0 and leave *out untouched.
        if (h->unreadable.count(key(i))) return 0;
        auto it = h->values.find(key(i));
        if (it == h->values.end()) return 0;
        *out = it->second;
        return 1;
    }
    static int set(void* u, const QuarnRuntimeUiItem* i, int32_t v) {
        // The value is stored as given, with no check against the item's min and max; sets keeps
        // repeated writes in order, while values holds just the last.
        of(u)->values[key(i)] = v;
        of(u)->sets.emplace_back(key(i), v);
        return 1;
    }
    static int action(void* u, const QuarnRuntimeUiItem* i) {
        // Recorded before the result is chosen, so a test with action_result false still sees the
        // attempt.
        of(u)->actions.push_back(key(i));
        return of(u)->action_result ? 1 : 0;
    }
    static int enabled(void* u, const QuarnRuntimeUiItem* i) { return of(u)->disabled.count(key(i)) ? 0 : 1; }
    static void on_changed(void* u) { of(u)->changed++; }
    static void on_open(void* u, int open) { of(u)->open_events.push_back(open); }
    static int get_text(void* u, const QuarnRuntimeUiItem* i, char* buf, size_t size) {
        auto it = of(u)->texts.find(key(i));
        if (it == of(u)->texts.end()) return 0;
        // Text that does not fit is cut to size - 1 characters and terminated, and the call still
        // returns 1.
        std::snprintf(buf, size, "%s", it->second.c_str());
        return 1;
    }
    static int set_text(void* u, const QuarnRuntimeUiItem* i, const char* text) {
        of(u)->texts[key(i)] = text;
        return 1;
    }

    QuarnRuntimeUiConfig config(std::vector<QuarnRuntimeUiItem>& items) {
        // Zeroed first, so fields not assigned here, such as the title or theme, stay null or 0
        // until the caller sets them.
        QuarnRuntimeUiConfig c{};
        // The config points into the vector and at this Host: adding items afterwards can
        // reallocate the storage and leave the pointer dangling.
        c.items = items.data();
        c.item_count = items.size();
        c.user_data = this;
        c.get_value = get;
        c.set_value = set;
        c.run_action = action;
        c.is_enabled = enabled;
        c.on_changed = on_changed;
        c.on_open_changed = on_open;
        c.get_text = get_text;
        c.set_text = set_text;
        return c;
    }
};

// Key and section are kept as bare pointers, and the label is the key itself, so pass string
// literals or strings that outlive the item.
inline QuarnRuntimeUiItem item(const char* key, const char* section, int32_t kind = QUARN_UI_KIND_TOGGLE,
                               int32_t min = 0, int32_t max = 1, int32_t step = 1) {
    QuarnRuntimeUiItem i{};
    i.key = key;
    i.section = section;
    i.label = key;
    i.kind = kind;
    i.min = min;
    i.max = max;
    i.step = step;
    return i;
}

// Labels of the rows of the current view (sections or page rows).
inline std::vector<std::string> view_labels(QuarnRuntimeUi* ui) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < quarn_runtime_ui_view_row_count(ui); ++i) {
        QuarnRuntimeUiViewRow r;
        // A row without an item gets a leading "[" and no closing one: section Audio reads
        // "[Audio", item vol reads "vol". Rows that cannot be fetched are left out.
        if (quarn_runtime_ui_view_row(ui, i, &r)) out.push_back(std::string(r.item ? "" : "[") + r.label);
    }
    return out;
}

inline void press(QuarnRuntimeUi* ui, uint32_t type, int repeat = 0) { quarn_runtime_ui_handle_input(ui, type, 1, repeat); }

} // namespace menu_test
