#pragma once
// Device switches as the session would read them from an environment holding exactly `env`.
#include <map>
#include <optional>
#include <string>

#include "gba/device_switches.h"

namespace switches_test {

inline gba::DeviceSwitches switches_from(const std::map<std::string, std::string>& env) {
    return gba::parse_device_switches([&env](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
}

} // namespace switches_test
