// The room page (page 7): seats and spectator places with each member's state, moving players
// by dragging rows, the room chat beside them, and the notes about linked consoles, memory
// cards and the BIOS.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "launcher/model/launcher_profiles.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/dormant/screen_netplay.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using launcher_ui::tr;
using launcher_ui::u32;
using launcher_ui::v4;

namespace {

// The drag source and the row's drop target must use the same type name, and the payload under it
// is one int32_t slot number.
const char* const kPayload = "NETPLAY_MEMBER_SLOT";
const char* const kHostNotSpectator = "This room cannot run the match with the host in the spectator table.";

// Decides whether the memory-card and BIOS parts of the page appear; a model without a profile or
// profile id counts as another system.
bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

void set_status(LauncherModel* m, const char* text) { launcher_text::copy(m->np.status, sizeof m->np.status, text); }

// A row's number after its prefix: spectator places count from S1, seats by their seat, so the
// second linked console's rows read P3 and P4.
int row_number(const LobbySeatView& view, int32_t row) { return int((view.spectators ? 0 : view.first_slot) + row + 1); }

// A row's slot number; the first slot comes from the service, so the sum must not wrap.
int32_t slot_of(const LobbySeatView& view, int32_t row) {
    // The sum is made in 64 bits and then limited: a first slot of INT32_MAX - 1 with row 3 gives
    // INT32_MAX instead of wrapping to a negative slot.
    return int32_t(std::min<int64_t>(int64_t(view.first_slot) + row, INT32_MAX));
}

// The member holding a slot in any of the views, or null.
const LobbyMember* member_at(const LobbySeatView* views, int count, int32_t slot, const LobbySeatView** in) {
    // Empty rows are passed over, so a slot whose member has left gives null. The view is reported
    // because the caller needs to know whether the member was a spectator.
    for (int v = 0; v < count; ++v)
        for (int32_t r = 0; r < views[v].rows; ++r)
            if (slot_of(views[v], r) == slot && views[v].occupied[r]) {
                if (in) *in = &views[v];
                return &views[v].records[r];
            }
    return nullptr;
}

// For moves the host makes without asking, the host's own row included when the host may spectate.
// Nothing changes here on success; the row moves when a later snapshot says so.
void move_other(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb, const LobbyMember& who, int32_t c,
                const LobbySeatView& target, int32_t row, bool is_host) {
    if (!is_host || !cb->move_member) return;
    if (cb->move_member(cb->user, c, slot_of(target, row)) == 0) return;
    char why[160];
    launcher_text::format(why, sizeof why, "Could not move %s to %s%d.", who.name, target.prefix, row_number(target, row));
    set_status(m, why);
}

// A player moves by request: an empty place is asked for as a seat, an occupied one as a swap with
// the person in it. A request that cannot be made or is turned down at once leaves a line in the
// status.
void move_self(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb, bool from_spectators,
               const LobbySeatView& target, int32_t row) {
    const int32_t e = slot_of(target, row);
    char why[160];
    if (!target.occupied[row]) {
        // A service without seat requests gives the same message as a refusal.
        if (!cb->request_seat || cb->request_seat(cb->user, e) != 0) {
            launcher_text::format(why, sizeof why, "Could not move to %s%d (seat refused by the host).", target.prefix,
                                  row_number(target, row));
            set_status(m, why);
        }
        return;
    }
    const LobbyMember& occupant = target.records[row];
    const bool host_can_spectate = cb->host_can_spectate && cb->host_can_spectate(cb->user) != 0;
    // A swap would put the host in the spectator's place, so it is stopped here when the service
    // does not say that the host may spectate. A missing callback counts as no.
    if (from_spectators && occupant.is_host && !host_can_spectate) {
        set_status(m, kHostNotSpectator);
        return;
    }
    if (!cb->request_swap) {
        launcher_text::format(why, sizeof why, "%s%d is taken.", target.prefix, row_number(target, row));
        set_status(m, why);
    } else if (cb->request_swap(cb->user, e) != 0) {
        launcher_text::format(why, sizeof why, "Could not ask %s to swap seats.", occupant.name);
        set_status(m, why);
    }
}

// Follows what np_lobby_drop can carry out: other players can be dragged by a host whose service
// can move members, and one's own row also when seats or swaps can be requested.
bool row_draggable(const QuarnLauncherCNetplayCallbacks* cb, const LobbyMember& r, bool occupied, bool is_host) {
    if (!occupied) return false;
    if (!r.is_self) return is_host && cb->move_member;
    return (cb->move_member && is_host) || cb->request_seat || cb->request_swap;
}

// A short form for the label under the mouse while dragging; status_cell gives the full state.
const char* status_word(const LobbyMember& r, bool spectators) {
    if (r.is_host) return "Host";
    if (spectators) return "Watching";
    return "Connected";
}

void drag_handle(LauncherShell& sh, const LauncherTheme* th, const LobbyMember& r, const LobbySeatView& view, int32_t row, bool can_drag) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The button comes first because the hover test and the drag source below both refer to the
    // last item. The lines are only painted and add no item.
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28.0f, 42.0f));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 c = u32(can_drag ? th->text_muted : th->border);
    for (int i = -1; i <= 1; ++i) {
        const float y = p.y + 21.0f + float(i) * 4.0f;
        dl->AddLine(ImVec2(p.x + 7.0f, y), ImVec2(p.x + 21.0f, y), c, 1.5f);
    }
    if (!can_drag) return;
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
        const int32_t slot = slot_of(view, row);
        // ImGui copies the payload, so the local variable may go out of scope while the drag
        // continues. The slot is sent rather than a pointer because the snapshot is rebuilt each
        // frame.
        ImGui::SetDragDropPayload(kPayload, &slot, sizeof slot);
        ImGui::Text("%s%d", view.prefix, row_number(view, row));
        ImGui::SameLine();
        char name[128];
        emoji_display(sh, r.name, name, sizeof name);
        ImGui::TextUnformatted(name);
        ImGui::SameLine();
        np_ui::line(th->ok, tr(status_word(r, view.spectators)));
        ImGui::EndDragDropSource();
    }
}

