#pragma once
// The netplay records of one launcher model that are not the service's: the player's ignore
// and block lists of lobby accounts. Plain data, zero-filled with the model (empty, no file
// loaded); the operations on them are in launcher/netplay.
#include <cstdint>

namespace tolvane::launcher {

extern "C" {

enum { QUARN_MODERATION_MAX = 512 };

struct QuarnModerationEntry {
    char id[40];
    char label[64];
    int level;
};

// One owner's lists and the file they belong to. All zero: empty, no file loaded.
struct QuarnModeration {
    QuarnModerationEntry entries[QUARN_MODERATION_MAX];
    int count;
    uint8_t loaded;
    char path[1024];
};

} // extern "C"

} // namespace tolvane::launcher
