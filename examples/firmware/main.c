/*
 * Firmware that runs one compiled Zelkor program.
 *
 * app.hdr is the compiler's header of the program (zlkcomp2 writes it as
 * app.hdr beside app.zlk). Its section FLASH (declared in board.zli) is the
 * image: it stays in flash as a const array and is the VM's code space. The
 * VM's data space is a RAM array initialised from the image, as the
 * simulator does, so initialised globals start with their values. The user
 * functions fn0 .. fn3 are the board's services (board.h). The program's
 * function main runs in slices of zlk_run, with the board serviced between
 * slices, until it returns or faults.
 */
#include "board.h"
#include "zlk_vm.h"

#include <stddef.h>
#include <stdint.h>

#include "app.hdr"

#ifndef ZELKOR_SYM_main
#error "the program in app.hdr has no function main"
#endif
#ifndef ZELKOR_SECT_FLASH_DATA
#error "the program in app.hdr does not include board.zli (no section FLASH)"
#endif

/* The VM program's RAM: globals at the bottom (their initial values come
 * from the image), the stack from the top down. The program's project
 * should give the simulator the same TARGET_RAM_SIZE. */
#define APP_RAM_SIZE 512u
/* Instructions per zlk_run call; the board is serviced between slices, so
 * a long loop of the VM program cannot starve the watchdog. */
#define APP_SLICE 1000u
/* ip after main has returned: zlk_host_call from ip = 0xFFFF plants it as
 * the return address. */
#define APP_END 0xFFFFu

/* C99 has no static_assert: a negative array size stops the build. */
#define APP_CHECK(name, cond) typedef char app_check_##name[(cond) ? 1 : -1]

static const uint8_t app_image[] = {ZELKOR_SECT_FLASH_DATA};

/* Direct code memory starts at VM address 0. */
APP_CHECK(program_starts_at_0, ZELKOR_SECT_FLASH_BEGIN == 0);
/* The stack starts at the top of RAM and pushes words: an even address. */
APP_CHECK(ram_size, APP_RAM_SIZE % 2u == 0u && APP_RAM_SIZE <= 0x10000u);

/* What ended a run early. */
enum app_fault {
    APP_RUNNING,
    APP_CODE_READ,  /* an instruction fetched beyond the image */
    APP_CODE_WRITE, /* never done by the core; refused all the same */
    APP_DATA_READ,  /* data access beyond the RAM */
    APP_DATA_WRITE,
    APP_NO_SERVICE, /* a user function the board does not offer */
    APP_ARG_COUNT   /* a board service called with the wrong argument count */
};

struct app {
    zlk_vm_s vm;
    uint8_t ram[APP_RAM_SIZE];
    enum app_fault fault; /* the first fault of the run */
    uint16_t fault_addr;
    uint8_t fault_fn, fault_argc;
};

static struct app app;

/* Records the first fault and ends zlk_run after the current instruction. */
static void app_stop(struct app *a, enum app_fault fault, uint16_t addr)
{
    if (a->fault == APP_RUNNING) {
        a->fault = fault;
        a->fault_addr = addr;
    }
    a->vm.stop_request = 1;
}

/*
 * With direct memory zlk_run calls the memory callbacks only for accesses
 * outside the image and the RAM, that is for faults. They still serve every
 * valid access too, so stepping with zlk_exec (APP_EXEC_ONLY) behaves alike.
 * A byte access at a is valid when a < size, a word access when a + 1 < size.
 */
static uint16_t app_mem_read(uint16_t addr, int kind, void *ctx)
{
    struct app *a = (struct app *)ctx;
    int code = (kind & 2) != 0;
    const uint8_t *mem = code ? app_image : a->ram;
    uint32_t size = code ? (uint32_t)sizeof app_image : APP_RAM_SIZE;
    uint32_t last = (uint32_t)addr + (uint32_t)(kind & 1);

    if (last >= size) {
        app_stop(a, code ? APP_CODE_READ : APP_DATA_READ, addr);
        return 0;
    }
    if (kind & 1)
        return (uint16_t)((unsigned)mem[addr] << 8 | mem[last]);
    return mem[addr];
}

static void app_mem_write(uint16_t addr, uint16_t value, int kind, void *ctx)
{
    struct app *a = (struct app *)ctx;
    uint32_t last = (uint32_t)addr + (uint32_t)(kind & 1);

    if (kind & 2) {
        app_stop(a, APP_CODE_WRITE, addr);
    } else if (last >= APP_RAM_SIZE) {
        app_stop(a, APP_DATA_WRITE, addr);
    } else if (kind & 1) {
        a->ram[addr] = (uint8_t)(value >> 8);
        a->ram[last] = (uint8_t)value;
    } else {
        a->ram[addr] = (uint8_t)value;
    }
}

static void service_led(uint16_t level)
{
    board_led(level != 0);
}

static void service_uart(uint16_t byte)
{
    board_uart_putc((uint8_t)byte);
}

