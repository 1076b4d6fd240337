// Guarded calls into the mod provider and the rules of the mods pages that need no window:
// search, sort, integer options, file patterns, feature switching and Disable all.
// Dormant: this program's descriptor supplies no mod provider, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include "launcher/mods/dormant/launcher_mods.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_shell.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

// Plain const data at namespace scope would be private to this source; the extern declaration in
// the header is what lets other sources link to it.
const char kModFailed[] = "The mod operation failed.";

namespace {

// N is deduced from the array, so the cut always uses the field's real size. A pointer argument
// does not compile here, which rules out sealing with the size of a pointer.
template <std::size_t N>
void seal_text(char (&field)[N]) {
    launcher_text::terminate(field, N);
}

// Loops and a vector size are built on these counts, so a bad answer must not reach them: -3
// becomes 0 and 5000 becomes 4096.
int clamp_count(int n) { return n < 0 ? 0 : (n > kModMaxRows ? kModMaxRows : n); }

void seal_links(QuarnLauncherCModAuthorLink* links, int32_t* count) {
    // All eight entries are terminated whatever the count says, because the count itself is not
    // yet trusted at this point and is clamped only afterwards.
    for (int i = 0; i < 8; ++i) {
        seal_text(links[i].name);
        seal_text(links[i].url);
    }
    *count = std::clamp<int32_t>(*count, 0, 8);
}

// A text the provider hands back by pointer, read no further than max bytes.
std::string bounded(const char* s, std::size_t max) {
    if (!s) return std::string();
    // strnlen stops at max, so a text without a terminator is not read beyond that many bytes. The
    // result is an owned copy, independent of the provider's buffer.
    const std::size_t n = strnlen(s, max);
    return std::string(s, launcher_text::utf8_fit(s, n, max));
}

// Folds ASCII letters only and ignores the locale. Bytes of multi-byte UTF-8 characters pass
// unchanged, so accented capitals do not match their small forms.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The search is one plain substring, spaces included, not a list of words: "dark sky" does not
// find "sky dark". Null or empty text matches everything.
bool joined_contains(const std::string& joined, const char* search) {
    if (!search || !search[0]) return true;
    return lowered(joined).find(lowered(search)) != std::string::npos;
}

} // namespace

// ---- guarded provider calls --------------------------------------------------------------------

bool mod_has_packages(const QuarnLauncherCModProvider* pv) { return pv && pv->package_count && pv->get_package; }
// All five operations must be present for the group to count as offered. mod_feature_count asks
// for less, so it can return rows while this returns false.
bool mod_has_features(const QuarnLauncherCModProvider* pv) {
    return pv && pv->feature_count && pv->get_feature && pv->get_feature_option && pv->set_feature_enabled &&
           pv->set_feature_option;
}
bool mod_has_resources(const QuarnLauncherCModProvider* pv) {
    return pv && pv->resource_count && pv->get_resource && pv->set_resource;
}

// Nothing is cached: each call asks the provider again, so a count held by a caller can go stale
// once packages change.
int mod_package_count(const QuarnLauncherCModProvider* pv) {
    return pv && pv->package_count ? clamp_count(pv->package_count(pv->user)) : 0;
}
int mod_feature_count(const QuarnLauncherCModProvider* pv) {
    return pv && pv->feature_count ? clamp_count(pv->feature_count(pv->user)) : 0;
}
int mod_version_count(const QuarnLauncherCModProvider* pv, const char* package) {
    return pv && pv->version_count ? clamp_count(pv->version_count(pv->user, package)) : 0;
}
int mod_validation_count(const QuarnLauncherCModProvider* pv, const char* package, const char* feature) {
    return pv && pv->validation_count ? clamp_count(pv->validation_count(pv->user, package, feature)) : 0;
}
int mod_resource_count(const QuarnLauncherCModProvider* pv, const char* package, const char* feature) {
    return pv && pv->resource_count ? clamp_count(pv->resource_count(pv->user, package, feature)) : 0;
}
// Unlike the other counts, this one also requires the matching getter, so a count above zero means
// the failures can be asked for.
int mod_load_failure_count(const QuarnLauncherCModProvider* pv) {
    return pv && pv->load_failure_count && pv->get_load_failure ? clamp_count(pv->load_failure_count(pv->user)) : 0;
}

