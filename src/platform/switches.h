#pragma once
// The environment switches as one record: the table in switch_list.h names every variable the
// program and its launcher read, with its kind, default and meaning. read_settings()
// (settings.cpp) alone reads them through their objects here; every other file receives the
// values in the settings record of settings.h.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvane::platform {

enum class SwitchKind : uint8_t { flag, number, text, path };
enum class SwitchRead : uint8_t { start, live };

struct SwitchInfo {
    const char* name;
    SwitchKind kind;
    const char* fallback;  // the default, as a user reads it
    SwitchRead read;
    const char* meaning;
};

enum class SwitchId : uint16_t {
#define TOLVANE_SWITCH(id, name, kind, fallback, read, meaning) id,
#include "platform/switch_list.h"
#undef TOLVANE_SWITCH
    count
};

std::span<const SwitchInfo> switch_table();

class Switch {
public:
    constexpr explicit Switch(SwitchId id) : id_(id) {}
    const SwitchInfo& info() const;
    const char* name() const { return info().name; }
    // The value, or nullopt when the variable is not set.
    std::optional<std::string> text() const;
    // The value as the environment holds it, or null when unset: valid until the next reload.
    const char* raw() const;
    // Set, even empty.
    bool is_set() const { return raw() != nullptr; }
    // Set, not empty and not beginning with '0'.
    bool on() const;
    // The whole value as a number (0x.., 0.., decimal); nullopt when unset, empty or not one.
    std::optional<long long> number() const;

private:
    SwitchId id_;
};

namespace sw {
#define TOLVANE_SWITCH(id, name, kind, fallback, read, meaning) inline constexpr Switch id{SwitchId::id};
#include "platform/switch_list.h"
#undef TOLVANE_SWITCH
} // namespace sw

// The switch of a variable name, or nullopt when the table has none by that name.
std::optional<Switch> switch_named(std::string_view name);

// Takes every "start" switch from the environment into the record again. The record loads
// itself at its first use; the session reloads it at start-up and when a run starts.
void reload_switches();

// Keeps the record's entry of a variable in step after the process set it (env_set calls it).
void switch_record_follow_set(const char* name);

// The table as `--help-env` prints it: one line a switch, name, default and meaning aligned.
std::string switch_help_text();

} // namespace tolvane::platform
