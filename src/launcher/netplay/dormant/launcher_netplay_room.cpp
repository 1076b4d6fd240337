// The room's data as the pages read it each frame: the seat snapshot, what blocks PLAY, the
// files the room's mods still need here, and the host's start sequence with the automatic
// input delay and prediction.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/netplay/dormant/launcher_netplay.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// A missing slot answers 0, so a service without member_count has an empty room here.
int32_t ask(const QuarnLauncherCNetplayCallbacks* cb, int32_t (*slot)(void*)) { return slot ? slot(cb->user) : 0; }

// The terminator is handled like a separator, which is what flushes the last piece. Empty pieces
// are dropped: "a,,b" gives "a" and "b", and a null list gives nothing.
std::vector<std::string> split(const char* list, char sep) {
    std::vector<std::string> out;
    std::string piece;
    for (const char* p = list ? list : ""; ; ++p) {
        if (*p == sep || *p == '\0') {
            if (!piece.empty()) out.push_back(piece);
            piece.clear();
            if (*p == '\0') break;
        } else {
            piece += *p;
        }
    }
    return out;
}

// Prefers the service's answer, then the last one remembered in the model, then the model's
// default, and returns 2 to 8. An answer of 12 is remembered as 12 but returned as 8; an answer of
// 0 with 4 remembered gives 4.
int32_t seat_count(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb) {
    int32_t n = 0;
    if (cb->room_max_players) {
        const int32_t answer = cb->room_max_players(cb->user);
        if (answer > 1) {
            m->np.room_max_players = answer;
            n = std::min(answer, 8);
        }
    }
    if (n == 0) {
        n = m->np.room_max_players;
        if (n < 1) n = launcher_model_netplay_room_max_players(m, m->np.room_is_lan);
    }
    return n <= 1 ? 2 : std::min(n, 8);
}

// Sorts the members into seats and spectator places by their slot. The spectator capacity and
// first slot must already be in the snapshot. Slots outside the arrays are ignored.
void place_members(const QuarnLauncherCNetplayCallbacks* cb, LobbySnapshot* s) {
    const int32_t members = ask(cb, cb->member_count);
    // The cap of 256 bounds the work per frame whatever count the service reports; a record that
    // cannot be read is skipped and the rest still count.
    for (int32_t i = 0; cb->get_member && i < members && i < 256; ++i) {
        LobbyMember r;
        if (!quarn_netplay_get(cb, cb->get_member, i, &r)) continue;
        if (r.is_spectator) {
            // Spectator slots are numbered from first_spectator_slot: with a first slot of 8, slot
            // 10 is place 2. The 64-bit subtraction cannot overflow on extreme values.
            const int64_t k = int64_t(r.slot) - s->first_spectator_slot; // both from the service
            if (s->spectator_capacity > 0 && k >= 0 && k < s->spectator_capacity) {
                s->places[k] = r;
                s->place_occupied[k] = r.name[0] != 0;
            }
        } else if (r.slot >= 0 && r.slot < 8) {
            s->seats[r.slot] = r;
            // A record without a name leaves its seat unoccupied. Seats at or above the room's
            // seat_count may be filled here, but the counting in np_lobby_snapshot() does not look
            // at them.
            s->seat_occupied[r.slot] = r.name[0] != 0;
        }
    }
}

// A resource's readable label; its id when the provider left the label empty.
std::string resource_label(const QuarnLauncherCModResource& r) { return r.label[0] ? r.label : r.id; }

bool provider_lists_resources(const QuarnLauncherCModProvider* p) { return p && p->resource_count && p->get_resource; }

// The provider fills these fixed arrays and may leave no terminator, so the last byte is forced
// before they are used as strings.
template <typename Record> void seal_mod_record(Record* r) {
    r->id[sizeof r->id - 1] = '\0';
    r->label[sizeof r->label - 1] = '\0';
}

} // namespace

// Walks the lobby's mods, their features and each feature's resources, and keeps the required ones
// whose status is not good on this machine. Without the lobby or provider slots it needs, the
// result is empty, which np_play_block_reason() treats as nothing missing.
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb) {
    std::vector<LobbyMissingFile> out;
    if (!m || !cb || !cb->lobby_mod_count || !cb->get_lobby_mod || !provider_lists_resources(m->mod_provider)) return out;
    const QuarnLauncherCModProvider* p = m->mod_provider;
    const int32_t mods = std::min(cb->lobby_mod_count(cb->user), 256);
    for (int32_t i = 0; i < mods; ++i) {
        LobbyMod mod;
        if (!quarn_netplay_get(cb, cb->get_lobby_mod, i, &mod) || !mod.needs_files || !mod.feature_ids[0]) continue;
        for (const std::string& feature : split(mod.feature_ids, ',')) {
            // A negative count simply skips the loop; a huge one stops at 256.
            const int n = std::min(p->resource_count(p->user, mod.package_id, feature.c_str()), 256);
            for (int k = 0; k < n; ++k) {
                QuarnLauncherCModResource r{};
                if (!p->get_resource(p->user, mod.package_id, feature.c_str(), k, &r)) continue;
                seal_mod_record(&r);
                if (!r.required || r.status_ok) continue;
                // A file that several mods ask for is listed once, under the package and feature
                // that named it first.
                const bool known = std::any_of(out.begin(), out.end(), [&](const LobbyMissingFile& f) {
                    return std::strcmp(f.resource.label, r.label) == 0;
                });
                if (!known) out.push_back({mod.package_id, feature, mod.name, r});
            }
        }
    }
    return out;
}

