// The netplay mode page (LAN or online), the sign-in page, and the small widgets the netplay
// pages share: the mode card, the copyable read-only field and the display choice.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <imgui.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/dormant/screen_netplay.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using launcher_ui::tr;
using launcher_ui::u32;
using launcher_ui::v4;

namespace {

const char* const kOnlineText = "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
const char* const kChecking = "Checking your saved sign-in\xE2\x80\xA6";
// The first frame of the "checking a saved sign-in" state; below 0 while not in it.

} // namespace

// The model's clock, where set, replaces ImGui's time. Start times and the moments compared with
// them must both come from here, or the differences mean nothing.
double np_now(const LauncherModel* m) { return m && m->screens.clock ? m->screens.clock() : ImGui::GetTime(); }

namespace np_ui {

// The text is drawn unformatted, so a percent sign in a player's name or a service message has no
// effect. Null draws an empty line.
void line(const LauncherThemeColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopStyleColor();
}

// Text beyond 1023 bytes is cut off. The result goes through line, so percent signs that came in
// with the arguments are not read a second time.
void linef(const LauncherThemeColor& c, const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    line(c, buf);
}

void wrapped_at(const LauncherThemeColor& c, const char* text, float width) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // A width of 0 or less means all the room there is, and a larger width than the room is
    // reduced to it: 760 with 500 available gives 500, 430 gives 430.
    const float w = width <= 0.0f || avail < width ? avail : width;
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    // The wrap position is measured from the window's left edge, hence the cursor's X. The minimum
    // of 1 keeps the width positive when no room is left, as ImGui gives zero and negative wrap
    // positions other meanings.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + (w > 1.0f ? w : 1.0f));
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// The flag must be the same at both ends of the disabled block, and a press counts only when the
// button is enabled.
bool button(const char* label, ImVec2 size, bool enabled) {
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(label, size);
    if (!enabled) ImGui::EndDisabled();
    return pressed && enabled;
}

// The caller's flag states whether the dialog should be open, and ImGui's popup state is made to
// follow it. The caller draws its content and calls EndPopup only after true; after false there is
// nothing to end.
bool begin_modal(const char* name, uint8_t* open, float width) {
    if (*open && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The height of 0 leaves ImGui to fit it to the content.
    if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return false;
    // The flag was lowered while the popup was still open, for example by close_host, so it is
    // closed here and its begin matched with an end before returning false.
    if (!*open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

// The result may point into the model, so it lasts no longer than the model's text does.
const char* disc_detail(const LauncherModel* m, const char* fallback) {
    return m && m->disc_info.detail[0] ? m->disc_info.detail : fallback;
}

const char* media_noun(const LauncherModel* m) { return m && m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

} // namespace np_ui

void np_display_choice(LauncherModel* m) {
    if (!m || !m->netplay_displays || m->netplay_display_count <= 1) return;
    const int count = m->netplay_display_count;
    // A reference into the settings: the correction below and a pick in the combo both change the
    // stored value directly. A stored 3 with two displays becomes 0 before it is used as an index.
    int& current = m->settings.netplay_display;
    if (current < 0 || current >= count) current = 0;
    auto name = [&](int i) { return m->netplay_displays[i] ? m->netplay_displays[i] : ""; };
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo(tr("Your display##netplay_view"), name(current))) {
        for (int i = 0; i < count; ++i) {
            // Missing names are drawn as empty text, so the index rather than the text must tell
            // the entries apart.
            ImGui::PushID(i);
            if (ImGui::Selectable(name(i), i == current)) current = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    imgui_compat::set_item_tooltip(tr("Only changes your view. Other players can use a different size."));
    ImGui::Spacing();
}

// An invisible button takes the click and the keyboard focus, and the card is painted over its
// area. The group makes button, texts and bottom gap one item for the layout.
bool np_mode_card(const LauncherTheme* th, const char* id, const char* title, const char* text, float width,
                  bool accent) {
    ImGui::PushID(id);
    ImGui::BeginGroup();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // ImGui does not accept an invisible button of zero width, so a window too narrow for the
    // cards still gives 1.
    const ImVec2 size(width > 1.0f ? width : 1.0f, 150.0f);
    const bool clicked = ImGui::InvisibleButton("##card", size);
    // Must be read right after the button, because the texts drawn below become the last item.
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    dl->AddRectFilled(pos, end, u32(hot ? th->panel_raised : th->panel_bg), 10.0f);
    dl->AddRect(pos, end, u32(hot ? (accent ? th->accent : th->focus) : th->border), 10.0f, 0, hot ? 2.0f : 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(pos.x + 20.0f, pos.y + 18.0f));
    np_ui::line(accent ? th->accent_text : th->text, title);
    ImGui::SetCursorScreenPos(ImVec2(pos.x + 20.0f, pos.y + 50.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, v4(th->text_muted));
    // The cursor already stands 20 inside the card, so the text ends 28 before the right edge: in
    // a card 420 wide it starts at 20 and wraps at 20 + 372 = 392.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + size.x - 20.0f - 28.0f);
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    // The texts moved the cursor, so it is put back under the card; the dummy then reserves the
    // gap and gives the group its full height.
    ImGui::SetCursorScreenPos(ImVec2(pos.x, pos.y + size.y));
    ImGui::Dummy(ImVec2(size.x, 14.0f));
    ImGui::EndGroup();
    ImGui::PopID();
    return clicked;
}

// InputText needs a writable buffer even when read-only, so a copy on the stack is shown. The
// player can select and copy it, and nothing is written back.
void np_copyable_readonly_input(const char* id, const char* text, std::size_t size, const LauncherTheme* th) {
    char buf[512];
    // A size of 0 or of 512 and more gives the whole buffer; 64 shows at most 63 bytes of text.
    const std::size_t cap = size > 0 && size < sizeof buf ? size : sizeof buf;
    launcher_text::copy(buf, cap, text);
    LauncherThemeColor frame = th->control_bg;
    frame.r *= 0.65f;
    frame.g *= 0.65f;
    frame.b *= 0.65f;
    ImGui::PushStyleColor(ImGuiCol_Text, v4(th->text_muted));
    // The same darker colour for rest, hover and active, so the field does not react like one that
    // can be edited.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, v4(frame));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, v4(frame));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, v4(frame));
    ImGui::InputText(id, buf, cap, ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
    ImGui::PopStyleColor(4);
}

namespace {

// "none" covers a service that offers no sign-in as well as a state this page does not know. The
// two checking values differ only in how long the check has lasted.
enum class SignIn { none, checking, checking_long, signed_in, signed_out };

// Where the online card stands: whether the service offers sign-in, and its state.
SignIn sign_in_of(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb, bool* path) {
    *path = cb && cb->sign_in_state && cb->start_sign_in && cb->sign_in_offered && cb->sign_in_offered(cb->user) != 0;
    if (!*path) {
        m->screens.quiet_signin_since = -1.0;
        return SignIn::none;
    }
    const int state = cb->sign_in_state(cb->user);
    // State 1 is a check in progress. Any other state resets the timer, so that the next check
    // gets its full five seconds.
    if (state != 1) {
        m->screens.quiet_signin_since = -1.0;
        return state == 2 ? SignIn::signed_in : state == 3 ? SignIn::signed_out : SignIn::none;
    }
    const double now = np_now(m);
    // Starts the timer on the first frame of the check, and restarts it if the clock has gone
    // backwards, which would otherwise hold the state at "checking" for too long.
    if (m->screens.quiet_signin_since < 0.0 || now < m->screens.quiet_signin_since) m->screens.quiet_signin_since = now;
    // A check begun at 100.0 is "checking" at 104.9 and "checking_long" from 105.0 on.
    return now - m->screens.quiet_signin_since < 5.0 ? SignIn::checking : SignIn::checking_long;
}

// The LAN card sets the same fields with mode 1 and an empty status. They are set before the
// switch, so view 3 starts with the right mode and no list request carried over.
void start_online(LauncherModel* m) {
    m->np.browse_mode = 2;
    m->np.list_requested = 0;
    launcher_text::copy(m->np.status, sizeof m->np.status, "Connecting to lobby server\xE2\x80\xA6");
    launcher_model_set_view(m, 3);
}

void draw_sign_in_news(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb, SignIn s) {
    if (s == SignIn::signed_in) {
        np_ui::line(th->text_muted, tr("Signed in as"));
        ImGui::SameLine(0.0f, 6.0f);
        char name[128];
        emoji_display(launcher_shell(m), cb->account_name ? cb->account_name(cb->user) : "", name, sizeof name);
        np_ui::line(th->ok, name);
    } else if (s == SignIn::checking) {
        np_ui::line(th->text_muted, tr(kChecking));
    } else if (s == SignIn::checking_long) {
        np_ui::line(th->text_muted, tr("Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."));
    } else if (s == SignIn::signed_out) {
        const char* error = cb->sign_in_error ? cb->sign_in_error(cb->user) : nullptr;
        const bool has = error && *error;
        char text[512];
        launcher_text::format(text, sizeof text, "Not signed in%s%s", has ? " \xE2\x80\x94 " : "", has ? error : "");
        np_ui::wrapped_at(th->warn, text, 760.0f);
    }
    (void)m;
}

} // namespace

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* th) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !th) return;
    np_display_choice(m);
    // The poll comes before the sign-in state is read, so the cards show what the service has just
    // learned.
    if (cb->poll) cb->poll(cb->user);
    np_ui::line(th->accent_text, "NETPLAY");
    np_ui::wrapped_at(th->text_muted,
                      tr("How do you want to play? You can change this any time by coming back here."), 760.0f);
    ImGui::Dummy(ImVec2(0.0f, 18.0f));

    const float avail = ImGui::GetContentRegionAvail().x;
    // Above 900 the cards have a fixed width; below, they share the row. With 800 available each
    // is 385 wide, and two of them with the gap of 24 take 794.
    const float card_w = avail > 900.0f ? 420.0f : (avail - 30.0f) / 2.0f;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    if (np_mode_card(th, "lan", tr("LAN / Direct IP"),
                     tr("Play with someone on your network, or connect straight to an address they give you. No "
                        "account, no lobby server."),
                     card_w, false)) {
        m->np.list_requested = 0;
        m->np.status[0] = '\0';
        m->np.browse_mode = 1;
        launcher_model_set_view(m, 3);
    }
    bool path = false;
    const SignIn s = sign_in_of(m, cb, &path);
    const char* online = !path ? "Find players on the lobby server. This server does not offer sign-in, so you will "
                                 "play as a guest."
                       : s == SignIn::checking ? kChecking
                                               : kOnlineText;
    ImGui::SetCursorScreenPos(ImVec2(top.x + card_w + 24.0f, top.y));
    // Locked only for the first five seconds of a check. After that the card can be clicked, so a
    // slow service does not keep the player out.
    const bool disabled = s == SignIn::checking;
    if (disabled) ImGui::BeginDisabled();
    const bool clicked = np_mode_card(th, "online", tr("Online Netplay"), tr(online), card_w, true);
    if (disabled) ImGui::EndDisabled();
    if (clicked && !disabled) {
        // Without a sign-in to offer, or with one already done, the click leads straight to the
        // lobby list; otherwise it goes to the sign-in page, view 9.
        if (!path || s == SignIn::signed_in) start_online(m);
        else launcher_model_set_view(m, 9);
    }
    // Both cards were placed by absolute position, so the line about the sign-in is set below
    // their 150 of height and the gap. The empty dummy makes ImGui count the moved cursor in the
    // window's extent.
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 190.0f));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    if (path) draw_sign_in_news(m, th, cb, s);
}

// Page 9: the sign-in page of the online card.
void draw_netplay_sign_in_page(LauncherModel* m, const LauncherTheme* th) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !th) return;
    if (cb->poll) cb->poll(cb->user);
    const int state = cb->sign_in_state ? cb->sign_in_state(cb->user) : 0;
    // This is how the page ends after a successful sign-in: the frame that sees state 2 goes on to
    // the lobby list without another click.
    if (state == 2) {
        m->screens.waiting_since = -1.0;
        start_online(m);
        return;
    }
    eyebrow_tracked(th, "SIGN IN");
    const double now = np_now(m);
    if (state == 1) {
        if (m->screens.waiting_since < 0.0 || now < m->screens.waiting_since) m->screens.waiting_since = now;
        np_ui::line(th->accent_text, tr("Waiting for Discord\xE2\x80\xA6"));
    } else {
        m->screens.waiting_since = -1.0;
    }
    // A wait begun at 50.0 offers the retry from 60.0 on. Until then the button is hidden, so a
    // pending sign-in is not started twice by impatient clicks.
    const bool retry = state == 1 && now - m->screens.waiting_since >= 10.0;
    if (state != 1 || retry) {
        if (ImGui::Button(tr(retry ? "Retry Discord Sign In" : "Sign in with Discord"), ImVec2(220.0f, 0.0f)) &&
            cb->start_sign_in && cb->start_sign_in(cb->user) != 0) {
            const char* e = cb->sign_in_error ? cb->sign_in_error(cb->user) : nullptr;
            launcher_text::copy(m->np.status, sizeof m->np.status, e && *e ? e : "Could not start the sign-in.");
        }
    }
    if (state == 3 && cb->sign_in_error) {
        const char* e = cb->sign_in_error(cb->user);
        if (e && *e) np_ui::wrapped_at(th->warn, e, 520.0f);
    }
    if (m->np.status[0]) np_ui::wrapped_at(th->warn, m->np.status, 520.0f);
    if (ImGui::Button(tr("Back"))) launcher_model_set_view(m, 8);
}

} // namespace tolvane::launcher