void status_cell(LauncherModel* m, const LauncherTheme* th, const LobbyMember& r, bool occupied, bool spectators) {
    if (!occupied) {
        np_ui::line(th->text_muted, tr("Waiting"));
        return;
    }
    // Missing mods are reported before missing files: with 2 mods and 1 file missing the cell says
    // "Needs mods", and "Needs files" appears once the mods are there.
    const bool files_only = r.uses_mod_plan && r.mods_missing <= 0 && r.files_missing > 0;
    if (r.is_host) np_ui::line(th->ok, tr("Host"));
    else if (spectators) np_ui::line(th->text, tr("Watching"));
    else if (r.uses_mod_plan && r.mods_missing > 0) np_ui::line(th->warn, tr("Needs mods"));
    else if (files_only) np_ui::line(th->warn, tr("Needs files"));
    else if (r.ready) np_ui::line(th->ok, tr("Connected"));
    else np_ui::line(th->warn, tr("Not ready"));
    // Refers to the status text just drawn, so nothing may be drawn between the two.
    if (!ImGui::IsItemHovered()) return;
    // The missing game copy is given as the reason only when neither mods nor files explain why
    // the player is not ready.
    if (!spectators && !r.is_host && !r.ready && !(r.uses_mod_plan && (r.mods_missing > 0 || r.files_missing > 0))) {
        ImGui::SetTooltip("%s", tr("Has not selected their copy of the game yet."));
    } else if (!spectators && files_only) {
        // The temporary string lives until the end of this statement, which is long enough for the
        // tooltip to format it.
        ImGui::SetTooltip("Has to select: %s", lobby_files_labels(m, r.missing_files).c_str());
    } else if (spectators) {
        ImGui::SetTooltip("%s", tr("Runs the match in sync. Its controllers do not reach the game."));
    } else if (r.bios_info) {
        ImGui::SetTooltip("BIOS: %s%s", r.has_open_bios ? "OpenBIOS" : "SCPH-1001",
                          r.has_retail_bios ? "" : " (no SCPH dump)");
    }
}

