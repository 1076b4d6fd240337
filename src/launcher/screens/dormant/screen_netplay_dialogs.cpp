// The netplay dialogs besides hosting: player name and sign-in, automatch, the player menu and
// the report dialog, and the ones the footer opens (network settings, join with a password,
// join by address, the moderation list).
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <imgui.h>

#include <cstring>

#include "launcher/netplay/dormant/launcher_udp_port.h"
#include "launcher/netplay/dormant/quarn_moderation.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/dormant/screen_netplay.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using launcher_ui::tr;
using launcher_ui::v4;

// The position of an entry is what np_report_send hands to the service, so the order is part of
// the contract: picking "Spam" sends 4. The list length is repeated as the bound 6 in two range
// checks and as 7 in the combo loop, and these have to change together with it.
const NpReportReason kReasons[7] = {
    {"harassment", "Harassment"}, {"hate_speech", "Hate speech"},       {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"}, {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

namespace {

// Shared by the two checks in np_player_name_save, so a guest and a signed-in player read the same
// refusal.
const char* const kNameRejected = "That name can't be used. Please pick another one.";

void set_text(char* field, size_t size, const char* text) { launcher_text::copy(field, size, text); }

// The account block's state: 0 when the service offers no sign-in, else its sign-in state.
int account_state(const QuarnLauncherCNetplayCallbacks* cb) {
    if (!cb || !cb->sign_in_state || !cb->sign_in_offered || cb->sign_in_offered(cb->user) == 0) return 0;
    const int s = cb->sign_in_state(cb->user);
    // A raw state of 0 would look the same as "not offered", so whatever is not positive becomes
    // -1. With sign-in offered and a raw state of 0 the result is -1, and the name dialog still
    // draws the account block with its sign-in button.
    return s > 0 ? s : -1;
}

// Draws one of three forms: 2 is signed in, 1 is waiting for the browser, and the rest (-1 and 3
// among them) offers the sign-in button. The caller passes a nonzero state only, and account_state
// gives 0 for a null table, which is why cb is used here without a check.
void account_block(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb, int state) {
    if (state == 2) {
        np_ui::line(th->text_muted, tr("Signed in as"));
        const char* name = cb->account_name ? cb->account_name(cb->user) : nullptr;
        char shown[128];
        emoji_display(launcher_shell(m), name && *name ? name : "Signed in", shown, sizeof shown);
        np_ui::line(th->ok, shown);
        char handle[96];
        // Copied to a local buffer first because the cleaning works in place and the service's own
        // text must stay as it is.
        launcher_text::copy(handle, sizeof handle, cb->account_handle ? cb->account_handle(cb->user) : nullptr);
        np_clean_peer_text(handle, sizeof handle);
        if (handle[0]) np_ui::linef(th->text_muted, "@%s", handle);
        if (ImGui::Button(tr("Sign out"), ImVec2(120.0f, 0.0f))) {
            if (cb->sign_out) cb->sign_out(cb->user);
            m->np.name_error[0] = '\0';
        }
    } else if (state == 1) {
        np_ui::line(th->accent_text, tr("Waiting for Discord\xE2\x80\xA6"));
        np_ui::wrapped_at(th->text_muted,
                          tr("Finish signing in on the page that opened in your browser, then come back here."), 360.0f);
    } else {
        np_ui::wrapped_at(th->text_muted,
                          tr("Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you "
                             "can play as a guest."),
                          360.0f);
        // The callback is tested after the button, so the button is drawn even when the service
        // has no start_sign_in; a click then does nothing.
        if (ImGui::Button(tr("Sign in with Discord"), ImVec2(200.0f, 0.0f)) && cb->start_sign_in) {
            // Nonzero means the sign-in did not start. The reason goes into name_error, which the
            // dialog draws under the name field until the player edits the name or a later step
            // clears it.
            if (cb->start_sign_in(cb->user) != 0) {
                const char* e = cb->sign_in_error ? cb->sign_in_error(cb->user) : nullptr;
                set_text(m->np.name_error, sizeof m->np.name_error, e && *e ? e : "Could not start the sign-in.");
            } else {
                m->np.name_error[0] = '\0';
            }
        }
        // State 3 is a sign-in that ended in an error. Its text is read from the service again
        // each frame and not stored in name_error, so it disappears as soon as the state changes.
        const char* e = state == 3 && cb->sign_in_error ? cb->sign_in_error(cb->user) : nullptr;
        if (e && *e) np_ui::wrapped_at(th->warn, e, 360.0f);
    }
    ImGui::Separator();
}

// Lets the player choose among several queues. The footer's Automatch button sets automatch_open
// when the service reports more than one; a click here passes the chosen id to np_automatch_queue
// and closes the dialog.
void automatch_picker(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb) {
    if (!np_ui::begin_modal("Automatch", &m->np.automatch_open, 0.0f)) return;
    np_ui::wrapped_at(th->text, tr("Pick a queue. The server owns these settings for the whole match -- both players "
                                   "agreed to them by queueing here, so neither side can change them once a pair is "
                                   "found."),
                      420.0f);
    const int count = cb->queue_count ? cb->queue_count(cb->user) : 0;
    // The cap bounds the rows whatever count the service reports: a count of 200 draws rows 0 to
    // 63.
    for (int i = 0; i < count && i < 64; ++i) {
        AutomatchQueue q;
        // A queue that cannot be read is skipped without ending the list, and the later ones keep
        // their own index.
        if (!quarn_netplay_get(cb, cb->get_queue, i, &q)) continue;
        // The id goes back to the service as it came; only what is shown is cleaned.
        char label[64];
        launcher_text::copy(label, sizeof label, q.label[0] ? q.label : q.id);
        np_clean_peer_text(label, sizeof label);
        np_clean_peer_text(q.description, sizeof q.description);
        np_clean_peer_text(q.release, sizeof q.release);
        // Scopes the widget ids by index, so two queues with the same label remain separate
        // buttons.
        ImGui::PushID(i);
        if (ImGui::Button(label, ImVec2(280.0f, 34.0f))) {
            np_automatch_queue(m, q.id);
            // The flag belongs to the model and the open popup to ImGui, so both are cleared.
            m->np.automatch_open = 0;
            ImGui::CloseCurrentPopup();
        }
        if (q.description[0]) np_ui::line(th->text_muted, q.description);
        if (q.release[0]) np_ui::linef(th->text_muted, "Release %s", q.release);
        ImGui::PopID();
    }
    // Also covers a service without queue_count, since count is then 0.
    if (count <= 0) np_ui::line(th->warn, tr("This server has no automatch queues."));
    if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        m->np.automatch_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// State 2 is an offer still to be answered and shows the buttons; state 3 is one this player has
// accepted and shows only the wait for the other side.
void match_found_body(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb, int state) {
    // Zeroed because the sealing and cleaning below run even when no offer could be read, and they
    // need empty text to work on in that case.
    MatchOffer offer{};
    const bool has = cb->get_match_offer && cb->get_match_offer(cb->user, &offer) != 0;
    quarn_netplay_seal(&offer);
    np_clean_peer_text(offer.handle, sizeof offer.handle);
    np_clean_peer_text(offer.queue, sizeof offer.queue);
    if (has) {
        np_draw_country_flag(launcher_shell(m), th, offer.country);
        char name[96];
        emoji_display(launcher_shell(m), offer.opponent[0] ? offer.opponent : "Opponent", name, sizeof name);
        ImGui::TextUnformatted(name);
        if (offer.handle[0]) np_ui::linef(th->text_muted, "@%s", offer.handle);
        if (offer.queue[0]) np_ui::linef(th->text_muted, "Queue: %s", offer.queue);
        // A negative latency means it is not known. Zero is a real value and is shown as ~0 ms.
        if (offer.latency_ms < 0) np_ui::line(th->text_muted, tr("Estimated latency: unknown"));
        else np_ui::linef(th->text_muted, "Estimated latency: ~%d ms", int(offer.latency_ms));
    } else {
        ImGui::TextUnformatted(tr("An opponent is ready."));
    }
    // Returning here keeps Accept and Decline off the screen after the player has answered.
    if (state == 3) {
        char name[96];
        emoji_display(launcher_shell(m), has && offer.opponent[0] ? offer.opponent : "the other player", name, sizeof name);
        np_ui::linef(th->accent_text, "Waiting for %s to accept...", name);
        np_ui::line(th->text_muted, tr("If they decline you go back to the front of the queue, not the back."));
        return;
    }
    // The colour changes for the last seconds: 6 is drawn as normal text, 5 and below as a
    // warning.
    if (has) np_ui::linef(offer.expires_seconds > 5 ? th->text : th->warn, "Auto-declines in %ds", int(offer.expires_seconds));
    // 1 accepts and 0 declines. Nothing is changed locally: the popup follows the service's
    // automatch state, so match_found closes it or switches its text once that state moves on.
    if (ImGui::Button(tr("Accept"), ImVec2(140.0f, 34.0f)) && cb->answer_match_offer) cb->answer_match_offer(cb->user, 1);
    ImGui::SameLine();
    if (ImGui::Button(tr("Decline"), ImVec2(140.0f, 34.0f)) && cb->answer_match_offer) cb->answer_match_offer(cb->user, 0);
    np_ui::line(th->text_muted, tr("Declining or letting this lapse puts you on a short queue cooldown."));
    (void)m;
}

// Unlike the other dialogs here, this one is opened by the service's automatch state and not by a
// button's flag, so it has to be polled every frame.
void match_found(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb) {
    const int state = cb->automatch_state ? cb->automatch_state(cb->user) : 0;
    const bool found = state == 2 || state == 3;
    // Opens the popup once per offer. Going from state 2 to 3 keeps found true, so it is not
    // opened again; the mark is cleared when the state leaves both, which lets the next offer open
    // it.
    if (found && !m->np.match_found_shown) {
        m->np.match_found_shown = 1;
        ImGui::OpenPopup("Match found");
    }
    if (!found) m->np.match_found_shown = 0;
    // Applies to the next window begun, so it must come before BeginPopupModal. The 0.5 pivot puts
    // the popup's middle, not its corner, on the centre.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The offer can end while the popup is up, for example when it lapses, and then the popup
    // closes itself. EndPopup is due in both cases because the begin call returned true.
    if (found) match_found_body(m, th, cb, state);
    else ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

} // namespace

// ---- player name ---------------------------------------------------------------------------------

void np_player_name_cancel(LauncherModel* m) {
    // Drops the typed text in favour of the name in use. If there is one, only the prompt closes.
    // If there is none, the player cannot go on without a name, so name_prompted is cleared too
    // and the launcher goes back to view 0.
    set_text(m->np.name_edit, sizeof m->np.name_edit, np_effective_name(m));
    m->np.name_error[0] = '\0';
    if (m->np.name_edit[0]) {
        m->np.name_prompt_open = 0;
        return;
    }
    m->np.name_prompt_open = 0;
    m->np.name_prompted = 0;
    launcher_model_set_view(m, 0);
}

// Returns true once the name has been taken, and the dialog closes on that. A refusal returns
// false with the reason in name_error, except for an empty name, which is turned down without a
// message.
bool np_player_name_save(LauncherModel* m) {
    if (!m->np.name_edit[0]) return false;
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    // Checked before anything is stored, so a refused name leaves the settings, the player name
    // and the lobby name untouched.
    if (cb && cb->name_rejected && cb->name_rejected(cb->user, m->np.name_edit) != 0) {
        set_text(m->np.name_error, sizeof m->np.name_error, kNameRejected);
        return false;
    }
    // A signed-in player's name is held to a second check and goes to the service only. The early
    // return keeps the guest name in the settings and the lobby name unchanged.
    if (account_state(cb) == 2) {
        if (cb->display_name_rejected && cb->display_name_rejected(cb->user, m->np.name_edit) != 0) {
            set_text(m->np.name_error, sizeof m->np.name_error, kNameRejected);
            return false;
        }
        if (cb->set_player_name) cb->set_player_name(cb->user, m->np.name_edit);
        m->np.name_prompt_open = 0;
        m->np.name_error[0] = '\0';
        return true;
    }
    // Must be built before netplay_name is overwritten, as it is how a default lobby name is told
    // from a chosen one. With the stored name Ann, a lobby called "Ann's Lobby" or an empty one
    // follows the new name, while "Friday games" is kept.
    char old_default[96];
    launcher_text::format(old_default, sizeof old_default, "%s's Lobby", m->settings.netplay_name);
    const bool follow = !m->np.lobby_name[0] || std::strcmp(m->np.lobby_name, old_default) == 0;
    set_text(m->settings.netplay_name, sizeof m->settings.netplay_name, m->np.name_edit);
    set_text(m->np.player_name, sizeof m->np.player_name, m->np.name_edit);
    // Comes after the new name is stored, so that the effective name is worked out from the
    // updated model.
    if (follow) launcher_text::format(m->np.lobby_name, sizeof m->np.lobby_name, "%s's Lobby", np_effective_name(m));
    if (cb && cb->set_player_name) cb->set_player_name(cb->user, m->np.name_edit);
    m->np.name_prompt_open = 0;
    m->np.name_error[0] = '\0';
    return true;
}

void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme* th) {
    // Asks for netplay_offered and not for the table, so cb may be null below. account_state turns
    // that into 0, and no account block is drawn.
    if (!m || !th || !m->netplay_offered) return;
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!np_ui::begin_modal("Player Name", &m->np.name_prompt_open, 0.0f)) return;
    const int state = account_state(cb);
    if (state != 0) account_block(m, th, cb, state);
    np_ui::line(th->text_muted, tr(state == 2 ? "Display name (other players see this)" : "Player name"));
    ImGui::SetNextItemWidth(320.0f);
    const bool enter = ImGui::InputText("##player_name", m->np.name_edit, sizeof m->np.name_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    // IsItemEdited speaks of the last widget, so this has to stay right after the input field.
    // Typing removes the old refusal, which no longer applies to the changed text.
    if (ImGui::IsItemEdited()) m->np.name_error[0] = '\0';
    else if (m->np.name_error[0]) np_ui::wrapped_at(th->warn, m->np.name_error, 320.0f);
    if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) np_player_name_cancel(m);
    ImGui::SameLine();
    const bool save = np_ui::button(tr("Save"), ImVec2(120.0f, 0.0f), m->np.name_edit[0] != '\0');
    // Enter gets past the greyed-out Save button, so an empty field can still reach
    // np_player_name_save, which refuses it and keeps the dialog open.
    if ((save || enter) && np_player_name_save(m)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// ---- automatch -----------------------------------------------------------------------------------

void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme* th) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !th) return;
    // The two are independent: the picker follows its flag and match_found the service's state, so
    // an offer appears whether or not the picker is open.
    automatch_picker(m, th, cb);
    match_found(m, th, cb);
}

// ---- player menu and report ----------------------------------------------------------------------

void np_player_menu(LauncherModel* m, const char* account_id, const char* name, const char* message_id) {
    // Call this right after drawing the player's row, because the context popup attaches to the
    // last item. The popup id is a fixed string, so a caller drawing several rows needs an id
    // scope for each.
    if (!m || m->np.browse_mode != 2 || !launcher_shell(m).th) return;
    const LauncherTheme* th = launcher_shell(m).th;
    if (!ImGui::BeginPopupContextItem("##player_menu")) return;
    char shown[96];
    emoji_display(launcher_shell(m), name && *name ? name : "Player", shown, sizeof shown);
    np_ui::line(th->text_muted, shown);
    ImGui::Separator();
    // Ignoring and blocking are keyed by account id, so a guest gets an explanation in place of
    // those items. Reporting and the moderation list stay available.
    if (!account_id || !*account_id) {
        np_ui::line(th->text_muted, tr("Signed-out players cannot be ignored:"));
        np_ui::line(th->text_muted, tr("there is no account to remember."));
    } else {
        // Level 0 is neither, 1 ignored and 2 blocked. Blocking includes ignoring, so at 2 the
        // Ignore item is ticked but disabled; otherwise it switches between 0 and 1.
        const int level = quarn_moderation_level(&m->np.moderation, account_id);
        if (ImGui::MenuItem(tr("Ignore Player"), nullptr, level >= 1, level != 2))
            quarn_moderation_set(&m->np.moderation, account_id, name ? name : "", level == 0 ? 1 : 0);
        // Without this flag a disabled item does not count as hovered, and the text for an already
        // blocked player would not appear.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", tr(level == 2 ? "Already blocked, which includes this"
                                                  : "Hide their chat. They can still be in your lobby."));
        // Goes to 2 from either 0 or 1, and from 2 to 0. A player who was ignored before being
        // blocked is therefore not ignored after unblocking.
        if (ImGui::MenuItem(tr("Block Player"), nullptr, level == 2))
            quarn_moderation_set(&m->np.moderation, account_id, name ? name : "", level == 2 ? 0 : 2);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."));
    }
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (cb && message_id && *message_id && cb->report_message) {
        ImGui::Separator();
        if (ImGui::MenuItem(tr("Report Message..."))) {
            // The id and sender are copied because the dialog outlives this menu and the row it
            // belongs to. Note, reason and error are reset so that nothing from an earlier report
            // is sent with this one.
            set_text(m->np.report_id, sizeof m->np.report_id, message_id);
            set_text(m->np.report_sender, sizeof m->np.report_sender, name && *name ? name : "Player");
            m->np.report_note[0] = '\0';
            m->np.report_reason = 0;
            m->np.report_error[0] = '\0';
            m->np.report_open = 1;
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr("Send this line to the server's moderation queue. The server records what IT "
                                       "relayed, not text from here."));
    }
    ImGui::Separator();
    if (ImGui::MenuItem(tr("Moderation list..."))) m->np.moderation_open = 1;
    ImGui::EndPopup();
}

