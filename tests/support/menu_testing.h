#pragma once
// In-game menus for tests of its hosts: one with a single item for tests that only open and
// close it, and the keys of a menu's items in order.
#include <string>
#include <vector>

#include "ui/quarn_runtime_ui.h"

namespace menu_testing {

inline QuarnRuntimeUi* one_item_menu() {
    static QuarnRuntimeUiItem item = [] {
        QuarnRuntimeUiItem i{};
        i.key = "system.resume";
        i.section = "System";
        i.label = "Resume game";
        i.kind = QUARN_UI_KIND_ACTION;
        return i;
    }();
    QuarnRuntimeUiConfig cfg{};
    cfg.items = &item;
    cfg.item_count = 1;
    return quarn_runtime_ui_create(&cfg);
}

inline std::vector<std::string> item_keys(const QuarnRuntimeUi* ui) {
    std::vector<std::string> keys;
    for (uint64_t i = 0; ui && i < ui->config.item_count; ++i) keys.push_back(ui->config.items[i].key);
    return keys;
}

} // namespace menu_testing