void kick_cell(LauncherShell& sh, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb, const LobbyMember& r, bool occupied,
               bool spectators, bool is_host) {
    char boot[32];
    emoji_display(sh, "\xF0\x9F\xA5\xBE", boot, sizeof boot);
    // The button exists only for a host looking at somebody else's occupied row. Its label is the
    // same in each row; the row ID pushed by draw_lobby_seat_row keeps the buttons apart.
    if (occupied && !r.is_host && is_host && cb->kick_member) {
        char label[48];
        launcher_text::format(label, sizeof label, "%s##kick", boot);
        if (ImGui::Button(label)) cb->kick_member(cb->user, r.slot);
        imgui_compat::set_item_tooltip(tr("Kick player"));
        return;
    }
    ImGui::TextDisabled("%s", boot);
    // The first reason that applies is shown. The last one remains for a host facing a player who
    // could be kicked if the service had a callback for it.
    const char* why = !is_host ? "Only the host can kick"
                    : !occupied ? (spectators ? "Open seat" : "Open slot")
                    : r.is_host ? "Cannot kick the host"
                                : "Kick unavailable";
    imgui_compat::set_item_tooltip(tr(why));
    (void)th;
}

// The PlayStation seat-2 memory-card glyph and what a click on it does.
void memcard_glyph(const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb, const LobbyMember& r,
                   bool is_host) {
    // A service that has no such setting is taken to allow guest cards.
    const bool allowed = !cb->guest_cards_allowed || cb->guest_cards_allowed(cb->user) != 0;
    // The card is used only if the host allows it, the player offers it, has one, and has a
    // launcher able to bring it.
    const bool in_use = allowed && r.card_offered && r.has_card && r.can_bring_card;
    ImGui::SameLine();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##p2_memcard", ImVec2(18.0f, 26.0f));
    ImGui::GetWindowDrawList()->AddRect(ImVec2(p.x + 2.0f, p.y + 4.0f), ImVec2(p.x + 16.0f, p.y + 22.0f),
                                        u32(in_use ? th->ok : th->border), 2.0f, 0, in_use ? 2.0f : 1.0f);
    const bool self_toggles = r.is_self && r.can_bring_card && r.has_card;
    // The host can turn cards back on when they are off, or act on a card that is offered; the
    // host cannot offer a card for the other player.
    const bool host_toggles = is_host && (!allowed || r.card_offered);
    // The player's own offer is tried first, so a host sitting in this seat switches the offer
    // rather than the room's setting.
    if (clicked && self_toggles) {
        // The last argument is the new offer, 1 or 0; room_frame_calls passes -1 in that place.
        if (cb->offer_memory_card) cb->offer_memory_card(cb->user, 1, r.card_offered ? 0 : 1);
    } else if (clicked && host_toggles && cb->set_guest_cards_allowed) {
        cb->set_guest_cards_allowed(cb->user, in_use ? 0 : 1);
    }
    if (!ImGui::IsItemHovered()) return;
    const bool applies = self_toggles || host_toggles;
    // The order matters, since each text assumes the earlier cases are ruled out. With the card
    // not in use, cards allowed and the launcher able, a player who has a card can only be lacking
    // the offer.
    if (in_use)
        ImGui::SetTooltip("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                          "match. The host's slot-2 card is not used.%s",
                          r.name, applies ? "\nClick to turn it off." : "");
    else if (!allowed)
        ImGui::SetTooltip("Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot "
                          "choices only.%s",
                          is_host ? "\nClick to allow P2's card." : "");
    else if (!r.can_bring_card)
        ImGui::SetTooltip("%s's launcher cannot bring a memory card (older build).", r.name);
    else if (r.has_card && !r.is_self)
        ImGui::SetTooltip("%s has a memory card but has not offered it. Only %s can turn\nthat on.", r.name, r.name);
    else if (r.has_card)
        ImGui::SetTooltip("%s", "Your slot-1 memory card becomes slot 2 for everyone this match, for games where\neach "
                                "player plays from their own card. Click to turn it on.");
    else if (r.is_self)
        ImGui::SetTooltip("%s", "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the "
                                "match.");
    else
        ImGui::SetTooltip("%s has no slot-1 memory card to bring.", r.name);
}

// The record of an empty row is not used. The player menu is left out on one's own row, and the
// memory-card glyph belongs to the second seat, slot 1, outside the spectator table.
void player_cell(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb,
                 const LobbySeatView& view, int32_t row, bool is_host) {
    const LobbyMember& r = view.records[row];
    if (!view.occupied[row]) {
        np_ui::line(th->text_muted, tr(view.spectators ? "Open seat" : "Open slot"));
        return;
    }
    np_draw_country_flag(launcher_shell(m), th, r.country);
    char name[128];
    emoji_display(launcher_shell(m), r.name, name, sizeof name);
    ImGui::TextUnformatted(name);
    if (!r.is_self) np_player_menu(m, r.account_id, r.name, nullptr);
    if (is_psx(m) && !view.spectators && view.first_slot + row == 1 && cb->offer_memory_card)
        memcard_glyph(th, cb, r, is_host);
}

} // namespace

