// Dormant: only a PlayStation or Nintendo 64 descriptor reaches this, and this program's is a Game
// Boy Advance one. Kept with the shared launcher, which serves the other consoles' descriptors; the
// tests run it.
#include "launcher/input/dormant/zui_pad_binds.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/launcher_ini.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

using Value = ZuiPadValue;
using Profile = ZuiPadProfile;
using Store = ZuiPadStore;

// Bounds every loop over a mapping: a spec that lists more keys than a store can hold is cut to
// ZUI_PAD_MAX_KEYS, and a negative count becomes 0.
int key_count(const PadBindsSpec* spec) { return std::clamp(spec->count, 0, int(ZUI_PAD_MAX_KEYS)); }

// Gives "" for a missing table or entry, so callers can copy or compare the result without a null
// test. The index must be below key_count.
const char* spec_default(const PadBindsSpec* spec, int i) {
    return spec->defaults && spec->defaults[i] ? spec->defaults[i] : "";
}

// Stores are told apart by the address of their spec, not its contents, so a spec must stay at one
// address for as long as b is used. A store with a null spec is free; the first use of a spec
// claims one, and nothing here gives it back.
Store* find_store(ZuiPadBinds* b, const PadBindsSpec* spec) {
    if (!b || !spec) return nullptr;
    for (auto& s : b->stores)
        if (s.spec == spec) return &s;
    for (auto& s : b->stores)
        if (!s.spec) {
            // Starting from an empty store leaves loaded at 0, which makes ensure_init read the
            // file.
            s = Store{};
            s.spec = spec;
            return &s;
        }
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise ZUI_PAD_MAX_STORES\n",
                 static_cast<const void*>(spec));
    return nullptr;
}

// The comparison is exact. parse lowers the GUIDs it reads, so a caller has to pass lower case to
// find a profile that came from the file.
Profile* find_profile(Store& s, const char* guid) {
    if (!guid || !*guid) return nullptr;
    for (auto& p : s.profiles)
        if (p.in_use && std::strcmp(p.guid, guid) == 0) return &p;
    return nullptr;
}

// Finds the profile or sets one up in the first free slot. Null means an empty GUID or a full
// table, and callers then change nothing.
Profile* alloc_map(Store& s, const char* guid) {
    if (!guid || !*guid) return nullptr;
    if (Profile* p = find_profile(s, guid)) return p;
    for (auto& p : s.profiles) {
        if (p.in_use) continue;
        p = Profile{};
        p.in_use = 1;
        p.deadzone = s.spec->default_deadzone;
        safe_copy(p.guid, sizeof p.guid, guid);
        // The profile takes a copy of the default mapping, so later changes to the defaults don't
        // reach it. An input that is empty in the defaults takes the spec's own default.
        for (int i = 0; i < key_count(s.spec); ++i)
            safe_copy(p.values[i], sizeof(Value), s.defaults[i][0] ? s.defaults[i] : spec_default(s.spec, i));
        return &p;
    }
    return nullptr;
}

// Stores one source per input: of "a, b" only "a" is kept. "none" and "disabled" become the empty
// string, the stored form of unbound, which write_ini turns back into "none". A key the spec
// doesn't list is ignored, and the spec's keys must be lower case to match.
void set_mapping(Store& s, Value* values, const std::string& key_raw, const std::string& value_raw) {
    const std::string key = lini::lower(key_raw.substr(0, 31));
    for (int i = 0; i < key_count(s.spec); ++i) {
        if (key != s.spec->keys[i]) continue;
        std::string v = value_raw.substr(0, 47);
        v = lini::lower(lini::trim(v.substr(0, v.find(','))));
        if (v == "none" || v == "disabled") v.clear();
        safe_copy(values[i], sizeof(Value), v.c_str());
        return;
    }
}

