#include "runtime/session/battery_save.h"

#include <ctime>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "gba/gba_save.h"
#include "platform/platform.h"
#include "platform/safe_file.h"
#include "runtime/session/assets_locate.h"

namespace fs = std::filesystem;

namespace tolvane {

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
    if (path_.empty()) return true;
    std::error_code ec;
    if (!fs::exists(path_, ec) || ec) return true;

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
    return true;
}

int BatterySave::flush() {
    std::vector<uint8_t> image;
    if (save_.sram_enabled) image = save_.sram_bytes();
    else if (save_.eeprom_enabled) image = save_.eeprom_bytes();
    else if (save_.flash_enabled) image = save_.flash_bytes();
    else return kBatteryNothing;
    if (path_.empty() || !save_.dirty) return kBatteryNothing;

    std::error_code ec;
    const uint64_t old_size = fs::file_size(path_, ec);
    if (!ec && image.size() < old_size) {
        const std::string keep = path_ + ".prev-size.bak";
        std::error_code keep_ec;
        if (!fs::exists(keep, keep_ec)) {
            std::error_code copy_ec;
            fs::copy_file(path_, keep, copy_ec);
            if (copy_ec) {
                std::fprintf(stderr,
                             "[tolvane:runtime] save not written: could not back up %s before shrinking it (%s)\n",
                             path_.c_str(), copy_ec.message().c_str());
                return kBatteryFailed;
            }
            tolvane::platform::fsync_path(keep, false);
        }
    }

    // An image restored from a save state may be older than what is on disk: keep the file
    // on disk before the first write after such a load. Each backup gets its own name, so a
    // second load never replaces the copy of the newest progress.
    if (save_.backup_before_flush && fs::exists(path_, ec)) {
        char stamp[32] = "unknown";
        std::tm tm{};
        if (tolvane::platform::local_time(std::time(nullptr), &tm)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        std::string keep;
        for (int n = 0; n < 1000; ++n) {
            keep = path_ + ".before-state-load-" + stamp + (n ? "-" + std::to_string(n) : std::string()) + ".bak";
            std::error_code exists_ec;
            if (!fs::exists(keep, exists_ec)) break;
        }
        std::error_code copy_ec;
        fs::copy_file(path_, keep, copy_ec);
        if (copy_ec) {
            std::fprintf(stderr, "[tolvane:save] save not written: could not back up %s before writing a restored image (%s)\n",
                         path_.c_str(), copy_ec.message().c_str());
            return kBatteryFailed;
        }
        tolvane::platform::fsync_path(keep, false);
        std::fprintf(stderr, "[tolvane:save] kept %s as %s before writing an image restored from a save state\n", path_.c_str(),
                     keep.c_str());
    }

    const std::string tmp = path_ + ".tmp";
    std::string error;
    const fs::path parent = fs::path(tmp).parent_path();
    if (!parent.empty()) {
        std::error_code dir_ec;
        fs::create_directories(parent, dir_ec);
        if (dir_ec) error = "could not create save directory " + parent.string() + ": " + dir_ec.message();
    }
    if (error.empty()) {
        switch (debug::write_file_synced(tmp, image.data(), image.size())) {
        case debug::WriteFileResult::ok: break;
        case debug::WriteFileResult::open_failed: error = "could not open save file for write " + tmp; break;
        case debug::WriteFileResult::write_failed: error = "could not write save file " + tmp; break;
        }
    }
    if (!error.empty()) {
        std::fprintf(stderr, "[tolvane:runtime] %s\n", error.c_str());
        return kBatteryFailed;
    }
    std::string replace_error;
    if (!debug::replace_file_preserving(tmp, path_, &replace_error)) {
        std::fprintf(stderr, "[tolvane:runtime] save %s\n", replace_error.c_str());
        return kBatteryFailed;
    }
    save_.mark_flushed();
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

} // namespace tolvane