// Turns a list such as "a/x;b/y" into readable labels, each once and in the order found. If a/x
// requires "Disc" and "Card" and b/y names no required resource, the result is "Disc, Card, y".
std::string lobby_files_labels(const LauncherModel* m, const char* list) {
    std::vector<std::string> labels;
    auto add = [&](const std::string& label) {
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    };
    const QuarnLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    for (const std::string& piece : split(list, ';')) {
        const std::size_t slash = piece.find('/');
        // A piece without a slash names no feature and is passed over.
        if (slash == std::string::npos) continue;
        const std::string package = piece.substr(0, slash), feature = piece.substr(slash + 1);
        bool any = false;
        if (provider_lists_resources(p)) {
            const int n = std::min(p->resource_count(p->user, package.c_str(), feature.c_str()), 256);
            for (int k = 0; k < n; ++k) {
                QuarnLauncherCModResource r{};
                if (!p->get_resource(p->user, package.c_str(), feature.c_str(), k, &r)) continue;
                seal_mod_record(&r);
                if (!r.required) continue;
                add(resource_label(r));
                any = true;
            }
        }
        // With no provider, or no required resource known to it, the feature's own name is shown,
        // so the entry does not vanish.
        if (!any) add(feature);
    }
    std::string joined;
    for (const std::string& l : labels) joined += (joined.empty() ? "" : ", ") + l;
    return joined;
}

// Rebuilds the whole snapshot from nothing, so no member of an earlier frame stays behind. Seat
// count and spectator layout come first, since the placing and counting below depend on them.
void np_lobby_snapshot(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb, LobbySnapshot* out) {
    *out = LobbySnapshot{};
    if (!m || !cb) return;
    LobbySnapshot& s = *out;
    s.is_host = ask(cb, cb->is_host) != 0;
    s.seat_count = seat_count(m, cb);
    if (ask(cb, cb->spectators_enabled)) {
        s.spectator_capacity = std::clamp(ask(cb, cb->spectator_capacity), 0, 4);
        s.first_spectator_slot = cb->spectator_first_slot ? cb->spectator_first_slot(cb->user, 0) : 0;
        // Without a valid first slot there is nothing to count places from; zero capacity makes
        // place_members() drop the spectators.
        if (s.first_spectator_slot < 1) s.spectator_capacity = 0;
    }
    place_members(cb, &s);
    for (int32_t k = 0; k < s.seat_count; ++k) {
        if (!s.seat_occupied[k]) continue;
        ++s.seated;
        const LobbyMember& r = s.seats[k];
        // The host counts as seated but is not held to the ready and file counts.
        if (r.is_host) continue;
        if (!r.ready || (r.uses_mod_plan && r.mods_missing > 0)) ++s.not_ready;
        // The local player is left out because local_missing_files covers this machine. A member
        // still missing mods is counted as not ready above and not here.
        if (!r.is_self && r.uses_mod_plan && r.mods_missing <= 0 && r.files_missing > 0) ++s.need_files;
    }
    s.local_missing_files = int32_t(lobby_local_missing_files(m, cb).size());
    s.local_cannot_launch = !launcher_model_can_launch(m);
    // Linked consoles are considered only in rooms of four seats or more; smaller ones keep 0.
    if (s.seat_count > 3) {
        if (ask(cb, cb->lobby_kind) == 1) s.linked_consoles = 1;
        else if (cb->link_kind_available) s.linked_consoles = cb->link_kind_available(cb->user) != 0;
    }
}

// The order decides what the user reads: a lone host without a game file is told to wait for a
// player first, and hears about the file once someone has joined.
const char* np_play_block_reason(const LobbySnapshot* s) {
    if (!s) return "Waiting for another player to join";
    if (s->seated < 2) return "Waiting for another player to join";
    if (s->local_cannot_launch) return "Select your copy of the game first";
    if (s->local_missing_files > 0) return "Select the files this lobby's mods need first";
    if (s->not_ready > 0) return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    if (s->need_files > 0) return "Waiting for every player to select the files this lobby's mods need";
    return nullptr;
}