/* fn0 .. fn3 in the order of board.zli; each takes one argument and
 * answers 0. */
static void (*const app_services[])(uint16_t) = {service_led, board_delay_ms, service_uart,
                                                 board_report};
#define APP_SERVICES (sizeof app_services / sizeof app_services[0])

static uint16_t app_call_user(uint8_t fn, uint8_t argc, uint16_t *args, void *ctx)
{
    struct app *a = (struct app *)ctx;

    if (fn >= APP_SERVICES || argc != 1) {
        a->fault_fn = fn;
        a->fault_argc = argc;
        app_stop(a, fn >= APP_SERVICES ? APP_NO_SERVICE : APP_ARG_COUNT, 0);
        return 0;
    }
    app_services[fn](args[0]);
    return 0;
}

/* Fills the record and RAM and starts main; nothing runs yet. */
static void app_start(struct app *a)
{
    uint32_t i;

    /* As the simulator does: data address i starts as image byte i, and
     * as 0 beyond the image. */
    for (i = 0; i < APP_RAM_SIZE; i++)
        a->ram[i] = i < sizeof app_image ? app_image[i] : 0u;

    a->vm.user_ctx = a;
    a->vm.mem_read = app_mem_read;
    a->vm.mem_write = app_mem_write;
    a->vm.call_user = app_call_user;
    a->vm.code_direct = app_image;
    a->vm.code_direct_size = (uint32_t)sizeof app_image;
    a->vm.data_direct = a->ram;
    a->vm.data_direct_size = APP_RAM_SIZE;
    a->vm.stop_map = NULL;
    a->vm.stop_map_size = 0;
    a->vm.fault = 0;
    a->vm.stop_request = 0;
    a->fault = APP_RUNNING;

    a->vm.ip = APP_END;
    a->vm.sp = (uint16_t)APP_RAM_SIZE;
    a->vm.sfp = (uint16_t)APP_RAM_SIZE;
    zlk_host_call(&a->vm, (uint16_t)ZELKOR_SYM_main);
}

static int app_running(const struct app *a)
{
    return a->vm.ip != APP_END && a->vm.fault == 0 && a->vm.stop_request == 0;
}

/* One slice of the VM program. */
static void app_slice(struct app *a)
{
#if defined(APP_EXEC_ONLY)
    /* zlk_exec alone is the smallest core (the linker drops zlk_run), at
     * the price of a callback for every memory access. */
    uint32_t n;
    for (n = 0; n < APP_SLICE && app_running(a); n++)
        zlk_exec(&a->vm);
#else
    zlk_run(&a->vm, APP_SLICE);
#endif
}

/* Messages are written piece by piece: no buffer to size. */
static void log_hex16(uint16_t value)
{
    static const char digits[] = "0123456789abcdef";
    char text[7];
    int i;

    text[0] = '0';
    text[1] = 'x';
    for (i = 0; i < 4; i++)
        text[2 + i] = digits[(value >> (12 - 4 * i)) & 0xFu];
    text[6] = '\0';
    board_log(text);
}

static void log_dec(unsigned value)
{
    char text[12];
    int i = (int)sizeof text - 1;

    text[i] = '\0';
    do {
        text[--i] = (char)('0' + value % 10u);
        value /= 10u;
    } while (value != 0 && i > 0);
    board_log(text + i);
}

/* Says how the run ended; the answer is the exit status. */
static int app_finish(const struct app *a)
{
    switch (a->fault) {
    case APP_RUNNING:
        break;
    case APP_CODE_READ:
        board_log("fault: code read at ");
        log_hex16(a->fault_addr);
        board_log(" outside the program\n");
        return 1;
    case APP_CODE_WRITE:
        board_log("fault: write at ");
        log_hex16(a->fault_addr);
        board_log(" into the code space\n");
        return 1;
    case APP_DATA_READ:
    case APP_DATA_WRITE:
        board_log(a->fault == APP_DATA_READ ? "fault: data read at " : "fault: data write at ");
        log_hex16(a->fault_addr);
        board_log(" outside RAM\n");
        return 1;
    case APP_NO_SERVICE:
        board_log("fault: fn");
        log_dec(a->fault_fn);
        board_log(" is not a service of this board\n");
        return 1;
    case APP_ARG_COUNT:
        board_log("fault: fn");
        log_dec(a->fault_fn);
        board_log(" takes 1 argument, not ");
        log_dec(a->fault_argc);
        board_log("\n");
        return 1;
    }
    if (a->vm.fault & ZLK_FAULT_DIV_ZERO) {
        /* The run stops right after the faulting div or mod, and both are
         * one byte long. */
        board_log("fault: division by zero at ");
        log_hex16((uint16_t)(a->vm.ip - 1u));
        board_log("\n");
        return 1;
    }
    board_log("program ended\n");
    return 0;
}

int main(void)
{
    board_init();
    app_start(&app);
    while (app_running(&app)) {
        app_slice(&app);
        board_service();
    }
    return board_exit(app_finish(&app));
}
