// The mods page: its header (load failures, the choice of form) and the installed-packages
// form with its list, details, versions, removal and package options.
// Dormant: this program's descriptor supplies no mod provider, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/mods/dormant/launcher_mods.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

namespace {

// index is the provider's number for the package, not the row's place in the list, and
// mod_package_selected holds the same kind of number. If package 1 of 0 to 3 is not listed, the
// rows carry 0, 2 and 3, so a row must be found by index and not by position.
struct PackageRow {
    int index;
    QuarnLauncherCModPackage package;
};


// A package that cannot be read or fails the listing test is skipped and the rest still load. The
// rows are copies made afresh on each call, so a change made through the provider shows when the
// packages are next read.
std::vector<PackageRow> package_candidates(const QuarnLauncherCModProvider* pv) {
    std::vector<PackageRow> rows;
    const int n = mod_package_count(pv);
    for (int i = 0; i < n; ++i) {
        PackageRow r{i, {}};
        if (mod_get_package(pv, i, &r.package) && launcher_mod_package_listed(pv, &r.package)) rows.push_back(r);
    }
    return rows;
}

// A click stores the provider's index as the selection. Feature mode leaves out the enabled tag,
// just as draw_package_detail leaves out the package's own switch there.
void draw_package_row(LauncherModel* m, const LauncherTheme* th, const PackageRow& row, bool feature_mode) {
    const QuarnLauncherCModPackage& p = row.package;
    std::string label = std::string(p.display_name) + "\n" + p.version;
    if (!feature_mode) label += std::string("  ") + tr(p.enabled ? "[enabled]" : "[disabled]");
    ImGui::PushID(row.index);
    // ImGui takes the ID only from the part after ###, so the row keeps its identity when the
    // version or the enabled tag in the label changes. All rows share that suffix; the pushed
    // index is what tells them apart.
    if (ImGui::Selectable((label + "###row").c_str(), m->mod_package_selected == row.index, 0, ImVec2(0.0f, 52.0f)))
        m->mod_package_selected = row.index;
    if (p.has_status_note && p.status_note[0]) wrapped(th->warn, p.status_note);
    ImGui::PopID();
}

// Without a URL nothing is drawn, whatever the label holds. An empty label falls back to the
// translated "Project page".
void source_line(const char* label, const char* url) {
    if (!url[0]) return;
    ImGui::TextUnformatted(tr("Source: "));
    ImGui::SameLine(0.0f, 0.0f);
    imgui_compat::text_link_open_url(label[0] ? label : tr("Project page"), url);
}

// Needs all three version calls from the provider and at least two versions, since a single one
// leaves nothing to choose.
void draw_version_combo(LauncherModel* m, const QuarnLauncherCModPackage& p) {
    const QuarnLauncherCModProvider* pv = m->mod_provider;
    if (!pv->version_count || !pv->get_version || !pv->select_version) return;
    const int n = mod_version_count(pv, p.id);
    if (n <= 1) return;
    ImGui::SetNextItemWidth(170.0f);
    if (ImGui::BeginCombo("##mod_version", p.version)) {
        for (int i = 0; i < n; ++i) {
            QuarnLauncherCModVersion v;
            // An unreadable version is skipped before PushID, which keeps the ID stack balanced.
            if (!mod_get_version(pv, p.id, i, &v)) continue;
            ImGui::PushID(i);
            // ImGui builds the ID from the label, so a version without text gets a hidden one. The
            // pushed index keeps entries with equal labels apart.
            if (ImGui::Selectable(v.version[0] ? v.version : "##empty", v.current != 0)) {
                if (!pv->select_version(pv->user, p.id, &v)) mod_note_error(m);
                mod_recheck_bios(m);
            }
            if (v.current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Select an installed version (rollback)"));
}

// ImGui derives a popup's ID from its name and the ID stack, so this must run at the same stack
// level as the OpenPopup call in draw_package_detail and with the same name. The text and the
// removal both use mod_removal, filled when the button was pressed, and not the package now shown
// in the details.
void draw_remove_modal(LauncherModel* m) {
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    char text[512];
    launcher_text::format(text, sizeof text, tr("Remove %s %s from this installation?"), launcher_shell(m).mod_removal.name.c_str(),
                          launcher_shell(m).mod_removal.version.c_str());
    ImGui::TextUnformatted(text);
    if (ImGui::Button(tr("Cancel"), ImVec2(110.0f, 0.0f))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button(tr("Remove"), ImVec2(110.0f, 0.0f))) {
        const QuarnLauncherCModProvider* pv = m->mod_provider;
        if (pv && pv->remove_package &&
            pv->remove_package(pv->user, launcher_shell(m).mod_removal.id.c_str(), launcher_shell(m).mod_removal.version.c_str())) {
            // Steps the selection back by one but never below zero: 3 becomes 2, and 0 stays 0.
            // The new number may belong to no listed package; draw_mod_packages then moves it to
            // the first row when it next runs.
            m->mod_package_selected = std::max(0, m->mod_package_selected - 1);
        } else {
            // Reached when the provider or its removal call is absent as well as when the removal
            // is refused. The dialog closes in each case.
            mod_note_error(m);
        }
        mod_recheck_bios(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The provider is used unchecked, so the caller must have made sure that the model has one. Empty
// text fields take up no line.
void draw_package_detail(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCModPackage& p, bool feature_mode) {
    const QuarnLauncherCModProvider* pv = m->mod_provider;
    text(th->accent_text, p.display_name);
    ImGui::SameLine();
    text(th->text_muted, p.version);
    if (p.author[0]) draw_linkified_mod_author(p.author, p.links, p.link_count, th);
    if (p.description[0]) wrapped(th->text, p.description);
    source_line(p.source_label, p.source_url);
    if (p.licence[0]) {
        char line[96];
        launcher_text::format(line, sizeof line, tr("License: %s"), p.licence);
        ImGui::TextUnformatted(line);
    }
    if (!feature_mode && pv->set_package_enabled) {
        // ImGui flips this local copy and the provider is sent the result. p keeps the old state
        // until the packages are read again.
        bool on = p.enabled != 0;
        if (ImGui::Checkbox(tr("Enabled"), &on)) {
            if (!pv->set_package_enabled(pv->user, p.id, on ? 1 : 0)) mod_note_error(m);
            mod_recheck_bios(m);
        }
    }
    draw_version_combo(m, p);
    if (p.removable && pv->remove_package) {
        if (ImGui::Button(tr("Remove"))) {
            // Filled before the popup opens, because draw_remove_modal takes its text and the
            // removal's arguments from here.
            launcher_shell(m).mod_removal = {p.id, p.display_name, p.version};
            ImGui::OpenPopup("Remove mod package?");
        }
    }
    // Called outside the button test: the button is true only in the frame of the click, while the
    // dialog has to be drawn in the frames after it too.
    draw_remove_modal(m);
    if (!feature_mode && pv->get_package_option && p.option_count > 0) {
        ImGui::Separator();
        // The null feature makes draw_mod_options use the package calls and filter the options by
        // the page's search text.
        draw_mod_options(m, th, p.id, nullptr, p.option_count, m->mod_search);
    }
}

// A null feature selects the package call, anything else the feature call. A provider that lacks
// the chosen call is treated like one that refuses the value: the error is noted, and the BIOS
// recheck still runs.
void commit_option(LauncherModel* m, const char* package, const char* feature, const QuarnLauncherCModOption& o,
                   const char* value) {
    const QuarnLauncherCModProvider* pv = m->mod_provider;
    bool ok = false;
    if (feature) ok = pv->set_feature_option && pv->set_feature_option(pv->user, package, feature, o.key, value);
    else ok = pv->set_package_option && pv->set_package_option(pv->user, package, o.key, value);
    if (!ok) mod_note_error(m);
    mod_recheck_bios(m);
}

// Only kind 1 has choices; for other kinds the loop condition fails at once and the list is empty,
// whatever choice_count says. Unreadable choices are dropped, so positions can shift: if choice 1
// of 0 to 2 fails, choice 2 ends up at position 1.
std::vector<QuarnLauncherCModChoice> option_choices(const QuarnLauncherCModProvider* pv, const char* package,
                                                    const char* feature, const QuarnLauncherCModOption& o) {
    std::vector<QuarnLauncherCModChoice> choices;
    for (int i = 0; o.kind == 1 && i < o.choice_count; ++i) {
        QuarnLauncherCModChoice c;
        const bool ok = feature ? mod_get_feature_choice(pv, package, feature, o.key, i, &c)
                                : mod_get_package_choice(pv, package, o.key, i, &c);
        if (ok) choices.push_back(c);
    }
    return choices;
}

} // namespace

// Ends with SameLine, so what the caller draws next lands to the right of the button. If the
// provider cannot install, neither is issued and the next item starts its own line. The model must
// have a provider.
void draw_mod_install_button(LauncherModel* m) {
    if (!m->mod_provider->install_package) return;
    const std::string label = std::string(tr("Install")) + " " + mod_package_extension(m->mod_provider);
    if (ImGui::Button(label.c_str())) mod_request_install(m);
    ImGui::SameLine();
}

// Serves both package and feature details; feature decides which provider calls are used. search
// is read only when feature is null, so a caller that names a feature may pass null for it.
void draw_mod_options(LauncherModel* m, const LauncherTheme* th, const char* package, const char* feature, int count,
                      const char* search) {
    const QuarnLauncherCModProvider* pv = m->mod_provider;
    std::string previous;
    bool first = true;
    ImGui::PushID("##options");
    for (int i = 0; i < count; ++i) {
        QuarnLauncherCModOption o;
        const bool ok = feature ? mod_get_feature_option(pv, package, feature, i, &o)
                                : mod_get_package_option(pv, package, i, &o);
        if (!ok || (!feature && !mod_option_matches(search, o))) continue;
        // A heading is drawn where the section differs from that of the last option shown; options
        // are not regrouped. Sections A, A, B give two headings, but A, B, A give three. previous
        // starts empty, so without first an opening option that has no section would get no
        // heading.
        if (first || previous != o.section) {
            const char* heading = o.section[0] ? o.section : (feature ? "Configuration" : "General");
            // The provider's own section name is shown as it stands; only the built-in fallback is
            // translated.
            text(th->accent, o.section[0] ? heading : tr(heading));
            ImGui::Separator();
            previous = o.section;
            first = false;
        }
        ImGui::PushID(i);
        char value[128] = {};
        if (o.read_only) ImGui::BeginDisabled();
        const bool committed = draw_mod_option(launcher_shell(m), o, option_choices(pv, package, feature, o), value, th);
        // The result of a read-only option is dropped here, so commit_option is never reached for
        // it.
        if (o.read_only) ImGui::EndDisabled();
        else if (committed) commit_option(m, package, feature, o, value);
        ImGui::PopID();
    }
    ImGui::PopID();
}

void draw_mod_packages(LauncherModel* m, const LauncherTheme* th) {
    const QuarnLauncherCModProvider* pv = m ? m->mod_provider : nullptr;
    if (!mod_has_packages(pv)) return;
    const bool feature_mode = mod_has_features(pv);
    draw_mod_install_button(m);
    ImGui::SetNextItemWidth(300.0f);
    // The features form edits the same buffer, so the search text carries over between the two
    // forms. Here it filters the package list and also the options in the details.
    ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), m->mod_search, sizeof m->mod_search);
    if (m->mod_status[0]) {
        ImGui::SameLine();
        text(th->warn, m->mod_status);
    }
    const std::vector<PackageRow> rows = package_candidates(pv);
    const auto selected = std::find_if(rows.begin(), rows.end(), [&](const PackageRow& r) {
        return r.index == m->mod_package_selected;
    });
    // A selection that is no longer listed moves to the first row: with rows 0, 2 and 3, a
    // selection of 1 becomes 0. The search plays no part in this, so the details stay on the
    // selected package even while the search hides its row.
    if (selected == rows.end() && !rows.empty()) m->mod_package_selected = rows.front().index;
    // Points into rows, which must stay unchanged while it is used. It is settled before the list
    // is drawn, so a click on a row changes the details in the next frame.
    const PackageRow* chosen = nullptr;
    for (const PackageRow& r : rows)
        if (r.index == m->mod_package_selected) chosen = &r;

    // ImGui wants EndChild even when BeginChild returns false, which is why it stands outside the
    // if. The detail pane follows the same rule.
    if (ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), true)) {
        int shown = 0;
        for (const PackageRow& r : rows) {
            if (!mod_text_matches(m->mod_search, r.package)) continue;
            draw_package_row(m, th, r, feature_mode);
            ++shown;
        }
        if (!shown) text(th->text_muted, tr("No matching packages."));
    }
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), true)) {
        if (chosen) draw_package_detail(m, th, chosen->package, feature_mode);
        else text(th->text_muted, tr("Install or select a package to configure it."));
    }
    ImGui::EndChild();
}