// Adds to the store, so the caller has to clear the profiles and set the defaults first.
void parse(Store& s, const std::string& text) {
    enum { none, gamepads, mapping, device } mode = none;
    Profile* prof = nullptr;
    for (const std::string& piece : lini::line_pieces(text, 255)) {
        const std::string line = lini::trim(piece);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            std::size_t close = line.find(']');
            std::string name = lini::lower(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            if (name.size() > 95) name.resize(95);
            mode = none;
            if (name == "gamepads") mode = gamepads;
            else if (name == "mapping") mode = mapping;
            else if (name.size() > 8 && name.compare(0, 8, "mapping.") == 0) {
                // The prefix is eight characters long, so "mapping.0300" gives the GUID "0300",
                // and the size test above rejects a bare "mapping.". With a full table prof is
                // null and the section's lines are skipped.
                mode = device;
                prof = alloc_map(s, name.substr(8, 39).c_str());
            }
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lini::trim(line.substr(0, eq));
        const std::string value = lini::trim(line.substr(eq + 1));
        if (mode == gamepads) {
            // A line in [gamepads] is enough to create a profile, even when the controller has no
            // mapping section of its own.
            if (Profile* p = alloc_map(s, lini::lower(key.substr(0, 39)).c_str()))
                safe_copy(p->name, sizeof p->name, value.c_str());
        } else if (mode == mapping) {
            set_mapping(s, s.defaults, key, value);
        } else if (mode == device && prof) {
            const std::string k = lini::lower(key.substr(0, 31));
            if (k == "deadzone") prof->deadzone = std::clamp(std::atoi(value.c_str()), 0, 100);
            else if (k == "name_custom") prof->custom = std::atoi(value.c_str()) != 0;
            else if (k == "name") {
                // A name already set from [gamepads] wins over the one in the device section.
                if (!prof->name[0]) safe_copy(prof->name, sizeof prof->name, value.c_str());
            } else set_mapping(s, prof->values, key, value);
        }
    }
}

// Undoes a direction bound twice: a direction key holding another direction's default while
// that direction still holds it goes back to its own default.
bool heal_cardinals(const PadBindsSpec* spec, Value* values) {
    // The range is cut to the keys that exist, so a spec with no direction keys gives an empty
    // loop and no change.
    const int first = std::max(0, spec->first_cardinal);
    const int end = std::min({first + spec->cardinal_count, key_count(spec)});
    bool changed = false;
    for (int i = first; i < end; ++i) {
        // Say up defaults to dpup and down to dpdown. If both hold dpdown, up goes back to dpup.
        // If the two are swapped, down holds dpup, the test below fails and the swap is kept.
        if (!values[i][0] || std::strcmp(values[i], spec_default(spec, i)) == 0) continue;
        for (int j = first; j < end; ++j) {
            if (j == i) continue;
            const char* dj = spec_default(spec, j);
            if (*dj && std::strcmp(values[i], dj) == 0 && std::strcmp(values[j], dj) == 0) {
                safe_copy(values[i], sizeof(Value), spec_default(spec, i));
                changed = true;
                break;
            }
        }
    }
    return changed;
}

// Names the sections write_ini builds anew. They must cover those parse reads; one left out here
// would be carried over as foreign text and then written a second time.
bool own_section(const std::string& name) {
    return name == "mapping" || name == "gamepads" || name.compare(0, 8, "mapping.") == 0;
}

// Rewrites the whole file from the store. It reads the file again first, so that sections
// belonging to others are taken as they stand now and not as they were at load.
void write_ini(const Store& s) {
    std::string existing;
    if (lini::read(s.path, &existing) == lini::Read::failed) return; // never overwrite what we could not read
    std::string out;
    for (const std::string& line : lini::foreign_lines(existing, own_section, false))
        if (!line.empty()) out += line + "\n";
    // The seed is used only when no foreign text was kept, as with a new file.
    if (out.empty() && s.spec->seed) out = s.spec->seed;

    const PadBindsSpec* spec = s.spec;
    int width = spec->key_width;
    // Without a width from the spec, names are padded to 11 columns or to the longest key, so that
    // the equals signs line up.
    if (width <= 0) {
        width = 11;
        for (int i = 0; i < key_count(spec); ++i) width = std::max(width, int(std::strlen(spec->keys[i])));
    }
    char line[256];
    auto put = [&](const char* key, const char* value) {
        std::snprintf(line, sizeof line, "%-*s = %s\n", width, key, value);
        out += line;
    };
    std::string gp;
    // Controllers without a name are left out here; their own section below still records them.
    for (const auto& p : s.profiles)
        if (p.in_use && p.name[0]) gp += std::string(p.guid) + " = " + lini::clean(p.name) + "\n";
    if (!gp.empty()) out += "[gamepads]\n" + gp + "\n";
    out += "[mapping]\n";
    // An unbound input is written as "none" and not dropped, because a missing key would come back
    // with its default at the next load.
    for (int i = 0; i < key_count(spec); ++i) put(spec->keys[i], s.defaults[i][0] ? s.defaults[i] : "none");
    out += "\n";
    for (const auto& p : s.profiles) {
        if (!p.in_use) continue;
        out += "[mapping." + std::string(p.guid) + "]\n";
        put("deadzone", std::to_string(std::clamp(p.deadzone, 0, 100)).c_str());
        put("name_custom", p.custom ? "1" : "0");
        for (int i = 0; i < key_count(spec); ++i) put(spec->keys[i], p.values[i][0] ? p.values[i] : "none");
        out += "\n";
    }
    lini::write(s.path, out);
}

// Every public operation on a store comes through here, so none needs init before it. The file is
// read again when the path differs from the loaded one. A null path never counts as loaded, so it
// reads "input.ini" on each call.
Store* ensure_init(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path) {
    Store* s = find_store(b, spec);
    if (!s) return nullptr;
    if (s->loaded && path && std::strcmp(s->path, path) == 0) return s;
    safe_copy(s->path, sizeof s->path, path ? path : "input.ini");
    for (int i = 0; i < ZUI_PAD_MAX_KEYS; ++i) s->defaults[i][0] = 0;
    // Must come before parse, since alloc_map copies these values into each new profile.
    for (int i = 0; i < key_count(spec); ++i) safe_copy(s->defaults[i], sizeof(Value), spec_default(spec, i));
    for (auto& p : s->profiles) p = Profile{};
    std::string text;
    const lini::Read r = lini::read(s->path, &text);
    if (r == lini::Read::ok) parse(*s, text);

    // Healing works on the values in memory; the changed flag then has them written below.
    bool changed = heal_cardinals(spec, s->defaults);
    // The heal call stands left of the ||, so each profile is healed even when changed is already
    // true.
    for (auto& p : s->profiles)
        if (p.in_use) changed = heal_cardinals(spec, p.values) || changed;

    // The probe is a null-terminated list of line beginnings. One match anywhere in the file is
    // enough; with no match the file is written again in full. A spec without a probe counts as
    // matched.
    bool probed = !spec->probe || !spec->probe[0];
    if (!probed && r == lini::Read::ok) {
        for (const std::string& line : lini::split_lines(text)) {
            const std::size_t b = line.find_first_not_of(" \t");
            for (int k = 0; b != std::string::npos && spec->probe[k] && !probed; ++k)
                probed = line.compare(b, std::strlen(spec->probe[k]), spec->probe[k]) == 0;
            if (probed) break;
        }
    }
    s->loaded = 1;
    // Nothing is written after a failed read. The store then works from the defaults and still
    // counts as loaded, so the next call with the same path doesn't read again.
    if (r == lini::Read::missing || (r == lini::Read::ok && (changed || !probed))) write_ini(*s);
    return s;
}

bool key_ok(const Store& s, int key) { return key >= 0 && key < key_count(s.spec); }

} // namespace

