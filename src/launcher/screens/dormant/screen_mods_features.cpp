// The features form of the mods page (grouped, searchable feature list and the selected
// feature's details) and the Quick Mods tile of the dashboard.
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

// Used for maturity 1, in the tooltip of the row's EXP badge and again in full under the feature's
// heading.
const char kExperimentalNote[] = "Works, but has not been validated on this game. Expect rough edges, and turn it off "
                                 "if something looks wrong.";
// Used for maturity 2, in the same two places.
const char kDeveloperNote[] = "A work-in-progress instrument rather than a player feature. Released builds do not "
                              "include it -- you are seeing it because this is a local build.";

// Null for any value other than 1 or 2. Callers use that as the test for whether a feature gets a
// badge and a note at all.
const char* maturity_word(int maturity) {
    return maturity == 1 ? "EXPERIMENTAL" : (maturity == 2 ? "DEVELOPER" : nullptr);
}

// Every value but 1 gets the accent colour, so this tells nothing about whether a badge is due.
// Callers ask maturity_word first.
const LauncherThemeColor& maturity_colour(int maturity, const LauncherTheme* th) {
    return maturity == 1 ? th->warn : th->accent_text;
}

// Each item keeps the provider's index beside a copy of the feature. Skipped features leave gaps:
// if 0 and 2 of three pass, the items carry 0 and 2, and later sorting does not alter those
// numbers. quick_only narrows the list further to features marked for the Quick Mods tile.
std::vector<ModFeatureListItem> listed_features(const QuarnLauncherCModProvider* pv, bool quick_only) {
    std::vector<ModFeatureListItem> items;
    const int n = mod_feature_count(pv);
    for (int i = 0; i < n; ++i) {
        ModFeatureListItem it{i, {}};
        if (!mod_get_feature(pv, i, &it.feature) || !launcher_mod_feature_listed(pv, &it.feature)) continue;
        if (quick_only && !it.feature.quick) continue;
        items.push_back(it);
    }
    return items;
}

// Refers to the item drawn just before the call, so nothing may be drawn in between. Disabled
// items count as hovered too, and a null or empty text shows no tooltip.
void tooltip_wrapped(const char* s) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) || !s || !s[0]) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(420.0f);
    ImGui::TextUnformatted(s);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// The checkbox and the selectable text are separate items: ticking the box switches the feature
// without selecting it, and clicking the text selects it without switching it.
void draw_feature_row(LauncherModel* m, const LauncherTheme* th, const ModFeatureListItem& it) {
    const QuarnLauncherCModFeature& f = it.feature;
    ImGui::PushID(it.index);
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, f, on);
    // The line break before the warning is added only if there is one, so the tooltip does not end
    // in an empty line. The verb names what a click would do, hence "Disable" for a feature that
    // is on.
    const std::string tip = std::string(tr(f.enabled ? "Disable" : "Enable")) + " " + f.title + "\n" + f.description +
                            (f.warning[0] ? "\n" : "") + f.warning;
    tooltip_wrapped(tip.c_str());
    // The mark follows the flag and not the text: a flagged feature with an empty warning still
    // gets its "!", only without a tooltip.
    if (f.has_warning) {
        ImGui::SameLine();
        text(th->warn, "!");
        tooltip_wrapped(f.warning);
    }
    if (const char* word = maturity_word(f.maturity)) {
        ImGui::SameLine();
        text(maturity_colour(f.maturity, th), f.maturity == 1 ? "EXP" : "DEV");
        const std::string badge = std::string(tr(word)) + "\n" + tr(f.maturity == 1 ? kExperimentalNote : kDeveloperNote);
        tooltip_wrapped(badge.c_str());
    }
    ImGui::SameLine();
    std::string label = std::string(f.title) + "\n" + (f.package_name[0] ? f.package_name : f.package_id);
    if (f.package_version[0]) label += std::string("  ") + f.package_version;
    // As ImGui hashes only what follows ###, a changed title or version leaves the row's ID alone.
    // The pushed index separates the rows.
    if (ImGui::Selectable((label + "###row").c_str(), m->mod_feature_selected == it.index, 0, ImVec2(0.0f, 44.0f)))
        m->mod_feature_selected = it.index;
    ImGui::PopID();
}

// Expects rows sorted so that features of one group are adjacent, which draw_mod_features sees to.
// A header is drawn wherever the group differs from the row before: groups Audio, Audio, Video
// give headers at rows 0 and 2. Unsorted rows would repeat headers.
void draw_feature_list(LauncherModel* m, const LauncherTheme* th, const std::vector<ModFeatureListItem>& rows,
                       int feature_count) {
    const bool searching = m->mod_search[0] != '\0';
    // Holds the state of the latest header and so governs all rows up to the next one.
    bool open = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QuarnLauncherCModFeature& f = rows[i].feature;
        if (i == 0 || std::strcmp(rows[i - 1].feature.group, f.group) != 0) {
            // Named groups all end in the same ###group, so without the pushed row number their
            // headers would share one ID and open and close together.
            ImGui::PushID(int(i));
            // Set again in each frame while a search is active, so a collapsed group cannot hide
            // matches.
            if (searching) ImGui::SetNextItemOpen(true);
            const std::string label = f.group[0] ? std::string(f.group) + "###group" : std::string(tr("General")) + "##general";
            open = ImGui::CollapsingHeader(label.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
            ImGui::PopID();
        }
        if (open) draw_feature_row(m, th, rows[i]);
    }
    // feature_count is the provider's full count. With features present but none of them listed or
    // matching, the first message appears; the second is kept for a count of zero.
    if (rows.empty())
        text(th->text_muted, tr(feature_count > 0 ? "No matching features." : "No mod features installed."));
}

