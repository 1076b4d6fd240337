#pragma once
// Cartridge battery memory: SRAM, Flash (64/128 KiB) or EEPROM (512 B / 8 KiB). One object
// can act as any kind; the run loop switches on exactly one at start-up.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gba/snapshot_codec.h"

namespace gba {

class GbaSave {
public:
    static constexpr uint32_t kEepromCapacity = 8192;
    // Longest request that can still be collecting: 2 code bits, 14 address bits, 64 data
    // bits, then the stop bit completes it.
    static constexpr uint32_t kEepromMaxBits = 14 + 67;

    GbaSave();

    // ---- configuration and battery images (run loop) ----------------------------------
    void configure_sram(uint64_t size);
    bool load_sram_bytes(const uint8_t* data, uint64_t len);
    std::vector<uint8_t> sram_bytes() const;

    void configure_eeprom(uint64_t size);
    bool load_eeprom_bytes(const uint8_t* data, uint64_t len);
    std::vector<uint8_t> eeprom_bytes() const;

    void configure_flash(uint64_t size);
    bool load_flash_bytes(const uint8_t* data, uint64_t len);
    std::vector<uint8_t> flash_bytes() const;

    // ---- bus side (emulation thread) --------------------------------------------------
    uint8_t sram_read(uint32_t offset) const;
    void sram_write(uint32_t offset, uint8_t value);
    uint8_t flash_read(uint32_t offset);
    void flash_write(uint32_t offset, uint8_t value);
    void eeprom_write_bit(uint16_t value);
    uint16_t eeprom_read_bit();
    // DMA3 aimed at the EEPROM window reports its unit count before the first unit moves.
    // True when the part's size changed (and the change was announced on stderr).
    bool eeprom_observe_request_length(uint32_t units);

    // ---- snapshots ("SAV0") ---------------------------------------------------------------
    void serialize(tolvane::debug::SnapshotWriter& w) const;
    // Validates every size and index before anything changes; a bad or truncated payload
    // leaves the device as it was and clears r.ok.
    void deserialize(tolvane::debug::SnapshotReader& r);

    // ---- battery-file bookkeeping ---------------------------------------------------------
    // The battery writer calls this after the image reached the disk: clears dirty and
    // remembers the digest of what the file now holds.
    void mark_flushed();
    // Digest of the active kinds' battery images (what would be written to the file).
    uint64_t battery_digest() const;

    // ---- state (read by the bus, replays and tests) -------------------------------------------
    bool sram_enabled = false;
    uint64_t sram_size = 0;
    std::vector<uint8_t> sram;
    bool eeprom_enabled = false;
    bool dirty = false;
    uint64_t change_count = 0;
    uint64_t eeprom_size = 0;
    uint32_t eeprom_addr_bits = 0;
    uint32_t eeprom_block_mask = 0;
    std::array<uint8_t, kEepromCapacity> eeprom{};
    // Bits received since the last completed or rejected request, one entry (0/1) per bit.
    std::array<uint8_t, kEepromMaxBits> eeprom_bits{};
    uint32_t eeprom_bit_count = 0;
    bool eeprom_read_pending = false;
    uint32_t eeprom_read_offset = 0;
    uint32_t eeprom_read_index = 0;
    bool flash_enabled = false;
    uint64_t flash_size = 0;
    uint32_t flash_banks = 1;
    uint8_t flash_maker_id = 0xC2;
    uint8_t flash_device_id = 0x09;
    uint8_t flash_state = 0;
    bool flash_id_mode = false;
    uint8_t flash_bank = 0;
    std::vector<uint8_t> flash;

    // Digest of the image the battery file holds (set by configure, the loads and
    // mark_flushed; not part of snapshots).
    uint64_t flushed_digest = 0;
    // Set when a snapshot restore left contents that differ from the battery file: the
    // file may be newer than the restored image, so the writer must keep a backup of it
    // before the first flush. Cleared by mark_flushed, configure and the loads.
    bool backup_before_flush = false;

private:
    uint32_t command_address() const;
    void finish_eeprom_read();
    void finish_eeprom_write();
    void clear_eeprom_serial();
    void note_change();
};

} // namespace gba