void np_lobby_drop(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb, const LobbySeatView* views, int view_count,
                   int32_t dragged, const LobbySeatView& target, int32_t row, bool is_host) {
    // The row is checked here because move_self uses it as an index without a check of its own.
    if (!m || !cb || row < 0 || row >= target.rows) return;
    if (dragged == slot_of(target, row)) return;
    const LobbySeatView* from = nullptr;
    // The payload holds just a slot number from when the drag began, so the member is looked up
    // again in the current views. If the place is empty by now the drop does nothing; if somebody
    // else has it, that member is the one moved.
    const LobbyMember* who = member_at(views, view_count, dragged, &from);
    if (!who) return;
    if (!who->is_self) {
        move_other(m, cb, *who, dragged, target, row, is_host);
        return;
    }
    // A host who may spectate moves like any other member, through move_member. Otherwise the
    // spectator table is refused, and a drop on a player seat goes on as an ordinary request.
    if (is_host) {
        if (cb->host_can_spectate && cb->host_can_spectate(cb->user) != 0) {
            move_other(m, cb, *who, dragged, target, row, is_host);
            return;
        }
        if (target.spectators) {
            set_status(m, kHostNotSpectator);
            return;
        }
    }
    move_self(m, cb, from && from->spectators, target, row);
}

// The row is drawn in two layers: a selectable over all columns catches drops, then the cursor
// goes back to the start and the cells are drawn on top. PushID(row) keeps the widgets of
// different rows apart although their labels are equal.
void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb,
                         const LobbySeatView& view, int32_t row, const LobbySeatView* views, int view_count, bool is_host,
                         float line_height) {
    const LobbyMember& r = view.records[row];
    const bool occupied = view.occupied[row] != 0;
    ImGui::PushID(row);
    ImGui::TableNextRow(0, 42.0f);
    ImGui::TableSetColumnIndex(0);
    const ImVec2 start = ImGui::GetCursorPos();
    // The overlap flag lets the drag handle, the player menu and the kick button take the mouse
    // although the selectable covers them.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0.0f, 42.0f));
    if (ImGui::BeginDragDropTarget()) {
        // The payload is returned only when the mouse button is released over the row, so
        // np_lobby_drop runs once per drop and not while hovering.
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kPayload))
            if (p->DataSize == int(sizeof(int32_t))) {
                int32_t c = 0;
                // ImGui hands over untyped bytes, so the slot is copied out; the size was checked
                // just before.
                std::memcpy(&c, p->Data, sizeof c);
                np_lobby_drop(m, cb, views, view_count, c, view, row, is_host);
            }
        ImGui::EndDragDropTarget();
    }
    ImGui::SetCursorPos(start);
    drag_handle(launcher_shell(m), th, r, view, row, row_draggable(cb, r, occupied, is_host));
    // Centres a line of text in the row: a line height of 18 moves the cell down by 12.
    const float centre = (42.0f - line_height) * 0.5f;
    auto cell = [&](int column) {
        ImGui::TableSetColumnIndex(column);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + centre);
    };
    cell(1);
    ImGui::Text("%s%d", view.prefix, row_number(view, row));
    cell(2);
    player_cell(m, th, cb, view, row, is_host);
    cell(3);
    status_cell(m, th, r, occupied, view.spectators);
    cell(4);
    // A dash stands for an empty place, one's own row and a latency that is not known yet, which
    // is negative.
    if (!occupied || r.is_self || r.latency_ms < 0) np_ui::line(th->text_muted, "\xE2\x80\x94");
    else ImGui::Text("%d ms", int(r.latency_ms));
    cell(5);
    kick_cell(launcher_shell(m), th, cb, r, occupied, view.spectators, is_host);
    ImGui::PopID();
}

