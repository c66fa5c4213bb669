/*
 * Start-up of a generic Cortex-M0: the vector table, and a reset handler
 * that copies initialised data from flash to RAM, clears the rest and calls
 * main. The symbols come from m0.ld.
 */
#include <stdint.h>

extern uint32_t __data_load[], __data_start[], __data_end[], __bss_start[], __bss_end[];
extern uint32_t __stack_top[];

int main(void);
void reset_handler(void);

static void halt_handler(void)
{
    for (;;) {
    }
}

/* The initial stack pointer and the 15 system exceptions; the example uses
 * no interrupts, so the table ends there. */
struct vector_table {
    uint32_t *initial_sp;
    void (*handler[15])(void);
};

__attribute__((section(".vectors"), used)) static const struct vector_table vectors = {
    __stack_top,
    {
        reset_handler, /* reset */
        halt_handler,  /* NMI */
        halt_handler,  /* hard fault */
        0, 0, 0, 0, 0, 0, 0,
        halt_handler,  /* SVCall */
        0, 0,
        halt_handler,  /* PendSV */
        halt_handler,  /* SysTick */
    },
};

void reset_handler(void)
{
    uint32_t *src = __data_load;
    uint32_t *dst;

    for (dst = __data_start; dst < __data_end; dst++)
        *dst = *src++;
    for (dst = __bss_start; dst < __bss_end; dst++)
        *dst = 0u;
    (void)main();
    halt_handler();
}