// The overloads share one name so that MOD_GET can pick the right one from the record's type. A
// text field added to a record needs its own line here, or it reaches callers unterminated.
void mod_seal(QuarnLauncherCModPackage* r) {
    seal_text(r->id);
    seal_text(r->version);
    seal_text(r->display_name);
    seal_text(r->author);
    seal_links(r->links, &r->link_count);
    seal_text(r->description);
    seal_text(r->licence);
    seal_text(r->source_label);
    seal_text(r->source_url);
    seal_text(r->status_note);
    r->option_count = clamp_count(r->option_count);
}
void mod_seal(QuarnLauncherCModFeature* r) {
    seal_text(r->id);
    seal_text(r->package_id);
    seal_text(r->package_version);
    seal_text(r->package_name);
    seal_text(r->title);
    seal_text(r->author);
    seal_links(r->links, &r->link_count);
    seal_text(r->description);
    seal_text(r->source_label);
    seal_text(r->source_url);
    seal_text(r->group);
    seal_text(r->warning);
    r->option_count = clamp_count(r->option_count);
}
// Only texts and the choice count are repaired. The numeric limits stay as the provider gave them,
// and the mod_integer_ functions below cope with an unusable step.
void mod_seal(QuarnLauncherCModOption* r) {
    seal_text(r->key);
    seal_text(r->label);
    seal_text(r->help);
    seal_text(r->section);
    seal_text(r->value);
    r->choice_count = clamp_count(r->choice_count);
}
void mod_seal(QuarnLauncherCModChoice* r) {
    seal_text(r->value);
    seal_text(r->label);
}
void mod_seal(QuarnLauncherCModVersion* r) { seal_text(r->version); }
void mod_seal(QuarnLauncherCModReport* r) {
    seal_text(r->name);
    seal_text(r->message);
    seal_text(r->first);
    seal_text(r->second);
}
void mod_seal(QuarnLauncherCModResource* r) {
    seal_text(r->id);
    seal_text(r->label);
    seal_text(r->description);
    seal_text(r->path);
    seal_text(r->status);
    seal_text(r->patterns);
    seal_text(r->pattern_description);
    seal_text(r->type);
}

// Zero the record, call, seal: a refusal leaves a zeroed record.
#define MOD_GET(op, out, ...)                                                                                          \
    do {                                                                                                               \
        std::memset(out, 0, sizeof *out);                                                                              \
        if (!pv || !pv->op) return false;                                                                              \
        const bool ok = pv->op(pv->user, __VA_ARGS__, out) != 0;                                                       \
        mod_seal(out);                                                                                                 \
        if (!ok) std::memset(out, 0, sizeof *out);                                                                     \
        return ok;                                                                                                     \
    } while (0)

