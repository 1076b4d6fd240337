// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include "launcher/netplay/dormant/launcher_udp_port.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace tolvane::launcher {

extern "C" {

// Sockets need no start-up here; kept so callers are the same on every system.
int lng_net_startup(void) { return 0; }

int launcher_udp_port_available(unsigned port) {
    lng_net_startup();
    if (port < 1 || port > 65535) return 0;
    return tolvane::platform::udp_port_free(uint16_t(port)) ? 1 : 0;
}

int launcher_udp_find_free_port(unsigned first, int count) {
    lng_net_startup();
    if (first < 1 || first > 65535) first = 7777;
    if (count <= 0) count = 32;
    for (unsigned p = first; p <= 65535 && p < first + unsigned(count); ++p)
        if (tolvane::platform::udp_port_free(uint16_t(p))) return int(p);
    return -1;
}

int launcher_udp_prepare_guest_bind(char* buf, std::size_t size) {
    const int port = launcher_udp_find_free_port(7778, 32);
    if (port < 0 || !buf || size < 16) return -1;
    const int n = std::snprintf(buf, size, "0.0.0.0:%d", port);
    return n > 0 && std::size_t(n) < size ? 0 : -1;
}

int launcher_endpoint_port(const char* endpoint) {
    if (!endpoint || !*endpoint) return 7777;
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon || !colon[1]) return 7777;
    const int port = std::atoi(colon + 1);
    return port >= 1 && port <= 65535 ? port : 7777;
}

int launcher_endpoint_set_port(char* endpoint, std::size_t size, int port) {
    if (!endpoint || size < 4 || port < 1 || port > 65535) return -1;
    const char* colon = std::strrchr(endpoint, ':');
    std::string host = colon ? std::string(endpoint, std::size_t(colon - endpoint)) : std::string(endpoint);
    if (host.size() > 63) host.resize(63);
    if (host.empty()) host = "0.0.0.0";
    const std::string text = host + ":" + std::to_string(port);
    if (text.size() + 1 > size) return -1;
    std::memcpy(endpoint, text.c_str(), text.size() + 1);
    return 0;
}

} // extern "C"

} // namespace tolvane::launcher
