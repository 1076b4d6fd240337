/*
 * Emulates the cartridge's battery-backed memory at the level of bus accesses and serial bits,
 * over one state block that SRAM, EEPROM and Flash share. A configure call enables a kind and
 * blanks it to 0xFF, a load may then copy in a saved image, and the bus calls work on that array.
 * Writes that alter contents pass through note_change, which raises dirty until mark_flushed
 * records a digest of the current bytes. Snapshots carry all three kinds in a fixed field order,
 * and restoring one compares the digests to decide whether the battery file needs a backup first.
 */
#include "gba/gba_save.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gba {

namespace {

constexpr uint32_t kSramSmall = 32768;
constexpr uint32_t kSramLarge = 65536;
constexpr uint32_t kFlashBankSize = 65536;
constexpr uint32_t kFlashLarge = 131072;

// FNV-1a, 64-bit: enough to tell whether the battery file still holds these bytes.
uint64_t fnv1a(uint64_t h, const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

} // namespace

// No kind is enabled yet, so this first digest covers just the three zero kind flags and not the
// 0xFF fill. It gives deserialize a baseline to compare with even if nothing is configured.
GbaSave::GbaSave() {
    eeprom.fill(0xFF);
    flushed_digest = battery_digest();
}

// The counter keeps rising across flushes and restores, while dirty drops back at each flush, so a
// change in the counter shows new writes even when dirty was already set.
void GbaSave::note_change() {
    ++change_count;
    dirty = true;
}

// Drops a half-received request and any unread answer. The old entries in eeprom_bits may stay,
// because eeprom_bit_count says how many are valid.
void GbaSave::clear_eeprom_serial() {
    eeprom_bit_count = 0;
    eeprom_read_pending = false;
    eeprom_read_offset = 0;
    eeprom_read_index = 0;
}

uint64_t GbaSave::battery_digest() const {
    uint64_t h = 0xCBF29CE484222325ull;
    // The kind flags are hashed ahead of the contents, so the same bytes held as a different kind
    // give a different digest.
    const uint8_t kinds[3] = {uint8_t(sram_enabled), uint8_t(eeprom_enabled), uint8_t(flash_enabled)};
    h = fnv1a(h, kinds, 3);
    if (sram_enabled) h = fnv1a(h, sram.data(), sram.size());
    if (eeprom_enabled) h = fnv1a(h, eeprom.data(), std::size_t(std::min<uint64_t>(eeprom_size, kEepromCapacity)));
    if (flash_enabled) h = fnv1a(h, flash.data(), flash.size());
    return h;
}

void GbaSave::mark_flushed() {
    dirty = false;
    backup_before_flush = false;
    flushed_digest = battery_digest();
}

// ---- SRAM ---------------------------------------------------------------------------------

void GbaSave::configure_sram(uint64_t size) {
    sram_enabled = true;
    // Sizes other than 32 KiB and 64 KiB fall back to 32 KiB; 40000, for example, becomes 32768.
    sram_size = (size == kSramSmall || size == kSramLarge) ? size : kSramSmall;
    sram.assign(std::size_t(sram_size), 0xFF);
    dirty = false;
    mark_flushed();
}

bool GbaSave::load_sram_bytes(const uint8_t* data, uint64_t len) {
    // The checks come before the first change, so a refused image leaves the contents alone. A
    // null pointer is accepted with length 0 and yields a blank chip; an image shorter than the
    // chip is padded with 0xFF.
    if (!sram_enabled || (data == nullptr && len > 0) || len > sram_size) return false;
    sram.assign(std::size_t(sram_size), 0xFF);
    if (len) std::memcpy(sram.data(), data, std::size_t(len));
    mark_flushed();
    return true;
}

std::vector<uint8_t> GbaSave::sram_bytes() const {
    if (!sram_enabled) return {};
    return sram;
}

uint8_t GbaSave::sram_read(uint32_t offset) const {
    if (!sram_enabled || sram.empty()) return 0xFF;
    // Offsets past the end wrap around: with 32 KiB, offset 0x8001 reaches byte 1.
    return sram[offset % sram.size()];
}

void GbaSave::sram_write(uint32_t offset, uint8_t value) {
    if (!sram_enabled || sram.empty()) return;
    uint8_t& b = sram[offset % sram.size()];
    // Storing the value already present is not a change, so games that rewrite identical data do
    // not make the image dirty.
    if (b == value) return;
    b = value;
    note_change();
}

// ---- EEPROM -------------------------------------------------------------------------------

void GbaSave::configure_eeprom(uint64_t size) {
    eeprom_enabled = true;
    if (size >= 1 && size <= kEepromCapacity) {
        eeprom_size = size;
        // Parts smaller than one block still need a mask that keeps the offset small.
        eeprom_block_mask = size >= 8 ? uint32_t(size / 8 - 1) : 0;
        // A 512-byte part gets 6 address bits and mask 63. An 8192-byte part gets 14 address bits
        // and mask 1023, so the top four address bits it receives are ignored.
        eeprom_addr_bits = size <= 512 ? 6 : 14;
    } else {
        eeprom_size = kEepromCapacity;
        eeprom_block_mask = 1023;
        eeprom_addr_bits = 14;
    }
    eeprom.fill(0xFF);
    clear_eeprom_serial();
    mark_flushed();
}

bool GbaSave::load_eeprom_bytes(const uint8_t* data, uint64_t len) {
    if (!eeprom_enabled || (data == nullptr && len > 0) || len > eeprom_size) return false;
    eeprom.fill(0xFF);
    if (len) std::memcpy(eeprom.data(), data, std::size_t(len));
    clear_eeprom_serial();
    mark_flushed();
    return true;
}

std::vector<uint8_t> GbaSave::eeprom_bytes() const {
    if (!eeprom_enabled) return {};
    const std::size_t n = std::size_t(std::min<uint64_t>(eeprom_size, kEepromCapacity));
    return std::vector<uint8_t>(eeprom.begin(), eeprom.begin() + n);
}

// Reads the block number that follows the two code bits, most significant bit first. Address bits
// 000101 give block 5, which the callers multiply by 8 to reach byte 40.
uint32_t GbaSave::command_address() const {
    uint32_t addr = 0;
    for (uint32_t i = 0; i < eeprom_addr_bits && 2 + i < eeprom_bit_count; ++i)
        addr = (addr << 1) | eeprom_bits[2 + i];
    return addr & eeprom_block_mask;
}

// Only latches where the answer starts; the bytes are fetched bit by bit in eeprom_read_bit.
// Clearing the bit count lets the next written bit open a new request.
void GbaSave::finish_eeprom_read() {
    eeprom_read_offset = command_address() * 8;
    eeprom_read_pending = true;
    eeprom_read_index = 0;
    eeprom_bit_count = 0;
}

void GbaSave::finish_eeprom_write() {
    const uint64_t j = uint64_t(command_address()) * 8;
    // The data follows the code and address bits: with 6 address bits it occupies entries 8 to 71,
    // and entry 72 is the stop bit.
    const uint32_t base = 2 + eeprom_addr_bits;
    for (uint32_t k = 0; k < 8; ++k) {
        uint8_t v = 0;
        for (uint32_t b = 0; b < 8; ++b) v = uint8_t((v << 1) | eeprom_bits[base + k * 8 + b]);
        const uint64_t pos = j + k;
        // Bytes past the configured size are dropped, and bytes that already match do not count as
        // changes.
        if (pos < eeprom_size && pos < kEepromCapacity && eeprom[pos] != v) {
            eeprom[pos] = v;
            note_change();
        }
    }
    eeprom_bit_count = 0;
    eeprom_read_pending = false;
    eeprom_read_index = 0;
}

void GbaSave::eeprom_write_bit(uint16_t value) {
    if (!eeprom_enabled) return;
    if (eeprom_bit_count >= kEepromMaxBits) eeprom_bit_count = 0; // never happens; keeps the array safe
    eeprom_bits[eeprom_bit_count++] = uint8_t(value & 1);
    const uint32_t n = eeprom_addr_bits;
    const uint32_t len = eeprom_bit_count;
    if (len < 2) return;
    // The first two bits select the request: 3 reads a block, 2 writes one, and anything else
    // discards the stream along with a pending answer.
    const uint32_t code = uint32_t(eeprom_bits[0] << 1) | eeprom_bits[1];
    if (code == 3) {
        // Two code bits, the address and a stop bit: 9 bits in total for a 6-bit address, 17 for a
        // 14-bit one. The stop bit's value is not checked.
        if (len >= n + 3) finish_eeprom_read();
    } else if (code == 2) {
        // A write adds 64 data bits, so it completes at 73 or 81 bits.
        if (len >= n + 67) finish_eeprom_write();
    } else {
        eeprom_bit_count = 0;
        eeprom_read_pending = false;
        eeprom_read_index = 0;
    }
}

uint16_t GbaSave::eeprom_read_bit() {
    // The idle line reads 1. A write finishes at its last bit and leaves no answer pending, so a
    // game polling for completion sees ready at once.
    if (!eeprom_enabled || !eeprom_read_pending) return 1;
    const uint32_t i = eeprom_read_index;
    uint16_t bit = 0;
    // An answer is 68 bits long: four zero bits, then eight bytes, most significant bit first.
    // Index 13 is data bit 9, which is bit 6 of the block's second byte.
    if (i >= 4) {
        const uint64_t pos = uint64_t(eeprom_read_offset) + (i - 4) / 8;
        if (pos < eeprom_size && pos < kEepromCapacity) bit = uint16_t((eeprom[pos] >> (7 - ((i - 4) % 8))) & 1);
    }
    if (i >= 67) {
        eeprom_read_pending = false;
        eeprom_read_index = 0;
    } else {
        eeprom_read_index = i + 1;
    }
    return bit;
}

bool GbaSave::eeprom_observe_request_length(uint32_t units) {
    if (!eeprom_enabled) return false;
    // The length of a request reveals the address width: 9 and 73 units fit 6 address bits, 17 and
    // 81 fit 14. Other lengths say nothing about the part and change nothing.
    if (units == 9 || units == 73) {
        if (eeprom_addr_bits == 6) return false;
        // Blanks what lies beyond the smaller part, so that a later switch back to 8 KiB does not
        // bring old bytes into view.
        const std::size_t from = std::size_t(std::min<uint64_t>(eeprom_size, 512));
        std::fill(eeprom.begin() + from, eeprom.end(), 0xFF);
        eeprom_size = 512;
        eeprom_addr_bits = 6;
        eeprom_block_mask = 63;
    } else if (units == 17 || units == 81) {
        if (eeprom_addr_bits == 14) return false;
        // Growing keeps the bytes already held and blanks just the newly exposed range.
        if (eeprom_size < kEepromCapacity) std::fill(eeprom.begin() + std::size_t(eeprom_size), eeprom.end(), 0xFF);
        eeprom_size = kEepromCapacity;
        eeprom_addr_bits = 14;
        eeprom_block_mask = 1023;
    } else {
        return false;
    }
    // Bits collected under the old address width would be split wrongly under the new one, so the
    // stream starts over.
    clear_eeprom_serial();
    std::fprintf(stderr, "[tolvane:save] EEPROM part taken from the game's requests: %s (%u-bit request, %zu bytes)\n",
                 eeprom_size == 512 ? "4 Kbit" : "64 Kbit", units, std::size_t(eeprom_size));
    return true;
}

// ---- Flash --------------------------------------------------------------------------------

void GbaSave::configure_flash(uint64_t size) {
    flash_enabled = true;
    // Only an exact 64 KiB request gives a single-bank chip; every other size becomes 128 KiB with
    // two banks. The device ID changes with the size, as games can read it back.
    if (size == kFlashBankSize) {
        flash_size = kFlashBankSize;
        flash_banks = 1;
        flash_device_id = 0x1C;
    } else {
        flash_size = kFlashLarge;
        flash_banks = 2;
        flash_device_id = 0x09;
    }
    flash_maker_id = 0xC2;
    flash_state = 0;
    flash_id_mode = false;
    flash_bank = 0;
    flash.assign(std::size_t(flash_size), 0xFF);
    mark_flushed();
}

bool GbaSave::load_flash_bytes(const uint8_t* data, uint64_t len) {
    if (!flash_enabled || (data == nullptr && len > 0) || len > flash_size) return false;
    flash.assign(std::size_t(flash_size), 0xFF);
    if (len) std::memcpy(flash.data(), data, std::size_t(len));
    // Bank, command state and ID mode return to their start values too, so a loaded image is read
    // from bank 0 as plain data.
    flash_bank = 0;
    flash_state = 0;
    flash_id_mode = false;
    mark_flushed();
    return true;
}

std::vector<uint8_t> GbaSave::flash_bytes() const {
    if (!flash_enabled) return {};
    return flash;
}

uint8_t GbaSave::flash_read(uint32_t offset) {
    if (!flash_enabled) return 0xFF;
    const uint32_t a = offset & 0xFFFF;
    // ID mode hides the stored data across the whole 64 KiB window until it is left.
    if (flash_id_mode) {
        if (a == 0) return flash_maker_id;
        if (a == 1) return flash_device_id;
        return 0xFF;
    }
    // The window shows one bank at a time: offset 0x0010 with bank 1 selected reads byte 0x10010.
    const std::size_t p = std::size_t(flash_bank) * kFlashBankSize + a;
    return p < flash.size() ? flash[p] : 0xFF;
}

void GbaSave::flash_write(uint32_t offset, uint8_t value) {
    if (!flash_enabled) return;
    const uint32_t a = offset & 0xFFFF;
    // 0xF0 abandons a command sequence and leaves ID mode at any address. State 6 is excepted
    // because the next write there is the data byte to program, and 0xF0 is a valid one.
    if (value == 0xF0 && flash_state != 6) {
        flash_state = 0;
        flash_id_mode = false;
        return;
    }
    // States 1 and 2 follow the two unlock writes, and 3 to 5 repeat the unlock for an erase.
    // State 6 awaits a byte to program and 7 a bank number. A write that does not fit the sequence
    // returns to state 0.
    switch (flash_state) {
    case 0:
        flash_state = (a == 0x5555 && value == 0xAA) ? 1 : 0;
        break;
    case 1:
        flash_state = (a == 0x2AAA && value == 0x55) ? 2 : 0;
        break;
    case 2:
        flash_state = 0;
        if (a != 0x5555) break;
        switch (value) {
        case 0x80: flash_state = 3; break;
        // ID mode is kept apart from flash_state, so it lasts while further command sequences are
        // run.
        case 0x90: flash_id_mode = true; break;
        case 0xA0: flash_state = 6; break;
        case 0xB0: flash_state = 7; break;
        default: break;
        }
        break;
    case 3:
        flash_state = (a == 0x5555 && value == 0xAA) ? 4 : 0;
        break;
    case 4:
        flash_state = (a == 0x2AAA && value == 0x55) ? 5 : 0;
        break;
    case 5:
        flash_state = 0;
        if (a == 0x5555 && value == 0x10) {
            // Chip erase clears both banks, whichever one is selected.
            std::fill(flash.begin(), flash.end(), 0xFF);
            note_change();
        } else if (value == 0x30) {
            // Erases one 4 KiB sector of the selected bank. With bank 1, offset 0x3ABC clears
            // 0x13000 to 0x13FFF.
            const std::size_t start = std::size_t(flash_bank) * kFlashBankSize + (offset & 0xF000);
            for (std::size_t i = start; i < start + 4096 && i < flash.size(); ++i) flash[i] = 0xFF;
            note_change();
        }
        break;
    case 6: {
        flash_state = 0;
        const std::size_t p = std::size_t(flash_bank) * kFlashBankSize + a;
        if (p < flash.size() && flash[p] != value) {
            // The byte is stored as given, without being combined with the old contents, so it
            // takes effect even where no erase came first.
            flash[p] = value;
            note_change();
        }
        break;
    }
    case 7:
        // With two banks only the lowest bit counts, so 3 selects bank 1; a single-bank chip stays
        // on bank 0.
        flash_bank = flash_banks >= 2 ? uint8_t(value & (flash_banks - 1)) : 0;
        flash_state = 0;
        break;
    default:
        flash_state = 0;
        break;
    }
}

// ---- snapshots ----------------------------------------------------------------------------

void GbaSave::serialize(tolvane::debug::SnapshotWriter& w) const {
    // Fields carry no tags, so deserialize must read them in exactly this order. The EEPROM group
    // comes first, then Flash, then SRAM, and a payload may end after either of the first two.
    w.flag(eeprom_enabled);
    w.flag(dirty);
    w.u64(eeprom_size);
    w.u32(eeprom_addr_bits);
    w.u32(eeprom_block_mask);
    w.raw(eeprom.data(), eeprom.size());
    w.u32(eeprom_bit_count);
    // Only the bits received so far are written, and the count before them tells the reader how
    // many to expect.
    w.raw(eeprom_bits.data(), eeprom_bit_count);
    w.flag(eeprom_read_pending);
    w.u32(eeprom_read_offset);
    w.u32(eeprom_read_index);
    w.flag(flash_enabled);
    w.u64(flash_size);
    w.u32(flash_banks);
    w.u8(flash_maker_id);
    w.u8(flash_device_id);
    w.u8(flash_state);
    w.flag(flash_id_mode);
    w.u8(flash_bank);
    w.u32(uint32_t(flash.size()));
    w.raw(flash.data(), flash.size());
    w.flag(sram_enabled);
    w.u64(sram_size);
    w.u32(uint32_t(sram.size()));
    w.raw(sram.data(), sram.size());
}

namespace {

// A stream that has reached this many bits would already have completed or been dropped.
bool eeprom_stream_plausible(const uint8_t* bits, uint32_t count, uint32_t addr_bits) {
    for (uint32_t i = 0; i < count; ++i)
        if (bits[i] > 1) return false;
    if (count < 2) return true;
    const uint32_t code = uint32_t(bits[0] << 1) | bits[1];
    if (code == 3) return count < addr_bits + 3;
    if (code == 2) return count < addr_bits + 67;
    return false;
}

} // namespace

// Reads into the copy group by group, checking each before moving on, and replaces the live object
// only once everything has passed.
void GbaSave::deserialize(tolvane::debug::SnapshotReader& r) {
    // Work on a copy so that a payload from a bug report or another machine cannot leave
    // the device half loaded; the shorter payload forms keep the groups they lack.
    GbaSave t = *this;
    bool valid = true;

    t.eeprom_enabled = r.flag();
    t.dirty = r.flag();
    t.eeprom_size = r.u64();
    t.eeprom_addr_bits = r.u32();
    t.eeprom_block_mask = r.u32();
    r.raw(t.eeprom.data(), t.eeprom.size());
    const uint32_t nbits = r.u32();
    // Must be checked before the bits are read, since the count sets how many bytes go into a
    // fixed-size array.
    if (nbits > kEepromMaxBits) {
        valid = false;
    } else {
        t.eeprom_bit_count = nbits;
        r.raw(t.eeprom_bits.data(), nbits);
    }
    if (valid) {
        t.eeprom_read_pending = r.flag();
        t.eeprom_read_offset = r.u32();
        t.eeprom_read_index = r.u32();
    }
    if (valid && r.ok) {
        if (t.eeprom_size > kEepromCapacity) valid = false;
        if (t.eeprom_addr_bits != 0 && t.eeprom_addr_bits != 6 && t.eeprom_addr_bits != 14) valid = false;
        if (t.eeprom_enabled && (t.eeprom_size == 0 || t.eeprom_addr_bits == 0)) valid = false;
        if (t.eeprom_block_mask > 1023) valid = false;
        if (t.eeprom_read_index > 67 || t.eeprom_read_offset >= kEepromCapacity) valid = false;
        if (valid && !eeprom_stream_plausible(t.eeprom_bits.data(), t.eeprom_bit_count, t.eeprom_addr_bits))
            valid = false;
    }

    // A payload that ends here leaves the Flash and SRAM fields as copied from the live device.
    if (valid && r.ok && !r.at_end()) {
        t.flash_enabled = r.flag();
        t.flash_size = r.u64();
        t.flash_banks = r.u32();
        t.flash_maker_id = r.u8();
        t.flash_device_id = r.u8();
        t.flash_state = r.u8();
        t.flash_id_mode = r.flag();
        t.flash_bank = r.u8();
        const uint32_t m = r.u32();
        // The stored length must equal a known chip size before it is used to allocate, which caps
        // the buffer at 128 KiB. The bank count must follow from the size: 131072 requires 2,
        // while 0 and 65536 require 1.
        if (!r.ok) {
            valid = false;
        } else if ((t.flash_size != 0 && t.flash_size != kFlashBankSize && t.flash_size != kFlashLarge) ||
                   m != t.flash_size || (t.flash_enabled && t.flash_size == 0) ||
                   t.flash_banks != std::max<uint64_t>(1, t.flash_size / kFlashBankSize) ||
                   t.flash_bank >= t.flash_banks || t.flash_state > 7) {
            valid = false;
        } else {
            t.flash.assign(m, 0xFF);
            r.raw(t.flash.data(), m);
        }

        if (valid && r.ok && !r.at_end()) {
            t.sram_enabled = r.flag();
            t.sram_size = r.u64();
            const uint32_t k = r.u32();
            if (!r.ok) {
                valid = false;
            } else if ((t.sram_size != 0 && t.sram_size != kSramSmall && t.sram_size != kSramLarge) ||
                       k != t.sram_size || (t.sram_enabled && t.sram_size == 0)) {
                valid = false;
            } else {
                t.sram.assign(k, 0xFF);
                r.raw(t.sram.data(), k);
            }
        }
    }

    if (!valid) r.ok = false;
    // Also catches reads that ran out of data, before anything reaches the live object.
    if (!r.ok) return;

    // Neither value comes from the payload: the digest describes the battery file, which restoring
    // a snapshot does not alter.
    t.change_count = change_count;
    t.flushed_digest = flushed_digest;
    *this = std::move(t);
    // The battery file may hold newer data than this image: keep a backup of it before the
    // first flush overwrites it.
    if (battery_digest() != flushed_digest) backup_before_flush = true;
}

} // namespace gba
