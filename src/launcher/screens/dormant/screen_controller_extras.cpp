// The parts of the controller configuration page only other consoles' descriptors offer: the
// pad-profile buttons (SNES, Nintendo 64, PlayStation) and the controller-pak, mouse, motion,
// 3D-camera and light-gun panels.
// Dormant: the Game Boy Advance descriptor of this program offers none of them (and no mod
// provider, for the camera); the page still calls the pad-profile row, which draws nothing for it.
// Kept with the shared launcher, which serves the other consoles' descriptors; the tests draw them.
#include "launcher/screens/dormant/screen_controller_extras.h"

#include <algorithm>
#include <cstring>

#include "launcher/model/launcher_profiles.h"
#include "launcher/model/dormant/quarn_mod_provider.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

namespace {

// The position in this table is the index into settings.mouse_bind.
const char* const kMouseRows[] = {"Left click", "Right click", "Middle click"};
// The position is the action number handed to launcher_model_begin_camera_capture and the index
// into binding.camera. A change of order here would put labels on the wrong bindings, and the
// count must match the loop in panel_camera.
const char* const kActionLabels[12] = {"Look up",  "Look down", "Look left",       "Look right",     "Roll left",  "Roll right",
                                       "Zoom in",  "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// Parallel to kActionLabels. The first four actions, the look directions, have a stick default;
// "-" marks an action without one.
const char* const kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                      "-", "-", "-", "-", "-", "-", "-", "-"};

// A missing profile or a profile without an id matches nothing, but m itself must not be null.
bool profile_is(const LauncherModel* m, const char* id) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

void heading(const LauncherTheme* th, const char* s) { text(th->accent_text, s); }

// Has to be called on every frame, not just on the click that sets d.open, since ImGui draws a
// popup only while its Begin call is repeated. The callback receives a player number counted from
// 1 and the edited name.
void rename_modal(const char* title, const char* prompt, const char* field, LauncherRenameDialog& d, LauncherModel* m, int player,
                  void (*rename)(LauncherModel*, int, const char*)) {
    // The flag is a request that outlives the click. OpenPopup runs only while the popup is not
    // yet showing, so it is not reopened on each frame.
    if (d.open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(title, &d.open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(prompt);
    ImGui::SetNextItemWidth(320.0f);
    const bool enter = ImGui::InputText(field, d.name, sizeof d.name, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        // The flag must be cleared along with the popup; if it stayed set, the test at the top
        // would open the dialog again on the next frame.
        d.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(d.name[0] == 0);
    const bool ok = ImGui::Button(tr("OK"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // Enter in the text field bypasses the disabled OK button, so the empty name is refused here
    // once more.
    if ((ok || enter) && d.name[0]) {
        rename(m, player, d.name);
        d.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// A button of the pad-profile row; the delete button sits 130 px left of the panel's right edge.
bool profile_button(const char* label, bool enabled, float width, bool at_right, const char* tooltip) {
    // Continues the line of the previous widget, so the caller must have drawn something on that
    // row before the first button.
    ImGui::SameLine();
    if (at_right) {
        const float x = ImGui::GetWindowContentRegionMax().x - 130.0f;
        // The cursor only moves to the right. In a narrow panel, where the earlier buttons already
        // reach past that point, the button simply follows them instead of covering them.
        if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
    }
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label, ImVec2(width, 0));
    ImGui::EndDisabled();
    if (enabled && tooltip) imgui_compat::set_item_tooltip_now(tooltip);
    return clicked;
}

// Finds Player 1's gamepad among the first eight connected ones, or returns null when the source
// is not a gamepad or nothing matches. The result points into the shell's own pad list and is not
// the caller's to free.
const LauncherGamepadInfo* motion_pad(const LauncherModel* m) {
    if (m->settings.source[0] != 2 || launcher_shell(m).pad_count < 1) return nullptr;
    const char* guid = m->settings.pad_guid[0];
    for (int i = 0; i < launcher_shell(m).pad_count && i < 8; ++i) {
        const LauncherGamepadInfo& pad = launcher_shell(m).pads[i];
        const bool by_guid = guid[0] && pad.guid[0] && std::strcmp(pad.guid, guid) == 0;
        // With a device recorded, the instance ID or the GUID may match. With pad_device 0 the
        // GUID alone decides, so a pad whose instance ID happens to be 0 is not taken by mistake.
        if (m->pad_device[0] != 0 ? (pad.instance_id == m->pad_device[0] || by_guid) : by_guid) return &pad;
    }
    return nullptr;
}

} // namespace

// p counts from 0 and indexes the settings, while the launcher_binds functions expect a player
// number from 1, hence p + 1. The buttons work only when the player's source is a gamepad with a
// known GUID. A profile that matches no branch draws nothing.
void pad_profile_buttons(LauncherModel* m, const LauncherTheme* th, int p) {
    const bool enabled = m->settings.source[p] == 2 && m->settings.pad_guid[p][0];
    const char* save_tip = "Store this controller's mapping, name and deadzone so it comes back next time it is selected";
    if (profile_is(m, "snes")) {
        if (profile_button("Save Profile", enabled, 0, false, save_tip)) launcher_binds_save_snes_gamepad(m, p + 1);
        if (profile_button("Rename", enabled, 0, false, nullptr)) {
            // The current name is copied into the dialog before it opens, so the user edits the
            // existing name and text left from an earlier, cancelled rename is replaced.
            launcher_text::copy(m->screens.snes_rename.name, sizeof m->screens.snes_rename.name, m->pad_name[p]);
            m->screens.snes_rename.open = true;
        }
        if (profile_button("Delete Profile", enabled, 130.0f, true,
                           "Forget this controller's saved profile. The mapping in use is not changed."))
            launcher_binds_delete_snes_gamepad(m, p + 1);
        rename_modal("Rename Controller", "Display name for this controller:", "##snes_rename_pad", m->screens.snes_rename, m, p + 1,
                     launcher_binds_rename_snes_gamepad);
    } else if (profile_is(m, "n64")) {
        if (profile_button(tr("Save Profile"), enabled, 0, false, save_tip)) {
            launcher_binds_save_n64_gamepad(m, p + 1);
            // Keeps an end time instead of a flag: a save at 10.0 s shows the notice until 12.5 s,
            // and a second save extends it. No step is needed to clear it.
            m->screens.n64_saved_until = ImGui::GetTime() + 2.5;
        }
        if (profile_button(tr("Rename Gamepad"), enabled, 0, false, nullptr)) {
            launcher_text::copy(m->screens.n64_rename.name, sizeof m->screens.n64_rename.name, m->pad_name[p]);
            m->screens.n64_rename.open = true;
        }
        if (profile_button(tr("Delete Gamepad"), enabled, 130.0f, true,
                           "Forget this controller's saved mapping, name and deadzone."))
            launcher_binds_delete_n64_gamepad(m, p + 1);
        if (ImGui::GetTime() < m->screens.n64_saved_until) {
            ImGui::SameLine();
            heading(th, tr("Input Profile Saved!"));
        }
        rename_modal("Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", m->screens.n64_rename, m, p + 1,
                     launcher_binds_rename_n64_gamepad);
    } else if (profile_is(m, "psx")) {
        if (profile_button(tr("Rename Gamepad"), enabled, 0, false, nullptr)) {
            launcher_text::copy(m->screens.rename.name, sizeof m->screens.rename.name, m->pad_name[p]);
            m->screens.rename.open = true;
        }
        if (profile_button(tr("Delete Gamepad"), enabled, 130.0f, true, nullptr)) launcher_binds_delete_psx_gamepad(m, p + 1);
        rename_modal("Rename Gamepad", "Display name for this gamepad:", "##rename_pad", m->screens.rename, m, p + 1,
                     launcher_binds_rename_psx_gamepad);
    }
}
void panel_pak(LauncherModel* m, const LauncherTheme* th, int p) {
    if (begin_panel(th, "cfg_pak", 0.0f)) {
        eyebrow_tracked(th, tr("CONTROLLER PAK"));
        // Puts the player index into the widget IDs, so the same picker drawn for another player
        // keeps its own state.
        ImGui::PushID(p);
        pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
        // Tested after the picker has run, so the transfer controls follow the state as it stands
        // after this frame's choice.
        if (launcher_model_tpak_enabled(m, p)) {
            space(8.0f);
            pak_body_transfer(m, th, p);
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void panel_mouse(LauncherModel* m, const LauncherTheme* th) {
    if (begin_panel(th, "cfg_mouse", 0.0f)) {
        heading(th, tr("MOUSE"));
        row_label("Sensitivity", th);
        float sens = m->settings.mouse_sensitivity;
        ImGui::SetNextItemWidth(200.0f);
        // The slider works on a local copy, and the model is told through its setter only when the
        // value moves.
        if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
        bool ix = m->settings.mouse_invert_x != 0, iy = m->settings.mouse_invert_y != 0;
        // ix is just the checkbox's scratch value. A click calls the toggle, which works from the
        // model's own state, so the new value is not passed on.
        if (ImGui::Checkbox(tr("Invert X"), &ix)) launcher_model_toggle_mouse_invert_x(m);
        if (ImGui::Checkbox(tr("Invert Y"), &iy)) launcher_model_toggle_mouse_invert_y(m);
        // Without a profile the count is 0. The range tests below then fail for every binding,
        // which keeps pad_buttons from being read through a null profile.
        const int buttons = m->profile ? m->profile->button_count : 0;
        for (int i = 0; i < 3; ++i) {
            // The three combos share the ID "##mbtn" and are told apart by this scope alone.
            ImGui::PushID(i);
            row_label(kMouseRows[i], th);
            const int32_t bind = m->settings.mouse_bind[i];
            const char* preview = bind >= 0 && bind < buttons ? tr(m->profile->pad_buttons[bind].name) : tr("None");
            ImGui::SetNextItemWidth(200.0f);
            if (ImGui::BeginCombo("##mbtn", preview)) {
                // A binding outside the profile's list counts as none: index 14 on a profile with
                // 10 buttons shows "None" and marks this entry. Choosing it stores -1.
                if (ImGui::Selectable(tr("None"), bind < 0 || bind >= buttons)) launcher_model_set_mouse_bind(m, i, -1);
                for (int j = 0; j < buttons; ++j) {
                    ImGui::PushID(j);
                    if (ImGui::Selectable(tr(m->profile->pad_buttons[j].name), bind == j)) launcher_model_set_mouse_bind(m, i, j);
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
}

void panel_motion(LauncherModel* m, const LauncherTheme* th) {
    if (begin_panel(th, "cfg_motion", 0.0f)) {
        heading(th, tr("MOTION"));
        row_label("Gyro sensitivity", th);
        float sens = m->settings.gyro_sensitivity;
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
        const LauncherGamepadInfo* pad = motion_pad(m);
        // gyro implies a non-null pad, which the later reads of the name and the rate depend on.
        // Without a sensor the rate is 0 and the meter stays centred.
        const bool gyro = pad && pad->has_gyro;
        if (gyro) ImGui::TextUnformatted(pad->name);
        else if (pad) text(th->text_muted, tr("Selected controller has no gyro sensor"));
        else text(th->text_muted, tr("No gyro controller detected"));
        const float rate = gyro ? pad->gyro_rate : 0.0f;
        // The sign is inverted, so a positive rate moves the meter left. 2 rad/s at sensitivity
        // 1.0 gives -256; 3 rad/s at 4.0 reaches the limit of -1536, and faster turns stay there.
        const float output = std::clamp(-128.0f * rate * m->settings.gyro_sensitivity, -1536.0f, 1536.0f);
        const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
        // Reserves the meter's space in the layout. ImGui does not accept a zero-sized button,
        // hence the minimum width of 1. The rectangle is read back at once, before another item
        // replaces it as the last one.
        ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(1.0f, w), 26.0f));
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(a, b, u32(th->control_bg), th->radius_control);
        dl->AddRect(a, b, u32(th->border), th->radius_control);
        const float cx = (a.x + b.x) * 0.5f;
        // Five tick lines, a fifth of the width apart; the middle one marks zero and is drawn
        // thicker.
        for (int k = -2; k <= 2; ++k) {
            const float x = cx + float(k) * 0.2f * w;
            dl->AddLine(ImVec2(x, a.y), ImVec2(x, b.y), u32(k == 0 ? th->text_muted : th->border), k == 0 ? 2.0f : 1.0f);
        }
        // Half the width stands for the full 1536: on a 360 px meter an output of -256 lies 30 px
        // left of the centre.
        const float at = cx + w * (output / 1536.0f) * 0.5f;
        // The bar may run to either side of the centre, so min and max put its left edge first. At
        // zero there is no bar, just the marker line.
        if (output != 0.0f) dl->AddRectFilled(ImVec2(std::min(cx, at), a.y + 4.0f), ImVec2(std::max(cx, at), b.y - 4.0f), u32(th->accent));
        dl->AddLine(ImVec2(at, a.y), ImVec2(at, b.y), u32(gyro ? th->ok : th->warn), 3.0f);
        ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", double(output), double(rate));
        wrapped(th->text_muted, tr("A compatible controller motion sensor is used automatically. Mouse drag remains "
                                   "available as a fallback."));
    }
    ImGui::EndChild();
}

// The first feature of the mod provider that is a 3D camera in use.
bool camera_feature_in_use(const LauncherModel* m) {
    const QuarnLauncherCModProvider* pv = m->mod_provider;
    if (!pv || !pv->feature_count || !pv->get_feature) return false;
    const int n = pv->feature_count(pv->user);
    for (int i = 0; i < n; ++i) {
        // Cleared for each feature, so flags from the previous one cannot count. An entry is
        // considered only if the provider reports success for it.
        QuarnLauncherCModFeature f{};
        if (pv->get_feature(pv->user, i, &f) && f.camera && f.enabled) return true;
    }
    return false;
}

void panel_camera(LauncherModel* m, const LauncherTheme* th) {
    // Comes before the table because the buttons below take their captions from binding.camera.
    launcher_binds_refresh_camera(m);
    if (begin_panel(th, "cfg_camera", 0.0f)) {
        heading(th, tr("3D CAMERA"));
        wrapped(th->text_muted, tr("Active while the enabled Voxel mod is running. Right-stick look is the gamepad "
                                   "default; keyboard actions use the numpad."));
        if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
            ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
            ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
            ImGui::TableHeadersRow();
            // The bound is the length of kActionLabels and kPadDefaults, and a doubles as the
            // captured action number.
            for (int a = 0; a < 12; ++a) {
                ImGui::PushID(a);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(tr(kActionLabels[a]));
                ImGui::TableNextColumn();
                // Stored before the button is drawn: the click can start a capture for this row,
                // and testing the state again afterwards could end an accent that was never begun.
                const bool pending = m->camera_capture_active && m->camera_capture_action == a;
                if (pending) begin_accent(th);
                if (ImGui::Button(pending ? tr("[ press a key... ]") : m->binding.camera[a], ImVec2(-1.0f, 0)))
                    launcher_model_begin_camera_capture(m, a);
                if (pending) end_accent();
                ImGui::TableNextColumn();
                text(th->text_muted, tr(kPadDefaults[a]));
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        if (ImGui::Button(tr("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
        if (m->camera_capture_active) text(th->warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
    }
    ImGui::EndChild();
}

void panel_zapper(LauncherModel* m, const LauncherTheme* th) {
    if (begin_panel(th, "cfg_zapper", 0.0f)) {
        text(th->accent, tr("ZAPPER (LIGHT GUN)"));
        text(th->text_muted, tr("The mouse is the Zapper: move to aim, left-click to fire."));
        space(4.0f);
        // Only values above 0 are shown as ticked, so zero and negative settings both appear as
        // off. As in the mouse panel, a click asks the model to toggle and the local value is
        // dropped.
        bool mouse = m->settings.zapper_mouse > 0, cross = m->settings.zapper_crosshair > 0;
        if (ImGui::Checkbox(tr("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
        if (ImGui::Checkbox(tr("Show crosshair (hides the OS cursor)"), &cross)) launcher_model_toggle_zapper_crosshair(m);
    }
    ImGui::EndChild();
}

} // namespace tolvane::launcher