// The macro holds every return statement, so nothing placed after it would run. It appends out as
// the last argument, giving pv->get_package(pv->user, index, out). out must not be null, since it
// is cleared before the provider is even checked.
bool mod_get_package(const QuarnLauncherCModProvider* pv, int index, QuarnLauncherCModPackage* out) {
    MOD_GET(get_package, out, index);
}
bool mod_get_feature(const QuarnLauncherCModProvider* pv, int index, QuarnLauncherCModFeature* out) {
    MOD_GET(get_feature, out, index);
}
bool mod_get_package_option(const QuarnLauncherCModProvider* pv, const char* package, int index,
                            QuarnLauncherCModOption* out) {
    MOD_GET(get_package_option, out, package, index);
}
bool mod_get_feature_option(const QuarnLauncherCModProvider* pv, const char* package, const char* feature, int index,
                            QuarnLauncherCModOption* out) {
    MOD_GET(get_feature_option, out, package, feature, index);
}
// Choices are addressed by the option's key text plus an index, not by the option's own index.
bool mod_get_package_choice(const QuarnLauncherCModProvider* pv, const char* package, const char* option, int index,
                            QuarnLauncherCModChoice* out) {
    MOD_GET(get_package_option_choice, out, package, option, index);
}
bool mod_get_feature_choice(const QuarnLauncherCModProvider* pv, const char* package, const char* feature,
                            const char* option, int index, QuarnLauncherCModChoice* out) {
    MOD_GET(get_feature_option_choice, out, package, feature, option, index);
}
bool mod_get_version(const QuarnLauncherCModProvider* pv, const char* package, int index, QuarnLauncherCModVersion* out) {
    MOD_GET(get_version, out, package, index);
}
bool mod_get_validation(const QuarnLauncherCModProvider* pv, const char* package, const char* feature, int index,
                        QuarnLauncherCModReport* out) {
    MOD_GET(get_validation, out, package, feature, index);
}
bool mod_get_load_failure(const QuarnLauncherCModProvider* pv, int index, QuarnLauncherCModReport* out) {
    MOD_GET(get_load_failure, out, index);
}
bool mod_get_resource(const QuarnLauncherCModProvider* pv, const char* package, const char* feature, int index,
                      QuarnLauncherCModResource* out) {
    MOD_GET(get_resource, out, package, feature, index);
}
#undef MOD_GET

// The text is copied out at once, so it survives later provider calls that change the provider's
// own error buffer; mod_disable_all depends on this.
std::string mod_last_error(const QuarnLauncherCModProvider* pv) {
    return pv && pv->last_error ? bounded(pv->last_error(pv->user), 1023) : std::string();
}
// The default carries its leading dot because mod_request_install only puts "*" in front, which
// yields "*.brevmod".
std::string mod_package_extension(const QuarnLauncherCModProvider* pv) {
    std::string ext = pv ? bounded(pv->package_extension, 63) : std::string();
    return ext.empty() ? ".brevmod" : ext;
}
std::string mod_package_description(const QuarnLauncherCModProvider* pv) {
    std::string d = pv ? bounded(pv->package_description, 255) : std::string();
    return d.empty() ? "Brevik mod package (.brevmod)" : d;
}

// ---- status line, search, sort ------------------------------------------------------------------

void mod_set_status(LauncherModel* m, const char* text) {
    if (m) safe_copy(m->mod_status, sizeof m->mod_status, text);
}

// A missing provider is fine here: mod_last_error then returns an empty string and the fixed
// fallback text is shown.
void mod_note_error(LauncherModel* m) {
    if (!m) return;
    const std::string e = mod_last_error(m->mod_provider);
    mod_set_status(m, e.empty() ? kModFailed : e.c_str());
}

void mod_recheck_bios(LauncherModel* m) {
    if (m && m->bios_uses && (m->bios_verify || m->media_bios_verify)) launcher_model_refresh_bios_status(m);
}

// The fields are joined with single spaces and searched as one string, so a match may run from the
// end of one field into the start of the next.
bool mod_text_matches(const char* search, const QuarnLauncherCModPackage& p) {
    if (!search || !search[0]) return true;
    std::string joined = p.display_name;
    for (const char* part : {p.id, p.author, p.description}) (joined += ' ') += part;
    return joined_contains(joined, search);
}

bool mod_feature_matches(const char* search, const QuarnLauncherCModFeature& f) {
    if (!search || !search[0]) return true;
    std::string joined = f.title;
    for (const char* part : {f.id, f.group, f.author, f.description, f.package_name, f.package_id, f.warning})
        (joined += ' ') += part;
    // The maturity words are searchable although they are in no text field. Both sides are lowered
    // before comparing, so typing "exper" finds features of maturity 1.
    if (f.maturity == 1) joined += " EXPERIMENTAL";
    if (f.maturity == 2) joined += " DEVELOPER";
    return joined_contains(joined, search);
}

