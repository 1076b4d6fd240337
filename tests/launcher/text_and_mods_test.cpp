// The text lookup and which mod features and packages the mods pages list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/launcher_i18n.h"
#include "launcher/model/dormant/quarn_mod_provider.h"

using namespace tolvane::launcher;

namespace {

TEST(TextLookup, ReturnsItsArgument) {
    EXPECT_STREQ(launcher_i18n_language(), "en");
    const char* t = "Volume";
    // EXPECT_EQ on two char pointers compares addresses, so this demands the same pointer back and
    // not an equal copy. A null argument gives an empty string instead, so callers can print the
    // result without a check.
    EXPECT_EQ(launcher_i18n_text(t), t);
    ASSERT_NE(launcher_i18n_text(nullptr), nullptr);
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
}

struct Feat {
    const char* package;
    int hidden, enabled;
};

// A provider over a list of features; get_feature fails for index `broken`.
struct FakeMods {
    std::vector<Feat> feats;
    // -1 matches no index, so every feature can be read until a test sets this.
    int broken = -1;
    QuarnLauncherCModProvider provider{};
    // The callbacks are lambdas without captures, because the provider holds plain C function
    // pointers; they find their object through user. That pointer is this, so a copied or moved
    // FakeMods would still call back into the old object.
    explicit FakeMods(std::vector<Feat> f, int conceal) : feats(std::move(f)) {
        provider.user = this;
        provider.conceal_hidden = conceal;
        provider.feature_count = [](void* u) { return int(static_cast<FakeMods*>(u)->feats.size()); };
        provider.get_feature = [](void* u, int i, QuarnLauncherCModFeature* out) {
            auto* self = static_cast<FakeMods*>(u);
            if (i == self->broken) return 0;
            std::strcpy(out->package_id, self->feats[std::size_t(i)].package);
            out->hidden = self->feats[std::size_t(i)].hidden;
            out->enabled = self->feats[std::size_t(i)].enabled;
            return 1;
        };
    }
};

// A feature that is not hidden is listed with any provider. A hidden one is listed when it is
// enabled and the provider does not conceal; a null provider counts as one that does not. The
// concealed answer is 1 for the enabled hidden feature that the provider holds back, and 0 for the
// rest.
TEST(ModVisibility, Features) {
    QuarnLauncherCModProvider open{}, conceal{};
    conceal.conceal_hidden = 1;
    QuarnLauncherCModFeature plain{}, hidden_off{}, hidden_on{};
    hidden_off.hidden = 1;
    hidden_on.hidden = 1;
    hidden_on.enabled = 1;
    const struct {
        const QuarnLauncherCModProvider* provider;
        const QuarnLauncherCModFeature* feature;
        int listed, concealed;
    } cases[] = {
        {nullptr, &plain, 1, 0},      {&conceal, &plain, 1, 0},     {nullptr, &hidden_off, 0, 0},
        {&open, &hidden_on, 1, 0},    {&conceal, &hidden_on, 0, 1}, {nullptr, &hidden_on, 1, 0},
        {&conceal, nullptr, 0, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(launcher_mod_feature_listed(cases[i].provider, cases[i].feature), cases[i].listed) << i;
        EXPECT_EQ(launcher_mod_feature_concealed(cases[i].provider, cases[i].feature), cases[i].concealed) << i;
    }
}

TEST(ModVisibility, PackagesAndCounts) {
    // Package a has two hidden features, b has one plain and one hidden, and c has a single hidden
    // one at index 4. The provider starts out concealing.
    FakeMods mods({{"a", 1, 0}, {"a", 1, 1}, {"b", 0, 0}, {"b", 1, 0}, {"c", 1, 0}}, 1);
    QuarnLauncherCModPackage a{}, b{}, c{}, d{}, upper{};
    std::strcpy(a.id, "a");
    std::strcpy(b.id, "b");
    std::strcpy(c.id, "c");
    std::strcpy(d.id, "d");
    std::strcpy(upper.id, "A");
    EXPECT_EQ(launcher_mod_package_listed(&mods.provider, &a), 0); // every feature hidden
    EXPECT_EQ(launcher_mod_package_listed(&mods.provider, &b), 1);
    EXPECT_EQ(launcher_mod_package_listed(&mods.provider, &d), 1); // no features at all
    EXPECT_EQ(launcher_mod_package_listed(&mods.provider, &upper), 1); // ids compare exactly
    // While concealing, the only listed feature is the plain one of b.
    EXPECT_EQ(launcher_mod_listed_feature_count(&mods.provider), 1);
    mods.broken = 4; // c's only feature cannot be read: c has no matching feature
    EXPECT_EQ(launcher_mod_package_listed(&mods.provider, &c), 1);

    mods.provider.conceal_hidden = 0;
    EXPECT_EQ(launcher_mod_package_listed(&mods.provider, &a), 1); // listed, though its features are not
    // With concealing off, the enabled hidden feature of a joins the plain one of b. The hidden
    // features that are not enabled stay out.
    EXPECT_EQ(launcher_mod_listed_feature_count(&mods.provider), 2);
    EXPECT_EQ(launcher_mod_package_listed(nullptr, &a), 1);
    EXPECT_EQ(launcher_mod_package_listed(&mods.provider, nullptr), 1);
    // A provider without the callback must count as having no listed features, and no call may go
    // through the null pointer.
    mods.provider.get_feature = nullptr;
    EXPECT_EQ(launcher_mod_listed_feature_count(&mods.provider), 0);
    EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
    FakeMods none({}, 1);
    EXPECT_EQ(launcher_mod_package_listed(&none.provider, &a), 1);
}

} // namespace
