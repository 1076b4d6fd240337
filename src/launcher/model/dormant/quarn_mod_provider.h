#pragma once
// The mod provider interface: a table of callbacks that owns the game's mods (installation,
// enabling, options, resources) and the fixed-size records that cross it. Every operation
// takes the provider's user data first and may be null. Texts are NUL-terminated UTF-8
// within their fields; getters fill a caller-zeroed record and return non-zero when they did.
// Like the descriptor it hangs from, it stays outside the launcher's namespace: a game fills it.
// Dormant: this program's descriptor supplies no mod provider, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <cstddef>
#include <cstdint>

extern "C" {

struct QuarnLauncherCModAuthorLink {
    char name[64];
    char url[256];
};

struct QuarnLauncherCModPackage {
    char id[96];
    char version[32];
    char display_name[128];
    char author[96];
    QuarnLauncherCModAuthorLink links[8];
    int32_t link_count;
    char description[512];
    char licence[64];
    char source_label[128];
    char source_url[256];
    char status_note[256];
    int32_t enabled;
    int32_t option_count;
    int32_t removable;
    int32_t has_status_note;
};

struct QuarnLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char title[128];
    char author[96];
    QuarnLauncherCModAuthorLink links[8];
    int32_t link_count;
    char description[512];
    char source_label[128];
    char source_url[256];
    char group[96];
    char warning[256];
    int32_t enabled;
    int32_t option_count;
    int32_t has_warning;
    int32_t camera;           // the feature adds camera controls
    int32_t hidden;
    int32_t maturity;         // 0 normal, 1 experimental, 2 developer
    int32_t quick;            // shown in Quick Mods
    int32_t forces_vsync_off;
};

struct QuarnLauncherCModOption {
    char key[96];
    char label[128];
    char help[512];
    char section[96];
    char value[256];
    int32_t kind; // 0 switch, 1 choice, 2 integer, 3 text
    int64_t minimum;
    int64_t maximum;
    int64_t step;
    int32_t choice_count;
    int32_t read_only;
};

struct QuarnLauncherCModChoice {
    char value[128];
    char label[128];
};

struct QuarnLauncherCModVersion {
    char version[32];
    int32_t current;
};

struct QuarnLauncherCModReport {
    int32_t severity; // 2 = warning
    char name[192];
    char message[512];
    char first[96];
    char second[96];
};

struct QuarnLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char patterns[128]; // comma-separated
    char pattern_description[128];
    int32_t required;
    int32_t status_ok;
    char type[64]; // "directory" or "folder" for a folder
};

// Progress of a running commit: 1 go on, 0 cancel.
typedef int (*QuarnLauncherCModReportFn)(void* job, float fraction, const char* text);

// Operations that name a package or a feature receive its id text (a record, which begins
// with its id, may be passed as well).
struct QuarnLauncherCModProvider {
    void* user;
    int (*package_count)(void* user);
    int (*get_package)(void* user, int index, QuarnLauncherCModPackage* out);
    int (*get_package_option)(void* user, const char* package, int index, QuarnLauncherCModOption* out);
    int (*get_package_option_choice)(void* user, const char* package, const char* option, int index,
                                     QuarnLauncherCModChoice* out);
    int (*version_count)(void* user, const char* package);
    int (*get_version)(void* user, const char* package, int index, QuarnLauncherCModVersion* out);
    int (*install_package)(void* user, const char* path);
    int (*remove_package)(void* user, const char* package, const char* version);
    int (*set_package_enabled)(void* user, const char* package, uint8_t enabled);
    int (*select_version)(void* user, const char* package, const QuarnLauncherCModVersion* version);
    int (*set_package_option)(void* user, const char* package, const char* option, const char* value);
    int (*commit)(void* user, const char* rom_path);
    const char* (*last_error)(void* user);
    int (*feature_count)(void* user);
    int (*get_feature)(void* user, int index, QuarnLauncherCModFeature* out);
    int (*get_feature_option)(void* user, const char* package, const char* feature, int index,
                              QuarnLauncherCModOption* out);
    int (*get_feature_option_choice)(void* user, const char* package, const char* feature, const char* option,
                                     int index, QuarnLauncherCModChoice* out);
    int (*set_feature_enabled)(void* user, const char* package, const char* feature, int enabled);
    int (*set_feature_option)(void* user, const char* package, const char* feature, const char* option,
                              const char* value);
    int (*validation_count)(void* user, const char* package, const char* feature);
    int (*get_validation)(void* user, const char* package, const char* feature, int index,
                          QuarnLauncherCModReport* out);
    const char* package_extension;   // null or empty: ".brevmod"
    const char* package_description; // null or empty: "Brevik mod package (.brevmod)"
    int (*commit_netplay)(void* user, const char* rom_path);
    int (*resource_count)(void* user, const char* package, const char* feature);
    int (*get_resource)(void* user, const char* package, const char* feature, int index,
                        QuarnLauncherCModResource* out);
    int (*set_resource)(void* user, const char* package, const char* feature, const char* resource, const char* path);
    int (*load_failure_count)(void* user);
    int (*get_load_failure)(void* user, int index, QuarnLauncherCModReport* out);
    int32_t conceal_hidden;  // hidden features are never listed
    int32_t preparation;     // PLAY runs the preparation step first
    int (*prepare_check)(void* user, const char* rom_path, const char* rom_path2, int force);
    uint64_t (*read_revision)(void* user);
    int (*set_feature_quick)(void* user, const char* package, const char* feature, int shown);
    int (*commit_with_progress)(void* user, const char* rom_path, QuarnLauncherCModReportFn report, void* job);
};

// The records cross into a provider built apart from the launcher: their layout is fixed.
static_assert(sizeof(QuarnLauncherCModAuthorLink) == 320, "author link layout");
static_assert(sizeof(QuarnLauncherCModPackage) == 4148, "package layout");
static_assert(sizeof(QuarnLauncherCModFeature) == 4420, "feature layout");
static_assert(sizeof(QuarnLauncherCModOption) == 1128, "option layout");
static_assert(sizeof(QuarnLauncherCModChoice) == 256, "choice layout");
static_assert(sizeof(QuarnLauncherCModVersion) == 36, "version layout");
static_assert(sizeof(QuarnLauncherCModReport) == 900, "report layout");
static_assert(sizeof(QuarnLauncherCModResource) == 2344, "resource layout");
// A package or feature record may be passed where its id text is asked for: both begin with it.
static_assert(offsetof(QuarnLauncherCModPackage, id) == 0 && offsetof(QuarnLauncherCModFeature, id) == 0,
              "records begin with their id");

// Which mod features and packages the mods pages list: a hidden feature is listed only while
// it is enabled, and never when the provider conceals hidden features.
int launcher_mod_feature_concealed(const QuarnLauncherCModProvider* provider, const QuarnLauncherCModFeature* feature);
int launcher_mod_feature_listed(const QuarnLauncherCModProvider* provider, const QuarnLauncherCModFeature* feature);
int launcher_mod_package_listed(const QuarnLauncherCModProvider* provider, const QuarnLauncherCModPackage* package);
int launcher_mod_listed_feature_count(const QuarnLauncherCModProvider* provider);
}
