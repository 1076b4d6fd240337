#pragma once
// Headless frames of the launcher's screens. Every frame must pass two checks: no ImGui
// assertion fires (the prebuilt library's assert() is routed here by the linker's
// --wrap=__assert_fail, so an unbalanced Begin/End or Push/Pop fails the test instead of
// aborting it) and no window holds two items with one ID (ImGui::ItemAdd is wrapped the same
// way and every item of the frame is recorded). The texts a frame draws through ImGui's text
// renderers are recorded as well (RenderText, RenderTextClipped, RenderTextWrapped and
// RenderTextEllipsis are wrapped too). Include from one source file per test program only.
#include <imgui.h>
#include <imgui_internal.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "launcher/shell/launcher_shell.h"

using namespace tolvane::launcher;

namespace screen_harness {

struct Item {
    ImGuiWindow* window;
    ImGuiID id;
    ImRect rect;
    ImGuiItemFlags flags;
};

struct State {
    bool armed = false;
    std::jmp_buf jump;
    std::string assertion;
    std::map<std::pair<ImGuiWindow*, ImGuiID>, Item> items;
    std::vector<std::string> clashes;
    std::string texts; // one drawn text a line
    struct Placed {
        std::string text;
        ImVec2 at;          // its top-left corner
        std::string window; // the window it was drawn in
    };
    std::vector<Placed> placed;
};

inline State& state() {
    static State s;
    return s;
}

} // namespace screen_harness

extern "C" {
[[noreturn]] void __real___assert_fail(const char* expr, const char* file, unsigned line, const char* function);
bool __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb, ImGuiItemFlags flags);
void __real__ZN5ImGui10RenderTextE6ImVec2PKcS2_b(ImVec2 pos, const char* text, const char* text_end, bool hide);
void __real__ZN5ImGui17RenderTextWrappedE6ImVec2PKcS2_f(ImVec2 pos, const char* text, const char* text_end, float wrap);
void __real__ZN5ImGui17RenderTextClippedERK6ImVec2S2_PKcS4_PS1_S2_PK6ImRect(const ImVec2& a, const ImVec2& b, const char* text,
                                                                           const char* text_end, const ImVec2* size,
                                                                           const ImVec2& align, const ImRect* clip);
void __real__ZN5ImGui18RenderTextEllipsisEP10ImDrawListRK6ImVec2S4_ffPKcS6_PS3_(ImDrawList* dl, const ImVec2& a,
                                                                               const ImVec2& b, float clip_x, float ell_x,
                                                                               const char* text, const char* text_end,
                                                                               const ImVec2* size);

inline void screen_harness_record(const char* text, const char* end, ImVec2 at = ImVec2(0, 0)) {
    if (!text) return;
    if (!end) end = text + std::strlen(text);
    end = ImGui::FindRenderedTextEnd(text, end);
    if (end == text) return;
    std::string& log = screen_harness::state().texts;
    log.append(text, end);
    log += '\n';
    ImGuiWindow* w = GImGui ? GImGui->CurrentWindow : nullptr;
    screen_harness::state().placed.push_back({std::string(text, end), at, w ? w->Name : ""});
}
void __wrap__ZN5ImGui10RenderTextE6ImVec2PKcS2_b(ImVec2 pos, const char* text, const char* text_end, bool hide) {
    screen_harness_record(text, hide ? text_end : (text_end ? text_end : text + std::strlen(text)), pos);
    __real__ZN5ImGui10RenderTextE6ImVec2PKcS2_b(pos, text, text_end, hide);
}
void __wrap__ZN5ImGui17RenderTextWrappedE6ImVec2PKcS2_f(ImVec2 pos, const char* text, const char* text_end, float wrap) {
    screen_harness_record(text, text_end, pos);
    __real__ZN5ImGui17RenderTextWrappedE6ImVec2PKcS2_f(pos, text, text_end, wrap);
}
void __wrap__ZN5ImGui17RenderTextClippedERK6ImVec2S2_PKcS4_PS1_S2_PK6ImRect(const ImVec2& a, const ImVec2& b, const char* text,
                                                                           const char* text_end, const ImVec2* size,
                                                                           const ImVec2& align, const ImRect* clip) {
    screen_harness_record(text, text_end, a);
    __real__ZN5ImGui17RenderTextClippedERK6ImVec2S2_PKcS4_PS1_S2_PK6ImRect(a, b, text, text_end, size, align, clip);
}
void __wrap__ZN5ImGui18RenderTextEllipsisEP10ImDrawListRK6ImVec2S4_ffPKcS6_PS3_(ImDrawList* dl, const ImVec2& a,
                                                                               const ImVec2& b, float clip_x, float ell_x,
                                                                               const char* text, const char* text_end,
                                                                               const ImVec2* size) {
    screen_harness_record(text, text_end, a);
    __real__ZN5ImGui18RenderTextEllipsisEP10ImDrawListRK6ImVec2S4_ffPKcS6_PS3_(dl, a, b, clip_x, ell_x, text, text_end, size);
}

[[noreturn]] void __wrap___assert_fail(const char* expr, const char* file, unsigned line, const char* function) {
    screen_harness::State& s = screen_harness::state();
    if (!s.armed) __real___assert_fail(expr, file, line, function);
    char where[512];
    std::snprintf(where, sizeof where, "%s (%s:%u, %s)", expr, file, line, function);
    s.assertion = where;
    s.armed = false;
    std::longjmp(s.jump, 1);
}

