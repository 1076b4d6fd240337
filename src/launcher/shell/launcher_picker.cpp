// File and folder picking: the desktop's own dialog first, and the built-in browser when no
// dialog can run.
#include <algorithm>
#include "launcher/model/launcher_settings.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/shell/launcher_shell.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace fs = std::filesystem;


namespace {

// Unset and empty both come back as null, so callers can chain the result in one if.
const char* env(const tolvane::platform::SwitchValue& s) {
    const char* v = s.raw();
    return v && *v ? v : nullptr;
}

// The error_code overload keeps file system failures from throwing, so a path that can't be read
// simply counts as not a folder. The two helpers below work the same way.
bool is_dir(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

bool exists(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

// Folds only ASCII A to Z; other bytes, including those of UTF-8 sequences, pass through
// unchanged. "Disc.CUE" becomes "disc.cue".
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

fs::path current_dir() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? fs::path(".") : p;
}

// One row of a listing. The path is built on the folder string that was listed, so listing a
// relative folder gives relative paths.
struct Entry {
    std::string path;
    std::string name;
    bool folder = false;
};

// Reads one folder into a sorted list. Mode 2 keeps folders only; the other modes also keep files
// that pass the picker's current patterns. The message buffer must already hold a terminated
// string, because its first byte is tested before anything is written.
std::vector<Entry> list_folder(const LauncherShell& sh, const char* folder, int mode, char* message, size_t message_size) {
    std::vector<Entry> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        // A refused folder shows as empty with no message. Text already in the buffer is kept, so
        // a more specific message set earlier in the same draw is not replaced.
        if (ec != std::errc::permission_denied && !message[0])
            launcher_text::copy(message, message_size, "Unable to open this folder.");
        return out;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        // A failure part way through ends the walk but keeps the entries gathered so far.
        if (ec) break;
        const fs::directory_entry& e = *it;
        std::error_code te;
        // The first look does not follow links. Only links and entries of unclear type get the
        // second, following query, which lets a link to a folder be listed as a folder.
        fs::file_type type = e.symlink_status(te).type();
        if (te) continue;
        if (type == fs::file_type::symlink || type == fs::file_type::unknown || type == fs::file_type::none) {
            type = e.status(te).type();
            if (te) continue;
        }
        Entry item;
        item.path = e.path().string();
        item.name = e.path().filename().string();
        item.folder = type == fs::file_type::directory;
        if (mode == 2 && !item.folder) continue;
        // Folders skip the pattern test; otherwise a filter such as "*.cue" would hide them and
        // leave no way to browse down.
        if (!item.folder && !builtin_picker_matches(sh, item.path.c_str())) continue;
        out.push_back(std::move(item));
    }
    // Folders come first, then names without regard to ASCII case: folders "b" and "C" precede the
    // file "a.cue".
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return lower(a.name) < lower(b.name);
    });
    return out;
}

// Puts the picker back to closed with default texts. It also drops on_done without calling it, so
// whoever still needs the callback must move it out beforehand. The native_picker_failed flag lies
// outside the picker state and survives.
void reset_picker(LauncherShell& sh) {
    sh.picker.open = false;
    sh.picker.in_setup_wizard = false;
    sh.picker.focus_name = false;
    sh.picker.mode = 0;
    launcher_text::copy(sh.picker.title, sizeof sh.picker.title, "Select file");
    sh.picker.folder[0] = '\0';
    sh.picker.name[0] = '\0';
    sh.picker.message[0] = '\0';
    sh.picker.overwrite_armed = false;
    sh.picker.patterns.clear();
    sh.picker.description.clear();
    sh.picker.on_done = nullptr;
}

ImVec4 col(const LauncherThemeColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The popup is closed before the callback runs, while it is still the current ImGui popup; the
// callback may open another picker.
void finish_from_ui(LauncherShell& sh, bool close_popup, const char* path) {
    if (close_popup) ImGui::CloseCurrentPopup();
    builtin_picker_finish(sh, path);
}

} // namespace

