#pragma once
// UDP port probes for the netplay pages, and the port of an endpoint text ("host:port").
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <cstddef>

namespace tolvane::launcher {

extern "C" {
int lng_net_startup(void);
// 1 when a UDP socket can be bound to 0.0.0.0 on the port (1..65535) right now.
int launcher_udp_port_available(unsigned port);
// The first bindable port of first, first + 1, ... (count ports, never past 65535), or -1.
int launcher_udp_find_free_port(unsigned first, int count);
// "0.0.0.0:<port>" with the first free port of 7778..7809; 0 ok, -1 none or no room.
int launcher_udp_prepare_guest_bind(char* buf, std::size_t size);
// The number after the last ':' (1..65535), else 7777.
int launcher_endpoint_port(const char* endpoint);
// Rewrites the text in place as "host:port" ("0.0.0.0" for an empty host); 0 ok, -1 failed.
int launcher_endpoint_set_port(char* endpoint, std::size_t size, int port);
}

} // namespace tolvane::launcher