namespace {

// Draws one view, but takes all of them: a row dragged here may come from another table, and
// np_lobby_drop has to find its member. A view without rows draws nothing at all.
void seat_table(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb, const char* id,
                const LobbySeatView& view, const LobbySeatView* views, int view_count, bool is_host) {
    if (view.rows <= 0 || !ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32.0f);
    ImGui::TableSetupColumn(tr("Slot"), ImGuiTableColumnFlags_WidthFixed, 40.0f);
    ImGui::TableSetupColumn(tr(view.spectators ? "Spectator" : "Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(tr("Status"), ImGuiTableColumnFlags_WidthFixed, 100.0f);
    ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 72.0f);
    ImGui::TableSetupColumn(tr("Kick"), ImGuiTableColumnFlags_WidthFixed, 56.0f);
    ImGui::TableHeadersRow();
    const float line_h = ImGui::GetTextLineHeight();
    ImGui::PushID("rows"); // apart from the header row's column IDs
    for (int32_t row = 0; row < view.rows; ++row)
        draw_lobby_seat_row(m, th, cb, view, row, views, view_count, is_host, line_h);
    ImGui::PopID();
    ImGui::EndTable();
}

// Seats from..to-1 of the snapshot as one table's rows.
LobbySeatView seat_view(const LobbySnapshot& s, int32_t from, int32_t to) {
    // The end is limited to the seats that exist. For seats 2..3, a count of 3 gives one row and a
    // count of 2 or less gives none. The view points into the snapshot and must not outlive it;
    // the first slot equals the first seat's index.
    return {s.seats + from, s.seat_occupied + from, std::max(0, std::min(to, s.seat_count) - from), from, false, "P"};
}

// Expects the views as seats_child builds them: console A first, console B second.
void linked_tables(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb,
                   const LobbySnapshot& s, const LobbySeatView* views, int count) {
    np_ui::line(th->accent, tr("Kerrow-Link lobby"));
    ImGui::SameLine(0.0f, 0.0f);
    np_ui::line(th->text_muted, tr(" \xE2\x80\x94 two linked consoles, 2 players each"));
    np_ui::line(th->text, tr("Console A \xE2\x80\x94 Players 1 & 2"));
    seat_table(m, th, cb, "lobby_players_a", views[0], views, count, s.is_host);
    np_ui::line(th->text, tr("Console B \xE2\x80\x94 Players 3 & 4"));
    seat_table(m, th, cb, "lobby_players_b", views[1], views, count, s.is_host);
    // The count is tested before each seat is read: below 3 console B has no seat, at 3 only seat
    // 2 is looked at, and from 4 on both must be empty.
    const bool b_empty = s.seat_count < 3 || (!s.seat_occupied[2] && (s.seat_count == 3 || !s.seat_occupied[3]));
    if (b_empty)
        np_ui::wrapped_at(th->text_muted,
                          tr("Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race."), 0.0f);
}

// Works from the seated members only, so there is no note while the host is in the spectator table
// or not found.
void psx_bios_note(const LauncherTheme* th, const LobbySnapshot& s) {
    const LobbyMember* host = nullptr;
    bool all_retail = true;
    for (int32_t k = 0; k < s.seat_count; ++k) {
        if (!s.seat_occupied[k]) continue;
        if (s.seats[k].is_host) host = &s.seats[k];
        // A member whose BIOS details have not been received counts as lacking the retail BIOS, so
        // the agreement is shown only when each seated player has reported one.
        if (!s.seats[k].bios_info || !s.seats[k].has_retail_bios) all_retail = false;
    }
    if (!host) return;
    const char* note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    char text[320];
    // The host's record decides first: with OpenBIOS chosen, or no BIOS details, the other
    // players' files make no difference to the note.
    if (host->has_open_bios || !host->bios_info) {
        launcher_text::format(text, sizeof text, "Host has selected OpenBIOS for this session.%s", note);
        np_ui::wrapped_at(th->ok, text, 0.0f);
    } else if (all_retail) {
        launcher_text::format(text, sizeof text, "All users agree on proprietary BIOS SCPH1001.bin for this session.%s",
                              note);
        np_ui::wrapped_at(th->ok, text, 0.0f);
    } else {
        launcher_text::format(text, sizeof text,
                              "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s", note);
        np_ui::wrapped_at(th->text, text, 0.0f);
    }
}

// Uses the same conditions as the glyph's "in use" state, so the note and the glyph agree. The
// seat count is tested before seat 1 is read.
void psx_card_note(const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb, const LobbySnapshot& s) {
    if (s.seat_count < 2 || !s.seat_occupied[1] || !cb->offer_memory_card) return;
    const LobbyMember& r = s.seats[1];
    const bool allowed = !cb->guest_cards_allowed || cb->guest_cards_allowed(cb->user) != 0;
    if (!(r.can_bring_card && r.has_card && r.card_offered && allowed)) return;
    np_ui::linef(th->text_muted, "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.",
                 r.name);
}

void spectator_tables(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb,
                      const LobbySnapshot& s, LobbySeatView* views, int count) {
    np_ui::line(th->text_muted, tr("Spectators"));
    // seats_child adds the spectator view last, so it is at count - 1 for one console as well as
    // for two. This function must be called only when that view was added.
    seat_table(m, th, cb, "lobby_spectators", views[count - 1], views, count, s.is_host);
    bool host_watching = false, self_host = false;
    // Looks for a host among the watchers; the note differs depending on whether that host is this
    // player.
    for (int32_t k = 0; k < s.spectator_capacity; ++k)
        if (s.place_occupied[k] && s.places[k].is_host) {
            host_watching = true;
            self_host = s.places[k].is_self != 0;
        }
    if (host_watching)
        np_ui::wrapped_at(th->text_muted,
                          tr(self_host ? "You are hosting from the spectator table: you keep save states and the host "
                                         "controls; your controller is not in the game."
                                       : "The host is spectating and still runs the match."),
                          0.0f);
}

void seat_notes(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb,
                const LobbySnapshot& s) {
    // State 1 is an own swap request that still waits for an answer. The tick is called from here,
    // once per drawn frame, for as long as that lasts.
    if (cb->swap_state && cb->swap_state(cb->user) == 1) {
        np_ui::line(th->text_muted, tr("Waiting for the other player to accept the seat swap\xE2\x80\xA6"));
        if (cb->swap_tick) cb->swap_tick(cb->user);
    }
    // Rounded up for display: 4.2 seconds left reads "5 s" and 0.3 reads "1 s", so it does not
    // show 0 while requests are still being declined.
    const double left = np_swap_decline_until(m) - np_now(m);
    if (left > 0.0) np_ui::linef(th->text_muted, "Declining seat requests for another %d s.", int(left) + 1);
    if (s.is_host && (cb->move_member || cb->kick_member))
        np_ui::line(th->text_muted, tr(s.spectator_capacity > 0 ? "Drag a row to move a player; drag between the "
                                                                  "tables to move somebody in or out of play."
                                                                : "Drag a row to move a player to another seat."));
    (void)m;
}

void seats_child(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb,
                 const LobbySnapshot& s) {
    np_ui::line(th->accent_text, "PLAYERS");
    ImGui::SameLine(0.0f, 0.0f);
    np_ui::linef(th->text_muted, "  %d / %d seated", int(s.seated), int(s.seat_count));
    if (m->np.status[0]) np_ui::wrapped_at(th->warn, m->np.status, 0.0f);
    // Every table's rows, so a drop can find the dragged member in any of them.
    LobbySeatView views[3];
    // At most two player views and one spectator view, which fills the array of three. The order
    // is a rule: players first, spectators last, as linked_tables and spectator_tables pick their
    // views by position.
    int count = 0;
    if (s.linked_consoles) {
        views[count++] = seat_view(s, 0, 2);
        views[count++] = seat_view(s, 2, 4);
    } else {
        views[count++] = seat_view(s, 0, s.seat_count);
    }
    // Spectator places have their own slot range, whose start the snapshot gives; their row
    // numbers still count from S1.
    if (s.spectator_capacity > 0)
        views[count++] = {s.places, s.place_occupied, s.spectator_capacity, s.first_spectator_slot, true, "S"};
    if (s.linked_consoles) {
        linked_tables(m, th, cb, s, views, count);
    } else {
        if (s.spectator_capacity > 0) np_ui::line(th->text_muted, tr("Players"));
        seat_table(m, th, cb, "lobby_players", views[0], views, count, s.is_host);
    }
    if (is_psx(m)) psx_card_note(th, cb, s);
    if (s.spectator_capacity > 0) spectator_tables(m, th, cb, s, views, count);
    if (is_psx(m)) psx_bios_note(th, s);
    seat_notes(m, th, cb, s);
}

// The panel needs all three chat callbacks; with one missing, a line says that there is no chat
// instead of showing a panel that cannot send or read.
void side_child(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb) {
    if (cb->lobby_chat_send && cb->lobby_chat_count && cb->lobby_chat_get) {
        draw_chat_panel(m, th, np_lobby_chat_io(cb), "lobby_chat", "CHAT",
                        "Say hello \xE2\x80\x94 everyone in the room sees this.", "Message the lobby\xE2\x80\xA6",
                        "Chat is not available in this room.", m->np.lobby_chat, &m->np.lobby_chat_stamp,
                        &m->np.lobby_chat_refocus);
        return;
    }
    np_ui::line(th->accent_text, "CHAT");
    np_ui::wrapped_at(th->text_muted, tr("This build does not have lobby chat."), 0.0f);
}

// Each frame while the room lasts: the service hears whether this player can start.
void room_frame_calls(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb) {
    // Reports on each frame whether this player has a card, with a negative answer sent as 0. The
    // -1 stands where memcard_glyph passes 1 or 0 for a clicked offer.
    if (is_psx(m) && cb->offer_memory_card)
        cb->offer_memory_card(cb->user, std::max(0, np_local_memcard_has_card(m)), -1);
    // Readiness is sent before the service is asked whether to launch, so the answer can take this
    // frame's state into account.
    if (cb->set_local_ready) cb->set_local_ready(cb->user, launcher_model_can_launch(m) ? 1 : 0);
    if (cb->launch_ready && cb->launch_ready(cb->user)) np_try_launch(m);
}

} // namespace

// Draws one frame of the room. The service is polled first, its error and readiness calls follow,
// and only then is the snapshot taken that the rest of the page is drawn from.
void draw_lobby(LauncherModel* m, const LauncherTheme* th) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !th) return;
    np_lobby_entered_check(m);
    np_display_choice(m);
    if (cb->poll) cb->poll(cb->user);
    np_ingest_last_error(m, cb);
    room_frame_calls(m, cb);
    // Without a callback to ask, a LAN room is taken to last and any other room to be over.
    const bool gone = cb->in_lobby ? cb->in_lobby(cb->user) == 0 : !m->np.room_is_lan;
    if (gone) {
        np_ui::line(th->text_muted, tr("Leaving lobby\xE2\x80\xA6"));
        return;
    }
    LobbySnapshot s;
    // The views and rows drawn below point into this local snapshot, so it has to live until the
    // last of them is drawn.
    np_lobby_snapshot(m, cb, &s);
    // Names reach status lines and tooltips as they stand, so no peer may bring a sprite.
    for (LobbyMember& r : s.seats) np_clean_peer_text(r.name, sizeof r.name);
    // Spectators' names are cleaned like the players' above, before any of them is drawn.
    for (LobbyMember& r : s.places) np_clean_peer_text(r.name, sizeof r.name);
    const float avail = ImGui::GetContentRegionAvail().x;
    // From 920 on the chat stands beside the seats: 380 and a gap of 20 are set aside, which
    // leaves 520 for the tables at the narrowest. Below that the chat goes underneath with a fixed
    // height of 320.
    const bool wide = avail >= 920.0f;
    if (wide) ImGui::BeginChild("lobby_seats", ImVec2(avail - 380.0f - 20.0f, 0.0f), false);
    else imgui_compat::begin_child_fit("lobby_seats", 0.0f, false, 0);
    seats_child(m, th, cb, s);
    // ImGui requires EndChild whatever BeginChild returned, so it is not tied to a condition.
    ImGui::EndChild();
    if (wide) ImGui::SameLine(0.0f, 20.0f);
    else ImGui::Dummy(ImVec2(0.0f, 12.0f - ImGui::GetStyle().ItemSpacing.y));
    ImGui::BeginChild("lobby_side", ImVec2(0.0f, wide ? 0.0f : 320.0f), false);
    side_child(m, th, cb);
    ImGui::EndChild();
    // The dialogs are drawn after both child windows are closed, so they belong to the page itself
    // and not to one of its columns.
    draw_lobby_settings_modal(m, th);
    draw_lobby_swap_question(m, th);
    draw_lobby_rom_question(m, th);
}

} // namespace tolvane::launcher
