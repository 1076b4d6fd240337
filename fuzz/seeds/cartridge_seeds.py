#!/usr/bin/env python3
"""Writes the cartridge target's seed images into a folder: a header with a valid checksum,
then the save library's signature (or the clock's) the cartridge probes look for, so the runs
start from each kind of cartridge device instead of finding them by chance."""
import pathlib
import sys

# (file, title, game code, signature text after the entry branch at 0xC0); 512 bytes each,
# except the bare header.
SEEDS = [
    ("header_only.gba", b"", b"", None),
    ("sram.gba", b"SRAMGAME", b"ASRE", b"SRAM_V113"),
    ("eeprom.gba", b"EEPROMGAME", b"AEEE", b"EEPROM_V124"),
    ("flash1m.gba", b"FLASHGAME", b"AFLE", b"FLASH1M_V103"),
    ("rtc.gba", b"CLOCKGAME", b"ARTE", b"FLASH1M_V103SIIRTC_V001"),
    ("gyro.gba", b"TURNGAME", b"RZWE", b"EEPROM_V122"),  # the code names a gyro cartridge
]


def image(title, code, signature):
    size = 192 if signature is None else 512
    b = bytearray(size)
    b[0:4] = bytes([0x2E, 0x00, 0x00, 0xEA])  # b 0x080000C0
    for i in range(4, 0xA0):  # the logo area: a filler pattern, not the console's logo
        b[i] = (0x94 + 0x25 * (i - 4)) & 0xFF
    b[0xA0:0xA0 + len(title)] = title
    b[0xAC:0xAC + len(code)] = code
    b[0xB0:0xB3] = b"01\x96"  # maker code, fixed value
    b[0xBD] = (-(sum(b[0xA0:0xBD]) + 0x19)) & 0xFF  # header checksum
    if signature is not None:
        b[0xC0:0xC4] = bytes([0xFE, 0xFF, 0xFF, 0xEA])  # b . (the entry loops)
        b[0xC8:0xC8 + len(signature)] = signature
    return bytes(b)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: cartridge_seeds.py <folder>")
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, title, code, signature in SEEDS:
        (out / name).write_bytes(image(title, code, signature))


if __name__ == "__main__":
    main()
