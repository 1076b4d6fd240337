// The in-game menu model: sections and folder pages, navigation, value editing, two-press
// confirmation, text editing, limits and the row view.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ui/quarn_runtime_ui_internal.h"
#include "menu_fixture.h"

using namespace menu_test;

namespace {

// Lets each test free its menu through the C API even when an ASSERT returns early. Declare the
// Menu after its Host and items: locals die in reverse order, and destroying an open menu still
// reports the closing to the Host.
struct MenuDeleter {
    void operator()(QuarnRuntimeUi* ui) const { quarn_runtime_ui_destroy(ui); }
};
using Menu = std::unique_ptr<QuarnRuntimeUi, MenuDeleter>;

// The items come in by reference because the menu hands back pointers into this very vector, as
// the &items[n] checks below rely on. Don't grow or replace the vector while the menu lives. The
// config is a local and is gone when this returns.
Menu make(Host& host, std::vector<QuarnRuntimeUiItem>& items, uint32_t nav_flags = 0) {
    QuarnRuntimeUiConfig c = host.config(items);
    c.nav_flags = nav_flags;
    return Menu(quarn_runtime_ui_create(&c));
}

} // namespace

TEST(MenuModel, CreationRefusesMissingItems) {
    Host host;
    std::vector<QuarnRuntimeUiItem> none;
    QuarnRuntimeUiConfig c = host.config(none);
    // The empty vector gives an item count of zero, the same refusal that is forced by hand below
    // with a real item present.
    EXPECT_EQ(quarn_runtime_ui_create(&c), nullptr);
    EXPECT_EQ(quarn_runtime_ui_create(nullptr), nullptr);
    std::vector<QuarnRuntimeUiItem> one{item("a", "A")};
    c = host.config(one);
    // Here the items are real and only the count says zero, so the count alone is enough for a
    // refusal.
    c.item_count = 0;
    EXPECT_EQ(quarn_runtime_ui_create(&c), nullptr);
    // Every operation tolerates a null menu.
    EXPECT_EQ(quarn_runtime_ui_handle_input(nullptr, QUARN_UI_TOGGLE, 1, 0), 0);
    quarn_runtime_ui_adjust_current(nullptr, 1, 1, 0);
    quarn_runtime_ui_render_argb8888(nullptr, nullptr, 0, 0, 0);
    quarn_runtime_ui_destroy(nullptr);
}

