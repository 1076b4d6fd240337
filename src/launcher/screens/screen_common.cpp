// Shorthands the launcher's screens share.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "launcher/screens/launcher_screens.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace launcher_ui {

// Small stateless helpers for the launcher's screens: theme colours turned into ImGui's types,
// coloured text, column counts and text shortened to fit. The drawing helpers restore the style
// they push, except begin_accent, which leaves four colours pushed until end_accent pops them, so
// the two must be called in pairs.
ImVec4 v4(const LauncherThemeColor& c, float alpha) { return ImVec4(c.r, c.g, c.b, c.a * alpha); }

ImU32 u32(const LauncherThemeColor& c, float alpha) { return ImGui::ColorConvertFloat4ToU32(v4(c, alpha)); }

ImTextureID tex(const LauncherTexture& t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)); }

void text(const LauncherThemeColor& c, const char* s) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    ImGui::TextUnformatted(s ? s : "");
    ImGui::PopStyleColor();
}

void wrapped(const LauncherThemeColor& c, const char* s) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(s ? s : "");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void space(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

void begin_accent(const LauncherTheme* th) {
    ImGui::PushStyleColor(ImGuiCol_Button, v4(th->accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, v4(th->accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, v4(th->accent));
    ImGui::PushStyleColor(ImGuiCol_Text, v4(th->on_accent));
}

void end_accent() { ImGui::PopStyleColor(4); }

// Accepts both kinds of slash. The result points into path and lives no longer than it; a path
// ending in a slash gives an empty name.
const char* file_name_of(const char* path) {
    if (!path) return "";
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

} // namespace launcher_ui

int card_grid_columns(float avail, float card_w, float gap, int cards) {
    // n cards need only n - 1 gaps, so one gap is added to the width first. Cards of 200 with a
    // gap of 16 fit 4 times into 848: 864 / 216 is 4.
    int columns = int((avail + gap) / (card_w + gap));
    if (columns < 1) columns = 1;
    if (cards >= 1 && columns > cards) columns = cards;
    return columns;
}

int hotkey_columns(float avail) {
    const int columns = int(avail / 280.0f);
    return columns < 1 ? 1 : columns > 3 ? 3 : columns;
}

std::string utf8_cut_to_fit(const char* text, std::size_t capacity, const std::function<bool(const char*)>& fits) {
    static const char kEllipsis[] = "\xE2\x80\xA6";
    const std::string whole = text ? text : "";
    if (capacity < sizeof kEllipsis) return {};
    if (whole.size() < capacity && fits(whole.c_str())) return whole;
    // sizeof kEllipsis counts its three bytes and the terminator, so prefix and ellipsis together
    // fit a buffer of capacity bytes.
    const std::size_t limit = std::min(whole.size(), capacity - sizeof kEllipsis);
    auto candidate = [&](std::size_t n) {
        return whole.substr(0, launcher_text::utf8_fit(whole.data(), whole.size(), n)) + kEllipsis;
    };
    std::size_t lo = 0, hi = limit; // the answer lies in [lo, hi]
    if (!fits(candidate(0).c_str())) return kEllipsis;
    while (lo < hi) {
        // Rounds up so the search ends: with lo 6 and hi 7, mid is 7, and either lo or hi moves.
        // Rounding down would repeat 6 for ever when it fits.
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(candidate(mid).c_str())) lo = mid;
        else hi = mid - 1;
    }
    return candidate(lo);
}

} // namespace tolvane::launcher