bool __wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb, ImGuiItemFlags flags) {
    const bool shown = __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(bb, id, nav_bb, flags);
    ImGuiContext& g = *GImGui;
    if (id != 0 && g.CurrentWindow) {
        screen_harness::State& s = screen_harness::state();
        const auto key = std::make_pair(g.CurrentWindow, id);
        const auto it = s.items.find(key);
        if (it != s.items.end()) {
            char text[512];
            std::snprintf(text, sizeof text, "window %s: id %08X at (%.0f,%.0f) and (%.0f,%.0f)", g.CurrentWindow->Name, id,
                          double(it->second.rect.Min.x), double(it->second.rect.Min.y), double(bb.Min.x), double(bb.Min.y));
            s.clashes.push_back(text);
        } else {
            s.items[key] = {g.CurrentWindow, id, bb, g.LastItemData.InFlags};
        }
    }
    return shown;
}
}

namespace screen_harness {

// The shell record the test program's models draw with, as a launcher run would give them one.
inline LauncherShell& shell() {
    static LauncherShell s;
    return s;
}

// One ImGui context with the built-in font and the launcher theme of the given id.
class Frames {
public:
    Frames(float width, float height, const char* theme = "gba") : width_(width), height_(height) {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        launcher_theme_by_name(&theme_, theme);
        shell().th = &theme_;
    }
    ~Frames() {
        shell().th = nullptr;
        // A context left inside a frame by a failed one is given up, not torn down.
        if (ok_) ImGui::DestroyContext(ctx_);
        else ImGui::SetCurrentContext(nullptr);
    }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;

    const LauncherTheme* theme() const { return &theme_; }
    void resize(float width, float height) {
        width_ = width;
        height_ = height;
    }

    // Runs one frame around body; false with the reason after an assertion or an ID clash.
    bool frame(const std::function<void()>& body, std::string* why = nullptr) {
        if (!ok_) return false;
        State& s = state();
        s.items.clear();
        s.clashes.clear();
        s.assertion.clear();
        s.texts.clear();
        s.placed.clear();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width_, height_);
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse_;
        io.MouseDown[0] = mouse_down_;
        s.armed = true;
        if (setjmp(s.jump) == 0) {
            ImGui::NewFrame();
            body();
            ImGui::Render();
            log_ = s.texts;
            placed_ = s.placed;
            s.armed = false;
        } else {
            ok_ = false;
            if (why) *why = "ImGui assertion: " + s.assertion;
            return false;
        }
        if (!s.clashes.empty()) {
            if (why) *why = "ID clash: " + s.clashes.front();
            return false;
        }
        return true;
    }

    // The texts the last frame drew through ImGui, one a line, in drawing order.
    const std::string& log() const { return log_; }
    bool shows(const char* text) const { return log_.find(text) != std::string::npos; }
    // How many times the last frame drew exactly this text, in any window or in the windows
    // whose names hold a part.
    int count(const char* text, const char* window_part = "") const {
        int n = 0;
        for (const State::Placed& p : placed_) n += p.text == text && p.window.find(window_part) != std::string::npos;
        return n;
    }
    // Clicks just inside the top-left corner of the first place where the last frame drew
    // exactly this text (a button's label lies inside the button).
    bool click_text(const char* text, const std::function<void()>& body, std::string* why = nullptr) {
        for (const State::Placed& p : placed_)
            if (p.text == text) return click_at(ImVec2(p.at.x + 2.0f, p.at.y + 2.0f), body, why);
        if (why) *why = std::string("no text ") + text + " in:\n" + log_;
        return false;
    }

    // The first live window whose name holds the text (child windows are named parent/child_id).
    ImGuiWindow* window(const char* part) const {
        for (ImGuiWindow* w : ctx_->Windows)
            if (w->Active && std::strstr(w->Name, part)) return w;
        return nullptr;
    }
    // An item of the last frame by its label, at the root of the ID stack of the first window
    // whose name holds the text; null when it was not drawn.
    const Item* item(const char* window_part, const char* label) const {
        ImGuiWindow* w = window(window_part);
        if (!w) return nullptr;
        const auto it = state().items.find(std::make_pair(w, ImHashStr(label, 0, w->ID)));
        return it == state().items.end() ? nullptr : &it->second;
    }
    // Moves the mouse to a point, then presses and releases the left button over three frames.
    bool click_at(ImVec2 at, const std::function<void()>& body, std::string* why = nullptr) {
        mouse_ = at;
        bool ok = frame(body, why);
        mouse_down_ = true;
        ok = ok && frame(body, why);
        mouse_down_ = false;
        ok = ok && frame(body, why);
        mouse_ = ImVec2(-FLT_MAX, -FLT_MAX);
        return ok;
    }
    bool click(const char* window_part, const char* label, const std::function<void()>& body, std::string* why = nullptr) {
        const Item* it = item(window_part, label);
        if (!it) {
            if (why) *why = std::string("no item ") + label;
            return false;
        }
        return click_at(it->rect.GetCenter(), body, why);
    }

private:
    ImGuiContext* ctx_ = nullptr;
    LauncherTheme theme_{};
    float width_, height_;
    bool ok_ = true;
    std::string log_;
    std::vector<State::Placed> placed_;
    ImVec2 mouse_{-FLT_MAX, -FLT_MAX};
    bool mouse_down_ = false;
};

} // namespace screen_harness
