// The model's netplay group at start: the player's name, the lobby server, the default ports,
// delay and prediction, and what the service answers about the room it may already be in.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <algorithm>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

void lm_copy_service_text(char* out, std::size_t size, const char* text) {
    if (!out || size == 0) return;
    if (!text) {
        out[0] = '\0';
        return;
    }
    const void* end = std::memchr(text, 0, size - 1);
    const std::size_t n = end ? std::size_t(static_cast<const char*>(end) - text) : size - 1;
    launcher_text::copy_n(out, size, text, n);
}

void lm_init_netplay(LauncherModel* m, const QuarnLauncherCGame* g) {
    if (!m) return;
    QuarnLauncherCSettings& s = m->settings;
    const QuarnLauncherCNetplayCallbacks* cb = m->netplay_offered ? m->netplay : nullptr;
    if (cb && !s.netplay_name[0] && cb->saved_player_name)
        lm_copy_service_text(s.netplay_name, sizeof s.netplay_name, cb->saved_player_name(cb->user));
    safe_copy(m->np.player_name, sizeof m->np.player_name, s.netplay_name);
    if (cb && cb->lobby_server_url) lm_copy_service_text(m->np.server_url, sizeof m->np.server_url, cb->lobby_server_url(cb->user));
    if (m->np.player_name[0])
        launcher_text::format(m->np.lobby_name, sizeof m->np.lobby_name, "%s's Lobby", m->np.player_name);
    safe_copy(m->np.host_port, sizeof m->np.host_port, "7777");
    safe_copy(m->np.join_port, sizeof m->np.join_port, "7777");
    safe_copy(m->np.host_address, sizeof m->np.host_address, "Detecting...");
    safe_copy(m->np.join_address, sizeof m->np.join_address, "127.0.0.1");
    m->np.selected_lobby = -1;
    m->np.input_delay = 6;
    m->np.input_prediction = 10;
    m->np.rollback = 1;
    // Room size: the service's answer when it names a real room, else the player count.
    const int32_t by_service = cb && cb->max_players_for ? cb->max_players_for(cb->user, 0) : 0;
    m->np.max_players = by_service >= 2 ? std::min(by_service, 8) : std::min(std::max(m->players, 2), 8);
    if (cb && cb->set_max_players) {
        const int32_t rollback = cb->set_max_players(cb->user, m->np.max_players);
        if (rollback >= 0) m->np.rollback = rollback ? 1 : 0;
    }
    if (!cb || !g || !g->open_on_netplay) return;
    m->np.list_requested = 1;
    if (!cb->in_lobby || !cb->in_lobby(cb->user)) return;
    if (!lm_empty(g->netplay_room_address)) {
        lm_copy_service_text(m->np.start_text, sizeof m->np.start_text, g->netplay_room_address);
        m->np.start_has_text = 1;
        safe_copy(m->np.room_address, sizeof m->np.room_address, m->np.start_text);
        m->np.room_is_lan = 1;
    }
    if (cb->rollback_enabled) m->np.rollback = cb->rollback_enabled(cb->user) ? 1 : 0;
    if (cb->input_delay) {
        const int32_t delay = cb->input_delay(cb->user);
        m->np.input_delay = delay < 2 ? 6 : std::min(delay, int32_t(kLauncherNetplayDelayMax));
    }
}

} // namespace tolvane::launcher
