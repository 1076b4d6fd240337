// Touch policy and the [Touch] / [Audio] sections of config.ini that the window keeps.
#include "platform/platform.h"
#include "runtime/host/host_window.h"
#include "runtime/host/host_window_state.h"
#include "runtime/host/touch_hub.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tolvane {
namespace {

// The size test comes first because it keeps b[i] in bounds in the loop. Letters match in either
// case, so "Pad_Visible" equals "pad_visible".
bool ieq(const std::string& a, const char* b) {
    if (a.size() != std::char_traits<char>::length(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

// Text after the number is ignored and values above 1 are capped: "0.25x" gives 0.25 and "1.7"
// gives 1. Writing the test as !(d > 0) rather than d <= 0 is what catches NaN.
float parse_fraction(const std::string& v) {
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    if (end == v.c_str() || !(d > 0)) return 0.0f; // negative, NaN and unparsable read as 0
    return float(std::min(d, 1.0));
}

std::string config_path(const HostWindowState& st) { return st.touch_config_dir + "/config.ini"; }

} // namespace

// Applies the game's touch policy to the state and the hub. A later call replaces the policy and
// claims, but a pad visibility already marked as saved survives it.
void HostWindow::configure_touch(bool game_policy, uint32_t claims, int pad_default, bool mouse_emulation) {
    if (!open_) return;
    HostWindowState& st = *st_;
    st.game_touch_policy = game_policy;
    st.touch_claims = claims;
    st.mouse_emulation = mouse_emulation;
    // Emulation switches the touch controls on and never off again here. It has to run before the
    // pad default below, which reads touch_controls.
    if (mouse_emulation) {
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "1");
        st.touch_controls = true;
    }
    // The default counts only while no visibility was loaded from config.ini or chosen through
    // set_touch_pad_visible.
    if (!st.pad_visibility_saved) st.pad_visible = pad_default > 0 && st.touch_controls;
    // The hub acts on the claims (which gestures the game handles itself) and recognises a
    // long press sooner when the game handles it.
    TouchHub& hub = *st.touch;
    hub.set_claims(game_policy ? claims : 0);
    hub.set_timing(350, game_policy && (claims & TouchHub::kClaimLongPress) ? 450 : 650);
    std::fprintf(stderr, "host_window: touch policy=%s claims=0x%x pad=%s(%s) emulation=%s px_per_mm=%.2f insets=%d,%d,%d,%d\n",
                 game_policy ? "game" : "none", claims, st.pad_visible ? "visible" : "hidden",
                 st.pad_visibility_saved ? "saved" : "default", mouse_emulation ? "on" : "off", double(st.touch_px_per_mm),
                 st.inset_l, st.inset_t, st.inset_r, st.inset_b);
}

// Loads what host_save_touch_config wrote. A key missing from the file leaves its field and its
// saved flag as they were, so defaults still apply to it.
void HostWindow::set_touch_config_dir(const char* dir) {
    if (!open_ || !dir) return;
    HostWindowState& st = *st_;
    st.touch_config_dir = dir;
    const std::string path = config_path(st);
    // The lambda captures nothing; the state reaches it through ctx.
    host_read_ini_section(st, path, "Touch", [](void* ctx, const std::string& key, const std::string& value) {
        auto& s = *static_cast<HostWindowState*>(ctx);
        if (ieq(key, "pad_visible")) {
            // Any non-zero number shows the pad, while a word such as "true" reads as 0 and hides
            // it. Without touch controls the pad stays hidden whatever the file says.
            s.pad_visible = s.touch_controls && std::strtol(value.c_str(), nullptr, 10) != 0;
            s.pad_visibility_saved = true;
        } else if (ieq(key, "toggle_x")) {
            s.toggle_x = parse_fraction(value);
            // One flag covers both coordinates, so either key alone marks the position as saved.
            s.toggle_pos_saved = true;
        } else if (ieq(key, "toggle_y")) {
            s.toggle_y = parse_fraction(value);
            s.toggle_pos_saved = true;
        }
    }, &st);
    host_read_ini_section(st, path, "Audio", [](void* ctx, const std::string& key, const std::string& value) {
        auto& s = *static_cast<HostWindowState*>(ctx);
        if (ieq(key, "enhanced")) {
            s.audio_enhanced = std::strtol(value.c_str(), nullptr, 10) != 0;
            s.audio_enhanced_saved = true;
        }
    }, &st);
}

// On false, out is left untouched, so a caller can preload it with its own default.
bool HostWindow::saved_audio_enhanced(bool& out) const {
    if (!open_ || !st_->audio_enhanced_saved) return false;
    out = st_->audio_enhanced;
    return true;
}

void HostWindow::save_audio_enhanced(bool on) {
    if (!open_) return;
    st_->audio_enhanced = on;
    st_->audio_enhanced_saved = true;
    host_save_touch_config(*st_);
}

bool HostWindow::touch_pad_visible() const { return open_ ? st_->pad_visible : false; }

void HostWindow::set_touch_pad_visible(bool visible) {
    if (!open_) return;
    HostWindowState& st = *st_;
    if (!st.touch_controls) visible = false;
    // Equal visibility is not enough to skip the save: a first explicit choice that matches the
    // default must still be recorded as a choice.
    if (visible == st.pad_visible && st.pad_visibility_saved) return;
    st.pad_visible = visible;
    st.pad_visibility_saved = true;
    // Fingers resting on the pad let go of their keys, so that a key is not left held when the pad
    // changes under them.
    for (auto& p : st.pad_touches)
        if (p.active && p.on_pad) p.held_keys = 0;
    host_save_touch_config(st);
    std::fprintf(stderr, "host_window: touch pad %s\n", visible ? "shown" : "hidden");
}

// Rewrites config.ini from two sources: the lines of other sections, copied as text, and [Touch]
// and [Audio], built anew from the state. A new key for either section needs an output line here,
// or the next save drops it.
void host_save_touch_config(HostWindowState& st) {
    if (st.touch_config_dir.empty()) return;
    const std::string path = config_path(st);
    std::vector<std::string> kept;
    {
        // The other sections are kept: a file that cannot be read is not replaced by ours.
        std::string text;
        if (!host_read_settings_text(st, path, &text)) return;
        std::istringstream in(text);
        std::string line;
        bool dropping = false;
        while (std::getline(in, line)) {
            while (!line.empty() && line.back() == '\r') line.pop_back();
            size_t b = line.find_first_not_of(" \t");
            bool header = b != std::string::npos && line[b] == '[';
            // Both names are seven characters long, hence the 7. Any other header ends the
            // dropping, so sections after ours are kept.
            if (header) dropping = line.compare(b, 7, "[Touch]") == 0 || line.compare(b, 7, "[Audio]") == 0;
            if (!dropping) kept.push_back(line);
        }
    }
    while (!kept.empty() && kept.back().empty()) kept.pop_back();
    std::ostringstream out;
    for (const auto& l : kept) out << l << "\n";
    // Empty lines at the end were removed above, so this single separator does not pile up over
    // repeated saves.
    if (!kept.empty()) out << "\n";
    out << "[Touch]\n";
    // Only values with their saved flag set are written; a mere default never turns into a stored
    // choice.
    if (st.pad_visibility_saved) out << "pad_visible = " << (st.pad_visible ? 1 : 0) << "\n";
    if (st.toggle_pos_saved) {
        out << "toggle_x = " << st.toggle_x << "\n";
        out << "toggle_y = " << st.toggle_y << "\n";
    }
    if (st.audio_enhanced_saved) out << "\n[Audio]\n" << "enhanced = " << (st.audio_enhanced ? 1 : 0) << "\n";
    // Replace through a temporary file, so a crash mid-write never loses the other sections.
    const std::string text = out.str();
    platform::durable_replace(path, text.data(), text.size());
}

} // namespace tolvane
