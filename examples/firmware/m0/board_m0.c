/*
 * The board layer on a generic Cortex-M0. The board's peripherals are
 * stand-ins at fixed addresses of the peripheral region; a real board puts
 * its GPIO, UART and watchdog registers here, with their own set-up in
 * board_init.
 */
#include "board.h"

#define BOARD_REG(offset) (*(volatile uint32_t *)(0x40000000u + (offset)))
#define BOARD_LED BOARD_REG(0x00u)      /* bit 0 drives the LED */
#define BOARD_UART_DATA BOARD_REG(0x04u) /* a write sends one byte */
#define BOARD_RESULT BOARD_REG(0x08u)    /* the VM program's report */
#define BOARD_WATCHDOG BOARD_REG(0x0Cu)  /* a write of the key feeds it */
#define BOARD_STATUS BOARD_REG(0x10u)    /* the firmware's exit status */
#define BOARD_WATCHDOG_KEY 0x5A5Au

/* Busy-wait iterations per millisecond at the board's clock. */
#define BOARD_LOOPS_PER_MS 2000u

void board_init(void)
{
    BOARD_LED = 0u;
}

void board_led(int on)
{
    BOARD_LED = on ? 1u : 0u;
}

void board_delay_ms(uint16_t ms)
{
    volatile uint32_t n;

    while (ms-- != 0u) {
        for (n = 0; n < BOARD_LOOPS_PER_MS; n++) {
        }
        BOARD_WATCHDOG = BOARD_WATCHDOG_KEY;
    }
}

void board_uart_putc(uint8_t byte)
{
    /* A real UART waits here until its transmit register is free. */
    BOARD_UART_DATA = byte;
}

void board_report(uint16_t value)
{
    BOARD_RESULT = value;
}

void board_service(void)
{
    BOARD_WATCHDOG = BOARD_WATCHDOG_KEY;
}

void board_log(const char *text)
{
    while (*text != '\0')
        board_uart_putc((uint8_t)*text++);
}

int board_exit(int status)
{
    BOARD_STATUS = (uint32_t)status;
    return status;
}
