// The "Files" block of a feature on the features form: the files and folders a feature needs
// from the user, each with its status, its picker and, where it applies, clear and open.
// Dormant: this program's descriptor supplies no mod provider, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <SDL.h>

#include <cstring>
#include <string>

#include "launcher/mods/dormant/launcher_mods.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

namespace {

const LauncherThemeColor kTexturePackGreen = {0.25f, 0.8f, 0.35f, 1.0f};

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The description text doubles as the type tag. The match is exact and case-sensitive, so a
// provider that words it differently loses both the green status colour and the special button
// label.
bool is_texture_pack(const QuarnLauncherCModResource& r) { return std::strcmp(r.pattern_description, "HD texture pack") == 0; }

// The tests run in order. An accepted resource is decided first, then the two "not installed"
// texts are muted even for a required resource, and what remains warns when it is required or has
// a path. An optional resource with a path and some other failing status gives warn; the same one
// with an empty path gives muted. The prefixes are compared with the provider's text as it stands,
// before any translation.
const LauncherThemeColor& status_colour(const QuarnLauncherCModResource& r, const LauncherTheme* th) {
    if (r.status_ok) return is_texture_pack(r) ? kTexturePackGreen : th->accent_text;
    if (starts_with(r.status, "Not installed") || starts_with(r.status, "No texture pack installed")) return th->text_muted;
    return r.required || r.path[0] ? th->warn : th->text_muted;
}

// Returns the untranslated key, which draw_one_resource passes through tr(). A texture pack keeps
// one label whether or not a path is set.
const char* pick_label(const QuarnLauncherCModResource& r) {
    if (is_texture_pack(r)) return "Select Texture Pack Folder";
    const bool folder = mod_resource_is_folder(r);
    if (r.path[0]) return folder ? "Change folder" : "Change file";
    return folder ? "Select folder" : "Select file";
}

// The format is translated before it is filled in, so a translation has to keep its single %s for
// the label.
void status_with_label(LauncherModel* m, const char* format, const char* label) {
    char text[256];
    launcher_text::format(text, sizeof text, tr(format), label);
    mod_set_status(m, text);
}

void open_resource_folder(LauncherModel* m, const QuarnLauncherCModResource& r) {
    std::string url, error;
    char text[256];
    if (!launcher_directory_url(r.path, &url, &error)) {
        launcher_text::format(text, sizeof text, tr("Could not open folder: %s"), error.c_str());
    } else if (SDL_OpenURL(url.c_str()) != 0) {
        // Read straight after the failing call, since SDL keeps one message that a later SDL call
        // may replace. It can be empty, in which case the fixed sentence stands in.
        const char* why = SDL_GetError();
        launcher_text::format(text, sizeof text, tr("Could not open folder: %s"),
                              why && why[0] ? why : tr("The system folder opener failed."));
    } else {
        launcher_text::format(text, sizeof text, tr("%s opened."), r.label);
    }
    mod_set_status(m, text);
}

// The button labels here repeat from one resource to the next, so the caller must have pushed an
// ID of its own for this row.
void draw_one_resource(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCModFeature& f,
                       const QuarnLauncherCModResource& r) {
    const QuarnLauncherCModProvider* pv = m->mod_provider;
    std::string head = r.label;
    if (!r.required) head += std::string(" ") + tr("(optional)");
    ImGui::TextUnformatted(head.c_str());
    if (r.description[0]) wrapped(th->text, r.description);
    wrapped(status_colour(r, th), r.status[0] ? r.status : tr("Not selected"));
    if (r.path[0]) {
        text(th->text_muted, file_name_of(r.path));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    if (ImGui::Button(tr(pick_label(r)))) pick_mod_feature_resource(m, f.package_id, f.id, r, nullptr);
    if (!r.required && r.path[0]) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Clear selection"))) {
            // Clearing is sent as an empty path. The record r was fetched before the click, so
            // this frame still draws the old path; the next frame fetches it again.
            if (pv->set_resource(pv->user, f.package_id, f.id, r.id, ""))
                status_with_label(m, "%s selection cleared. Changes apply on PLAY.", r.label);
            else
                mod_note_error(m);
        }
    }
    if (mod_resource_is_folder(r) && r.path[0]) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Open folder"))) open_resource_folder(m, r);
    }
}

} // namespace

void draw_mod_resources(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCModFeature& f) {
    const QuarnLauncherCModProvider* pv = m ? m->mod_provider : nullptr;
    if (!mod_has_resources(pv)) return;
    const int n = mod_resource_count(pv, f.package_id, f.id);
    // Returns before the separator and heading, so a feature without resources leaves no empty
    // "Files" block.
    if (n <= 0) return;
    ImGui::Separator();
    text(th->accent, tr("Files"));
    ImGui::PushID("##files");
    for (int i = 0; i < n; ++i) {
        QuarnLauncherCModResource r;
        if (!mod_get_resource(pv, f.package_id, f.id, i, &r)) continue;
        // Two folder resources both draw an "Open folder" button, and ImGui derives IDs from
        // labels, so the index keeps them apart. A record that can't be fetched is skipped before
        // the push, which keeps PushID and PopID paired.
        ImGui::PushID(i);
        draw_one_resource(m, th, f, r);
        ImGui::PopID();
        ImGui::Spacing();
    }
    ImGui::PopID();
}

} // namespace tolvane::launcher
