// Gives a linked cartridge image a valid header: entry branch, title, game code, maker,
// fixed byte and complement checksum. The logo area is left as the image has it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: gbafix <image.gba> <TITLE> <CODE> [maker]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "gbafix: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    if (rom.size() < 0xC0) rom.resize(0xC0, 0);
    // Pad to a multiple of 4 so word reads of the last bytes stay inside the image.
    while (rom.size() % 4) rom.push_back(0);

    uint32_t first = uint32_t(rom[0]) | uint32_t(rom[1]) << 8 | uint32_t(rom[2]) << 16 | uint32_t(rom[3]) << 24;
    if ((first & 0xFF000000u) != 0xEA000000u) {
        // b 0xC0
        uint32_t b = 0xEA000000u | ((0xC0 - 8) / 4);
        for (int i = 0; i < 4; ++i) rom[i] = uint8_t(b >> (8 * i));
    }
    std::string title = argv[2];
    std::string code = argv[3];
    std::string maker = argc > 4 ? argv[4] : "01";
    std::memset(&rom[0xA0], 0, 12);
    std::memcpy(&rom[0xA0], title.data(), title.size() < 12 ? title.size() : 12);
    std::memset(&rom[0xAC], 0, 4);
    std::memcpy(&rom[0xAC], code.data(), code.size() < 4 ? code.size() : 4);
    std::memset(&rom[0xB0], 0, 2);
    std::memcpy(&rom[0xB0], maker.data(), maker.size() < 2 ? maker.size() : 2);
    rom[0xB2] = 0x96;
    uint8_t sum = 0;
    for (int i = 0xA0; i <= 0xBC; ++i) sum = uint8_t(sum - rom[i]);
    rom[0xBD] = uint8_t(sum - 0x19);

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
    if (!out) {
        std::fprintf(stderr, "gbafix: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
