/*
 * Fills a provider table with captureless lambdas, which find their Provider again through the
 * user pointer and mostly pass on to three helpers: count for list sizes, get for records and call
 * for commands. A test fills the public vectors, sets the switches for refusals and bad data, runs
 * the code that uses the table and then reads the recorded lines. Only commands are recorded, not
 * reads. Commands never change the scripted lists: a package disabled through the table still
 * reads as enabled until the test edits its record.
 */
#pragma once
// An in-process mod provider for the mods pages' tests: it serves scripted records, records
// every call as one line ("set_feature_enabled pkg feat 0"), refuses the calls a test names
// and can fill its records to the brim (no terminator, counts out of range) the way a faulty
// provider would.
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/model/dormant/quarn_mod_provider.h"


namespace fake_mods {

// N comes from the array itself, so the bound fits the field it is given. Longer text is cut and
// still terminated: "hello" in a char[4] becomes "hel". Text goes through "%s", so percent signs
// in it stay as they are.
template <std::size_t N>
void put(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

inline QuarnLauncherCModPackage package(const char* id, const char* name, const char* author, int enabled = 1) {
    QuarnLauncherCModPackage p{};
    put(p.id, id);
    put(p.version, "1.0");
    put(p.display_name, name);
    put(p.author, author);
    put(p.description, "A package.");
    p.enabled = enabled;
    // This count does not depend on the options vector. A page that trusts it asks for indices 0
    // to 2, and get answers 0 for those the vector does not hold.
    p.option_count = 3;
    p.removable = 1;
    return p;
}

inline QuarnLauncherCModFeature feature(const char* pkg, const char* id, const char* title, const char* group,
                                        int enabled = 0) {
    QuarnLauncherCModFeature f{};
    put(f.id, id);
    put(f.package_id, pkg);
    put(f.package_version, "1.0");
    put(f.title, title);
    put(f.group, group);
    put(f.description, "A feature.");
    f.enabled = enabled;
    f.option_count = 3;
    return f;
}

// The label repeats the key, and each option gets the range 0 to 100 in steps of 5 whatever its
// kind. A test that needs other values changes the returned record.
inline QuarnLauncherCModOption option(const char* key, int kind, const char* value, const char* section = "") {
    QuarnLauncherCModOption o{};
    put(o.key, key);
    put(o.label, key);
    put(o.value, value);
    put(o.section, section);
    put(o.help, "Help text.");
    o.kind = kind;
    o.minimum = 0;
    o.maximum = 100;
    o.step = 5;
    // An option of kind 1 promises two choices, so a test that uses one should put at least two
    // records in Provider::choices.
    o.choice_count = kind == 1 ? 2 : 0;
    return o;
}

// The table holds this object's address, so the object must outlive everything that still calls
// through the table.
struct Provider {
    QuarnLauncherCModProvider table{};
    std::vector<QuarnLauncherCModPackage> packages;
    std::vector<QuarnLauncherCModFeature> features;
    // The callbacks ignore the package and feature ids, so every owner is served the same list.
    // The same goes for choices, versions and resources.
    std::vector<QuarnLauncherCModOption> options; // every package's and feature's
    std::vector<QuarnLauncherCModChoice> choices; // every choice option's
    std::vector<QuarnLauncherCModVersion> versions;
    std::vector<QuarnLauncherCModReport> reports;     // validations and load failures
    std::vector<QuarnLauncherCModResource> resources; // every feature's
    std::vector<std::string> calls; // the commit job's worker adds to it too: under calls_lock
    // Mutable so that calls_of can lock it while being const.
    mutable std::mutex calls_lock;
    // "set_feature_enabled" refuses every such call, while "set_feature_enabled pkg feat 0"
    // refuses just that one. For the get operations only the bare name works.
    std::set<std::string> refuse; // an operation name, or a call line, answered with 0
    std::string error = "The provider refused.";
    bool brim = false;     // getters fill every byte and write wild counts
    // Changes the reported count only; get still checks against the real vector. With 1000 here
    // and two rows, indices 2 and up are answered with 0.
    int wild_count = 0;    // non-zero: every count operation answers it
    int prepare_result = 0;
    // Nothing in this class raises it. A test changes it by hand to look like a provider whose
    // data has moved on.
    uint64_t revision = 7;
    std::function<int(QuarnLauncherCModReportFn, void*)> commit_body; // commit_with_progress

    // Lambdas without captures convert to the plain function pointers the table wants, and that is
    // why state travels through u.
    Provider() {
        table.user = this;
        table.package_count = [](void* u) { return self(u).count(int(self(u).packages.size())); };
        table.get_package = [](void* u, int i, QuarnLauncherCModPackage* out) {
            return self(u).get("get_package", self(u).packages, i, out);
        };
        table.get_package_option = [](void* u, const char*, int i, QuarnLauncherCModOption* out) {
            return self(u).get("get_package_option", self(u).options, i, out);
        };
        table.get_package_option_choice = [](void* u, const char*, const char*, int i, QuarnLauncherCModChoice* out) {
            return self(u).get("get_package_option_choice", self(u).choices, i, out);
        };
        table.version_count = [](void* u, const char*) { return self(u).count(int(self(u).versions.size())); };
        table.get_version = [](void* u, const char*, int i, QuarnLauncherCModVersion* out) {
            return self(u).get("get_version", self(u).versions, i, out);
        };
        table.install_package = [](void* u, const char* path) { return self(u).call("install_package", path); };
        table.remove_package = [](void* u, const char* p, const char* v) {
            return self(u).call("remove_package", p, v);
        };
        table.set_package_enabled = [](void* u, const char* p, uint8_t on) {
            // Flags become "1" or "0" because call takes nothing but C strings.
            return self(u).call("set_package_enabled", p, on ? "1" : "0");
        };
        table.select_version = [](void* u, const char* p, const QuarnLauncherCModVersion* v) {
            // Only the version text of the record reaches the line, and v must not be null.
            return self(u).call("select_version", p, v->version);
        };
        table.set_package_option = [](void* u, const char* p, const char* o, const char* v) {
            return self(u).call("set_package_option", p, o, v);
        };
        table.commit = [](void* u, const char* rom) { return self(u).call("commit", rom); };
        // The pointer leads into the error string and holds until a test assigns a new one. The
        // text is there after successful calls too.
        table.last_error = [](void* u) { return self(u).error.c_str(); };
        table.feature_count = [](void* u) { return self(u).count(int(self(u).features.size())); };
        table.get_feature = [](void* u, int i, QuarnLauncherCModFeature* out) {
            return self(u).get("get_feature", self(u).features, i, out);
        };
        table.get_feature_option = [](void* u, const char*, const char*, int i, QuarnLauncherCModOption* out) {
            return self(u).get("get_feature_option", self(u).options, i, out);
        };
        table.get_feature_option_choice = [](void* u, const char*, const char*, const char*, int i,
                                             QuarnLauncherCModChoice* out) {
            return self(u).get("get_feature_option_choice", self(u).choices, i, out);
        };
        table.set_feature_enabled = [](void* u, const char* p, const char* f, int on) {
            return self(u).call("set_feature_enabled", p, f, on ? "1" : "0");
        };
        table.set_feature_option = [](void* u, const char* p, const char* f, const char* o, const char* v) {
            return self(u).call("set_feature_option", p, f, o, v);
        };
        // Validations and load failures read the same reports vector, so a test that fills it gets
        // both.
        table.validation_count = [](void* u, const char*, const char*) { return self(u).count(int(self(u).reports.size())); };
        table.get_validation = [](void* u, const char*, const char*, int i, QuarnLauncherCModReport* out) {
            return self(u).get("get_validation", self(u).reports, i, out);
        };
        table.package_extension = ".tmod";
        table.package_description = "Test mod package";
        table.commit_netplay = [](void* u, const char* rom) { return self(u).call("commit_netplay", rom); };
        table.resource_count = [](void* u, const char*, const char*) { return self(u).count(int(self(u).resources.size())); };
        table.get_resource = [](void* u, const char*, const char*, int i, QuarnLauncherCModResource* out) {
            return self(u).get("get_resource", self(u).resources, i, out);
        };
        table.set_resource = [](void* u, const char* p, const char* f, const char* r, const char* path) {
            return self(u).call("set_resource", p, f, r, path);
        };
        table.load_failure_count = [](void* u) { return self(u).count(int(self(u).reports.size())); };
        table.get_load_failure = [](void* u, int i, QuarnLauncherCModReport* out) {
            return self(u).get("get_load_failure", self(u).reports, i, out);
        };
        table.prepare_check = [](void* u, const char* a, const char* b, int force) {
            // The answer of call is dropped, so refuse has no effect here and prepare_result alone
            // decides.
            self(u).call("prepare_check", a, b, force ? "1" : "0");
            return self(u).prepare_result;
        };
        table.read_revision = [](void* u) { return self(u).revision; };
        table.set_feature_quick = [](void* u, const char* p, const char* f, int on) {
            return self(u).call("set_feature_quick", p, f, on ? "1" : "0");
        };
        table.commit_with_progress = [](void* u, const char* rom, QuarnLauncherCModReportFn report, void* job) {
            Provider& s = self(u);
            s.call("commit_with_progress", rom);
            // With a commit_body set, its return value is the answer and refuse is not looked at.
            // Without one, only the bare operation name in refuse gives 0, not the full line with
            // the rom.
            return s.commit_body ? s.commit_body(report, job) : (s.refuse.count("commit_with_progress") ? 0 : 1);
        };
    }
    // A copy's table would still point to the object it was copied from.
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    static Provider& self(void* u) { return *static_cast<Provider*>(u); }

    // Zero means no override, so to report an empty list a test leaves the vector empty.
    int count(int real) const { return wild_count ? wild_count : real; }

    template <class... Args>
    int call(const char* op, Args... args) {
        std::string line = op;
        // The arguments must all be const char* and there must be at least one. They are joined
        // with single spaces, as in "set_feature_option pkg feat opt val", and a null shows as
        // "(null)".
        for (const char* a : {args...}) (line += ' ') += a ? a : "(null)";
        std::lock_guard<std::mutex> hold(calls_lock);
        // Recording comes before the refusal check, so refused commands are in the list as well.
        calls.push_back(line);
        return refuse.count(op) || refuse.count(line) ? 0 : 1;
    }

    template <class T>
    int get(const char* op, const std::vector<T>& rows, int i, T* out) {
        // The sign is tested before the cast, since -1 as size_t would be a huge index. On a
        // refusal the caller's record is left untouched.
        if (refuse.count(op) || i < 0 || std::size_t(i) >= rows.size()) return 0;
        *out = rows[std::size_t(i)];
        // Runs after the copy and overwrites all of it, but there must still be a row at index i
        // to get this far.
        if (brim) fill_brim(out);
        return 1;
    }

    // Every byte of the record becomes 'x' and the counts go wild, as a careless provider
    // might leave them.
    template <class T>
    static void fill_brim(T* out) {
        // A 4-byte count then reads as 0x78787878, that is 2021161080, and no text field has a
        // terminator.
        std::memset(static_cast<void*>(out), 'x', sizeof *out);
    }

    // Matches by prefix: "commit" also returns the "commit_netplay" and "commit_with_progress"
    // lines, while "commit " with a space at the end returns only the plain ones. The result is a
    // copy, so it can be read without the lock.
    std::vector<std::string> calls_of(const char* op) const {
        std::vector<std::string> out;
        std::lock_guard<std::mutex> hold(calls_lock);
        for (const std::string& c : calls)
            if (c.compare(0, std::strlen(op), op) == 0) out.push_back(c);
        return out;
    }
};

} // namespace fake_mods