// Returns true when the service took the report. On a failure report_open and the note are left
// alone, so the player can try again without retyping.
bool np_report_send(LauncherModel* m) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !cb->report_message || !m->np.report_id[0]) return false;
    // Checked here as well as in the dialog, since this function can be called without it. A value
    // outside 0 to 6 becomes 0.
    if (m->np.report_reason < 0 || m->np.report_reason > 6) m->np.report_reason = 0;
    const char* ids[1] = {m->np.report_id};
    // The reason goes as its index into the table the service shares.
    if (cb->report_message(cb->user, ids, 1, m->np.report_reason, m->np.report_note) != 0) {
        set_text(m->np.report_error, sizeof m->np.report_error, "Could not send the report. Are you still connected?");
        return false;
    }
    m->np.report_open = 0;
    set_text(m->np.status, sizeof m->np.status, "Report sent to the moderation queue.");
    return true;
}

void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme* th) {
    if (!m || !th || !m->netplay_offered) return;
    if (!np_ui::begin_modal("Report Message", &m->np.report_open, 520.0f)) return;
    np_ui::line(th->text_muted, tr("Reporting a message from"));
    ImGui::SameLine(0.0f, 5.0f);
    char sender[96];
    emoji_display(launcher_shell(m), m->np.report_sender, sender, sizeof sender);
    ImGui::TextUnformatted(sender);
    // Has to come before the combo, which indexes kReasons with it: a value of 9 would read past
    // the seven entries.
    if (m->np.report_reason < 0 || m->np.report_reason > 6) m->np.report_reason = 0;
    np_ui::line(th->text_muted, tr("Reason"));
    ImGui::SetNextItemWidth(260.0f);
    if (ImGui::BeginCombo("##report_reason", tr(kReasons[m->np.report_reason].label))) {
        for (int i = 0; i < 7; ++i)
            if (ImGui::Selectable(tr(kReasons[i].label), i == m->np.report_reason)) m->np.report_reason = i;
        ImGui::EndCombo();
    }
    np_ui::line(th->text_muted, tr("Anything to add (optional)"));
    ImGui::SetNextItemWidth(460.0f);
    ImGui::InputTextWithHint("##report_note", tr("What happened, in a sentence"), m->np.report_note,
                             sizeof m->np.report_note);
    np_ui::wrapped_at(th->text_muted,
                      tr("The server already has the message and records its own copy, along with a little of the "
                         "conversation around it. Nothing is sent from here except the reason and your note."),
                      460.0f);
    // Drawn above the buttons, so the error from a failed send shows from the next frame.
    if (m->np.report_error[0]) np_ui::line(th->warn, m->np.report_error);
    if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        m->np.report_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    // The same conditions np_report_send starts with, so the button is greyed out whenever that
    // call would turn back at once.
    const bool can = cb && cb->report_message && m->np.report_id[0];
    if (np_ui::button(tr("Send Report"), ImVec2(150.0f, 0.0f), can) && np_report_send(m)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

} // namespace tolvane::launcher