// The heading is drawn only if there is at least one report. A report that cannot be read is
// skipped, and only severity 2 gets the warning colour.
void draw_validation(const LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCModFeature& f) {
    const QuarnLauncherCModProvider* pv = m->mod_provider;
    if (!pv->validation_count || !pv->get_validation) return;
    const int n = mod_validation_count(pv, f.package_id, f.id);
    if (n <= 0) return;
    ImGui::Separator();
    text(th->accent, tr("Validation"));
    for (int i = 0; i < n; ++i) {
        QuarnLauncherCModReport r;
        if (!mod_get_validation(pv, f.package_id, f.id, i, &r)) continue;
        wrapped(r.severity == 2 ? th->warn : th->text_muted, r.message);
        char line[512];
        if (r.name[0]) {
            launcher_text::format(line, sizeof line, tr("Resource: %s"), r.name);
            wrapped(th->text_muted, line);
        }
        if (r.first[0] || r.second[0]) {
            // The slash appears only between two names: A and B give "A / B", while A or B alone
            // is printed without it.
            launcher_text::format(line, sizeof line, tr("Also involved: %s%s%s"), r.first,
                                  r.first[0] && r.second[0] ? " / " : "", r.second);
            wrapped(th->text_muted, line);
        }
    }
}

void draw_camera_block(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCModFeature& f) {
    if (!f.camera) return;
    ImGui::Separator();
    text(th->accent, tr("3D camera controls"));
    wrapped(th->text_muted, tr(f.enabled ? "This mod adds live camera input. Review the current right-stick and keyboard "
                                           "bindings before playing."
                                         : "Enable this feature to expose its camera bindings on the Controller page."));
    // The order of the test matters: the button is not even drawn while the feature is off.
    if (f.enabled && ImGui::Button(tr("Review Camera Bindings"))) launcher_model_open_config(m, 0);
}

// Expects a model with a provider. The Quick Mods box needs both the launcher's tile and a
// provider that can store the mark.
void draw_feature_heading(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCModFeature& f) {
    const QuarnLauncherCModProvider* pv = m->mod_provider;
    text(th->accent_text, f.title);
    if (m->quick_mods && pv->set_feature_quick) {
        bool quick = f.quick != 0;
        // The provider is called only after a click, since the checkbox comes first in the
        // condition, and an error is noted only if it then refuses.
        if (ImGui::Checkbox(tr("Show in Quick Mods"), &quick) &&
            !pv->set_feature_quick(pv->user, f.package_id, f.id, quick ? 1 : 0))
            mod_note_error(m);
    }
    if (const char* word = maturity_word(f.maturity)) {
        ImGui::SameLine();
        text(maturity_colour(f.maturity, th), tr(word));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        text(th->text_muted, f.group);
    }
    char from[320];
    // The package ID stands in for a missing name, and the space before the version is left out
    // with the version: "From Pack 1.2", or just "From Pack".
    launcher_text::format(from, sizeof from, "%s %s%s%s", tr("From"), f.package_name[0] ? f.package_name : f.package_id,
                          f.package_version[0] ? " " : "", f.package_version);
    text(th->text_muted, from);
    if (f.author[0]) draw_linkified_mod_author(f.author, f.links, f.link_count, th);
    if (f.source_url[0]) {
        ImGui::TextUnformatted(tr("Source: "));
        ImGui::SameLine(0.0f, 0.0f);
        imgui_compat::text_link_open_url(f.source_label[0] ? f.source_label : tr("Project page"), f.source_url);
    }
    if (maturity_word(f.maturity))
        wrapped(maturity_colour(f.maturity, th), tr(f.maturity == 1 ? kExperimentalNote : kDeveloperNote));
}

void draw_feature_detail(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCModFeature& f) {
    draw_feature_heading(m, th, f);
    if (f.description[0]) wrapped(th->text, f.description);
    draw_camera_block(m, th, f);
    draw_mod_resources(m, th, f);
    // The text is shown whenever there is one; has_warning decides only its colour.
    if (f.warning[0]) wrapped(f.has_warning ? th->warn : th->text_muted, f.warning);
    draw_validation(m, th, f);
    if (f.option_count > 0) {
        ImGui::Separator();
        // Passing the feature's ID selects the feature calls. The null search is allowed because
        // options are filtered only for packages, so a search that found the feature does not hide
        // its options.
        draw_mod_options(m, th, f.package_id, f.id, f.option_count, nullptr);
    }
}

