#include "launcher/runtime_ui.h"

#include <imgui.h>

#include <new>

extern "C" {

QuarnRuntimeUi* quarn_runtime_ui_create(void) { return new (std::nothrow) QuarnRuntimeUi{}; }

void quarn_runtime_ui_destroy(QuarnRuntimeUi* ui) { delete ui; }

int quarn_runtime_ui_is_open(QuarnRuntimeUi* ui) { return ui && ui->open ? 1 : 0; }

void quarn_runtime_ui_open(QuarnRuntimeUi* ui) {
    if (!ui || ui->open) return;
    ui->open = 1;
    if (ui->on_open_changed) ui->on_open_changed(ui->user, 1);
}

void quarn_runtime_ui_close(QuarnRuntimeUi* ui) {
    if (!ui) return;
    ui->editing_text = 0;
    if (!ui->open) return;
    ui->open = 0;
    if (ui->on_open_changed) ui->on_open_changed(ui->user, 0);
}

int quarn_runtime_ui_wants_text_input(QuarnRuntimeUi* ui) { return ui && ui->open && ui->editing_text ? 1 : 0; }

int quarn_runtime_ui_handle_input(QuarnRuntimeUi* ui, int type, int pressed, int repeat) {
    if (!ui) return 0;
    if (!ui->open) {
        if (type == QUARN_UI_TOGGLE && pressed && !repeat) {
            quarn_runtime_ui_open(ui);
            return 1;
        }
        return 0;
    }
    if (pressed && (type == QUARN_UI_TOGGLE || type == QUARN_UI_BACK)) {
        quarn_runtime_ui_close(ui);
        return 1;
    }
    return 1;
}

void quarn_runtime_ui_render_imgui(QuarnRuntimeUi* ui) {
    if (!quarn_runtime_ui_is_open(ui)) return;
    ImGuiIO& io = ImGui::GetIO();
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), io.DisplaySize, IM_COL32(0, 0, 0, 140));
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::Begin("Menu", nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove);
    ImGui::TextUnformatted("Paused");
    ImGui::TextUnformatted("Escape resumes the game.");
    ImGui::End();
}

} // extern "C"
