// The chat panel of the server chat and the room chat: the log (ignored senders left out,
// names with the player menu) and the input row that sends restored text.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <algorithm>
#include <cstring>

#include <imgui.h>

#include "launcher/netplay/dormant/launcher_netplay.h"
#include "launcher/netplay/dormant/quarn_moderation.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

// Takes the server-chat callbacks from the netplay table. A null table gives an empty ChatPanelIo;
// np_chat_send and draw_chat_panel test each callback before calling it, so the panel still draws,
// with an empty log.
ChatPanelIo np_server_chat_io(const QuarnLauncherCNetplayCallbacks* cb) {
    if (!cb) return ChatPanelIo{};
    return ChatPanelIo{cb->user, cb->server_chat_send, cb->server_chat_count, cb->server_chat_get};
}

ChatPanelIo np_lobby_chat_io(const QuarnLauncherCNetplayCallbacks* cb) {
    if (!cb) return ChatPanelIo{};
    return ChatPanelIo{cb->user, cb->lobby_chat_send, cb->lobby_chat_count, cb->lobby_chat_get};
}

// Returns 1 only when the callback reports 0, and then empties edit. A failed or absent send
// leaves the typed text in place for another try and writes failure_text to the status line. Input
// made of spaces alone returns 0 and changes neither.
int np_chat_send(LauncherModel* m, const ChatPanelIo& io, char* edit, const char* failure_text) {
    if (!edit || !m) return 0;
    const char* start = edit;
    while (*start == ' ') ++start;
    // Outer spaces are dropped without touching edit: for "  hi " start points at "hi ", and n
    // falls from 3 to 2.
    std::size_t n = std::strlen(start);
    while (n > 0 && start[n - 1] == ' ') --n;
    if (n == 0) return 0;
    char trimmed[256];
    launcher_text::copy_n(trimmed, sizeof trimmed, start, n);
    char restored[kEmojiRestoreSize];
    emoji_restore(launcher_shell(m), trimmed, restored);
    if (io.send && io.send(io.user, restored) == 0) {
        edit[0] = '\0';
        return 1;
    }
    if (m) safe_copy(m->np.status, sizeof m->np.status, failure_text ? failure_text : "");
    return 0;
}

namespace {

// One fetched line of the log; the sequence number of the line, or the old stamp.
void draw_chat_line(LauncherModel* m, const LauncherTheme* th, const ChatMessage& c) {
    char text[640];
    if (c.system) {
        emoji_display(launcher_shell(m), c.text, text, sizeof text);
        ImGui::PushStyleColor(ImGuiCol_Text, v4(th->text_muted));
        ImGui::TextWrapped("%s", text);
        ImGui::PopStyleColor();
        return;
    }
    char name[128];
    emoji_display(launcher_shell(m), c.sender[0] ? c.sender : "?", name, sizeof name);
    // Names and message texts go through "%s", because a percent sign typed by a player would
    // otherwise be read as a format.
    ImGui::TextColored(v4(c.own ? th->ok : th->accent), "%s", name);
    if (!c.own) np_player_menu(m, c.sender_account, c.sender, c.message_id);
    ImGui::SameLine(0.0f, 6.0f);
    emoji_display(launcher_shell(m), c.text, text, sizeof text);
    ImGui::TextWrapped("%s", text);
}

} // namespace

void draw_chat_panel(LauncherModel* m, const LauncherTheme* th, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* failure_text,
                     char* edit, int32_t* scroll_stamp, uint8_t* refocus) {
    // The guard comes before PushID, so an early return leaves the ImGui ID stack balanced. io may
    // be empty, and scroll_stamp and refocus may be null.
    if (!m || !th || !edit) return;
    ImGui::PushID(id ? id : "chat");
    ImGui::TextColored(v4(th->accent_text), "%s", tr(title ? title : ""));
    ImGui::Spacing();
    const float input_row = ImGui::GetFrameHeight() + 10.0f;
    // The log takes what the input row leaves, but at least 80 px: with 400 px free and a 30 px
    // row it gets 370, with 90 px free it gets 80.
    const float log_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - input_row);
    const int32_t count = io.count ? io.count(io.user) : 0;
    if (ImGui::BeginChild("##chat_log", ImVec2(0.0f, log_h), true)) {
        if (count <= 0) ImGui::TextColored(v4(th->text_muted), "%s", tr(empty_text ? empty_text : ""));
        int32_t last_sequence = scroll_stamp ? *scroll_stamp : 0;
        bool fetched = false;
        for (int32_t i = 0; io.get && i < count && i < 4096; ++i) {
            ChatMessage c;
            c = ChatMessage{};
            const int ok = io.get(io.user, i, &c);
            quarn_netplay_seal(&c);
            if (!ok) continue;
            last_sequence = c.sequence;
            fetched = true;
            if (!c.system && !c.own && quarn_moderation_is_ignored(&m->np.moderation, c.sender_account)) continue;
            ImGui::PushID(i);
            draw_chat_line(m, th, c);
            ImGui::PopID();
        }
        // Scrolls to the end only when the last fetched sequence differs from the stored stamp, so
        // a reader who scrolled up stays there until the log changes.
        if (fetched && scroll_stamp && last_sequence != *scroll_stamp) {
            ImGui::SetScrollHereY(1.0f);
            *scroll_stamp = last_sequence;
        }
    }
    ImGui::EndChild();
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - 72.0f - 8.0f));
    // Enter takes the focus from the field, so the flag set below gives it back on the next frame.
    // The call acts on the next widget and must stand directly before the input.
    if (refocus && *refocus) {
        ImGui::SetKeyboardFocusHere();
        *refocus = 0;
    }
    // The size is fixed at 256, so the caller's edit buffer must hold at least that many bytes.
    const bool entered = ImGui::InputTextWithHint(
        "##chat_edit", hint ? hint : "", edit, 256,
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit, emoji_input_callback, &launcher_shell(m));
    if (entered && refocus) *refocus = 1;
    ImGui::SameLine(0.0f, 8.0f);
    const bool clicked = ImGui::Button(tr("Send"), ImVec2(72.0f, 0.0f));
    if (entered || clicked) np_chat_send(m, io, edit, failure_text);
    ImGui::PopID();
}

} // namespace tolvane::launcher