// A null folder is treated as an empty path, which can't be opened and so gives an empty list.
// Files are filtered by the patterns held in the shell's picker, so the result depends on the
// picker last opened there.
std::vector<PickerEntry> builtin_picker_list(const LauncherShell& sh, const char* folder, int32_t mode, char* message,
                                            size_t message_size) {
    std::vector<PickerEntry> out;
    for (Entry& e : list_folder(sh, folder ? folder : "", mode, message, message_size)) out.push_back({std::move(e.path), e.folder});
    return out;
}

// Tries the desktop dialog and reports its outcome through on_done: a path when one was chosen,
// null when the user cancelled. Only a result of -1, a missing dialog helper or a mode outside 0
// to 2 leads on to the built-in browser, where on_done runs later, from the drawing code.
void ui_pick(LauncherModel* m, PickRequest request) {
    if (launcher_native_file_picker_available() && request.mode >= 0 && request.mode <= 2) {
        // These pointers borrow from request.patterns, so the request must stay whole until the
        // dialog call returns; it is moved away only at the end.
        std::vector<const char*> patterns;
        for (const std::string& p : request.patterns) patterns.push_back(p.c_str());
        // Empty texts become null so that the dialog functions put in their own defaults, such as
        // "Select file".
        const char* title = request.title.empty() ? nullptr : request.title.c_str();
        const char* desc = request.description.empty() ? nullptr : request.description.c_str();
        const char* start = request.start_path.empty() ? nullptr : request.start_path.c_str();
        const int count = int(patterns.size());
        int r = -1;
        if (request.mode == 0)
            r = launcher_try_pick_file(title, count ? patterns.data() : nullptr, count, desc, launcher_shell(m).pick_buf, sizeof launcher_shell(m).pick_buf);
        else if (request.mode == 1)
            r = launcher_try_pick_save_file(title, count ? patterns.data() : nullptr, count, desc, launcher_shell(m).pick_buf,
                                            sizeof launcher_shell(m).pick_buf);
        else
            r = launcher_try_pick_folder_in(title, start, launcher_shell(m).pick_buf, sizeof launcher_shell(m).pick_buf);
        if (r == 1 || r == 0) {
            // The callback gets a pointer into the shell's shared pick_buf. It must copy the path
            // if it needs it later, since the next pick writes to the same buffer.
            if (request.on_done) request.on_done(r == 1 ? launcher_shell(m).pick_buf : nullptr);
            return;
        }
    }
    // No desktop dialog could run (no helper, no display, or it failed): say so once and carry
    // on in the built-in browser.
    if (!launcher_shell(m).native_picker_failed)
        std::fprintf(stderr, "[zui] no desktop file picker could run; using the built-in browser\n");
    // The flag only silences the notice. Each new request still tries the desktop dialog first.
    launcher_shell(m).native_picker_failed = true;
    open_builtin_picker(launcher_shell(m), m, std::move(request));
}

// A null title or description is stored as empty, because building a std::string from null is
// undefined.
void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                  std::function<void(const char*)> on_done) {
    PickRequest r;
    r.mode = 0;
    r.title = title ? title : "";
    r.patterns = std::move(patterns);
    r.description = description ? description : "";
    r.on_done = std::move(on_done);
    ui_pick(m, std::move(r));
}

void ui_pick_folder(LauncherModel* m, const char* title, std::function<void(const char*)> on_done) {
    PickRequest r;
    r.mode = 2;
    r.title = title ? title : "";
    r.on_done = std::move(on_done);
    ui_pick(m, std::move(r));
}

