// A cartridge image as the session takes it: the header, the save library's signature, then
// the console built from the image with the cartridge's own devices set up (clock, sensors,
// sound-driver shadow), which scan the image themselves.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gba/gba_console.h"
#include "gba/gba_rom_header.h"

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "cartridge fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const gba::RomHeader h = gba::parse_rom(data, size);
    require(h.valid == h.error.empty(), "validity and error text disagree");
    if (h.save_type != gba::SaveType::Unknown) {
        require(h.save_signature_offset + h.save_signature.size() <= size, "signature found past the image");
        require(std::equal(h.save_signature.begin(), h.save_signature.end(), data + h.save_signature_offset),
                "signature text is not what the image holds");
    }
    if (!h.valid) return 0;
    require(h.title.size() <= 12 && h.game_code.size() == 4 && h.maker_code.size() == 2, "header field lengths");

    gba::GbaBios no_bios;
    auto console = std::make_unique<gba::GbaConsole>(std::vector<uint8_t>(data, data + size), no_bios);
    gba::CartridgeSetup setup;
    setup.solar_sensor = size & 1;
    setup.sound_shadow = size & 2;
    console->configure_cartridge_devices(setup);
    return 0;
}
