#include "runtime/session/battery_save.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "gba/gba_save.h"
#include "platform/platform.h"
#include "platform/safe_file.h"
#include "runtime/session/assets_locate.h"

namespace fs = std::filesystem;

namespace tolvane {
namespace {

// The battery of the running session, for the abort handler (one session at a time).
const BatterySave* g_emergency = nullptr;

void emergency_rescue() {
    if (g_emergency) g_emergency->write_in_emergency();
}

// Follows symbolic links to the file they name (also a link whose target does not exist
// yet), so the temporary file and the rename happen beside the real file and the link stays.
std::string resolve_links(const std::string& path) {
    fs::path p(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(p, ec)) break;
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) break;
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return p.lexically_normal().string();
}

std::string time_stamp() {
    char stamp[32] = "unknown";
    std::tm tm{};
    if (tolvane::platform::local_time(std::time(nullptr), &tm)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    return stamp;
}

// The image the session enabled, with its live storage (the abort handler reads it in place).
const uint8_t* live_image(const gba::GbaSave& s, std::size_t* size) {
    if (s.sram_enabled) {
        *size = s.sram.size();
        return s.sram.data();
    }
    if (s.eeprom_enabled) {
        *size = std::size_t(std::min<uint64_t>(s.eeprom_size, gba::GbaSave::kEepromCapacity));
        return s.eeprom.data();
    }
    if (s.flash_enabled) {
        *size = s.flash.size();
        return s.flash.data();
    }
    *size = 0;
    return nullptr;
}

// The temporaries a write of target may have left beside it: the fixed name earlier builds
// used and the unique names of this one.
std::vector<fs::path> leftover_temporaries(const std::string& target) {
    std::vector<fs::path> found;
    const fs::path t(target);
    const fs::path dir = t.has_parent_path() ? t.parent_path() : fs::path(".");
    const std::string base = t.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == base + ".tmp" || debug::is_unique_temp_name(name, base)) found.push_back(it->path());
    }
    return found;
}

// The newest temporary of target that holds a whole image (an ordinary file, not a link, of
// the image's size); empty when there is none.
fs::path newest_complete_temporary(const std::string& target, uint64_t capacity) {
    fs::path best;
    fs::file_time_type best_time{};
    for (const fs::path& p : leftover_temporaries(target)) {
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(p, ec)) || fs::file_size(p, ec) != capacity || ec) continue;
        const fs::file_time_type when = fs::last_write_time(p, ec);
        if (ec) continue;
        if (best.empty() || when > best_time) {
            best = p;
            best_time = when;
        }
    }
    return best;
}

// A save whose last write did not finish may exist only as a complete temporary file (the
// newest content) or its backup (the previous one). Either is put back under its name.
void recover_missing(const std::string& target, uint64_t capacity) {
    std::error_code ec;
    const fs::path tmp = newest_complete_temporary(target, capacity);
    const std::string bak = target + ".bak";
    const std::string from = !tmp.empty() ? tmp.string() : bak;
    if (tmp.empty() && !fs::is_regular_file(bak, ec)) return;
    fs::rename(from, target, ec);
    if (ec) {
        std::fprintf(stderr, "[tolvane:runtime] save %s is missing and could not be recovered from %s (%s)\n",
                     target.c_str(), from.c_str(), ec.message().c_str());
        return;
    }
    std::fprintf(stderr, "[tolvane:runtime] save recovered: %s from %s (its last write did not finish)\n",
                 target.c_str(), from.c_str());
}

// The image less its erased end: a save file shorter than the memory loads with the rest
// erased, so the shorter file holds the same progress.
std::size_t without_erased_end(const uint8_t* data, std::size_t size) {
    while (size > 0 && data[size - 1] == 0xFF) --size;
    return size;
}

} // namespace

BatterySave::~BatterySave() {
    if (g_emergency == this) {
        tolvane::platform::set_abort_rescue(nullptr);
        g_emergency = nullptr;
    }
}

