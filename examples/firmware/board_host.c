/*
 * The board on a workstation: every hardware action is one line on standard
 * output ("led 1", "delay 100 ms", "uart: text", "report 900"), so a run of
 * the firmware can be compared with what the VM program should have done.
 */
#include "board.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

/* UART bytes are shown as "uart: " lines. A line still open when something
 * else is printed is ended first, so every action keeps a line of its own. */
static int uart_line_open;

static void end_uart_line(void)
{
    if (uart_line_open) {
        putchar('\n');
        uart_line_open = 0;
    }
}

void board_init(void)
{
    uart_line_open = 0;
}

void board_led(int on)
{
    end_uart_line();
    printf("led %d\n", on ? 1 : 0);
}

void board_delay_ms(uint16_t ms)
{
    end_uart_line();
    printf("delay %u ms\n", (unsigned)ms);
}

void board_uart_putc(uint8_t byte)
{
    if (!uart_line_open) {
        fputs("uart: ", stdout);
        uart_line_open = 1;
    }
    if (byte == '\n') {
        end_uart_line();
    } else if (byte < 0x20u || byte == 0x7Fu) {
        /* Control bytes stay visible and cannot break the line format. */
        printf("\\x%02X", (unsigned)byte);
    } else {
        putchar(byte);
    }
}

void board_report(uint16_t value)
{
    end_uart_line();
    printf("report %u\n", (unsigned)value);
}

void board_service(void)
{
}

void board_log(const char *text)
{
    end_uart_line();
    fputs(text, stdout);
}

int board_exit(int status)
{
    end_uart_line();
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "firmware: cannot write standard output: %s\n", strerror(errno));
        return 1;
    }
    return status;
}
