/* A generic Cortex-M0: flash at 0, RAM at 0x20000000; 32 KiB and 4 KiB
 * unless the link defines m0_flash_size or m0_ram_size (--defsym) for a
 * larger part. */
m0_flash_size = DEFINED(m0_flash_size) ? m0_flash_size : 32K;
m0_ram_size = DEFINED(m0_ram_size) ? m0_ram_size : 4K;
MEMORY
{
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = m0_flash_size
    RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = m0_ram_size
}

ENTRY(reset_handler)

/* RAM kept free above the data for the firmware's own stack. */
stack_reserve = 1K;

SECTIONS
{
    .text :
    {
        KEEP(*(.vectors))
        *(.text*)
        *(.rodata*)
        . = ALIGN(4);
    } > FLASH

    .ARM.exidx :
    {
        *(.ARM.exidx*)
    } > FLASH

    .data :
    {
        __data_start = .;
        *(.data*)
        . = ALIGN(4);
        __data_end = .;
    } > RAM AT > FLASH
    __data_load = LOADADDR(.data);

    .bss (NOLOAD) :
    {
        __bss_start = .;
        *(.bss*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > RAM

    PROVIDE(end = __bss_end);
    __stack_top = ORIGIN(RAM) + LENGTH(RAM);
    ASSERT(__stack_top - __bss_end >= stack_reserve, "m0.ld: less than 1 KiB of RAM left for the stack")
}