bool BatterySave::load(const SaveConfiguration& config, const std::string& rom_path, std::string* save_path,
                       std::string* reason) {
    const uint64_t size = config.size != 0 ? config.size : default_save_size(config.type);
    switch (config.type) {
    case gba::SaveType::Sram: save_.configure_sram(size); break;
    case gba::SaveType::Flash64:
    case gba::SaveType::Flash128: save_.configure_flash(size); break;
    case gba::SaveType::Eeprom: save_.configure_eeprom(size); break;
    default: path_.clear(); return true; // no save memory, no battery file
    }
    if (save_path->empty() && !rom_path.empty())
        *save_path = fs::path(rom_path).replace_extension(".sav").string();
    path_ = *save_path;
    prepare_emergency();
    if (path_.empty()) return true;
    std::size_t image_size = 0;
    live_image(save_, &image_size);
    const std::string target = resolve_links(path_);
    std::error_code ec;
    if (!fs::exists(target, ec)) recover_missing(target, image_size);
    // Absent (also behind a link): nothing to load. Anything else that is there must be read,
    // so that it is never replaced by an empty image.
    if (!fs::exists(target, ec)) return true;

    std::vector<uint8_t> bytes;
    if (!read_session_file(path_, &bytes, reason)) return false;

    const char* kind = "SRAM";
    uint64_t capacity = 0;
    if (save_.sram_enabled) {
        capacity = save_.sram_size;
    } else if (save_.eeprom_enabled) {
        kind = "EEPROM";
        if (bytes.size() == gba::GbaSave::kEepromCapacity && save_.eeprom_size < gba::GbaSave::kEepromCapacity)
            save_.configure_eeprom(gba::GbaSave::kEepromCapacity);
        capacity = save_.eeprom_size;
    } else {
        kind = "flash";
        capacity = save_.flash_size;
    }
    if (bytes.size() > capacity) {
        if (reason)
            *reason = "save file too large: " + path_ + " (" + std::to_string(bytes.size()) + " bytes, " + kind +
                      " is " + std::to_string(capacity) + " bytes)";
        return false;
    }
    bool loaded = false;
    if (save_.sram_enabled) loaded = save_.load_sram_bytes(bytes.data(), bytes.size());
    else if (save_.eeprom_enabled) loaded = save_.load_eeprom_bytes(bytes.data(), bytes.size());
    else loaded = save_.load_flash_bytes(bytes.data(), bytes.size());
    if (!loaded) {
        if (reason) *reason = std::string("failed to load ") + kind + " save " + path_;
        return false;
    }
    if (!quiet_) std::printf("save_loaded path=\"%s\" size=%zu/%zu\n", path_.c_str(), bytes.size(), std::size_t(capacity));
    if (bytes.size() < capacity) {
        // Cut short, or made for a smaller chip: the game sees the rest as erased, and the next
        // write would put a full-size image in its place.
        short_file_bytes_ = bytes.size();
        std::fprintf(stderr,
                     "[tolvane:runtime] save %s is %zu bytes, shorter than the %llu-byte %s: the rest reads as "
                     "erased; the file is kept as %s.bak before it is first written\n",
                     path_.c_str(), bytes.size(), (unsigned long long)capacity, kind, path_.c_str());
    }
    return true;
}

int BatterySave::fail(const std::string& text) {
    std::fprintf(stderr, "[tolvane:runtime] %s\n", text.c_str());
    failure_ = text;
    return kBatteryFailed;
}

// The file the image replaces must be an ordinary file the owner may write; its mode is
// kept for the new one.
bool BatterySave::prepare_target(const std::string& target, std::string* error, bool* had_file, unsigned* mode) {
    platform::PathFacts st;
    *had_file = false;
    if (!platform::path_facts(target, &st)) return true;
    if (!st.regular) {
        *error = "save not written: " + target + (st.directory ? " is a directory" : " is not a regular file");
        return false;
    }
    if (!st.owner_may_write) {
        *error = "save not written: " + target + " is read-only";
        return false;
    }
    *had_file = true;
    *mode = unsigned(st.mode);
    return true;
}