extern "C" {

void zui_pad_binds_init(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path) {
    if (Store* s = find_store(b, spec)) {
        // Clearing loaded forces a fresh read even for the same path, and what was in memory is
        // replaced.
        s->loaded = 0;
        ensure_init(b, spec, path);
    }
}

void zui_pad_binds_remember(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid,
                            const char* name, int deadzone) {
    Store* s = ensure_init(b, spec, path);
    if (!s || !lini::guid_ok(guid)) return;
    Profile* p = alloc_map(*s, guid);
    if (!p) return;
    // The generic name "Gamepad" never replaces a stored one, and a name marked custom stays as it
    // is.
    if (name && *name && std::strcmp(name, "Gamepad") != 0 && !(p->custom && p->name[0]))
        safe_copy(p->name, sizeof p->name, name);
    // A negative dead zone means no change; 150 is stored as 100.
    if (deadzone >= 0) p->deadzone = std::min(deadzone, 100);
    write_ini(*s);
}

void zui_pad_binds_save_profile(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid,
                                const char* name, int custom, int deadzone) {
    Store* s = ensure_init(b, spec, path);
    if (!s || !lini::guid_ok(guid)) return;
    Profile* p = alloc_map(*s, guid);
    if (!p) return;
    // Unlike remember, this replaces a custom name too. An empty name keeps the old one.
    if (name && *name) safe_copy(p->name, sizeof p->name, name);
    p->custom = custom ? 1 : 0;
    p->deadzone = std::clamp(deadzone < 0 ? spec->default_deadzone : deadzone, 0, 100);
    write_ini(*s);
}

void zui_pad_binds_rename(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid,
                          const char* name) {
    Store* s = ensure_init(b, spec, path);
    if (!s || !lini::guid_ok(guid) || !name || !*name) return;
    Profile* p = alloc_map(*s, guid);
    if (!p) return;
    safe_copy(p->name, sizeof p->name, name);
    // This mark is what makes remember keep the name when the controller is seen again.
    p->custom = 1;
    write_ini(*s);
}

void zui_pad_binds_delete(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid) {
    Store* s = ensure_init(b, spec, path);
    if (!s) return;
    // No check of the GUID's form is needed, as only a stored one can match. Once cleared, the
    // slot is free for alloc_map and its section is left out of the file.
    Profile* p = find_profile(*s, guid);
    if (!p) return;
    *p = Profile{};
    write_ini(*s);
}

void zui_pad_binds_label(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid, int key,
                         char* buf, std::size_t size) {
    if (!buf || size == 0) return;
    Store* s = ensure_init(b, spec, path);
    const char* text = "(unbound)";
    if (s && key_ok(*s, key)) {
        // The profile's value comes first, then the store's default, then the spec's. "(unbound)"
        // is left when all three are empty, the key is out of range or there is no store.
        const Profile* p = find_profile(*s, guid);
        if (p && p->values[key][0]) text = p->values[key];
        else if (s->defaults[key][0]) text = s->defaults[key];
        else if (*spec_default(spec, key)) text = spec_default(spec, key);
    }
    safe_copy(buf, size, text);
}

void zui_pad_binds_set(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid, int key, int kind,
                       int code, int direction) {
    Store* s = ensure_init(b, spec, path);
    if (!s || !key_ok(*s, key) || !lini::guid_ok(guid)) return;
    Profile* p = alloc_map(*s, guid);
    if (!p) return;
    // Cleared first, so a kind other than 1 or 2 unbinds the input, as does a button SDL has no
    // name for.
    p->values[key][0] = 0;
    if (kind == 1) {
        const char* n = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(code));
        if (n) safe_copy(p->values[key], sizeof(Value), n);
    } else if (kind == 2) {
        const char* n = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(code));
        // The sign is part of the stored text: the left stick's x axis with direction -1 gives
        // "leftx-", and 0 or more gives "leftx+".
        std::snprintf(p->values[key], sizeof(Value), "%s%c", n ? n : "axis", direction < 0 ? '-' : '+');
    }
    write_ini(*s);
}

