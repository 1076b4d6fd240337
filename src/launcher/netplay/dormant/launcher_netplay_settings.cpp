// "saves/netplay/network settings": the lobby URL, the preferred host address and port, kept
// between runs. Written and read without error reports: a lost file only costs the defaults.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/netplay/dormant/launcher_netplay.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

const char* const kNetworkSettingsPath = "saves/netplay/network settings";

void np_save_network_settings_to(LauncherModel* m, const char* path) {
    if (!m || !path) return;
    const std::filesystem::path file(path);
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return;
    const char* ip = m->np.preferred_address[0] ? m->np.preferred_address : m->np.host_address;
    std::fprintf(f, "lobby_url=%s\n", m->np.server_url);
    std::fprintf(f, "preferred_ip=%s\n", ip);
    std::fprintf(f, "preferred_port=%s\n", m->np.host_port);
    std::fclose(f);
}

void np_save_network_settings(LauncherModel* m) {
    if (!np_table(m)) return;
    np_save_network_settings_to(m, kNetworkSettingsPath);
}

void np_read_network_settings_from(LauncherModel* m, const char* path) {
    if (!m || !path) return;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return;
    char line[320];
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\n")] = '\0';
        line[std::strcspn(line, "\r")] = '\0';
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        const char* value = eq + 1;
        if (!value[0]) continue;
        if (std::strcmp(line, "lobby_url") == 0) {
            safe_copy(m->np.server_url, sizeof m->np.server_url, value);
        } else if (std::strcmp(line, "preferred_ip") == 0) {
            safe_copy(m->np.host_address, sizeof m->np.host_address, value);
            safe_copy(m->np.preferred_address, sizeof m->np.preferred_address, value);
        } else if (std::strcmp(line, "preferred_port") == 0) {
            safe_copy(m->np.host_port, sizeof m->np.host_port, value);
        }
    }
    std::fclose(f);
}

void np_read_network_settings(LauncherModel* m) {
    if (!np_table(m)) return;
    np_read_network_settings_from(m, kNetworkSettingsPath);
}

} // namespace tolvane::launcher