// The larger file before a shrinking write, and the file on disk before the first write of
// an image restored from a save state. False (with its line printed) when a copy failed.
bool BatterySave::back_up_before_writing(const std::string& target, std::size_t image_size) {
    std::error_code ec;
    const uint64_t old_size = fs::file_size(target, ec);
    if (!ec && image_size < old_size) {
        const std::string keep = target + ".prev-size.bak";
        std::error_code keep_ec;
        if (!fs::exists(keep, keep_ec)) {
            std::error_code copy_ec;
            fs::copy_file(target, keep, copy_ec);
            if (copy_ec) {
                fail("save not written: could not back up " + target + " before shrinking it (" + copy_ec.message() +
                     ")");
                return false;
            }
            tolvane::platform::fsync_path(keep, false);
        }
    }

    // A short file that was loaded is kept whole before the full image takes its place.
    if (short_file_bytes_ != 0 && fs::exists(target, ec)) {
        std::string keep = target + ".bak";
        std::error_code exists_ec;
        if (fs::exists(keep, exists_ec)) keep = target + ".short-" + time_stamp() + ".bak";
        std::error_code copy_ec;
        fs::copy_file(target, keep, copy_ec);
        if (copy_ec) {
            fail("save not written: could not keep the short " + target + " before replacing it (" + copy_ec.message() +
                 ")");
            return false;
        }
        tolvane::platform::fsync_path(keep, false);
        std::fprintf(stderr, "[tolvane:save] kept the %llu-byte %s as %s before writing the %zu-byte image\n",
                     (unsigned long long)short_file_bytes_, target.c_str(), keep.c_str(), image_size);
        short_file_bytes_ = 0;
    }

    // An image restored from a save state may be older than what is on disk: keep the file
    // on disk before the first write after such a load. Each backup gets its own name, so a
    // second load never replaces the copy of the newest progress.
    if (save_.backup_before_flush && fs::exists(target, ec)) {
        const std::string stamp = time_stamp();
        std::string keep;
        for (int n = 0; n < 1000; ++n) {
            keep = target + ".before-state-load-" + stamp + (n ? "-" + std::to_string(n) : std::string()) + ".bak";
            std::error_code exists_ec;
            if (!fs::exists(keep, exists_ec)) break;
        }
        std::error_code copy_ec;
        fs::copy_file(target, keep, copy_ec);
        if (copy_ec) {
            std::fprintf(stderr, "[tolvane:save] save not written: could not back up %s before writing a restored image (%s)\n",
                         target.c_str(), copy_ec.message().c_str());
            failure_ = "could not back up " + target + " before writing a restored image (" + copy_ec.message() + ")";
            return false;
        }
        tolvane::platform::fsync_path(keep, false);
        std::fprintf(stderr, "[tolvane:save] kept %s as %s before writing an image restored from a save state\n",
                     target.c_str(), keep.c_str());
    }
    return true;
}