void zui_pad_binds_reset(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid) {
    Store* s = ensure_init(b, spec, path);
    if (!s || !lini::guid_ok(guid)) return;
    Profile* p = alloc_map(*s, guid);
    if (!p) return;
    // Goes back to the spec's defaults, not to the [mapping] section of the file. Name, custom
    // mark and dead zone stay.
    for (int i = 0; i < key_count(spec); ++i) safe_copy(p->values[i], sizeof(Value), spec_default(spec, i));
    write_ini(*s);
}

int zui_pad_binds_known_count(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path) {
    Store* s = ensure_init(b, spec, path);
    if (!s) return 0;
    int n = 0;
    for (const auto& p : s->profiles) n += p.in_use ? 1 : 0;
    return n;
}

int zui_pad_binds_known_at(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, int position, char* guid,
                           std::size_t guid_size, char* label, std::size_t label_size) {
    Store* s = ensure_init(b, spec, path);
    if (!s || position < 0) return 0;
    for (const auto& p : s->profiles) {
        // The position drops only on a slot in use, because the first test cuts the second short.
        // With slots used, free and used, position 1 is the third slot.
        if (!p.in_use || position-- != 0) continue;
        safe_copy(guid, guid_size, p.guid);
        std::string l;
        // A controller without a name of its own is shown by the last eight characters of its
        // GUID, which helps tell several of them apart.
        if (p.name[0] && std::strcmp(p.name, "Gamepad") != 0) l = p.name;
        else if (std::strlen(p.guid) >= 8) l = std::string("Controller \xE2\x80\xA6") + (p.guid + std::strlen(p.guid) - 8);
        else l = "Controller";
        safe_copy(label, label_size, l.c_str());
        return 1;
    }
    return 0;
}

void zui_pad_binds_name(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid, char* buf,
                        std::size_t size) {
    Store* s = ensure_init(b, spec, path);
    const Profile* p = s ? find_profile(*s, guid) : nullptr;
    safe_copy(buf, size, p ? p->name : "");
}

int zui_pad_binds_name_is_custom(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid) {
    Store* s = ensure_init(b, spec, path);
    const Profile* p = s ? find_profile(*s, guid) : nullptr;
    return p && p->custom ? 1 : 0;
}

int zui_pad_binds_deadzone(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid) {
    Store* s = ensure_init(b, spec, path);
    const Profile* p = s ? find_profile(*s, guid) : nullptr;
    // Clamped on the way out, since alloc_map copies the spec's default as it is.
    if (p) return std::clamp(p->deadzone, 0, 100);
    return spec ? spec->default_deadzone : 0;
}

void zui_pad_binds_sibling_path(const char* bind_path, const char* file_name, char* buf, std::size_t size) {
    if (!buf || size == 0) return;
    buf[0] = 0;
    if (!file_name || !*file_name) return;
    std::string out;
    if (bind_path) {
        const char* sep = nullptr;
        // Runs to the end so that the last separator wins: "saves/keys.ini" with "input.ini" gives
        // "saves/input.ini". Without a separator the result is the bare file name.
        for (const char* p = bind_path; *p; ++p)
            if (*p == '/' || *p == '\\') sep = p;
        if (sep) out.assign(bind_path, std::size_t(sep - bind_path) + 1);
    }
    out += file_name;
    safe_copy(buf, size, out.c_str());
}

} // extern "C"

} // namespace tolvane::launcher
