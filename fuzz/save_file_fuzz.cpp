// Battery files of every kind through the session's loader, then guest writes through the
// save memory's bus side and the battery writer. The input is a selector byte (kind and
// size), a count of guest operations with three bytes each, then the file.
// What was loaded must be the file's bytes; what was written must read back as the image.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "gba/gba_save.h"
#include "runtime/session/battery_save.h"
#include "runtime/session/config_save_type.h"

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "save file fuzz: %s\n", what);
    std::abort();
}

std::vector<uint8_t> image_of(const gba::GbaSave& s) {
    if (s.sram_enabled) return s.sram_bytes();
    if (s.eeprom_enabled) return s.eeprom_bytes();
    return s.flash_bytes();
}

// The loaded image starts with the file and is erased (0xFF) after it.
void require_holds(const gba::GbaSave& s, const std::string& file) {
    const std::vector<uint8_t> image = image_of(s);
    require(file.size() <= image.size(), "image shorter than the file it loaded");
    require(std::memcmp(image.data(), file.data(), file.size()) == 0, "image differs from the file");
    for (std::size_t i = file.size(); i < image.size(); ++i) require(image[i] == 0xFF, "image not erased past the file");
    require(!s.dirty, "a fresh load is dirty");
}

void guest_op(gba::GbaSave& s, uint8_t kind, uint8_t a, uint8_t b) {
    const uint32_t offset = uint32_t(a) << 8 | b;
    switch (kind % 8) {
    case 0: s.sram_write(offset * 0x101u, b); break;
    case 1: (void)s.sram_read(offset); break;
    // Flash commands land on their unlock addresses often enough to reach every state.
    case 2: s.flash_write((a & 1) ? 0x5555 : (a & 2) ? 0x2AAA : offset, b); break;
    case 3: (void)s.flash_read(offset); break;
    case 4:
        for (int i = 0; i < 8; ++i) s.eeprom_write_bit(uint16_t((b >> (7 - i)) & 1));
        break;
    case 5:
        for (int i = 0; i < 8; ++i) (void)s.eeprom_read_bit();
        break;
    case 6: {
        static constexpr uint32_t kLengths[] = {9, 17, 73, 81};
        (void)s.eeprom_observe_request_length(kLengths[b & 3]);
        break;
    }
    default: s.flash_write(offset, a == 0 ? 0xF0 : b); break;
    }
}

bool configure(uint8_t selector, tolvane::SaveConfiguration* config) {
    static constexpr gba::SaveType kTypes[] = {gba::SaveType::Sram, gba::SaveType::Flash64, gba::SaveType::Flash128,
                                               gba::SaveType::Eeprom};
    const uint64_t size = (selector & 4) ? 512 : 0;
    std::string error;
    return tolvane::resolve_save_configuration(gba::SaveType::Unknown, kTypes[selector & 3], size, nullptr, config,
                                               &error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    tolvane::SaveConfiguration config;
    if (!configure(data[0], &config)) return 0;
    const std::size_t ops = std::min<std::size_t>(data[1], (size - 2) / 3);
    const uint8_t* op = data + 2;
    const std::string file(reinterpret_cast<const char*>(op + 3 * ops), size - 2 - 3 * ops);

    fuzz::clear_scratch();
    std::string path = fuzz::put("game.sav", file).string();
    gba::GbaSave save;
    tolvane::BatterySave battery(save, true);
    std::string reason;
    if (!battery.load(config, "", &path, &reason)) {
        require(!reason.empty(), "refused without a reason");
        return 0;
    }
    require_holds(save, file);

    for (std::size_t i = 0; i < ops; ++i, op += 3) guest_op(save, op[0], op[1], op[2]);
    const bool dirty = save.dirty;
    const int written = battery.flush();
    require(written == (dirty ? tolvane::kBatteryWritten : tolvane::kBatteryNothing), "the writer did not write");
    if (!dirty) return 0;
    const std::string on_disk = fuzz::get(path);
    const std::vector<uint8_t> image = image_of(save);
    require(on_disk == std::string(image.begin(), image.end()), "the file differs from the image written");

    gba::GbaSave again;
    tolvane::BatterySave reader(again, true);
    require(reader.load(config, "", &path, &reason), "a written battery file cannot be loaded");
    require_holds(again, on_disk);
    return 0;
}