// The selection rule: clamped to the count, then moved onto a listed feature.
void settle_selection(LauncherModel* m, int count, const std::vector<ModFeatureListItem>& listed,
                      const std::vector<ModFeatureListItem>& visible) {
    // The inner max keeps the upper bound from falling below the lower one when count is 0, which
    // std::clamp requires. With a count of 5, a selection of 9 becomes 4. If 4 is listed it stays,
    // even when the search hides it; if not, the first visible feature is taken, or the first
    // listed one when the search matches nothing.
    m->mod_feature_selected = std::clamp(m->mod_feature_selected, 0, std::max(count - 1, 0));
    for (const ModFeatureListItem& it : listed)
        if (it.index == m->mod_feature_selected) return;
    if (!visible.empty()) m->mod_feature_selected = visible.front().index;
    else if (!listed.empty()) m->mod_feature_selected = listed.front().index;
}

} // namespace

// The buttons and the search box come before the features are read, so what they change can
// already show in this frame's list.
void draw_mod_features(LauncherModel* m, const LauncherTheme* th) {
    const QuarnLauncherCModProvider* pv = m ? m->mod_provider : nullptr;
    if (!mod_has_features(pv)) return;
    draw_mod_install_button(m);
    if (ImGui::Button(tr("Disable all"))) mod_disable_all(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), m->mod_search,
                             sizeof m->mod_search);
    if (m->mod_status[0]) wrapped(th->warn, m->mod_status);

    const int count = mod_feature_count(pv);
    // Two lists are kept on purpose: listed ignores the search and decides whether a selection is
    // still valid, while visible is what the left pane shows.
    const std::vector<ModFeatureListItem> listed = listed_features(pv, false);
    std::vector<ModFeatureListItem> visible;
    for (const ModFeatureListItem& it : listed)
        if (mod_feature_matches(m->mod_search, it.feature)) visible.push_back(it);
    // Brings the features of a group together for draw_feature_list. Being stable, it leaves
    // features that compare equal in the provider's order.
    std::stable_sort(visible.begin(), visible.end(), mod_feature_less);
    settle_selection(m, count, listed, visible);

    if (ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), true)) draw_feature_list(m, th, visible, count);
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), true)) {
        const ModFeatureListItem* chosen = nullptr;
        // Looked up after the list is drawn, so a row clicked in this frame shows its details at
        // once. Searching listed and not visible keeps the details in place while the search hides
        // the selected row.
        for (const ModFeatureListItem& it : listed)
            if (it.index == m->mod_feature_selected) chosen = &it;
        if (chosen) draw_feature_detail(m, th, chosen->feature);
        else text(th->text_muted, tr("Install or select a feature to configure it."));
    }
    ImGui::EndChild();
}

// The heading is drawn before the provider is checked, so the tile keeps its title even when there
// is nothing to list.
void draw_quick_mods(LauncherModel* m, const LauncherTheme* th) {
    eyebrow_tracked(th, tr("Quick Mods"));
    const QuarnLauncherCModProvider* pv = m ? m->mod_provider : nullptr;
    if (!pv || !pv->feature_count || !pv->get_feature || !pv->set_feature_enabled) return;
    std::vector<ModFeatureListItem> items = listed_features(pv, true);
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    // Read once before the loop, so BeginDisabled and EndDisabled stay paired even if a toggle
    // changes the model's state in between.
    const bool locked = !launcher_model_can_open_mods(m);
    if (ImGui::BeginChild("##quick_mod_list", ImVec2(0.0f, 0.0f), false)) {
        if (locked) ImGui::BeginDisabled();
        for (const ModFeatureListItem& it : items) {
            const QuarnLauncherCModFeature& f = it.feature;
            ImGui::PushID(it.index);
            bool on = f.enabled != 0;
            bool changed = ImGui::Checkbox("##enabled", &on);
            ImGui::SameLine();
            // The title is drawn as text of its own, not as the checkbox's label, so that it can
            // wrap at the edge of the tile.
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(f.title);
            ImGui::PopTextWrapPos();
            // Makes the title act like the box. For a feature that is off, on starts false, a
            // click turns it true, and change_mod_feature is asked to enable it. As this click is
            // handled by hand, the lock is tested with it.
            if (!locked && ImGui::IsItemClicked()) {
                on = !on;
                changed = true;
            }
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) || ImGui::IsItemHovered()) {
                // The hover test applies to the title, the last item drawn. A flagged feature
                // shows its own warning; the others show the page's status text, and an empty text
                // gives no tooltip.
                const char* tip = f.has_warning ? f.warning : m->mod_status;
                if (tip[0]) ImGui::SetTooltip("%s", tip);
            }
            if (changed) change_mod_feature(m, f, on);
            ImGui::PopID();
        }
        if (locked) ImGui::EndDisabled();
    }
    ImGui::EndChild();
}

} // namespace tolvane::launcher