// Only sets up state; the browser appears once the drawing code runs. Resetting first clears the
// name, message and overwrite state left by an earlier pick, and also discards a callback still
// waiting there.
void open_builtin_picker(LauncherShell& sh, const LauncherModel* m, PickRequest request) {
    reset_picker(sh);
    sh.picker.open = true;
    sh.picker.mode = request.mode;
    sh.picker.in_setup_wizard = request.in_setup_wizard;
    sh.picker.patterns = std::move(request.patterns);
    sh.picker.description = std::move(request.description);
    sh.picker.on_done = std::move(request.on_done);
    const char* fallback = request.mode == 2 ? "Select folder" : request.mode == 1 ? "Save file" : "Select file";
    launcher_text::format(sh.picker.title, sizeof sh.picker.title, "%s",
                          request.title.empty() ? fallback : request.title.c_str());

    fs::path start;
    // The first usable place wins: the requested path, the current media file, the folder holding
    // the AppImage, the home folder, then the working directory. The model may be null, which just
    // skips the media file.
    if (exists(request.start_path)) start = request.start_path;
    else if (m && m->media_path[0] && is_file(m->media_path)) start = m->media_path;
    else if (const char* app = env(tolvane::launcher_settings().quarn_appimage_path); app && is_dir(fs::path(app).parent_path()))
        start = fs::path(app).parent_path();
    else if (const char* home = env(tolvane::launcher_settings().home)) start = home;
    else start = current_dir();
    // A start that is a file is split up: "/games/a.cue" opens "/games" and, when picking or
    // saving a file, puts the full path in the name field. When picking a folder only the parent
    // is used.
    if (is_file(start)) {
        if (request.mode == 0 || request.mode == 1) launcher_text::copy(sh.picker.name, sizeof sh.picker.name, start.string().c_str());
        start = start.parent_path();
    }
    // The home setting is not checked when it is chosen, so a value that is no folder is caught
    // here.
    if (!is_dir(start)) start = current_dir();
    launcher_text::copy(sh.picker.folder, sizeof sh.picker.folder, start.string().c_str());
    sh.picker.focus_name = true;
}

// Compares the file name, ignoring ASCII case, with each pattern. No patterns at all, an empty
// one, "*" or "*.*" accept everything.
bool builtin_picker_matches(const LauncherShell& sh, const char* path) {
    if (sh.picker.patterns.empty()) return true;
    const std::string name = lower(fs::path(path ? path : "").filename().string());
    for (const std::string& raw : sh.picker.patterns) {
        const std::string p = lower(raw);
        if (p.empty() || p == "*" || p == "*.*") return true;
        // Only a leading star is a wildcard; the rest must be the literal end of the name. "*.cue"
        // gives the tail ".cue", which fits "disc.cue". The size test keeps the subtraction from
        // wrapping on names shorter than the tail.
        if (p[0] == '*') {
            const std::string tail = p.substr(1);
            if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) return true;
        } else if (p == name) {
            return true;
        }
    }
    return false;
}

// Ends a pick; a null path means cancelled. The callback and the path are both taken out before
// the reset, which clears on_done and also the buffers the path may point into.
void builtin_picker_finish(LauncherShell& sh, const char* path) {
    std::function<void(const char*)> done = std::move(sh.picker.on_done);
    const std::string chosen = path ? path : "";
    reset_picker(sh);
    // Reset first, so the callback may open another picker.
    if (done) done(path ? chosen.c_str() : nullptr);
}

