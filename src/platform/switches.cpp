#include "platform/switches.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/settings.h"

namespace tolvane::platform {
namespace {

constexpr SwitchInfo kTable[] = {
#define TOLVANE_SWITCH(id, name, kind, fallback, read, meaning) \
    {name, SwitchKind::kind, fallback, SwitchRead::read, meaning},
#include "platform/switch_list.h"
#undef TOLVANE_SWITCH
};
constexpr size_t kCount = size_t(SwitchId::count);
static_assert(std::size(kTable) == kCount);

// The values of the "start" switches, process-wide by nature: the environment is read once for
// the process. A value is reassigned only at a reload or by env_set,
// so the pointer raw() hands out stays valid until then.
struct Record {
    std::mutex lock;
    bool loaded = false;
    std::array<std::optional<std::string>, kCount> values;
};
Record& record() {
    static Record r;
    return r;
}

void load_locked(Record& r) {
    for (size_t i = 0; i < kCount; ++i) {
        if (kTable[i].read != SwitchRead::start) continue;
        const char* v = std::getenv(kTable[i].name);
        r.values[i] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    r.loaded = true;
}

} // namespace

std::span<const SwitchInfo> switch_table() { return kTable; }

const SwitchInfo& Switch::info() const { return kTable[size_t(id_)]; }

const char* Switch::raw() const {
    const SwitchInfo& i = info();
    if (i.read == SwitchRead::live) return std::getenv(i.name);
    Record& r = record();
    const std::lock_guard<std::mutex> g(r.lock);
    if (!r.loaded) load_locked(r);
    const auto& v = r.values[size_t(id_)];
    return v ? v->c_str() : nullptr;
}

std::optional<std::string> Switch::text() const {
    const SwitchInfo& i = info();
    if (i.read == SwitchRead::live) {
        const char* v = std::getenv(i.name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    Record& r = record();
    const std::lock_guard<std::mutex> g(r.lock);
    if (!r.loaded) load_locked(r);
    return r.values[size_t(id_)];
}

bool Switch::on() const { return SwitchValue{text()}.on(); }

std::optional<long long> Switch::number() const { return SwitchValue{text()}.number(); }

bool SwitchValue::on() const { return value && !value->empty() && (*value)[0] != '0'; }

std::optional<long long> SwitchValue::number() const {
    if (!value || value->empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(value->c_str(), &end, 0);
    if (errno != 0 || end == value->c_str() || *end != '\0') return std::nullopt;
    return n;
}

std::optional<Switch> switch_named(std::string_view name) {
    for (size_t i = 0; i < kCount; ++i)
        if (name == kTable[i].name) return Switch(SwitchId(i));
    return std::nullopt;
}

void reload_switches() {
    Record& r = record();
    const std::lock_guard<std::mutex> g(r.lock);
    load_locked(r);
}

void switch_record_follow_set(const char* name) {
    const auto s = switch_named(name);
    if (!s || s->info().read != SwitchRead::start) return;
    Record& r = record();
    const std::lock_guard<std::mutex> g(r.lock);
    if (!r.loaded) return;  // the first use loads it anyway
    const char* v = std::getenv(name);
    r.values[size_t(&s->info() - kTable)] = v ? std::optional<std::string>(v) : std::nullopt;
}

std::string switch_help_text() {
    size_t name_w = 0, default_w = 0;
    for (const SwitchInfo& i : kTable) {
        name_w = std::max(name_w, std::string_view(i.name).size());
        default_w = std::max(default_w, std::string_view(i.fallback).size());
    }
    std::string out = "Environment switches (name, default, meaning):\n";
    for (const SwitchInfo& i : kTable) {
        std::string line = "  " + std::string(i.name);
        line.resize(2 + name_w + 2, ' ');
        line += i.fallback;
        line.resize(2 + name_w + 2 + default_w + 2, ' ');
        line += i.meaning;
        out += line + "\n";
    }
    return out;
}

} // namespace tolvane::platform