int BatterySave::flush() {
    std::vector<uint8_t> image;
    if (save_.sram_enabled) image = save_.sram_bytes();
    else if (save_.eeprom_enabled) image = save_.eeprom_bytes();
    else if (save_.flash_enabled) image = save_.flash_bytes();
    else return kBatteryNothing;
    if (path_.empty() || !save_.dirty) return kBatteryNothing;

    const std::string target = resolve_links(path_);
    std::string error;
    bool had_file = false;
    unsigned mode = 0;
    if (!prepare_target(target, &error, &had_file, &mode)) return fail(error);
    if (!back_up_before_writing(target, image.size())) return kBatteryFailed;

    const fs::path parent = fs::path(target).parent_path();
    if (!parent.empty()) {
        std::error_code dir_ec;
        fs::create_directories(parent, dir_ec);
        if (dir_ec) return fail("could not create save directory " + parent.string() + ": " + dir_ec.message());
    }
    // The newest image is written below, so what an earlier failed replacement kept can go.
    if (!kept_temporary_.empty()) {
        platform::remove_file(kept_temporary_);
        kept_temporary_.clear();
    }
    // A name of its own for each write: nothing planted at a fixed name can stop the save.
    std::string tmp;
    const debug::WriteFileResult written = debug::write_unique_temp(target, image.data(), image.size(), &tmp);
    const std::string why = std::strerror(errno); // the system's reason, for the player too
    switch (written) {
    case debug::WriteFileResult::ok: break;
    case debug::WriteFileResult::open_failed: return fail("could not open save file for write " + tmp + ": " + why);
    case debug::WriteFileResult::write_failed: return fail("could not write save file " + tmp + ": " + why);
    }
    if (had_file) {
        std::error_code mode_ec;  // as before, a mode that cannot be kept does not stop the save
        fs::permissions(tmp, fs::perms(mode), mode_ec);
    }
    std::string replace_error;
    if (!debug::replace_file_preserving(tmp, target, &replace_error)) {
        kept_temporary_ = tmp;
        return fail("save " + replace_error);
    }
    save_.mark_flushed();
    failure_.clear();
    if (!temporaries_swept_) remove_stale_temporaries(target);
    prepare_emergency();
    if (!quiet_) {
        std::printf("save_flushed path=\"%s\" size=%zu\n", path_.c_str(), image.size());
        std::fflush(stdout);
    }
    return kBatteryWritten;
}

int BatterySave::tick(uint64_t frame) {
    if (!save_.dirty) {
        tracking_ = false;
        return kBatteryNothing;
    }
    const uint64_t counter = save_.change_count;
    if (!tracking_) {
        tracking_ = true;
        first_dirty_frame_ = last_change_frame_ = frame;
        seen_counter_ = counter;
        return kBatteryNothing;
    }
    bool write = false;
    if (counter != seen_counter_) {
        seen_counter_ = counter;
        last_change_frame_ = frame;
        write = frame - first_dirty_frame_ >= kMaxDirtyFrames;
    } else {
        write = frame - last_change_frame_ >= kQuietFrames || frame - first_dirty_frame_ >= kMaxDirtyFrames;
    }
    if (!write) return kBatteryNothing;
    const int result = flush();
    first_dirty_frame_ = last_change_frame_ = frame;
    return result;
}

// Once the save is written, what earlier writes left beside it (a crash's temporary, one of
// an older build, anything planted under the fixed name) holds nothing newer: it goes, links
// and pipes as themselves, never what they lead to. Folders stay.
void BatterySave::remove_stale_temporaries(const std::string& target) {
    temporaries_swept_ = true;
    for (const fs::path& p : leftover_temporaries(target)) {
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(p, ec))) platform::remove_file(p);
    }
}

void BatterySave::set_rescue_folder(const std::string& folder) {
    rescue_folder_ = folder;
    // Made now: the abort handler cannot create it.
    if (!folder.empty()) tolvane::platform::ensure_private_dir(folder);
    prepare_emergency();
    g_emergency = this;
    tolvane::platform::set_abort_rescue(emergency_rescue);
}

// The two places the abort handler may write, fixed in advance: the save file (only while it
// is an ordinary, writable file or absent) and a rescue file.
void BatterySave::prepare_emergency() {
    emergency_target_.clear();
    emergency_rescue_.clear();
    if (path_.empty()) return;
    const std::string target = resolve_links(path_);
    std::string error;
    bool had_file = false;
    unsigned mode = 0;
    if (prepare_target(target, &error, &had_file, &mode)) emergency_target_ = target;
    if (!rescue_folder_.empty())
        emergency_rescue_ = (fs::path(rescue_folder_) / (fs::path(path_).stem().string() + ".abort.sav")).string();
}