// Draws the browser and handles its input for one frame. Edits go straight into the picker's
// buffers, which the listing and the confirm button read further down in the same call, so the
// order of the sections matters.
void draw_builtin_rom_picker_contents(LauncherModel* m, const LauncherTheme* th, bool close_popup) {
    ImGui::TextColored(col(th->accent), "%s", launcher_shell(m).picker.title);
    ImGui::TextColored(col(th->text_muted), "Built-in browser (no desktop file-picker service required)");
    if (!launcher_shell(m).picker.description.empty())
        ImGui::TextColored(col(th->text_muted), "Showing: %s", launcher_shell(m).picker.description.c_str());
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    if (ImGui::InputText("##builtin_picker_directory", launcher_shell(m).picker.folder, sizeof launcher_shell(m).picker.folder,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        // Enter only checks the folder and sets or clears the message; the listing below reads the
        // buffer itself. Setting the message here keeps list_folder from writing its more general
        // one.
        if (is_dir(launcher_shell(m).picker.folder)) launcher_shell(m).picker.message[0] = '\0';
        else launcher_text::copy(launcher_shell(m).picker.message, sizeof launcher_shell(m).picker.message, "That folder does not exist or cannot be opened.");
    }
    if (ImGui::Button("Up", ImVec2(82, 30))) {
        const fs::path parent = fs::path(launcher_shell(m).picker.folder).parent_path();
        // At the root the parent of "/" is "/" again, so nothing moves. A single relative name
        // such as "games" has an empty parent, and the folder is then left as it is.
        if (!parent.empty()) launcher_text::copy(launcher_shell(m).picker.folder, sizeof launcher_shell(m).picker.folder, parent.string().c_str());
        launcher_shell(m).picker.name[0] = '\0';
        launcher_shell(m).picker.message[0] = '\0';
    }
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(82, 30))) {
        if (const char* home = env(tolvane::launcher_settings().home)) launcher_text::copy(launcher_shell(m).picker.folder, sizeof launcher_shell(m).picker.folder, home);
        launcher_shell(m).picker.name[0] = '\0';
        launcher_shell(m).picker.message[0] = '\0';
    }

    // The folder is read again on every draw, so changes on disk show up without a refresh. The
    // result is a separate list, so clicking a folder can change the buffer while the loop
    // finishes over the old entries.
    const std::vector<Entry> entries = list_folder(launcher_shell(m), launcher_shell(m).picker.folder, launcher_shell(m).picker.mode, launcher_shell(m).picker.message, sizeof launcher_shell(m).picker.message);
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
    for (const Entry& e : entries) {
        // ImGui shows only the part before "##" but uses the whole label as the widget's identity,
        // so the path keeps equal-looking rows apart.
        const std::string label = (e.folder ? "[Folder] " + e.name : e.name) + "##" + e.path;
        // A click stores the full path in the name field, so the highlight compares full paths; a
        // bare typed name highlights no row unless the listed paths are bare too.
        const bool selected = !e.folder && e.path == launcher_shell(m).picker.name;
        if (ImGui::Selectable(label.c_str(), selected)) {
            if (e.folder) {
                launcher_text::copy(launcher_shell(m).picker.folder, sizeof launcher_shell(m).picker.folder, e.path.c_str());
                launcher_shell(m).picker.name[0] = '\0';
            } else {
                launcher_text::copy(launcher_shell(m).picker.name, sizeof launcher_shell(m).picker.name, e.path.c_str());
            }
            launcher_shell(m).picker.message[0] = '\0';
        }
    }
    ImGui::EndChild();

    if (launcher_shell(m).picker.mode != 2) {
        ImGui::TextUnformatted(launcher_shell(m).picker.mode == 1 ? "Save as" : "File");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        // The focus call applies to the next widget, so it must come before the input field.
        // Clearing the flag makes it happen once; otherwise the field would take the focus back
        // every frame.
        if (launcher_shell(m).picker.focus_name) {
            ImGui::SetKeyboardFocusHere();
            launcher_shell(m).picker.focus_name = false;
        }
        if (ImGui::InputText("##builtin_picker_selected", launcher_shell(m).picker.name, sizeof launcher_shell(m).picker.name))
            launcher_shell(m).picker.overwrite_armed = false;
    }
    if (launcher_shell(m).picker.message[0]) ImGui::TextColored(col(th->warn), "%s", launcher_shell(m).picker.message);
    ImGui::Dummy(ImVec2(0, 6));

    const char* confirm = launcher_shell(m).picker.mode == 2 ? "Use this folder"
                          : launcher_shell(m).picker.mode == 1 ? (launcher_shell(m).picker.overwrite_armed ? "Overwrite" : "Save here")
                                               : "Use selected file";
    if (ImGui::Button(confirm, ImVec2(180, 34))) {
        if (launcher_shell(m).picker.mode == 2) {
            if (is_dir(launcher_shell(m).picker.folder)) {
                // The path is copied out because finishing resets the picker and empties this
                // buffer.
                const std::string folder = launcher_shell(m).picker.folder;
                finish_from_ui(launcher_shell(m), close_popup, folder.c_str());
                // Stop drawing here: the picker has been reset, and the callback may already have
                // opened another one whose state the rest of this function would touch.
                return;
            }
            launcher_text::copy(launcher_shell(m).picker.message, sizeof launcher_shell(m).picker.message, "Open an existing folder first.");
        } else if (launcher_shell(m).picker.mode == 1) {
            fs::path target(launcher_shell(m).picker.name);
            // A name ending in a separator, such as "/games/", has no file part and is refused
            // like an empty one.
            if (target.empty() || !target.has_filename()) {
                launcher_text::copy(launcher_shell(m).picker.message, sizeof launcher_shell(m).picker.message, "Type a file name to save as.");
            } else {
                // A bare name is placed in the folder shown: "a.sav" in "/games" becomes
                // "/games/a.sav". A full path, as left by clicking a file, is used as it stands.
                if (!target.is_absolute()) target = fs::path(launcher_shell(m).picker.folder) / target;
                const fs::path parent = target.parent_path().empty() ? fs::path(launcher_shell(m).picker.folder) : target.parent_path();
                std::error_code ec;
                const bool present = fs::exists(target, ec) && !ec;
                if (!is_dir(parent)) {
                    launcher_text::copy(launcher_shell(m).picker.message, sizeof launcher_shell(m).picker.message, "That folder does not exist.");
                } else if (!present || launcher_shell(m).picker.overwrite_armed) {
                    const std::string path = target.string();
                    finish_from_ui(launcher_shell(m), close_popup, path.c_str());
                    return;
                } else {
                    launcher_shell(m).picker.overwrite_armed = true;
                    launcher_text::copy(launcher_shell(m).picker.message, sizeof launcher_shell(m).picker.message,
                                        "That file already exists. Press Overwrite to replace it.");
                }
            }
        } else {
            // The pattern test is repeated here because a path typed by hand never went through
            // the filtered listing.
            if (is_file(launcher_shell(m).picker.name) && builtin_picker_matches(launcher_shell(m), launcher_shell(m).picker.name)) {
                const std::string path = launcher_shell(m).picker.name;
                finish_from_ui(launcher_shell(m), close_popup, path.c_str());
                return;
            }
            if (!launcher_shell(m).picker.description.empty())
                launcher_text::format(launcher_shell(m).picker.message, sizeof launcher_shell(m).picker.message, "Select an existing file matching: %s",
                                      launcher_shell(m).picker.description.c_str());
            else
                launcher_text::copy(launcher_shell(m).picker.message, sizeof launcher_shell(m).picker.message, "Select an existing file of the right type.");
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 34))) finish_from_ui(launcher_shell(m), close_popup, nullptr);
}