// Orders by group, then title, package id and feature id. strcmp compares bytes, so an empty group
// comes first and "Zoom" sorts before "audio". The later keys keep the order stable between
// features that share a title.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
    const QuarnLauncherCModFeature &x = a.feature, &y = b.feature;
    if (int c = std::strcmp(x.group, y.group)) return c < 0;
    if (int c = std::strcmp(x.title, y.title)) return c < 0;
    if (int c = std::strcmp(x.package_id, y.package_id)) return c < 0;
    return std::strcmp(x.id, y.id) < 0;
}

// Borrows the package matcher by placing the label in display_name and the help with the section
// in description. The id and author stay empty, and the option's key and value are not searched.
bool mod_option_matches(const char* search, const QuarnLauncherCModOption& o) {
    if (!search || !search[0]) return true;
    QuarnLauncherCModPackage copy{};
    safe_copy(copy.display_name, sizeof copy.display_name, o.label);
    std::string description = std::string(o.help) + " " + o.section;
    safe_copy(copy.description, sizeof copy.description, description.c_str());
    return mod_text_matches(search, copy);
}

// A step of zero or less counts as 1, which also keeps mod_integer_snap from dividing by zero.
int64_t mod_integer_step(const QuarnLauncherCModOption& o) { return o.step > 0 ? o.step : 1; }

int64_t mod_integer_from_text(const QuarnLauncherCModOption& o, const char* text) {
    int64_t v = o.minimum;
    if (text && text[0]) {
        // strtoll sets errno on overflow but does not clear it on success, so an old error would
        // otherwise make a good number look bad.
        errno = 0;
        char* end = nullptr;
        const long long parsed = std::strtoll(text, &end, 10);
        // With a range of 0 to 10, "12" parses and is clamped to 10, while "7x" stops at the x and
        // gives 0. A number too large for 64 bits also gives the minimum, not the maximum.
        if (errno == 0 && end && *end == '\0' && end != text) v = parsed;
    }
    if (v < o.minimum) v = o.minimum;
    if (v > o.maximum) v = o.maximum;
    return v;
}

int64_t mod_integer_snap(const QuarnLauncherCModOption& o, int64_t value) {
    if (value < o.minimum) value = o.minimum;
    if (value > o.maximum) value = o.maximum;
    // Wide arithmetic: the range of a provider's option may span the whole 64-bit type.
    const __int128 step = mod_integer_step(o);
    // After clamping, value is not below minimum in a well-formed range, so the division rounds
    // down. With minimum 5, maximum 20 and step 4, a value of 15 gives k = 2 and the result 13; 20
    // gives 17, so a maximum off the grid is not reached.
    const __int128 k = (__int128(value) - o.minimum) / step;
    const __int128 snapped = __int128(o.minimum) + k * step;
    return int64_t(snapped);
}

// Pieces are taken as they stand, with no trimming of spaces: "*.bin,,*.iso" gives "*.bin" and
// "*.iso". Null or empty text gives an empty list.
std::vector<std::string> mod_split_patterns(const char* patterns) {
    std::vector<std::string> out;
    if (!patterns) return out;
    const char* p = patterns;
    while (true) {
        const char* comma = std::strchr(p, ',');
        const std::size_t n = comma ? std::size_t(comma - p) : std::strlen(p);
        if (n) out.emplace_back(p, n);
        if (!comma) break;
        p = comma + 1;
    }
    return out;
}

// The comparison is exact and case-sensitive; every other type, the empty one included, is treated
// as a file.
bool mod_resource_is_folder(const QuarnLauncherCModResource& r) {
    return std::strcmp(r.type, "directory") == 0 || std::strcmp(r.type, "folder") == 0;
}

// ---- operations ---------------------------------------------------------------------------------

