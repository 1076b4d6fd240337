// Dormant: this program's descriptor supplies no mod provider, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <cstring>

#include "launcher/model/dormant/quarn_mod_provider.h"

namespace tolvane::launcher {

namespace {
bool walkable(const QuarnLauncherCModProvider* p) { return p && p->feature_count && p->get_feature; }
} // namespace

extern "C" {

int launcher_mod_feature_concealed(const QuarnLauncherCModProvider* provider, const QuarnLauncherCModFeature* feature) {
    return feature && feature->hidden && provider && provider->conceal_hidden ? 1 : 0;
}

int launcher_mod_feature_listed(const QuarnLauncherCModProvider* provider, const QuarnLauncherCModFeature* feature) {
    if (!feature) return 0;
    if (!feature->hidden) return 1;
    if (provider && provider->conceal_hidden) return 0;
    // A hidden feature that is on stays visible, so it can be switched off.
    return feature->enabled ? 1 : 0;
}

int launcher_mod_package_listed(const QuarnLauncherCModProvider* provider, const QuarnLauncherCModPackage* package) {
    if (!walkable(provider) || !package || !provider->conceal_hidden) return 1;
    const int count = provider->feature_count(provider->user);
    if (count <= 0) return 1;
    bool matched = false;
    for (int i = 0; i < count; ++i) {
        QuarnLauncherCModFeature f{};
        if (!provider->get_feature(provider->user, i, &f)) continue;
        if (std::strncmp(f.package_id, package->id, sizeof f.package_id) != 0) continue;
        if (!f.hidden) return 1;
        matched = true;
    }
    return matched ? 0 : 1;
}

int launcher_mod_listed_feature_count(const QuarnLauncherCModProvider* provider) {
    if (!walkable(provider)) return 0;
    const int count = provider->feature_count(provider->user);
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        QuarnLauncherCModFeature f{};
        if (provider->get_feature(provider->user, i, &f)) listed += launcher_mod_feature_listed(provider, &f);
    }
    return listed;
}

} // extern "C"

} // namespace tolvane::launcher
