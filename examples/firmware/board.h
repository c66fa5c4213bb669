/*
 * The board layer of the firmware example: everything main.c needs from the
 * hardware. board_host.c plays the board on a workstation (each action is a
 * line on standard output); m0/board_m0.c drives the registers of a generic
 * Cortex-M0 board.
 */
#ifndef BOARD_H
#define BOARD_H

#include <stdint.h>

void board_init(void);

/* The services the VM program reaches through its user functions. */
void board_led(int on);
void board_delay_ms(uint16_t ms);
void board_uart_putc(uint8_t byte);
void board_report(uint16_t value);

/* Called between two slices of the VM program: feeds the watchdog. */
void board_service(void);

/* A message of the firmware itself (end of the program, faults). */
void board_log(const char *text);

/* The firmware is done; the answer is main's exit status (on the
 * workstation 1 also when standard output could not be written). */
int board_exit(int status);

#endif /* BOARD_H */