// The part of a path before the first slash names the section and the rest names nested folders.
// In the view labels a leading "[" marks a section or folder and a bare key marks an item.
TEST(MenuModel, SectionsFoldersAndInvalidPaths) {
    Host host;
    std::vector<QuarnRuntimeUiItem> items{item("d", "Display"),      item("a1", "Display/Advanced"),
                                          item("a2", "Display/Advanced"), item("au", "Audio"),
                                          item("bad", "/Bad"),          item("x", nullptr),
                                          item("y", ""),                item("z", "Display//Deep"),
                                          item("w", "Audio/")};
    Menu ui = make(host, items);
    ASSERT_TRUE(ui);
    // Sections keep the order in which the items first use them. "/Bad" comes before the null path
    // in the list, yet it opens no section.
    EXPECT_EQ(view_labels(ui.get()), (std::vector<std::string>{"[Display", "[Audio", "[Settings"}));

    quarn_runtime_ui_enter_section(ui.get(), 0);
    EXPECT_EQ(view_labels(ui.get()), (std::vector<std::string>{"d", "[Advanced"}));
    char name[32];
    EXPECT_EQ(quarn_runtime_ui_page_entry(ui.get(), 0, name, sizeof name), &items[0]);
    // A folder row has no item, so the call returns null and writes the folder's name to the
    // buffer instead.
    EXPECT_EQ(quarn_runtime_ui_page_entry(ui.get(), 1, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "Advanced");

    // Row 1 is the Advanced folder. This is an ASSERT because the checks after it read the
    // folder's page and would mean nothing on the section's page.
    ASSERT_EQ(quarn_runtime_ui_enter_folder(ui.get(), 1), 1);
    EXPECT_EQ(quarn_runtime_ui_page_entry_count(ui.get()), 2u);
    EXPECT_EQ(quarn_runtime_ui_page_entry(ui.get(), 1, name, sizeof name), &items[2]);
    char title[64];
    quarn_runtime_ui_page_title(ui.get(), title, sizeof title);
    EXPECT_STREQ(title, "Display > Advanced");
    EXPECT_EQ(quarn_runtime_ui_enter_folder(ui.get(), 0), 0) << "an item row is no folder";

    // Null and empty paths land in "Settings"; the section item count sees only exact paths.
    quarn_runtime_ui_enter_section(ui.get(), 2);
    // The two entries are x (null) and y (empty). A third would mean that one of the malformed
    // paths had been collected here.
    EXPECT_EQ(quarn_runtime_ui_page_entry_count(ui.get()), 2u);
    // Only d has exactly the path "Display"; a1 and a2 sit one level down and are not counted.
    EXPECT_EQ(quarn_runtime_ui_section_item_count(ui.get(), 0), 1u);
    // x and y are shown under Settings, but their own paths are null and empty rather than
    // "Settings", so the exact comparison finds none.
    EXPECT_EQ(quarn_runtime_ui_section_item_count(ui.get(), 2), 0u);
    EXPECT_EQ(quarn_runtime_ui_section_item(ui.get(), 1, 0), &items[3]);
}

// Each folder takes the place of the first item found below it. f1 puts F in row 0, i1 takes row
// 1, g1 puts G in row 2 (H shows only inside G), f2 joins the existing F, and i2 takes row 3.
TEST(MenuModel, FolderRowsInterleaveInOrderOfTheirFirstItem) {
    Host host;
    std::vector<QuarnRuntimeUiItem> items{item("f1", "S/F"), item("i1", "S"), item("g1", "S/G/H"),
                                          item("f2", "S/F"), item("i2", "S")};
    Menu ui = make(host, items);
    quarn_runtime_ui_enter_section(ui.get(), 0);
    EXPECT_EQ(view_labels(ui.get()), (std::vector<std::string>{"[F", "i1", "[G", "i2"}));
}

TEST(MenuModel, NavigationWrapsAndSkipsDisabledRows) {
    struct Case {
        const char* what;
        uint32_t nav;
        std::set<std::string> disabled;
        uint64_t start;
        uint32_t key;
        uint64_t want;
    };
    // The rows a to e are 0 to 4. Skipping b and c from row 0 goes 1, 2 and lands on 3; with a
    // disabled, up from row 1 passes 0 and wraps to 4. With all five disabled the search has to
    // end by itself and leave row 2 selected.
    const Case cases[] = {
        {"up from the first row wraps to the last", 0, {}, 0, QUARN_UI_UP, 4},
        {"down from the last row wraps to the first", 0, {}, 4, QUARN_UI_DOWN, 0},
        {"without the flag a disabled row is selected", 0, {"b"}, 0, QUARN_UI_DOWN, 1},
        {"with the flag disabled rows are passed", QUARN_UI_NAV_SKIP_DISABLED, {"b", "c"}, 0, QUARN_UI_DOWN, 3},
        {"skipping wraps as well", QUARN_UI_NAV_SKIP_DISABLED, {"a"}, 1, QUARN_UI_UP, 4},
        {"every row disabled leaves the selection", QUARN_UI_NAV_SKIP_DISABLED, {"a", "b", "c", "d", "e"}, 2,
         QUARN_UI_DOWN, 2},
    };
    for (const Case& c : cases) {
        Host host;
        host.disabled = c.disabled;
        std::vector<QuarnRuntimeUiItem> items{item("a", "S"), item("b", "S"), item("c", "S"), item("d", "S"),
                                              item("e", "S")};
        Menu ui = make(host, items, c.nav);
        // The menu has to be open first, since a closed one ignores every key but the toggle.
        quarn_runtime_ui_open(ui.get());
        // The position is set by hand because entering a section under the skip flag picks the
        // first enabled row itself, which would get in the way of the wanted start.
        ui->in_section = 1;
        ui->row = c.start;
        press(ui.get(), c.key);
        EXPECT_EQ(ui->row, c.want) << c.what;
    }
}

// The page has three rows: a (disabled), the folder F and c (disabled). The host's disabled list
// names item keys, so the folder row stays selectable.
TEST(MenuModel, SkippingStopsAtFolderRowsAndSectionEntryPicksTheFirstEnabledRow) {
    Host host;
    host.disabled = {"a", "c"};
    std::vector<QuarnRuntimeUiItem> items{item("a", "S"), item("f", "S/F"), item("c", "S")};
    Menu ui = make(host, items, QUARN_UI_NAV_SKIP_DISABLED);
    quarn_runtime_ui_open(ui.get());
    press(ui.get(), QUARN_UI_ACCEPT);
    EXPECT_EQ(ui->row, 1u) << "the folder row is the first selectable one";
    press(ui.get(), QUARN_UI_DOWN);
    // The search goes from row 1 to 2, wraps to 0 and arrives back at 1.
    EXPECT_EQ(ui->row, 1u) << "c and a are disabled; the folder row stops the search";
}

TEST(MenuModel, SectionListWrapsAndBackWalksOut) {
    Host host;
    // B has no direct items, so its page consists of the one folder row that the second accept
    // opens.
    std::vector<QuarnRuntimeUiItem> items{item("a", "A"), item("b", "B/F"), item("c", "C")};
    Menu ui = make(host, items);
    quarn_runtime_ui_open(ui.get());
    // Up from section 0 wraps to 2; the two downs then go to 0 and 1, which selects B.
    press(ui.get(), QUARN_UI_UP);
    EXPECT_EQ(ui->section, 2u);
    press(ui.get(), QUARN_UI_DOWN);
    press(ui.get(), QUARN_UI_DOWN);
    EXPECT_EQ(ui->section, 1u);
    press(ui.get(), QUARN_UI_ACCEPT);
    ASSERT_EQ(ui->in_section, 1u);
    press(ui.get(), QUARN_UI_ACCEPT); // the folder row
    EXPECT_EQ(ui->folder_depth, 1u);
    press(ui.get(), QUARN_UI_BACK);
    EXPECT_EQ(ui->folder_depth, 0u);
    EXPECT_EQ(ui->in_section, 1u);
    // Ignoring repeats keeps a held back key from falling through folder, section and menu in one
    // go. Each level needs its own press.
    press(ui.get(), QUARN_UI_BACK, 1);
    EXPECT_EQ(ui->in_section, 1u) << "a repeated back is ignored";
    press(ui.get(), QUARN_UI_BACK);
    EXPECT_EQ(ui->in_section, 0u);
    EXPECT_EQ(ui->section, 1u) << "the section just left stays highlighted";
    EXPECT_EQ(quarn_runtime_ui_is_open(ui.get()), 1);
    press(ui.get(), QUARN_UI_BACK);
    EXPECT_EQ(quarn_runtime_ui_is_open(ui.get()), 0);
    // The host hears of one opening and one closing. Moving through sections and folders sends it
    // nothing.
    EXPECT_EQ(host.open_events, (std::vector<int>{1, 0}));
}

TEST(MenuModel, ClosedMenuOnlyOpensOnAFreshTogglePress) {
    struct Case {
        uint32_t type;
        int pressed, repeat;
        int result, open;
    };
    // The columns are type, pressed, repeat, the returned value and whether the menu is open
    // afterwards. A closed menu returns 0 for whatever it does not use, so the caller can tell
    // that the input was not taken.
    const Case cases[] = {
        {QUARN_UI_TOGGLE, 1, 0, 1, 1}, {QUARN_UI_TOGGLE, 1, 1, 0, 0}, {QUARN_UI_TOGGLE, 0, 0, 0, 0},
        {QUARN_UI_ACCEPT, 1, 0, 0, 0}, {QUARN_UI_BACK, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Host host;
        std::vector<QuarnRuntimeUiItem> items{item("a", "A")};
        Menu ui = make(host, items);
        EXPECT_EQ(quarn_runtime_ui_handle_input(ui.get(), c.type, c.pressed, c.repeat), c.result) << c.type;
        EXPECT_EQ(quarn_runtime_ui_is_open(ui.get()), c.open) << c.type;
    }
    // Open: releases and unknown types are swallowed without effect.
    Host host;
    std::vector<QuarnRuntimeUiItem> items{item("a", "A")};
    Menu ui = make(host, items);
    quarn_runtime_ui_open(ui.get());
    // The result is 1 although nothing happens: an open menu claims the input, so a caller that
    // checks the result does not also act on it.
    EXPECT_EQ(quarn_runtime_ui_handle_input(ui.get(), QUARN_UI_TOGGLE, 0, 0), 1);
    EXPECT_EQ(quarn_runtime_ui_handle_input(ui.get(), 9, 1, 0), 1);
    EXPECT_EQ(quarn_runtime_ui_is_open(ui.get()), 1);
    // Without this rule, holding the toggle key would open the menu and close it again on the
    // first repeat.
    EXPECT_EQ(quarn_runtime_ui_handle_input(ui.get(), QUARN_UI_TOGGLE, 1, 1), 1);
    EXPECT_EQ(quarn_runtime_ui_is_open(ui.get()), 1) << "a repeated toggle does not close";
}

// Every case stores a start value in the host, enters the section, sends one key and reads the
// value back from the host. An item made without a kind is a toggle.
TEST(MenuModel, RangesChoicesAndToggles) {
    static const char* const kTwo[] = {"zero", "two"};
    static const int32_t kTwoValues[] = {0, 2};
    static const char* const kThree[] = {"a", "b", "c"};
    struct Case {
        const char* what;
        QuarnRuntimeUiItem it;
        int32_t start;
        uint32_t key;
        int repeat;
        int32_t want;
    };
    auto range = [](int32_t step) { return item("k", "S", QUARN_UI_KIND_RANGE, 0, 100, step); };
    // With a value list the stored number is kTwoValues[index] and not the index. The value 1 is
    // not in {0, 2}, so it counts as index 0, and one step right stores 2.
    auto two = [] {
        QuarnRuntimeUiItem i = item("k", "S", QUARN_UI_KIND_CHOICE, 0, 2);
        i.choices = kTwo;
        i.choice_count = 2;
        i.choice_values = kTwoValues;
        return i;
    };
    // Without a value list the stored number is min + index, so 5, 6 and 7 stand for the three
    // labels. Right from 7 is index 2 going to 0, which stores 5.
    auto three = [] {
        QuarnRuntimeUiItem i = item("k", "S", QUARN_UI_KIND_CHOICE, 5, 7);
        i.choices = kThree;
        i.choice_count = 3;
        return i;
    };
    // 95 + 10 would be 105 and is held at 100, and 3 - 10 would be -7 and is held at 0: ranges
    // clamp where choices wrap. The choice without labels has 3 - 1 + 1 = 3 entries, so accept on
    // 3 wraps to 1.
    const Case cases[] = {
        {"range right clamps at the top", range(10), 95, QUARN_UI_RIGHT, 0, 100},
        {"range left steps down", range(10), 95, QUARN_UI_LEFT, 0, 85},
        {"range left clamps at the bottom", range(10), 3, QUARN_UI_LEFT, 0, 0},
        {"a step of 0 moves by 1", range(0), 50, QUARN_UI_RIGHT, 0, 51},
        {"accept steps a range up", range(5), 50, QUARN_UI_ACCEPT, 0, 55},
        {"range repeats are allowed", range(5), 50, QUARN_UI_RIGHT, 1, 55},
        {"an absent choice value counts as index 0", two(), 1, QUARN_UI_RIGHT, 0, 2},
        {"choice values wrap forward", two(), 2, QUARN_UI_RIGHT, 0, 0},
        {"choice values wrap backward", two(), 0, QUARN_UI_LEFT, 0, 2},
        {"choice by index wraps past the last", three(), 7, QUARN_UI_RIGHT, 0, 5},
        {"choice by index wraps before the first", three(), 5, QUARN_UI_LEFT, 0, 7},
        {"choice without labels uses max - min + 1", item("k", "S", QUARN_UI_KIND_CHOICE, 1, 3), 3, QUARN_UI_ACCEPT, 0, 1},
        {"toggle flips on accept", item("k", "S"), 0, QUARN_UI_ACCEPT, 0, 1},
        {"toggle flips on left", item("k", "S"), 1, QUARN_UI_LEFT, 0, 0},
        {"toggle reads any non-zero as on", item("k", "S"), 7, QUARN_UI_RIGHT, 0, 0},
        {"toggle ignores an auto-repeated press", item("k", "S"), 0, QUARN_UI_ACCEPT, 1, 0},
    };
    for (const Case& c : cases) {
        Host host;
        host.values["k"] = c.start;
        std::vector<QuarnRuntimeUiItem> items{c.it};
        Menu ui = make(host, items);
        quarn_runtime_ui_open(ui.get());
        press(ui.get(), QUARN_UI_ACCEPT); // enter the section
        press(ui.get(), c.key, c.repeat);
        EXPECT_EQ(host.values["k"], c.want) << c.what;
        // Saving is deduced from the value having moved. Only the auto-repeated toggle ends where
        // it began, and it must neither notify the host nor show a status.
        const bool stored = c.want != c.start;
        EXPECT_EQ(host.changed, stored ? 1 : 0) << c.what;
        EXPECT_STREQ(ui->status_text, stored ? "Saved" : "") << c.what;
        if (stored) {
            // Status time is counted in sixtieths of a second, so 90 is one and a half seconds.
            EXPECT_EQ(ui->status_frames, 90u) << c.what;
        }
    }
}

// Each case removes one thing a change depends on: a readable value, an enabled row or a setter.
// In none of them may the host see a write or a change notice.
TEST(MenuModel, InertRowsChangeNothing) {
    struct Case {
        const char* what;
        bool unreadable, disabled, no_setter;
    };
    const Case cases[] = {
        {"get_value fails", true, false, false},
        {"row disabled", false, true, false},
        {"no set_value callback", false, false, true},
    };
    for (const Case& c : cases) {
        Host host;
        host.values["k"] = 5;
        if (c.unreadable) host.unreadable.insert("k");
        if (c.disabled) host.disabled.insert("k");
        std::vector<QuarnRuntimeUiItem> items{item("k", "S", QUARN_UI_KIND_RANGE, 0, 10)};
        QuarnRuntimeUiConfig cfg = host.config(items);
        // The callback has to be cleared before the menu is created, which is why this test builds
        // its own config instead of calling make.
        if (c.no_setter) cfg.set_value = nullptr;
        Menu ui(quarn_runtime_ui_create(&cfg));
        quarn_runtime_ui_enter_section(ui.get(), 0);
        // The arguments after the menu are the direction, whether this is an accept, and whether
        // it is an auto-repeat. The call works on the selected row without the menu being open.
        quarn_runtime_ui_adjust_current(ui.get(), 1, 1, 0);
        EXPECT_TRUE(host.sets.empty()) << c.what;
        EXPECT_EQ(host.changed, 0) << c.what;
    }
}

// Each case plays its steps on a fresh menu and compares the list of actions the host ran. Only
// the time step uses its seconds; the others pass 0 or leave it unread.
TEST(MenuModel, TwoPressConfirmation) {
    struct Step {
        enum { accept_quit, accept_reset, accept_plain, close_open, time, store_toggle, store_text, keep_toggle } kind;
        float seconds;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> actions;
    };
    using S = Step;
    const Case cases[] = {
        {"first press only prompts", {{S::accept_quit, 0}}, {}},
        {"second press within 3 s runs", {{S::accept_quit, 0}, {S::time, 2.9f}, {S::accept_quit, 0}}, {"quit"}},
        {"the prompt expires after 3 s of open-menu time",
         {{S::accept_quit, 0}, {S::time, 3.0f}, {S::accept_quit, 0}}, {}},
        {"another confirmable item restarts the prompt for it",
         {{S::accept_quit, 0}, {S::accept_reset, 0}, {S::accept_quit, 0}}, {}},
        {"that item then runs on its own second press",
         {{S::accept_quit, 0}, {S::accept_reset, 0}, {S::accept_reset, 0}}, {"reset"}},
        {"an action without a prompt runs and drops the pending one",
         {{S::accept_quit, 0}, {S::accept_plain, 0}, {S::accept_quit, 0}}, {"plain"}},
        {"closing drops the prompt", {{S::accept_quit, 0}, {S::close_open, 0}, {S::accept_quit, 0}}, {}},
        {"after reopening two presses are needed",
         {{S::accept_quit, 0}, {S::close_open, 0}, {S::accept_quit, 0}, {S::accept_quit, 0}}, {"quit"}},
        // A value stored between the presses ("Saved") takes the prompt's place: the next
        // press prompts again instead of running.
        {"a stored value clears the prompt", {{S::accept_quit, 0}, {S::store_toggle, 0}, {S::accept_quit, 0}}, {}},
        {"then two presses run it",
         {{S::accept_quit, 0}, {S::store_toggle, 0}, {S::accept_quit, 0}, {S::accept_quit, 0}}, {"quit"}},
        {"a committed text clears the prompt", {{S::accept_quit, 0}, {S::store_text, 0}, {S::accept_quit, 0}}, {}},
        // A value the host refuses stores nothing, and the prompt stands.
        {"a refused value keeps the prompt", {{S::accept_quit, 0}, {S::keep_toggle, 0}, {S::accept_quit, 0}}, {"quit"}},
    };
    for (const Case& c : cases) {
        Host host;
        std::vector<QuarnRuntimeUiItem> items{item("quit", "S", QUARN_UI_KIND_ACTION),
                                              item("reset", "S", QUARN_UI_KIND_ACTION),
                                              item("plain", "S", QUARN_UI_KIND_ACTION), item("flag", "S"),
                                              item("name", "S", QUARN_UI_KIND_TEXT)};
        host.values["flag"] = 0;
        host.texts["name"] = "old";
        Menu ui = make(host, items);
        // The entries line up with the first three items. The null one belongs to "plain", which
        // therefore runs on its first press.
        const char* prompts[3] = {"Press again to quit", "Press again to reset", nullptr};
        ui->confirm_texts = static_cast<const char**>(std::calloc(3, sizeof(const char*)));
        std::memcpy(ui->confirm_texts, prompts, sizeof prompts);
        quarn_runtime_ui_open(ui.get());
        // Enters the section, so that the steps can pick a row directly and do not depend on
        // navigation.
        press(ui.get(), QUARN_UI_ACCEPT);
        for (const Step& s : c.steps) {
            switch (s.kind) {
            case S::accept_quit: ui->row = 0; press(ui.get(), QUARN_UI_ACCEPT); break;
            case S::accept_reset: ui->row = 1; press(ui.get(), QUARN_UI_ACCEPT); break;
            case S::accept_plain: ui->row = 2; press(ui.get(), QUARN_UI_ACCEPT); break;
            case S::close_open:
                quarn_runtime_ui_close(ui.get());
                EXPECT_STREQ(ui->status_text, "") << c.what;
                quarn_runtime_ui_open(ui.get());
                // The step enters the section again after reopening, so that the next accept
                // reaches an item row and not the section list.
                press(ui.get(), QUARN_UI_ACCEPT);
                break;
            case S::time:
                // Ticks of 0.1 s make 29 calls for 2.9 s and 30 for 3.0 s. The small margin is
                // there because repeated float addition may stop just short of 3.0, which would
                // add a 31st tick.
                for (float t = 0; t + 1e-4f < s.seconds; t += 0.1f) quarn_ui::tick_status(ui.get(), 0.1f);
                break;
            case S::store_toggle:
                ui->row = 3;
                press(ui.get(), QUARN_UI_ACCEPT);
                EXPECT_STREQ(ui->status_text, "Saved") << c.what;
                break;
            case S::store_text:
                // The text is committed straight to the item, with no edit started and the
                // selected row left alone. Storing it is what drops the prompt.
                EXPECT_EQ(quarn_runtime_ui_commit_text(ui.get(), &items[4], "new"), 1) << c.what;
                EXPECT_STREQ(ui->status_text, "Saved") << c.what;
                break;
            case S::keep_toggle:
                // The toggle cannot be read, so accepting it stores nothing and no "Saved"
                // replaces the prompt. Readability is restored so that later steps meet a normal
                // host.
                host.unreadable.insert("flag");
                ui->row = 3;
                press(ui.get(), QUARN_UI_ACCEPT);
                host.unreadable.clear();
                break;
            }
        }
        EXPECT_EQ(host.actions, c.actions) << c.what;
    }
}

TEST(MenuModel, ActionStatusAndConfirmHelper) {
    Host host;
    std::vector<QuarnRuntimeUiItem> items{item("go", "S", QUARN_UI_KIND_ACTION), item("other", "S", QUARN_UI_KIND_ACTION)};
    Menu ui = make(host, items);
    quarn_runtime_ui_enter_section(ui.get(), 0);
    quarn_runtime_ui_adjust_current(ui.get(), 1, 1, 1);
    EXPECT_TRUE(host.actions.empty()) << "a repeated accept runs nothing";
    quarn_runtime_ui_adjust_current(ui.get(), 1, 0, 0);
    EXPECT_TRUE(host.actions.empty()) << "left and right run nothing";
    quarn_runtime_ui_adjust_current(ui.get(), 1, 1, 0);
    EXPECT_STREQ(ui->status_text, "Done");
    EXPECT_EQ(ui->status_frames, 90u);
    host.action_result = false;
    // Removes the "Done" of the successful run; otherwise the empty status expected below could
    // not show that the failed action stayed silent.
    quarn_runtime_ui_set_status(ui.get(), "");
    quarn_runtime_ui_adjust_current(ui.get(), 1, 1, 0);
    EXPECT_STREQ(ui->status_text, "") << "a failed action shows no status";

    // A null text selects the default prompt. Its 180 frames are 3 s in sixtieths, the time limit
    // the two-press cases above work with.
    EXPECT_EQ(quarn_runtime_ui_confirm(ui.get(), &items[0], nullptr), 0);
    EXPECT_STREQ(ui->status_text, "Press again to confirm");
    EXPECT_EQ(ui->status_frames, 180u);
    // The confirming call also uses up the pending prompt, so the next call for the same item has
    // to ask again.
    EXPECT_EQ(quarn_runtime_ui_confirm(ui.get(), &items[0], nullptr), 1);
    EXPECT_EQ(quarn_runtime_ui_confirm(ui.get(), &items[0], "Sure?"), 0);
    quarn_runtime_ui_set_status(ui.get(), "Hello");
    EXPECT_EQ(quarn_runtime_ui_confirm(ui.get(), &items[0], "Sure?"), 0) << "a status clears the pending confirm";
    // Two items with absent keys count as the same key.
    quarn_runtime_ui_set_status(ui.get(), "");
    // Pending confirmations are matched by key and not by item address. With both keys null,
    // asking for the first item lets the second one confirm.
    items[0].key = nullptr;
    items[1].key = nullptr;
    EXPECT_EQ(quarn_runtime_ui_confirm(ui.get(), &items[0], "x"), 0);
    EXPECT_EQ(quarn_runtime_ui_confirm(ui.get(), &items[1], "x"), 1);
}

// One step of 1/144 s is 60/144, about 0.417 of a counted frame. Dropping the fractions would
// never count anything down and rounding them up would finish after 90 steps; carrying them gives
// 90 / 0.41667 = 216.
TEST(MenuModel, StatusCountsDownWithCarriedFractions) {
    Host host;
    std::vector<QuarnRuntimeUiItem> items{item("a", "A")};
    Menu ui = make(host, items);
    quarn_runtime_ui_set_status(ui.get(), "Hi");
    ui->status_frames = 90;
    // 1.5 s at 144 frames a second, in uneven steps, takes 90 sixtieths exactly.
    int frames = 0;
    // The cap of 1000 turns a countdown that never ends into a failed check instead of a hanging
    // test.
    while (ui->status_frames && frames < 1000) {
        quarn_ui::tick_status(ui.get(), 1.0f / 144.0f);
        ++frames;
    }
    EXPECT_NEAR(frames, 216, 1);
    EXPECT_STREQ(ui->status_text, "");
}

TEST(MenuModel, FolderDepthAndPathLimits) {
    Host host;
    // Nine nested folders: the ninth level is refused.
    std::string deep = "S";
    for (int i = 1; i <= 9; ++i) deep += "/F" + std::to_string(i);
    // The limit applies to the folder path without the section name, so "T/" does not count. The
    // first folder uses 185 characters, and the second would bring the path to 185 + 1 + 10 = 196.
    std::string wide = "T/" + std::string(185, 'x') + "/" + std::string(10, 'y');
    // The paths are filled in below from strings that live to the end of the test. Those strings
    // must not be changed afterwards, since the items hold only their c_str() pointers.
    std::vector<QuarnRuntimeUiItem> items{item("deep", nullptr), item("wide", nullptr), item("edge", nullptr)};
    items[0].section = deep.c_str();
    items[1].section = wide.c_str();
    std::string edge = "U/" + std::string(191, 'z');
    items[2].section = edge.c_str();
    Menu ui = make(host, items);
    quarn_runtime_ui_enter_section(ui.get(), 0);
    int entered = 0;
    while (quarn_runtime_ui_enter_folder(ui.get(), 0)) ++entered;
    // The loop ends when entering is refused. F1 to F8 are entered, and F9 is still listed as a
    // row but cannot be opened.
    EXPECT_EQ(entered, 8);
    EXPECT_EQ(ui->folder_depth, 8u);
    // Leaving returns 0 once the section's own page is reached, which ends the loop.
    while (quarn_runtime_ui_leave_folder(ui.get())) {}
    EXPECT_EQ(ui->folder_depth, 0u);

    quarn_runtime_ui_enter_section(ui.get(), 1);
    EXPECT_EQ(quarn_runtime_ui_enter_folder(ui.get(), 0), 1) << "185 characters fit";
    EXPECT_EQ(quarn_runtime_ui_enter_folder(ui.get(), 0), 0) << "185 + 1 + 10 exceed 191";
    quarn_runtime_ui_enter_section(ui.get(), 2);
    EXPECT_EQ(quarn_runtime_ui_enter_folder(ui.get(), 0), 1) << "exactly 191 characters fit";
}

// The rows are a, b and the folder F, so F is row 2. The row is moved to 1 inside the folder so
// that a restored 2 can be told apart from a row that was merely kept or reset to 0.
TEST(MenuModel, LeavingAFolderRestoresItsRow) {
    Host host;
    std::vector<QuarnRuntimeUiItem> items{item("a", "S"), item("b", "S"), item("f", "S/F"), item("g", "S/F")};
    Menu ui = make(host, items);
    quarn_runtime_ui_open(ui.get());
    press(ui.get(), QUARN_UI_ACCEPT);
    press(ui.get(), QUARN_UI_DOWN);
    press(ui.get(), QUARN_UI_DOWN);
    press(ui.get(), QUARN_UI_ACCEPT);
    ASSERT_EQ(ui->folder_depth, 1u);
    press(ui.get(), QUARN_UI_DOWN);
    EXPECT_EQ(ui->row, 1u);
    press(ui.get(), QUARN_UI_BACK);
    EXPECT_EQ(ui->row, 2u);
    // The folder path is relative to the section, so it is empty on the section's own page.
    EXPECT_STREQ(ui->folder_path, "");
}

TEST(MenuModel, TextItemsEditThroughTheHost) {
    Host host;
    host.texts["name"] = "Old";
    std::vector<QuarnRuntimeUiItem> items{item("name", "S", QUARN_UI_KIND_TEXT)};
    Menu ui = make(host, items);
    quarn_runtime_ui_open(ui.get());
    press(ui.get(), QUARN_UI_ACCEPT);
    // Entering the section with accept selects the text row but must not start editing it.
    EXPECT_EQ(quarn_runtime_ui_wants_text_input(ui.get()), 0);
    press(ui.get(), QUARN_UI_ACCEPT, 1);
    EXPECT_EQ(quarn_runtime_ui_wants_text_input(ui.get()), 0) << "a repeated accept does not start editing";
    press(ui.get(), QUARN_UI_ACCEPT);
    EXPECT_EQ(quarn_runtime_ui_wants_text_input(ui.get()), 1);
    // Editing starts from the text the host holds now, not from an empty field.
    EXPECT_STREQ(ui->edit_text, "Old");
    EXPECT_EQ(quarn_runtime_ui_commit_text(ui.get(), &items[0], "New"), 1);
    EXPECT_EQ(host.texts["name"], "New");
    EXPECT_STREQ(ui->status_text, "Saved");
    EXPECT_EQ(host.changed, 1);
    EXPECT_EQ(quarn_runtime_ui_wants_text_input(ui.get()), 1) << "committing leaves ending the edit to the renderer";
    // Closing ends an edit still in progress, so the menu does not go on asking for text input
    // while it is hidden.
    quarn_runtime_ui_close(ui.get());
    EXPECT_EQ(quarn_runtime_ui_wants_text_input(ui.get()), 0);
}

TEST(MenuModel, TextsAreCutOnCodePoints) {
    Host host;
    std::vector<QuarnRuntimeUiItem> items{item("a", "A")};
    Menu ui = make(host, items);
    // 47 bytes of status: 46 ASCII bytes then a two-byte letter must not be split.
    std::string status(46, 's');
    // The letter fills bytes 47 and 48. A plain cut at 47 would leave its first byte alone at the
    // end, so the whole letter goes and 46 remain.
    status += "\xC3\xA9tail";
    quarn_runtime_ui_set_status(ui.get(), status.c_str());
    EXPECT_EQ(std::strlen(ui->status_text), 46u);
    std::string title(94, 't');
    title += "\xE2\x82\xAC"; // a three-byte sign straddling the 95-byte limit
    std::string body(400, 'b');
    // The title is 94 + 3 = 97 bytes and falls back to 94 because the sign does not fit whole. The
    // body is plain ASCII, so it is cut at exactly 319.
    quarn_runtime_ui_set_toast(ui.get(), title.c_str(), body.c_str());
    EXPECT_EQ(std::strlen(ui->toast_title), 94u);
    EXPECT_EQ(std::strlen(ui->toast_body), 319u);
    EXPECT_EQ(quarn_runtime_ui_toast_visible(ui.get()), 1);
    // Null texts remove the toast, so this is also the way to hide one early.
    quarn_runtime_ui_set_toast(ui.get(), nullptr, nullptr);
    EXPECT_EQ(quarn_runtime_ui_toast_visible(ui.get()), 0);

    // A host that fills the text buffer to the brim gets a whole last character.
    host.texts["a"] = std::string(126, 'x') + "\xC3\xA9";
    items[0].kind = QUARN_UI_KIND_TEXT;
    char buf[128];
    // The buffer holds 127 bytes of text and a terminator, while the host's text is 126 + 2 = 128
    // bytes. Cutting at 127 would split the last letter, so 126 bytes come back.
    quarn_runtime_ui_current_text(ui.get(), &items[0], buf, sizeof buf);
    EXPECT_EQ(std::strlen(buf), 126u);
}

TEST(MenuModel, BackdropIsClamped) {
    Host host;
    std::vector<QuarnRuntimeUiItem> items{item("a", "A")};
    Menu ui = make(host, items);
    EXPECT_FLOAT_EQ(ui->dim, 150.0f / 255.0f);
    EXPECT_FLOAT_EQ(ui->opacity, 1.0f);
    // Each value is limited to the range 0 to 1 by itself: 2.0 becomes 1 and -1.0 becomes 0.
    quarn_runtime_ui_set_backdrop(ui.get(), 2.0f, -1.0f);
    EXPECT_FLOAT_EQ(ui->dim, 1.0f);
    EXPECT_FLOAT_EQ(ui->opacity, 0.0f);
}

TEST(MenuModel, RowViewValueTexts) {
    static const char* const kLabels[] = {"Low", "High"};
    static const int32_t kValues[] = {10, 20};
    struct Case {
        const char* what;
        QuarnRuntimeUiItem it;
        int32_t value;
        bool unreadable;
        const char* want;
    };
    // With a value list the label is found by searching for the stored number: 20 is at index 1,
    // hence "High". With null the number itself, less the minimum of 0, is the index.
    auto labelled = [](const int32_t* values) {
        QuarnRuntimeUiItem i = item("k", "S", QUARN_UI_KIND_CHOICE, 0, 1);
        i.choices = kLabels;
        i.choice_count = 2;
        i.choice_values = values;
        return i;
    };
    // The value 15 is in no list and shows "?", although changing such a choice counts it as index
    // 0. An unreadable value shows "?" as well.
    const Case cases[] = {
        {"action", item("k", "S", QUARN_UI_KIND_ACTION), 0, false, ">"},
        {"toggle on", item("k", "S"), 1, false, "On"},
        {"toggle off", item("k", "S"), 0, false, "Off"},
        {"range", item("k", "S", QUARN_UI_KIND_RANGE, -5, 5), -3, false, "-3"},
        {"choice by index", labelled(nullptr), 1, false, "High"},
        {"choice by value", labelled(kValues), 20, false, "High"},
        {"choice value without label", labelled(kValues), 15, false, "?"},
        {"choice without labels", item("k", "S", QUARN_UI_KIND_CHOICE, 0, 9), 7, false, "7"},
        {"unreadable value", item("k", "S", QUARN_UI_KIND_RANGE), 0, true, "?"},
    };
    for (const Case& c : cases) {
        Host host;
        host.values["k"] = c.value;
        if (c.unreadable) host.unreadable.insert("k");
        std::vector<QuarnRuntimeUiItem> items{c.it};
        Menu ui = make(host, items);
        quarn_runtime_ui_enter_section(ui.get(), 0);
        QuarnRuntimeUiViewRow row;
        // The row struct starts out uninitialised, so the test stops here if the call did not fill
        // it.
        ASSERT_EQ(quarn_runtime_ui_view_row(ui.get(), 0, &row), 1) << c.what;
        EXPECT_STREQ(row.value, c.want) << c.what;
        EXPECT_EQ(row.item, &items[0]) << c.what;
        // The page has a single row, and asking for the one after it returns 0.
        EXPECT_EQ(quarn_runtime_ui_view_row(ui.get(), 1, &row), 0) << c.what;
    }
}

TEST(MenuModel, DestroyClosesAnOpenMenu) {
    Host host;
    std::vector<QuarnRuntimeUiItem> items{item("a", "A")};
    QuarnRuntimeUiConfig c = host.config(items);
    // The menu is held by a raw pointer because the destruction itself is under test: the host's
    // events are read after it, and a Menu would destroy it a second time.
    QuarnRuntimeUi* ui = quarn_runtime_ui_create(&c);
    // An unknown section name is refused before anything opens, so this attempt leaves no opening
    // event in the list checked at the end.
    EXPECT_EQ(quarn_runtime_ui_open_section(ui, "B"), 0);
    EXPECT_EQ(quarn_runtime_ui_is_open(ui), 0);
    // Opens the menu directly inside the section, without the section list in between.
    EXPECT_EQ(quarn_runtime_ui_open_section(ui, "A"), 1);
    EXPECT_EQ(ui->in_section, 1u);
    quarn_runtime_ui_destroy(ui);
    EXPECT_EQ(host.open_events, (std::vector<int>{1, 0}));
}

TEST(MenuPixels, DrawsThePanelOverADimmedFrame) {
    Host host;
    std::vector<QuarnRuntimeUiItem> items{item("a", "Audio"), item("b", "Display")};
    Menu ui = make(host, items);
    const int w = 320, h = 224;
    std::vector<uint32_t> px(size_t(w) * h, 0xFFFFFFFFu);
    // The last argument is the row stride in bytes, four for each pixel. The three renders share
    // one buffer, so the first two must leave it white for the colours checked after the third to
    // hold.
    quarn_runtime_ui_render_argb8888(ui.get(), px.data(), w, h, w * 4);
    EXPECT_EQ(px[0], 0xFFFFFFFFu) << "closed without a toast: nothing drawn";

    quarn_runtime_ui_open(ui.get());
    // One byte short of a full row, the stride would make rows overlap, so the call has to do
    // nothing even though the menu is open.
    quarn_runtime_ui_render_argb8888(ui.get(), px.data(), w, h, w * 4 - 1);
    EXPECT_EQ(px[0], 0xFFFFFFFFu) << "a stride below 4 x width draws nothing";
    quarn_runtime_ui_render_argb8888(ui.get(), px.data(), w, h, w * 4);
    // The default dim darkens the corner by 130/255; the panel (244 wide, 6 from the top) is
    // drawn in the theme's window colour, nearly opaque.
    EXPECT_EQ(px[0], 0xFF7D7D7Du);
    // The panel is centred, so it begins at column (320 - 244) / 2 = 38. Column 40 lies just
    // inside it and column 37 is the last dimmed one to its left; row 100 is well below the
    // panel's top edge.
    const uint32_t inside = px[size_t(100) * w + 40];
    EXPECT_NE(inside, 0xFF7D7D7Du);
    EXPECT_EQ(px[size_t(100) * w + 37], 0xFF7D7D7Du) << "left of the 244-wide panel";
}