bool change_mod_feature(LauncherModel* m, const QuarnLauncherCModFeature& feature, bool enabled) {
    if (!m) return false;
    const QuarnLauncherCModProvider* pv = m->mod_provider;
    // The order matters: the table and the operation are checked before anything uses them, and
    // the provider is asked to switch only when the model allows it and the feature is listed.
    bool ok = pv && pv->set_feature_enabled && launcher_model_can_open_mods(m) &&
              launcher_mod_feature_listed(pv, &feature);
    if (ok) ok = pv->set_feature_enabled(pv->user, feature.package_id, feature.id, enabled ? 1 : 0) != 0;
    if (!ok) mod_note_error(m);
    // Prompting waits for the provider to accept the switch and starts at resource 0. A picker may
    // still be open when this function returns true, so true does not mean the resources are set.
    if (ok && enabled) prompt_missing_mod_resources(m, feature.package_id, feature.id, 0);
    mod_recheck_bios(m);
    return ok;
}

bool mod_disable_all(LauncherModel* m) {
    if (!m) return false;
    const QuarnLauncherCModProvider* pv = m->mod_provider;
    if (!pv || !pv->feature_count || !pv->get_feature || !pv->set_feature_enabled) {
        mod_note_error(m);
        return false;
    }
    // Every record is read before anything is switched, so a failed read returns with all features
    // untouched. The vector is not resized later, which keeps the pointers stored in switched
    // valid.
    std::vector<QuarnLauncherCModFeature> all(std::size_t(mod_feature_count(pv)));
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!mod_get_feature(pv, int(i), &all[i])) {
            mod_note_error(m);
            return false;
        }
    }
    std::vector<const QuarnLauncherCModFeature*> switched;
    for (const QuarnLauncherCModFeature& f : all) {
        // Features that are already off or concealed are skipped, and so never enter the list that
        // a refusal switches back on.
        if (!f.enabled || launcher_mod_feature_concealed(pv, &f)) continue;
        if (pv->set_feature_enabled(pv->user, f.package_id, f.id, 0)) {
            switched.push_back(&f);
            continue;
        }
        // The reason is saved before the rollback, because the calls that follow may replace the
        // provider's last error.
        const std::string kept = mod_last_error(pv);
        // If A and B were switched off and C is refused, B is switched on first and then A, so a
        // feature that depends on an earlier one finds it restored.
        for (auto it = switched.rbegin(); it != switched.rend(); ++it)
            pv->set_feature_enabled(pv->user, (*it)->package_id, (*it)->id, 1);
        mod_set_status(m, kept.empty() ? kModFailed : kept.c_str());
        return false;
    }
    mod_recheck_bios(m);
    mod_set_status(m, "All mod features disabled. Changes apply on PLAY.");
    return true;
}

bool mod_install_package(LauncherModel* m, const char* path) {
    if (!m) return false;
    const QuarnLauncherCModProvider* pv = m->mod_provider;
    // A null path counts as a failure and does not reach the provider; the status line then shows
    // the provider's last error or the fallback.
    const bool ok = pv && pv->install_package && path && pv->install_package(pv->user, path);
    if (ok) mod_set_status(m, "Package installed. Changes apply when you press PLAY.");
    else mod_note_error(m);
    mod_recheck_bios(m);
    return ok;
}

void mod_request_install(LauncherModel* m) {
    if (!m || !m->mod_provider || !m->mod_provider->install_package) return;
    const std::string ext = mod_package_extension(m->mod_provider);
    // The callback keeps the raw model pointer, so the model must outlive the picker. A null path
    // means the user cancelled, and the status line is left as it was.
    ui_pick_file(m, launcher_i18n_text("Install Mod Package"), {"*" + ext},
                 mod_package_description(m->mod_provider).c_str(), [m](const char* path) {
                     if (path) mod_install_package(m, path);
                 });
}