void BatterySave::write_in_emergency() const {
    if (!save_.dirty) return;
    std::size_t size = 0;
    const uint8_t* data = live_image(save_, &size);
    if (!data) return;
    const char* bytes = reinterpret_cast<const char*>(data);
    if (!emergency_target_.empty() &&
        tolvane::platform::write_file_from_signal_handler(emergency_target_.c_str(), bytes, size, 0))
        return;
    if (!emergency_rescue_.empty())
        tolvane::platform::write_file_from_signal_handler(emergency_rescue_.c_str(), bytes, size, 0);
}

// One rescue file in folder under a name of its own. A folder that is not there is made only
// when it is the private rescue folder; the others must exist.
bool BatterySave::rescue_into(const std::string& folder, bool private_folder, const uint8_t* data, std::size_t size,
                              std::string* file, bool* shortened, std::string* why) const {
    std::error_code ec;
    if (private_folder ? !tolvane::platform::ensure_private_dir(folder, why) : !fs::is_directory(folder, ec)) {
        if (!private_folder) *why = folder + " is not a folder";
        return false;
    }
    // Under a file-size limit the image may not fit whole; its erased end need not be written.
    const uint64_t limit = tolvane::platform::file_size_limit();
    const std::size_t whole = size;
    if (size > limit) size = without_erased_end(data, size);
    *shortened = size < whole;
    if (size > limit) {
        *why = "the file-size limit (ulimit -f) of " + std::to_string(limit) + " bytes is below the save's " +
               std::to_string(size) + " bytes";
        return false;
    }
    const std::string stem = fs::path(path_).stem().string() + "." + time_stamp();
    for (int n = 0; n < 1000; ++n) {
        const fs::path f = fs::path(folder) / (stem + (n ? "-" + std::to_string(n) : "") + ".sav");
        if (fs::exists(fs::symlink_status(f, ec))) continue;
        if (!tolvane::platform::create_file_exclusive(f, data, size, why)) return false;
        *file = f.string();
        return true;
    }
    *why = "no free rescue file name in " + folder;
    return false;
}

bool BatterySave::rescue() {
    if (!save_.dirty || path_.empty()) return true;
    std::size_t size = 0;
    const uint8_t* data = live_image(save_, &size);
    if (!data) return true;
    // The rescue folder first, then beside the save, then the last places: a full disk or a
    // broken folder in one of them leaves the others.
    struct Place {
        std::string folder;
        bool private_folder;
    };
    std::vector<Place> places;
    std::string reasons;
    if (rescue_folder_.empty()) reasons = "no per-user state folder (neither XDG_STATE_HOME nor HOME is set)";
    else places.push_back({rescue_folder_, true});
    const fs::path beside = fs::path(resolve_links(path_)).parent_path();
    places.push_back({beside.empty() ? std::string(".") : beside.string(), false});
    for (const std::string& f : last_places_)
        if (!f.empty()) places.push_back({f, false});
    for (const Place& p : places) {
        std::string file, why;
        bool shortened = false;
        if (rescue_into(p.folder, p.private_folder, data, size, &file, &shortened, &why)) {
            std::fprintf(stderr, "[tolvane:runtime] the game could not be saved to %s (%s); the progress was kept in %s%s\n",
                         path_.c_str(), failure_.c_str(), file.c_str(),
                         shortened ? " (without the save's erased end, which the file-size limit leaves no room for)"
                                   : "");
            return true;
        }
        reasons += (reasons.empty() ? "" : "; ") + why;
    }
    std::fprintf(stderr, "[tolvane:runtime] the game could not be saved to %s (%s), nor to a rescue file (%s)\n",
                 path_.c_str(), failure_.c_str(), reasons.c_str());
    return false;
}

} // namespace tolvane