int32_t np_auto_input_delay(int32_t max_latency_ms, bool rollback) {
    if (!rollback) {
        // A latency of zero or less carries no measurement, so the floor is used.
        if (max_latency_ms < 1) return kNpAutoDelaySyncMin;
        // One-way trip at 60 Hz, rounded up, plus a 3-frame pad; 64-bit so a huge latency
        // cannot wrap.
        const int64_t d = (int64_t(max_latency_ms) + 32) / 33 + 3;
        // For 100 ms, (100 + 32) / 33 is 4 and the pad makes it 7. For 33 ms it is 1 + 3 = 4,
        // right at the floor.
        return int32_t(std::clamp<int64_t>(d, kNpAutoDelaySyncMin, kNpDelayMax));
    }
    // The limits are exclusive: 49 ms gives 4, 50 ms gives 5, 100 ms gives 7, and 200 ms or more
    // gives 10.
    static const int32_t kSteps[][2] = {{50, 4}, {80, 5}, {120, 7}, {160, 8}, {200, 9}};
    for (const auto& step : kSteps)
        if (max_latency_ms < step[0]) return step[1];
    return 10;
}

int32_t np_auto_input_prediction(int32_t delay) {
    if (delay < kNpDelayMin) return kNpAutoPredictionMin;
    // A delay of 7 gives 11. A delay of 2 gives exactly the minimum of 6, and 13 would give 17 and
    // is cut to 16.
    return std::clamp(delay + kNpPredictionLead, int32_t(kNpAutoPredictionMin), int32_t(kNpPredictionMax));
}

std::string np_input_delay_help() {
    char text[1024];
    // The literal is broken after some escapes because a hex escape takes in all the hex digits
    // that follow it, so "\x93" and "50" must stay apart. The rollback steps are typed out here
    // and have to be changed together with kSteps; only the delay-sync bounds are filled in.
    launcher_text::format(
        text, sizeof text,
        "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max "
        "peer RTT (WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93" "80 \xE2\x86\x92 5, "
        "80\xE2\x80\x93" "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 8, 160\xE2\x80\x93"
        "200 \xE2\x86\x92 9, 200+ \xE2\x86\x92 10.\nForced TURN floors at 6 (lobby RTT underestimates the relay "
        "path).\n\nWith delay-sync (Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame "
        "jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min %d, max %d)\n\nToo low stalls when packets arrive late. "
        "Too high adds input lag for everyone.",
        int(kNpAutoDelaySyncMin), int(kNpDelayMax));
    return text;
}

std::string np_input_prediction_help() {
    char text[768];
    // The lead and the bounds come from the constants that np_auto_input_prediction() uses, so
    // changing those updates this text.
    launcher_text::format(
        text, sizeof text,
        "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
        "prediction should be %d + delay.\n\nAuto (checkbox off): P = %d + D (clamped %d..%d).\nManual: keep the "
        "same relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until "
        "the buffer refills; sustained freezes raise delay.",
        int(kNpPredictionLead), int(kNpPredictionLead), int(kNpAutoPredictionMin), int(kNpPredictionMax));
    return text;
}

// Sends rollback, delay, prediction and start flag to the service before start_match(), so they
// are in place when the match is requested.
void np_lobby_play(LauncherModel* m) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb) return;
    if (cb->set_rollback_enabled) cb->set_rollback_enabled(cb->user, m->np.rollback);
    int32_t highest = 0;
    const int32_t members = ask(cb, cb->member_count);
    for (int32_t i = 0; cb->get_member && i < members && i < 256; ++i) {
        LobbyMember r;
        // The slowest other player sets the delay. With nobody else measured this stays 0, which
        // gives a delay of 4 in both modes.
        if (quarn_netplay_get(cb, cb->get_member, i, &r) && !r.is_self) highest = std::max(highest, r.latency_ms);
    }
    if (!m->np.manual_delay && cb->set_input_delay) {
        m->np.input_delay = np_auto_input_delay(highest, m->np.rollback != 0);
        cb->set_input_delay(cb->user, m->np.input_delay);
    }
    // Must follow the delay step, because the prediction is derived from the delay just chosen, or
    // from the manual one. Without rollback no prediction is sent.
    if (m->np.rollback && !m->np.manual_prediction && cb->set_input_prediction) {
        m->np.input_prediction = np_auto_input_prediction(m->np.input_delay);
        cb->set_input_prediction(cb->user, m->np.input_prediction);
    }
    if (cb->set_start_flag) cb->set_start_flag(cb->user, cb->start_query && cb->start_query(cb->user, 1) ? 0 : 1);
    QuarnLauncherCSettings match;
    np_settings_for_service(&m->settings, &match);
    // 0 means the service accepted the start; a missing slot is treated like a refusal.
    if (!cb->start_match || cb->start_match(cb->user, &match) != 0) {
        safe_copy(m->np.status, sizeof m->np.status,
                  "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    // Cleared before np_try_launch(), which may write a refusal of its own that has to stay
    // visible.
    m->np.status[0] = '\0';
    if (ask(cb, cb->launch_ready)) np_try_launch(m);
    else safe_copy(m->np.status, sizeof m->np.status, "Starting match\xE2\x80\xA6");
}

} // namespace tolvane::launcher
