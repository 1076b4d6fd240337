// The player's ignore and block lists of lobby accounts: read from moderation.ini, edited and
// written back.
// Dormant: only the netplay pages use the lists, and this program's descriptor supplies no netplay
// table; the start of every run still reads the file (np_run_begin), which nothing then looks at.
// Kept with the shared launcher, which serves descriptors that supply one; the tests run it.
#include "launcher/netplay/dormant/quarn_moderation.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_model.h"
#include "platform/platform.h"
#include "ui/launcher_ini.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

using Entry = QuarnModerationEntry;

// Goes out at the top of each save. The lines start with '#', which the loader skips, so the text
// never turns into entries.
const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// Also cuts a trailing "\r" or "\n": a line end left on "[ignored]" would make the exact section
// comparison in the loader fail.
std::string strip(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Gives the index of the first match, or -1, also for a null or empty id. When the file lists an
// id twice, the earlier entry therefore decides its level.
int find(const QuarnModeration* md, const char* id) {
    if (!id || !*id) return -1;
    for (int i = 0; i < md->count; ++i)
        if (std::strcmp(md->entries[i].id, id) == 0) return i;
    return -1;
}

// The id must come back from the file exactly as it was given.
bool storable(const char* id) { return lini::id_ok(id) && std::strlen(id) <= 39; }

// These names must stay the same as the headings that load compares and save writes.
bool owned_section(const std::string& name) { return name == "ignored" || name == "blocked"; }

// Falls back to "tolvane" when the executable's name is empty, and to the working directory when
// there is no settings folder, so the path built from it always has a folder part.
std::string default_folder() {
    const std::string program = tolvane::platform::executable_path().filename().string();
    const std::filesystem::path dir = tolvane::platform::user_config_dir(program.empty() ? "tolvane" : program);
    return dir.empty() ? std::string(".") : dir.string();
}

} // namespace

extern "C" {

// Drops whatever the list held and remembers the path, which later saves write to. The loaded flag
// is set before the file is read, so a missing file gives an empty list that can still be saved.
int quarn_moderation_load(QuarnModeration* md, const char* folder) {
    md->count = 0;
    md->loaded = 1;
    const std::string dir = folder && *folder ? std::string(folder) : default_folder();
    std::snprintf(md->path, sizeof md->path, "%s/moderation.ini", dir.c_str());
    std::string text;
    if (lini::read(md->path, &text) != lini::Read::ok) return 0;
    int level = 0;
    for (const std::string& piece : lini::line_pieces(text, 511)) {
        if (md->count >= QUARN_MODERATION_MAX) break;
        const std::string line = strip(piece);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // The match is exact. A different heading sets level 0, and its lines are then passed
            // over until the next heading.
            level = line == "[ignored]" ? 1 : line == "[blocked]" ? 2 : 0;
            continue;
        }
        if (level == 0) continue;
        // "abc = Bob" gives id "abc" and label "Bob". Without '=' the position is npos, so substr
        // takes the whole line as the id and the label stays empty.
        const std::size_t eq = line.find('=');
        const std::string id = strip(line.substr(0, eq));
        std::string label = eq == std::string::npos ? std::string() : strip(line.substr(eq + 1));
        // A longer id is skipped rather than cut, since a shortened id would no longer name the
        // same account.
        if (id.empty() || id.size() > 39) continue;
        Entry& e = md->entries[md->count++];
        safe_copy(e.id, sizeof e.id, id.c_str());
        safe_copy(e.label, sizeof e.label, label.c_str());
        e.level = level;
    }
    return 0;
}

// Builds the whole text in memory and hands it over in one replace call. It needs an earlier load,
// because that is what sets the path.
int quarn_moderation_save(QuarnModeration* md) {
    if (!md->loaded) return -1;
    std::string existing;
    // The old text is needed below to carry over lines that are not the launcher's own. If it
    // cannot be read, writing would lose them, so the save stops here.
    if (lini::read(md->path, &existing) == lini::Read::failed) {
        std::fprintf(stderr, "[launcher] moderation: %s exists but cannot be read; not replaced\n", md->path);
        return -1;
    }
    std::string out = kHeader;
    // Entries are grouped by level, so their order in the file can differ from their order in the
    // array. A level without entries gets no heading.
    for (int level = 1; level <= 2; ++level) {
        bool any = false;
        for (int i = 0; i < md->count; ++i) any = any || md->entries[i].level == level;
        if (!any) continue;
        out += level == 1 ? "\n[ignored]\n" : "\n[blocked]\n";
        for (int i = 0; i < md->count; ++i)
            if (md->entries[i].level == level)
                out += std::string(md->entries[i].id) + " = " + lini::clean(md->entries[i].label) + "\n";
    }
    const std::vector<std::string> foreign = lini::foreign_lines(existing, owned_section, true);
    if (!foreign.empty()) out += "\n" + lini::join_lines(foreign);
    // The error code is not looked at: if the folder could not be made, the replace below fails
    // and reports the reason.
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::path(md->path).parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    std::string reason;
    if (!tolvane::platform::durable_replace(md->path, out.data(), out.size(), &reason)) {
        std::fprintf(stderr, "[launcher] moderation: cannot save %s: %s\n", md->path, reason.c_str());
        return -1;
    }
    return 0;
}