// mod_page_form is 0 for the features and 1 for the packages, and counts only if the provider has
// features; otherwise the packages are drawn whatever it holds. The radio buttons come before the
// test, so a click switches the form in the same frame.
void draw_mods_page(LauncherModel* m, const LauncherTheme* th) {
    const QuarnLauncherCModProvider* pv = m ? m->mod_provider : nullptr;
    if (!pv) return;
    draw_mod_load_failures(m, th);
    if (mod_has_features(pv)) {
        if (ImGui::RadioButton(tr("Features"), m->mod_page_form == 0)) m->mod_page_form = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton(tr("Installed packages"), m->mod_page_form == 1)) m->mod_page_form = 1;
        if (m->mod_page_form == 0) {
            draw_mod_features(m, th);
            return;
        }
    }
    draw_mod_packages(m, th);
}

namespace {

// Depends on the game's offer and not on a mod provider, so the panel can appear on a page that
// has no mods.
void draw_rom_patch_page(LauncherModel* m, const LauncherTheme* th) {
    if (!m->rom_patch_offered) return;
    if (begin_panel(th, "rom_patch", 0.0f)) {
        eyebrow_tracked(th, "ROM PATCH");
        bool on = m->settings.rom_patch_enabled != 0;
        // The box's new state is not passed on: on is a throwaway copy, and the next frame reads
        // the setting again.
        if (ImGui::Checkbox(tr("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
        if (ImGui::Button(tr("Browse..."))) {
            // The callback keeps the model pointer, so the model must still exist when it runs. A
            // null path leaves the present patch alone.
            ui_pick_file(m, "Select ROM patch", {"*.ips", "*.bps"}, "ROM patches", [m](const char* path) {
                if (path) launcher_model_set_rom_patch(m, path);
            });
        }
        ImGui::SameLine();
        if (ImGui::Button(tr("Clear"))) launcher_model_clear_rom_patch(m);
        char shown[512];
        if (m->settings.rom_patch_path[0])
            elide_left(m->settings.rom_patch_path, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        else
            launcher_text::copy(shown, sizeof shown, tr("No patch selected"));
        ImGui::TextUnformatted(shown);
        if (m->rom_patch_note && *m->rom_patch_note) ImGui::TextColored(v4(th->accent), "%s", m->rom_patch_note);
        if (m->patch_message[0]) ImGui::TextColored(v4(th->accent), "%s", m->patch_message);
    }
    ImGui::EndChild();
}

} // namespace

// The mods page: the ROM patch above, when the game offers one, then the mods.
void draw_mods_view(LauncherModel* m, const LauncherTheme* th) {
    draw_rom_patch_page(m, th);
    draw_mods_page(m, th);
}

} // namespace tolvane::launcher
