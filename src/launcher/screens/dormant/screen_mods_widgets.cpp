// Pieces the two forms of the mods page share: the option editors, the author line with its
// links, the load-failure header and the resource block of a feature.
// Dormant: this program's descriptor supplies no mod provider, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <cinttypes>
#include <cstring>
#include <map>
#include <string>

#include <SDL.h>

#include "launcher/mods/dormant/launcher_mods.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

namespace {

// The column where the value controls start, and their full width. The integer editor fits its
// field and both step buttons inside that width.
constexpr float kControlX = 260.0f;
constexpr float kControlW = 230.0f;

// Keyed by ImGui ID and kept in the shell, so a half-typed number survives from one frame to the
// next.
std::map<uint32_t, LauncherIntegerEditor>& integer_editors(LauncherShell& sh) { return sh.mod_integer_editors; }

// The width set at the end applies to the next item only, so the caller must draw its control
// directly afterwards. The integer editor replaces it with a narrower one.
void option_label(const QuarnLauncherCModOption& o) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    same_line_at(kControlX);
    ImGui::SetNextItemWidth(kControlW);
}

// The caller's buffer must hold 128 bytes, the size every editor here assumes for out.
void write_integer(char* out, int64_t v) { std::snprintf(out, 128, "%lld", static_cast<long long>(v)); }

// Writes out only when an entry is clicked, and then returns true, even if that entry was already
// the current one.
bool draw_choice_option(const QuarnLauncherCModOption& o, const std::vector<QuarnLauncherCModChoice>& choices, char* out) {
    // Starting from the raw value means a stored value that is absent from the choices is still
    // shown: with "fast" stored and only "slow" and "normal" offered, the closed combo reads
    // "fast".
    const char* preview = o.value;
    for (const QuarnLauncherCModChoice& c : choices)
        if (std::strcmp(c.value, o.value) == 0) {
            preview = c.label[0] ? c.label : c.value;
            break;
        }
    option_label(o);
    bool committed = false;
    if (ImGui::BeginCombo("##choice", preview)) {
        for (std::size_t i = 0; i < choices.size(); ++i) {
            const QuarnLauncherCModChoice& c = choices[i];
            // Choices may share a label, so the index supplies the ID.
            ImGui::PushID(int(i));
            const bool current = std::strcmp(c.value, o.value) == 0;
            if (ImGui::Selectable(c.label[0] ? c.label : c.value, current)) {
                safe_copy(out, 128, c.value);
                committed = true;
            }
            if (current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return committed;
}

} // namespace

// ---- option editors ---------------------------------------------------------------------------------

bool draw_mod_text_option(LauncherShell& sh, const QuarnLauncherCModOption& o, char* out) {
    // Returns true once, when the field loses focus after a change, with the new text in out.
    // Typing alone commits nothing, and leaving the field unchanged returns false.
    option_label(o);
    const ImGuiID id = ImGui::GetID("##text");
    // Fields not being edited show their own value; only the edited one owns the shared buffer.
    char own[128];
    // The ID depends on the surrounding ID stack, so an option must be drawn under the same scope
    // in each frame or its edit is no longer recognised.
    const bool editing = sh.mod_text_editing == id;
    if (!editing) safe_copy(own, sizeof own, o.value);
    char* buf = editing ? sh.mod_text_edit : own;
    ImGui::InputText("##text", buf, 128);
    // In the frame of activation the field was still drawn from its local buffer, which ends with
    // this call. The text moves to the shell's buffer so that the next frame can go on from it.
    if (ImGui::IsItemActivated()) {
        if (!editing) safe_copy(sh.mod_text_edit, sizeof sh.mod_text_edit, own);
        sh.mod_text_editing = id;
    }
    if (ImGui::IsItemDeactivated()) {
        const bool edited = ImGui::IsItemDeactivatedAfterEdit();
        if (edited) safe_copy(out, 128, buf);
        // A field drawn earlier in this frame may already have taken the shared buffer, so the
        // claim is released only if it is still this field's.
        if (sh.mod_text_editing == id) sh.mod_text_editing = 0;
        return edited;
    }
    return false;
}

// Shows a number cached per widget and returns true when the user leaves an edited field or
// presses a step button. The number written to out has then been through mod_integer_snap.
bool draw_mod_integer_option(LauncherShell& sh, const QuarnLauncherCModOption& o, char* out) {
    option_label(o);
    const ImGuiID id = ImGui::GetID("##integer");
    LauncherIntegerEditor& r = integer_editors(sh)[id];
    // The text is parsed on first use and again when the option's value changes from outside.
    // Parsing it every frame would overwrite a number while it is being typed.
    if (!r.known || r.source != o.value) {
        r.value = mod_integer_from_text(o, o.value);
        r.source = o.value;
        r.known = true;
    }
    const int64_t step = mod_integer_step(o);
    const float button = ImGui::GetFrameHeight();
    const float gap = ImGui::GetStyle().ItemInnerSpacing.x;
    // Leaves room for two square buttons and the gap before each. With a frame height of 20 and a
    // gap of 4, the field gets 230 - 2 * 24 = 182.
    ImGui::SetNextItemWidth(kControlW - 2.0f * (button + gap));
    ImGui::InputScalar("##integer", ImGuiDataType_S64, &r.value);
    bool commit = ImGui::IsItemDeactivatedAfterEdit();
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button("-##integer_down", ImVec2(button, button))) {
        // Tested before subtracting, because signed overflow is undefined. With a step of 10, a
        // value of INT64_MIN + 3 goes to INT64_MIN. The plus button mirrors this at INT64_MAX.
        r.value = r.value < INT64_MIN + step ? INT64_MIN : r.value - step;
        commit = true;
    }
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button("+##integer_up", ImVec2(button, button))) {
        r.value = r.value > INT64_MAX - step ? INT64_MAX : r.value + step;
        commit = true;
    }
    if (!commit) return false;
    // Typed and stepped numbers both pass here. The result goes back into the editor too, so the
    // field shows what was committed.
    r.value = mod_integer_snap(o, r.value);
    write_integer(out, r.value);
    return true;
}

