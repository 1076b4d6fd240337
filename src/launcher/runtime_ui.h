#pragma once
// The in-game menu instance the host window routes navigation to and draws. This is its
// smallest form: open/closed state, navigation that closes it, and a plain panel.
#include <cstdint>

extern "C" {

struct QuarnRuntimeUi {
    int open;
    int editing_text;
    void (*on_open_changed)(void* user, int open);
    void* user;
};

// Input types for quarn_runtime_ui_handle_input.
enum { QUARN_UI_TOGGLE = 0, QUARN_UI_BACK = 1, QUARN_UI_UP = 2, QUARN_UI_DOWN = 3, QUARN_UI_LEFT = 4,
       QUARN_UI_RIGHT = 5, QUARN_UI_ACCEPT = 6 };

QuarnRuntimeUi* quarn_runtime_ui_create(void);
void quarn_runtime_ui_destroy(QuarnRuntimeUi* ui);
int quarn_runtime_ui_is_open(QuarnRuntimeUi* ui);
void quarn_runtime_ui_open(QuarnRuntimeUi* ui);
void quarn_runtime_ui_close(QuarnRuntimeUi* ui);
int quarn_runtime_ui_wants_text_input(QuarnRuntimeUi* ui);
int quarn_runtime_ui_handle_input(QuarnRuntimeUi* ui, int type, int pressed, int repeat);
void quarn_runtime_ui_render_imgui(QuarnRuntimeUi* ui);

} // extern "C"