std::string launcher_directory_path_url(const std::string& path) {
    std::string u = fs::path(path).lexically_normal().generic_string();
    std::replace(u.begin(), u.end(), '\\', '/');
    const bool share = path.size() >= 2 && (path[0] == '/' || path[0] == '\\') && (path[1] == '/' || path[1] == '\\');
    // Normalising can shrink the two leading slashes of a share to one. They are put back,
    // "/srv/x" to "//srv/x", so that the server name lands in the host part of the URL.
    if (share && u.rfind("//", 0) != 0) u = (u.rfind("/", 0) == 0 ? "/" : "//") + u;
    std::string out = u.rfind("//", 0) == 0 ? "file:" : u.rfind("/", 0) == 0 ? "file://" : "file:///";
    static const char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < u.size(); ++i) {
        // The byte must be unsigned: a negative char would give a negative index into kHex below.
        const unsigned char c = static_cast<unsigned char>(u[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        // A colon stays plain only as part of a drive prefix like "C:/"; elsewhere it becomes
        // "%3A". Other bytes are escaped one by one, so a space, 0x20, gives "%20".
        if (plain || (c == ':' && i == 1 && i + 1 < u.size() && u[i + 1] == '/')) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Both outputs are optional and are cleared first, so no text from an earlier call remains. On
// success only url is filled, on failure only error.
bool launcher_directory_url(const char* folder, std::string* url, std::string* error) {
    if (url) url->clear();
    if (error) error->clear();
    if (!folder || !*folder) {
        if (error) *error = "No folder selected.";
        return false;
    }
    // The error_code overloads cover file system failures; the catch is for what can still throw,
    // such as path conversion.
    try {
        std::error_code ec;
        const fs::path abs = fs::absolute(fs::path(folder), ec);
        if (!ec && fs::is_directory(abs, ec) && !ec) {
            if (url) *url = launcher_directory_path_url(abs.string());
            return true;
        }
        // A missing folder gets the plain message, as does a path that exists but is not a folder,
        // since ec is then clear. Other failures, such as denied access, show the system's own
        // text.
        const bool failed = ec && ec != std::errc::no_such_file_or_directory;
        if (error) *error = failed ? ec.message() : "The selected folder does not exist.";
        return false;
    } catch (const std::exception& e) {
        if (error) *error = std::string("Invalid folder path: ") + e.what();
        return false;
    }
}

} // namespace tolvane::launcher
