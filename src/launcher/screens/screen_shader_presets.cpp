// The video panel's shader row: a preset from the program's "assets/shaders" folder, any file
// chosen with a dialog, or none.
#include <algorithm>
#include <cstring>
#include <system_error>

#include "launcher/screens/launcher_screens.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace fs = std::filesystem;
using namespace launcher_ui;

namespace {

// Changes only A to Z, so the extension test does not depend on the locale.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Asks the file system whether both paths lead to one file, so relative, absolute and linked
// spellings match. An error, such as a missing file, counts as no match.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

fs::path shader_root() { return fs::path(asset("assets/shaders")); }

// The path stored for a chosen preset: relative to the working folder, or for a "SUPER
// NINTENDO" descriptor "assets/shaders/..." relative to the preset folder; the full path when
// no relative path can be made.
std::string stored_path_for(const LauncherModel* m, const std::string& preset) {
    std::error_code ec;
    fs::path rel;
    if (m->system_name && std::strcmp(m->system_name, "SUPER NINTENDO") == 0) {
        // A preset at crt/a.glslp under the shader root is stored as "assets/shaders/crt/a.glslp",
        // the form shader_path_matches resolves again through asset().
        const fs::path r = fs::path(preset).lexically_relative(shader_root());
        if (!r.empty()) rel = fs::path("assets/shaders") / r;
    } else {
        const fs::path cwd = fs::current_path(ec);
        // The result is empty when no relative path exists, as between two Windows drives, and the
        // preset path is then stored whole.
        if (!ec) rel = fs::path(preset).lexically_relative(cwd);
    }
    return slashes(rel.empty() ? preset : rel.generic_string());
}

} // namespace

// Turns a relative path into a title: "crt/my-shader_v2" becomes "Crt My Shader V2". Only the
// first character of a word can be raised, so "2x" stays "2x".
std::string shader_preset_label(const std::string& relative) {
    std::string label = slashes(relative);
    bool start = true;
    for (char& c : label) {
        if (c == '-' || c == '/' || c == '_') {
            c = ' ';
            start = true;
            continue;
        }
        if (start && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        start = false;
    }
    return label;
}

// Lists the .glsl and .glslp files below root, sorted by label. A missing root gives an empty
// list, and an error during the walk keeps the entries found so far.
std::vector<ShaderPresetEntry> shader_presets_in(const fs::path& root) {
    std::vector<ShaderPresetEntry> out;
    std::error_code ec;
    if (!fs::exists(root, ec) || ec) return out;
    try {
        fs::recursive_directory_iterator it(root, ec);
        for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
            const fs::directory_entry& e = *it;
            std::error_code fe;
            // A link is judged by its target, so a link to a preset file is listed. The walk does
            // not enter linked folders.
            const bool regular = e.is_symlink(fe) ? fs::is_regular_file(fs::status(e.path(), fe)) : e.is_regular_file(fe);
            // The entry has its own error code, so one unreadable file is skipped without ending
            // the walk through ec.
            if (fe || !regular) continue;
            const std::string ext = lower_ascii(e.path().extension().string());
            if (ext != ".glsl" && ext != ".glslp") continue;
            const fs::path rel = e.path().lexically_relative(root);
            if (rel.empty()) continue;
            bool hidden = false;
            // One part starting with '_' or '.' hides the file, so everything under a folder such
            // as "_lib" is left out. Only parts below root are tested; root's own name does not
            // matter.
            for (const fs::path& part : rel) {
                const std::string s = part.string();
                hidden = hidden || (!s.empty() && (s[0] == '_' || s[0] == '.'));
            }
            if (hidden) continue;
            fs::path stem = rel;
            // Drops only the last extension, so a.glsl and a.glslp in one folder get the same
            // label.
            stem.replace_extension();
            out.push_back({shader_preset_label(stem.generic_string()), slashes((root / rel).generic_string())});
        }
    } catch (const fs::filesystem_error&) {
    }
    std::sort(out.begin(), out.end(),
              [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.label < b.label; });
    return out;
}

void refresh_shader_presets(LauncherShell& sh) { sh.shader_presets = shader_presets_in(shader_root()); }

// Tries the stored path as it stands, which covers absolute paths and those relative to the
// working folder, then as an asset path. Null or empty matches nothing.
bool shader_path_matches(const std::string& preset_path, const char* stored) {
    if (!stored || !*stored) return false;
    return same_file(preset_path, stored) || same_file(preset_path, asset(stored));
}

void draw_shader_row(LauncherModel* m, const LauncherTheme* th) {
    if (!m->shader_offered) return;
    row_label("Shader", th);
    refresh_shader_presets(launcher_shell(m));
    const char* stored = m->settings.Shader;
    std::string current;
    for (const ShaderPresetEntry& p : launcher_shell(m).shader_presets)
        if (shader_path_matches(p.path, stored)) {
            current = p.label;
            break;
        }
    // True for a stored path that matches no listed preset, such as a file browsed from elsewhere.
    // It must be worked out before the next line fills current.
    const bool custom = current.empty() && stored[0];
    if (current.empty()) current = tr(stored[0] ? "Custom" : "None");
    const float gap = th->space_sm;
    // Leaves room for the three buttons (78, 72 and 64) and their gaps: 500 available with a gap
    // of 8 gives a combo of 262, and it never drops below 120.
    ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - 78.0f - 72.0f - 64.0f - 3.0f * gap));
    if (ImGui::BeginCombo("##shader_preset", current.c_str())) {
        refresh_shader_presets(launcher_shell(m));
        if (ImGui::Selectable(tr("None"), stored[0] == 0)) launcher_model_clear_shader_path(m);
        for (std::size_t i = 0; i < launcher_shell(m).shader_presets.size(); ++i) {
            // This reference points into the shell's list, so the list must not be refreshed
            // inside the loop.
            const ShaderPresetEntry& p = launcher_shell(m).shader_presets[i];
            // Labels can repeat, so the index keeps the entries' ids distinct.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(p.label.c_str(), shader_path_matches(p.path, stored)))
                launcher_model_set_shader_path(m, stored_path_for(m, p.path).c_str());
            imgui_compat::set_item_tooltip(p.path.c_str());
            ImGui::PopID();
        }
        // Shows the current choice as a selected entry that cannot be clicked, since no listed
        // preset stands for it.
        if (custom) {
            ImGui::BeginDisabled();
            ImGui::Selectable(tr("Custom"), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    } else if (stored[0]) {
        imgui_compat::set_item_tooltip(stored);
    }
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button(tr("Browse"), ImVec2(78, 30))) {
        // The callback keeps the model pointer, so the model must outlive the dialog. A null path
        // leaves the setting alone; a picked path is passed on as given, without stored_path_for.
        ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)", [m](const char* path) {
            if (path) launcher_model_set_shader_path(m, path);
        });
    }
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button(tr("Folder"), ImVec2(72, 30))) {
        const std::string folder = asset("assets/shaders");
        std::error_code ec;
        // Creates the folder first, so there is something to open when no presets were installed.
        fs::create_directories(folder, ec);
        imgui_compat::open_in_shell(folder.c_str());
    }
    imgui_compat::set_item_tooltip(tr("Open assets/shaders to add presets."));
    ImGui::SameLine(0.0f, gap);
    // Clear is greyed out while no shader is stored; the begin and end calls run either way and
    // must stay paired.
    ImGui::BeginDisabled(stored[0] == 0);
    if (ImGui::Button(tr("Clear"), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
    ImGui::EndDisabled();
}

} // namespace tolvane::launcher
