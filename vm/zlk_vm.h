/*
 * Zelkor interpreter core.
 *
 * A host-independent interpreter for the Zelkor 16-bit stack machine. The core
 * owns no memory image and allocates nothing: every byte of code and data and
 * every user function is reached through the callbacks of `zlk_vm_s`. It is C99
 * in the common subset of C and C++, so firmware can embed it as it stands.
 *
 * Calling order for a host: fill the record (callbacks and `user_ctx`), set
 * `ip`, `sp` and `sfp` (`sp` = `sfp` = top of the stack area, an even address),
 * clear `fault`, call `zlk_host_call` with the entry address, then call
 * `zlk_exec` as often as wanted, checking the host's own state (end marker,
 * error flags, `fault`) between calls, or `zlk_run` for many steps at once.
 *
 * Not reentrant: `zlk_exec`, `zlk_run` and `zlk_host_call` must not run on two
 * threads at once nor be entered from inside `call_user`, because the
 * arguments of a user function live in the one static array `zlk_scratch`.
 */
#ifndef ZLK_VM_H
#define ZLK_VM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Memory access kinds: bit 0 set = 16-bit access, bit 1 set = code space. */
#define ZLK_MEM_DATA8 0
#define ZLK_MEM_DATA16 1
#define ZLK_MEM_CODE8 2
#define ZLK_MEM_CODE16 3

/*
 * Bits of `zlk_vm_s.fault`. The core only ever sets them; the host clears the
 * field before a run and checks it between steps.
 *
 * ZLK_FAULT_DIV_ZERO: a `div` or `mod` with a zero divisor. The instruction
 * still completes with a defined result, as RISC-V does: A / 0 = -1 (0xFFFF)
 * and A mod 0 = A, which keeps A = B * (A / B) + A mod B true.
 */
#define ZLK_FAULT_DIV_ZERO 0x01u

typedef struct zlk_vm_s zlk_vm_s;

struct zlk_vm_s {
    uint16_t ip;  /* code address of the next opcode */
    uint16_t sp;  /* data address of the top stack word; the stack grows down */
    uint16_t sfp; /* data address of the current frame's return address */
    void *user_ctx; /* the host's, handed to every callback */
    uint16_t (*mem_read)(uint16_t addr, int kind, void *ctx);
    void (*mem_write)(uint16_t addr, uint16_t value, int kind, void *ctx);
    uint16_t (*call_user)(uint8_t fn, uint8_t argc, uint16_t *args, void *ctx);
    /* ZLK_FAULT_* bits or-ed in by the core; never cleared by it. */
    unsigned fault;
    /*
     * Optional direct memory for zlk_run (zlk_exec ignores it). A byte access
     * at address a goes straight to the array when a < size, a word access
     * when a + 1 < size (a size above 0x10000 counts as 0x10000); every other
     * access still goes through the callbacks, so hosts keep their range
     * checks and memory-mapped devices above the direct part. NULL / 0 (a
     * zero-filled record) = every access is a callback. zlk_run reads these
     * four fields when it starts and again after every callback. During a run
     * only the core and the callbacks may change the direct data: zlk_run
     * keeps the top word of the stack in a register (every push is still
     * written) and reads it again only after a callback.
     */
    const uint8_t *code_direct;
    uint32_t code_direct_size;
    uint8_t *data_direct;
    uint32_t data_direct_size;
    /* Set non-zero by a callback (an error it recorded, a breakpoint) to end
     * zlk_run after the current instruction; only the host clears it. */
    int stop_request;
    /*
     * Optional stop-before map for zlk_run (zlk_exec ignores it): the run
     * ends before executing an instruction at address a < stop_map_size
     * whose stop_map[a] is non-zero, except the first instruction of the
     * call, so a host resumes from a breakpoint by simply running again.
     * NULL / 0 = no such stops. Read when the run starts.
     */
    const uint8_t *stop_map;
    uint32_t stop_map_size;
    /* Written by zlk_run before every callback: the instructions of this
     * call completed before the current one (a host's counters stay exact
     * inside callbacks); at return, the count returned. */
    uint32_t run_done;
};

/* The opcode name table: one entry per opcode value. An entry is a bare
 * mnemonic, or a digit (operand length 1 or 2) and a letter (S signed,
 * U unsigned, H hexadecimal address) followed by the mnemonic; unused codes
 * read "RESERVED". */
extern const char *const zlk_opcode_names[256];

/* Execute exactly one instruction at `ip`. */
void zlk_exec(zlk_vm_s *vm);

/*
 * Execute up to `max_insns` instructions; return how many ran. Before each
 * instruction (so also after each one) the run ends when `ip` is 0xFFFF (the
 * end marker planted by a host call from ip = 0xFFFF), a `fault` bit is set,
 * `stop_request` is non-zero, or (after the first instruction) the stop map
 * marks `ip`; none of them is cleared. An instruction whose
 * callback set `stop_request` or whose divisor was zero has completed and
 * counts. Registers, memory, faults, user calls and the callbacks made (with
 * the registers callbacks see) are exactly those of as many zlk_exec calls,
 * except that accesses inside the direct sizes make no callback. Callbacks
 * may read the registers but must not change them during a run. It is
 * fastest with the code and the stack inside the direct sizes; a stop map
 * costs one more test per instruction. Compiled with ZLK_RUN_COMPACT defined,
 * the core keeps only the general form of zlk_run, for targets short of
 * flash: the same results at about a third of the speed, the whole core in
 * about a quarter of the code.
 */
uint32_t zlk_run(zlk_vm_s *vm, uint32_t max_insns);

/* Start the function at `addr` as a call from outside without executing
 * anything. Its return pushes no value and restores `ip`, `sp` and `sfp` to
 * their values before this call. */
void zlk_host_call(zlk_vm_s *vm, uint16_t addr);

/* Internal helpers, exposed so hosts and tests share the exact arithmetic. */
void zlk_push(zlk_vm_s *vm, uint16_t value);
uint16_t zlk_pop(zlk_vm_s *vm);
uint16_t zlk_slot_addr(const zlk_vm_s *vm, unsigned slot);

#ifdef __cplusplus
}
#endif

#endif /* ZLK_VM_H */
