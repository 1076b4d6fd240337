#pragma once
// The player's own ignore and block lists of lobby accounts, kept in moderation.ini.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <cstddef>
#include <cstdint>

#include "launcher/model/dormant/launcher_netplay_records.h"

namespace tolvane::launcher {

extern "C" {

// Reads "<folder>/moderation.ini"; a null or empty folder is the user's settings folder
// ($XDG_CONFIG_HOME or ~/.config, under the program's name). Always 0.
int quarn_moderation_load(QuarnModeration* md, const char* folder);
// 0 written; -1 not loaded or not written (the reason goes to standard error).
int quarn_moderation_save(QuarnModeration* md);
int quarn_moderation_level(const QuarnModeration* md, const char* id); // 0 none, 1 ignored, 2 blocked
int quarn_moderation_is_ignored(const QuarnModeration* md, const char* id);
int quarn_moderation_is_blocked(const QuarnModeration* md, const char* id);
// Level 0 removes. Ids longer than 39 characters, or with '=', ';' or a line break, are refused.
void quarn_moderation_set(QuarnModeration* md, const char* id, const char* label, int level);
int quarn_moderation_count(const QuarnModeration* md);
int quarn_moderation_get(const QuarnModeration* md, int index, char* id, std::size_t id_size, char* label,
                         std::size_t label_size, int* level);
// The blocked ids joined with ';'. Returns the length of the whole list (without the NUL),
// so a caller sizes its buffer from a first call with a null buffer.
std::size_t quarn_moderation_blocked_list(const QuarnModeration* md, char* buf, std::size_t size);
// The file in use ("" before the first load).
const char* quarn_moderation_path(const QuarnModeration* md);
}

struct LauncherModel;
// Reads the model's lists from the program's settings folder when the launcher's loop starts.
void np_run_begin(LauncherModel* m);

} // namespace tolvane::launcher