void pick_mod_feature_resource(LauncherModel* m, const char* package, const char* feature,
                               const QuarnLauncherCModResource& resource, ModResourceDone done) {
    if (!m || !m->mod_provider || !m->mod_provider->set_resource) return;
    // Everything the completion needs is copied: the picker may answer after this frame.
    const std::string pkg = package ? package : "", feat = feature ? feature : "";
    const std::string id = resource.id, label = resource.label;
    auto finish = [m, pkg, feat, id, label, done](const char* path) {
        bool ok = false;
        if (path) {
            // The provider is read from the model again when the answer arrives, not remembered
            // from when the picker opened.
            const QuarnLauncherCModProvider* pv = m->mod_provider;
            ok = pv && pv->set_resource && pv->set_resource(pv->user, pkg.c_str(), feat.c_str(), id.c_str(), path);
            if (ok) {
                char text[256];
                launcher_text::format(text, sizeof text, launcher_i18n_text("%s verified. Changes apply on PLAY."),
                                      label.c_str());
                mod_set_status(m, text);
            } else {
                mod_note_error(m);
            }
        }
        // The completion runs after the status text is written, so a message it sets replaces this
        // one. On cancel it gets a null path and false, with no provider call made.
        if (done) done(path, ok);
    };
    // A folder has no use for patterns, so they are passed only to the file picker, where an empty
    // description goes as null.
    if (mod_resource_is_folder(resource)) {
        ui_pick_folder(m, label.c_str(), finish);
    } else {
        ui_pick_file(m, label.c_str(), mod_split_patterns(resource.patterns),
                     resource.pattern_description[0] ? resource.pattern_description : nullptr, finish);
    }
}

void prompt_missing_mod_resources(LauncherModel* m, const char* package, const char* feature, int first) {
    if (!m || !mod_has_resources(m->mod_provider)) return;
    const QuarnLauncherCModProvider* pv = m->mod_provider;
    const int n = mod_resource_count(pv, package, feature);
    for (int i = std::max(first, 0); i < n; ++i) {
        QuarnLauncherCModResource r;
        // Skips resources that cannot be read, are optional or already have a path. The read comes
        // first because the other tests look at the record it fills.
        if (!mod_get_resource(pv, package, feature, i, &r) || !r.required || r.path[0]) continue;
        const std::string pkg = package ? package : "", feat = feature ? feature : "", label = r.label;
        // Each accepted answer continues the walk from i + 1. If resources 1 and 2 of three are
        // missing, the first call opens the picker for 1, and its acceptance opens the one for 2.
        // Cancelling ends the walk with a hint; a refusal also ends it and leaves the provider's
        // error in the status line.
        pick_mod_feature_resource(m, package, feature, r, [m, pkg, feat, label, i](const char* path, bool ok) {
            if (!path) {
                char text[256];
                launcher_text::format(text, sizeof text,
                                      launcher_i18n_text("%s not selected. Select it under Files before PLAY."),
                                      label.c_str());
                mod_set_status(m, text);
            } else if (ok) {
                prompt_missing_mod_resources(m, pkg.c_str(), feat.c_str(), i + 1);
            }
        });
        // Leaves after opening one picker; the callback above carries on with the remaining
        // resources.
        return;
    }
}

const char* mod_vsync_forced_off_by(const LauncherModel* m) {
    const QuarnLauncherCModProvider* pv = m ? m->mod_provider : nullptr;
    // A null model gives a null provider and so a count of 0. The loop is then skipped, and m is
    // not dereferenced below.
    const int n = mod_feature_count(pv);
    for (int i = 0; i < n; ++i) {
        QuarnLauncherCModFeature f;
        if (!mod_get_feature(pv, i, &f) || !f.enabled || !f.forces_vsync_off) continue;
        // The name is copied into the model because f is a local record that is gone after the
        // return. The first match in the provider's order wins, and a name too long for the label
        // is cut.
        std::snprintf(m->labels.vsync_forced_off_by, sizeof m->labels.vsync_forced_off_by, "%s", f.title[0] ? f.title : f.id);
        return m->labels.vsync_forced_off_by;
    }
    return nullptr;
}

} // namespace tolvane::launcher
