/* Code at the cartridge base; .iwram_copy runs at the start of IWRAM and is stored after it. */
SECTIONS
{
    .text 0x08000000 : { *(.text*) . = ALIGN(4); }
    .iwram_copy 0x03000000 : AT(LOADADDR(.text) + SIZEOF(.text)) { *(.iwram_copy) . = ALIGN(4); }
    iwram_copy_source = LOADADDR(.iwram_copy);
    iwram_copy_size = SIZEOF(.iwram_copy);
    /DISCARD/ : { *(.ARM.attributes) }
}