// An unknown, null or empty id gives 0, the same as an account on neither list.
int quarn_moderation_level(const QuarnModeration* md, const char* id) {
    const int i = find(md, id);
    return i < 0 ? 0 : md->entries[i].level;
}

// Blocked includes ignored: level 2 passes the >= 1 test, so a blocked account answers 1 here too.
int quarn_moderation_is_ignored(const QuarnModeration* md, const char* id) {
    return quarn_moderation_level(md, id) >= 1 ? 1 : 0;
}

int quarn_moderation_is_blocked(const QuarnModeration* md, const char* id) {
    return quarn_moderation_level(md, id) == 2 ? 1 : 0;
}

// Adds, changes or removes one entry, then saves at once if a file has been loaded. The save
// result is dropped, so the change holds in memory even when writing fails. Before the first load
// the change is in memory only, and that load discards it.
void quarn_moderation_set(QuarnModeration* md, const char* id, const char* label, int level) {
    if (!id || !*id || level < 0 || level > 2) return;
    const int i = find(md, id);
    if (i >= 0) {
        // The last entry fills the gap. Removing index 0 of 3 moves entry 2 to index 0 and leaves
        // a count of 2, so indexes are not stable across a removal.
        if (level == 0) md->entries[i] = md->entries[--md->count];
        else {
            md->entries[i].level = level;
            // A null or empty label keeps the name already stored.
            if (label && *label) safe_copy(md->entries[i].label, sizeof md->entries[i].label, label);
        }
    } else {
        if (level == 0 || md->count >= QUARN_MODERATION_MAX) return;
        // Checked only for new ids; an entry that came from the file can still be changed or
        // removed whatever its id looks like.
        if (!storable(id)) {
            std::fprintf(stderr, "[launcher] moderation: account id refused (more than 39 characters, or '=', ';' or "
                                 "a line break)\n");
            return;
        }
        Entry& e = md->entries[md->count++];
        safe_copy(e.id, sizeof e.id, id);
        safe_copy(e.label, sizeof e.label, label ? label : "");
        e.level = level;
    }
    if (md->loaded) quarn_moderation_save(md);
}

int quarn_moderation_count(const QuarnModeration* md) { return md->count; }

// An index out of range returns 0 and leaves the outputs untouched. The level pointer may be null.
int quarn_moderation_get(const QuarnModeration* md, int index, char* id, std::size_t id_size, char* label,
                         std::size_t label_size, int* level) {
    if (index < 0 || index >= md->count) return 0;
    safe_copy(id, id_size, md->entries[index].id);
    safe_copy(label, label_size, md->entries[index].label);
    if (level) *level = md->entries[index].level;
    return 1;
}

// Counts the full length even after the buffer is full, so a result of size or more tells the
// caller that the text was cut. It cuts between ids, never inside one.
std::size_t quarn_moderation_blocked_list(const QuarnModeration* md, char* buf, std::size_t size) {
    std::size_t total = 0;
    bool first = true;
    if (buf && size >= 1) buf[0] = 0;
    bool cut = false;
    std::size_t used = 0;
    for (int i = 0; i < md->count; ++i) {
        if (md->entries[i].level != 2) continue;
        // The length includes the ';' before every id but the first. For "ab" and "cde" that is 2
        // + 4 = 6, so the buffer needs 7 bytes.
        const std::size_t n = std::strlen(md->entries[i].id) + (first ? 0 : 1);
        total += n;
        if (buf && size >= 1 && !cut) {
            // The + 1 is for the NUL. With "ab" and "cde" in 6 bytes, the second id needs 2 + 4 +
            // 1 = 7, so the buffer keeps "ab" while the return value is still 6.
            if (used + n + 1 <= size) {
                if (!first) buf[used++] = ';';
                std::memcpy(buf + used, md->entries[i].id, std::strlen(md->entries[i].id) + 1);
                used += std::strlen(md->entries[i].id);
            } else {
                cut = true; // this id and all after it are left out
            }
        }
        first = false;
    }
    return total;
}

const char* quarn_moderation_path(const QuarnModeration* md) { return md->path; }

} // extern "C"

// The moderation list is a settings file: it lives with config.ini, not with the assets.
void np_run_begin(LauncherModel* m) { quarn_moderation_load(&m->np.moderation, lm_exe_dir(m).c_str()); }

} // namespace tolvane::launcher