// Discards cached numbers and gives up the shared text buffer. The next draw fills the integer
// editors again from their options' values.
void mod_integer_editors_reset(LauncherShell& sh) {
    integer_editors(sh).clear();
    sh.mod_text_editing = 0;
}

// Kind 0 is a switch, 1 a choice and 2 an integer; any other kind is edited as text. out holds 128
// bytes and is to be read only after a true result.
bool draw_mod_option(LauncherShell& sh, const QuarnLauncherCModOption& o, const std::vector<QuarnLauncherCModChoice>& choices, char* out,
                     const LauncherTheme*) {
    bool committed = false;
    switch (o.kind) {
    case 0: {
        // Only the exact text "true" counts as on, so "True" or "1" shows an unticked box.
        bool on = std::strcmp(o.value, "true") == 0;
        if (ImGui::Checkbox(o.label[0] ? o.label : "##switch", &on)) {
            safe_copy(out, 128, on ? "true" : "false");
            committed = true;
        }
        break;
    }
    case 1: committed = draw_choice_option(o, choices, out); break;
    case 2: committed = draw_mod_integer_option(sh, o, out); break;
    default: committed = draw_mod_text_option(sh, o, out); break;
    }
    // Hover is tested on the last item the editor drew, so nothing may be drawn between the switch
    // and this test. The flag keeps the help available for a disabled option.
    if (o.help[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420.0f);
        ImGui::TextUnformatted(o.help);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    return committed;
}

// ---- author line ------------------------------------------------------------------------------------

void draw_linkified_mod_author(const char* author, const QuarnLauncherCModAuthorLink* links, int count,
                               const LauncherTheme* th) {
    // Walks the author text from left to right: finds the earliest listed name in the rest, prints
    // what precedes it, prints the name as a link and goes on behind it. "Ana and Bo" with links
    // for Bo and Ana gives link, " and ", link, whatever the order of the list. A null author
    // leaves just the "by: " label.
    text(th->text_muted, tr("by: "));
    if (!author) return;
    if (!links || count < 0) count = 0;
    if (count > 8) count = 8;
    const char* p = author;
    for (int piece = 0; *p; ++piece) {
        const char* best = nullptr;
        int which = -1;
        for (int i = 0; i < count; ++i) {
            // An empty name would match at p with length 0, so p would never advance and the loop
            // would not end.
            if (!links[i].name[0] || !links[i].url[0]) continue;
            const char* at = std::strstr(p, links[i].name);
            // The strict comparison lets the earlier list entry win when two names match at the
            // same place, such as "Ann" and "Anna" in "Anna".
            if (at && (!best || at < best)) {
                best = at;
                which = i;
            }
        }
        ImGui::SameLine(0.0f, 0.0f);
        if (!best) {
            ImGui::PushStyleColor(ImGuiCol_Text, v4(th->text_muted, 0.6f));
            ImGui::TextUnformatted(p);
            ImGui::PopStyleColor();
            return;
        }
        if (best > p) {
            ImGui::PushStyleColor(ImGuiCol_Text, v4(th->text_muted));
            ImGui::TextUnformatted(p, best);
            ImGui::PopStyleColor();
            ImGui::SameLine(0.0f, 0.0f);
        }
        // A name can occur twice in the text, so the piece number keeps the two links' IDs apart.
        ImGui::PushID(piece);
        const std::string name = links[which].name;
        imgui_compat::text_link_open_url(name.c_str(), links[which].url);
        ImGui::PopID();
        p = best + name.size();
    }
}

// ---- load failures ----------------------------------------------------------------------------------

void draw_mod_load_failures(LauncherModel* m, const LauncherTheme* th) {
    const QuarnLauncherCModProvider* pv = m ? m->mod_provider : nullptr;
    const int n = mod_load_failure_count(pv);
    if (n <= 0) return;
    char title[96];
    launcher_text::format(title, sizeof title,
                          tr(n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"), n);
    // ImGui takes the ID from "###" onward, so the header stays open or closed as the user left it
    // when the count or the language changes the visible title.
    if (!ImGui::CollapsingHeader((std::string(title) + "###mod_load_failures").c_str())) return;
    wrapped(th->text_muted, tr("These are not installed. Fix the manifest and restart, or run: brevmod validate <path>"));
    for (int i = 0; i < n; ++i) {
        QuarnLauncherCModReport r;
        if (!mod_get_load_failure(pv, i, &r)) continue;
        wrapped(th->warn, r.message);
        if (r.name[0]) wrapped(th->text_muted, r.name);
    }
}

} // namespace tolvane::launcher
