/*
 * Zelkor interpreter core: one instruction per zlk_exec call. Words are
 * big-endian in memory, all arithmetic wraps modulo 65536, and every memory
 * word or byte the instruction touches is one callback, in the order the
 * instruction set fixes (hosts with memory-mapped devices rely on it).
 */
#include "zlk_vm.h"

#include <string.h>

/* Slot names 0 .. 63 in decades: p0 .. p9, p10 .. p19, ..., p60 .. p63. */
#define ZLK_DECADE(p, d) p #d "0", p #d "1", p #d "2", p #d "3", p #d "4", p #d "5", p #d "6", p #d "7", p #d "8", p #d "9"
#define ZLK_SLOTNAMES(p)                                                                            \
    p "0", p "1", p "2", p "3", p "4", p "5", p "6", p "7", p "8", p "9", ZLK_DECADE(p, 1),          \
        ZLK_DECADE(p, 2), ZLK_DECADE(p, 3), ZLK_DECADE(p, 4), ZLK_DECADE(p, 5), p "60", p "61",     \
        p "62", p "63"

const char *const zlk_opcode_names[256] = {
    /* 0x00 frame slot loads, 0x40 frame slot stores */
    ZLK_SLOTNAMES("pushlv_"),
    ZLK_SLOTNAMES("poplv_"),
    /* 0x80 arithmetic and logic */
    "add", "sub", "mul", "div", "mod", "shl", "shr", "andb",
    "orb", "xorb", "andl", "orl", "notb", "inv", "notl", "RESERVED",
    /* 0x90 constants, calls, returns, jumps */
    "pushi_p0", "pushi_p1", "pushi_p2", "pushi_p3", "pushi_n4", "pushi_n3", "pushi_n2", "pushi_n1",
    "1Upush8u", "1Spush8s", "2Spush16s", "retw", "ret", "pop", "call", "jmp",
    /* 0xA0 relative branches, comparisons, registers */
    "1Srjmp8", "2Srjmp16", "1Srcall8", "2Srcall16", "1Srjif8", "2Srjif16", "1Srjnif8", "2Srjnif16",
    "cl", "cle", "ce", "cne", "cge", "cg", "sp", "sfp",
    /* 0xB0 user functions */
    "fn0", "fn1", "fn2", "fn3", "fn4", "fn5", "fn6", "fn7",
    "fn8", "fn9", "fn10", "fn11", "fn12", "fn13", "fn14", "fn15",
    /* 0xC0 memory group: rows by access, columns by addressing */
    "1Hld8u_a8", "2Hld8u_a16", "ld8u_ap", "1Hld8u_ap8", "2Hld8u_ap16", "bury_0", "dig_0", "RESERVED",
    "1Hst8u_a8", "2Hst8u_a16", "st8u_ap", "1Hst8u_ap8", "2Hst8u_ap16", "bury_1", "dig_1", "RESERVED",
    "1Hld8s_a8", "2Hld8s_a16", "ld8s_ap", "1Hld8s_ap8", "2Hld8s_ap16", "bury_2", "dig_2", "RESERVED",
    "1Hst8s_a8", "2Hst8s_a16", "st8s_ap", "1Hst8s_ap8", "2Hst8s_ap16", "bury_3", "dig_3", "RESERVED",
    "1Hld16s_a8", "2Hld16s_a16", "ld16s_ap", "1Hld16s_ap8", "2Hld16s_ap16", "bury_4", "dig_4", "RESERVED",
    "1Hst16s_a8", "2Hst16s_a16", "st16s_ap", "1Hst16s_ap8", "2Hst16s_ap16", "bury_5", "dig_5", "RESERVED",
    /* 0xF0 stack shaping */
    "pushz_1", "pushz_2", "pushz_3", "pushz_4", "pushz_5", "pushz_6", "pushz_7", "pushz_8",
    "popm_1", "popm_2", "popm_3", "popm_4", "popm_5", "popm_6", "popm_7", "popm_8",
};

/* User-function arguments (up to 255) and the words that bury and dig move. */
static uint16_t zlk_scratch[256];

#define OP_POP 0x9Du

/* Rare, register-hungry instructions stay out of line so the common ones
 * (frame slots, arithmetic, constants, branches) dispatch without saving
 * registers on every step. */
#if defined(__GNUC__)
#define ZLK_COLD __attribute__((noinline))
#define ZLK_UNLIKELY(c) __builtin_expect(!!(c), 0)
#else
#define ZLK_COLD
#define ZLK_UNLIKELY(c) (c)
#endif

/* Signed value of a word, without relying on implementation-defined casts. */
static int32_t sext16(uint16_t v)
{
    return (int32_t)v - ((v & 0x8000u) ? 0x10000 : 0);
}

static uint16_t sext8(uint16_t v)
{
    v &= 0xFFu;
    return (uint16_t)((v & 0x80u) ? (v | 0xFF00u) : v);
}

void zlk_push(zlk_vm_s *vm, uint16_t value)
{
    vm->sp = (uint16_t)(vm->sp - 2u);
    vm->mem_write(vm->sp, value, ZLK_MEM_DATA16, vm->user_ctx);
}

uint16_t zlk_pop(zlk_vm_s *vm)
{
    uint16_t v = vm->mem_read(vm->sp, ZLK_MEM_DATA16, vm->user_ctx);
    vm->sp = (uint16_t)(vm->sp + 2u);
    return v;
}

uint16_t zlk_slot_addr(const zlk_vm_s *vm, unsigned slot)
{
    /* The low six bits read as two's complement: 0..31 are locals below the
     * return address, -32..-1 are arguments above the frame link. */
    unsigned n = slot & 63u;
    if (n < 32u)
        return (uint16_t)(vm->sfp - 2u * n - 2u);
    return (uint16_t)(vm->sfp + 2u * (64u - n) + 2u);
}

static uint16_t divide(zlk_vm_s *vm, uint16_t a, uint16_t b)
{
    if (b == 0) {
        vm->fault |= ZLK_FAULT_DIV_ZERO;
        return 0xFFFFu;
    }
    /* Widened to 32 bits, so -32768 / -1 is 32768 and wraps to -32768. */
    return (uint16_t)(uint32_t)(sext16(a) / sext16(b));
}

static uint16_t remainder16(zlk_vm_s *vm, uint16_t a, uint16_t b)
{
    if (b == 0) {
        vm->fault |= ZLK_FAULT_DIV_ZERO;
        return a;
    }
    return (uint16_t)(uint32_t)(sext16(a) % sext16(b));
}

static uint16_t shift_left(uint16_t a, uint16_t b)
{
    unsigned count = b & 31u;
    return count >= 16u ? 0u : (uint16_t)((uint32_t)a << count);
}

static uint16_t shift_right(uint16_t a, uint16_t b)
{
    unsigned count = b & 31u;
    if (count >= 16u)
        return (a & 0x8000u) ? 0xFFFFu : 0u;
    /* Arithmetic shift written with logical shifts only. */
    return (a & 0x8000u) ? (uint16_t)~((uint16_t)~a >> count) : (uint16_t)(a >> count);
}

/* Enter the function at `target`; `next` is the address of the instruction
 * after the call. A following `pop` is folded into the discard flag. */
ZLK_COLD static void call_to(zlk_vm_s *vm, uint16_t target, uint16_t next)
{
    uint16_t byte = vm->mem_read(next, ZLK_MEM_CODE8, vm->user_ctx);
    uint16_t link = vm->sfp;
    if ((byte & 0xFFu) == OP_POP) {
        link |= 1u;
        next = (uint16_t)(next + 1u);
    }
    zlk_push(vm, link);
    zlk_push(vm, next);
    vm->sfp = vm->sp;
    vm->ip = target;
}

ZLK_COLD static void return_with(zlk_vm_s *vm, uint16_t value)
{
    uint16_t ret, link;
    vm->sp = vm->sfp;
    ret = zlk_pop(vm);
    link = zlk_pop(vm);
    vm->sfp = (uint16_t)(link & 0xFFFEu);
    if (!(link & 1u))
        zlk_push(vm, value);
    vm->ip = ret;
}

static uint16_t code_byte(zlk_vm_s *vm, uint16_t addr)
{
    return (uint16_t)(vm->mem_read(addr, ZLK_MEM_CODE8, vm->user_ctx) & 0xFFu);
}

/* Relative branches 0xA0..0xA7: even opcodes carry a signed byte, odd ones a
 * word; the offset counts from the branch's own opcode. */
static void relative_branch(zlk_vm_s *vm, unsigned op)
{
    uint16_t at = vm->ip;
    uint16_t offset, target;
    if (op & 1u) {
        offset = vm->mem_read((uint16_t)(at + 1u), ZLK_MEM_CODE16, vm->user_ctx);
        vm->ip = (uint16_t)(at + 3u);
    } else {
        offset = sext8(code_byte(vm, (uint16_t)(at + 1u)));
        vm->ip = (uint16_t)(at + 2u);
    }
    target = (uint16_t)(at + offset);
    switch (op & 6u) {
    case 0: /* rjmp */
        vm->ip = target;
        break;
    case 2: /* rcall */
        call_to(vm, target, vm->ip);
        break;
    case 4: /* rjif */
        if (zlk_pop(vm) != 0)
            vm->ip = target;
        break;
    default: /* rjnif */
        if (zlk_pop(vm) == 0)
            vm->ip = target;
        break;
    }
}

/* Memory group 0xC0..0xEF, columns 0..4 and the reserved column 7. */
ZLK_COLD static void memory_access(zlk_vm_s *vm, unsigned op)
{
    unsigned row = (op >> 3) & 7u;
    unsigned column = op & 7u;
    uint16_t scale = row >= 4u ? 2u : 1u;
    uint16_t at = vm->ip;
    uint16_t addr = 0;
    uint16_t value;

    switch (column) {
    case 0:
        addr = code_byte(vm, (uint16_t)(at + 1u));
        vm->ip = (uint16_t)(at + 2u);
        break;
    case 1:
        addr = vm->mem_read((uint16_t)(at + 1u), ZLK_MEM_CODE16, vm->user_ctx);
        vm->ip = (uint16_t)(at + 3u);
        break;
    case 2:
        vm->ip = (uint16_t)(at + 1u);
        addr = zlk_pop(vm);
        break;
    case 3:
        addr = code_byte(vm, (uint16_t)(at + 1u));
        vm->ip = (uint16_t)(at + 2u);
        addr = (uint16_t)(addr + zlk_pop(vm) * scale);
        break;
    case 4:
        addr = vm->mem_read((uint16_t)(at + 1u), ZLK_MEM_CODE16, vm->user_ctx);
        vm->ip = (uint16_t)(at + 3u);
        addr = (uint16_t)(addr + zlk_pop(vm) * scale);
        break;
    default:
        /* Reserved: the row's access at data address 0; ip stays put. */
        break;
    }

    switch (row) {
    case 0:
        zlk_push(vm, (uint16_t)(vm->mem_read(addr, ZLK_MEM_DATA8, vm->user_ctx) & 0xFFu));
        break;
    case 2:
        zlk_push(vm, sext8(vm->mem_read(addr, ZLK_MEM_DATA8, vm->user_ctx)));
        break;
    case 4:
        zlk_push(vm, vm->mem_read(addr, ZLK_MEM_DATA16, vm->user_ctx));
        break;
    case 1:
    case 3:
        value = zlk_pop(vm);
        vm->mem_write(addr, value, ZLK_MEM_DATA8, vm->user_ctx);
        break;
    default: /* 5 */
        value = zlk_pop(vm);
        vm->mem_write(addr, value, ZLK_MEM_DATA16, vm->user_ctx);
        break;
    }
}

/* bury_r (column 5): a copy of the top word goes below the top r + 1 words. */
ZLK_COLD static void bury(zlk_vm_s *vm, unsigned r)
{
    unsigned i;
    for (i = 0; i <= r; i++)
        zlk_scratch[i] = zlk_pop(vm);
    zlk_push(vm, zlk_scratch[0]);
    for (i = r + 1u; i-- > 0;)
        zlk_push(vm, zlk_scratch[i]);
}

/* dig_r (column 6): the word at depth r + 1 moves to the top. */
ZLK_COLD static void dig(zlk_vm_s *vm, unsigned r)
{
    unsigned i;
    for (i = 0; i <= r + 1u; i++)
        zlk_scratch[i] = zlk_pop(vm);
    for (i = r + 1u; i-- > 0;)
        zlk_push(vm, zlk_scratch[i]);
    zlk_push(vm, zlk_scratch[r + 1u]);
}

ZLK_COLD static void user_function(zlk_vm_s *vm, unsigned fn)
{
    unsigned count = zlk_pop(vm) & 0xFFu;
    unsigned i;
    for (i = 0; i < count; i++)
        zlk_scratch[i] = zlk_pop(vm);
    zlk_push(vm, vm->call_user((uint8_t)fn, (uint8_t)count, zlk_scratch, vm->user_ctx));
}

#define CASE4(x) case (x): case (x) + 1: case (x) + 2: case (x) + 3
#define CASE8(x) CASE4(x): CASE4((x) + 4)
#define CASE16(x) CASE8(x): CASE8((x) + 8)
#define CASE64(x) CASE16(x): CASE16((x) + 16): CASE16((x) + 32): CASE16((x) + 48)
/* Memory group row: columns 0..4 and 7 access memory, 5 is bury, 6 is dig. */
#define CASE_ACCESS(x) CASE4(x): case (x) + 4: case (x) + 7
/* Pop B, then A; push the result. */
#define BINARY(result)              \
    b = zlk_pop(vm);                \
    a = zlk_pop(vm);                \
    zlk_push(vm, (uint16_t)(result)); \
    vm->ip++;                       \
    break

void zlk_exec(zlk_vm_s *vm)
{
    unsigned op = code_byte(vm, vm->ip);
    uint16_t a, b;

    switch (op) {
    CASE64(0x00):
        zlk_push(vm, vm->mem_read(zlk_slot_addr(vm, op), ZLK_MEM_DATA16, vm->user_ctx));
        vm->ip++;
        break;
    CASE64(0x40):
        a = zlk_pop(vm);
        vm->mem_write(zlk_slot_addr(vm, op), a, ZLK_MEM_DATA16, vm->user_ctx);
        vm->ip++;
        break;
    case 0x80: BINARY(a + b);
    case 0x81: BINARY(a - b);
    case 0x82: BINARY((uint32_t)a * (uint32_t)b);
    case 0x83: BINARY(divide(vm, a, b));
    case 0x84: BINARY(remainder16(vm, a, b));
    case 0x85: BINARY(shift_left(a, b));
    case 0x86: BINARY(shift_right(a, b));
    case 0x87: BINARY(a & b);
    case 0x88: BINARY(a | b);
    case 0x89: BINARY(a ^ b);
    case 0x8A: BINARY(a != 0 && b != 0);
    case 0x8B: BINARY(a != 0 || b != 0);
    case 0x8C:
        zlk_push(vm, (uint16_t)~zlk_pop(vm));
        vm->ip++;
        break;
    case 0x8D:
        zlk_push(vm, (uint16_t)(0u - zlk_pop(vm)));
        vm->ip++;
        break;
    case 0x8E:
        zlk_push(vm, (uint16_t)(zlk_pop(vm) == 0));
        vm->ip++;
        break;
    case 0x8F: /* reserved: nothing happens, ip stays */
        break;
    CASE8(0x90):
        zlk_push(vm, sext8((uint16_t)((op & 4u) ? (op | 0xF8u) : (op & 3u))));
        vm->ip++;
        break;
    case 0x98:
        zlk_push(vm, code_byte(vm, (uint16_t)(vm->ip + 1u)));
        vm->ip = (uint16_t)(vm->ip + 2u);
        break;
    case 0x99:
        zlk_push(vm, sext8(code_byte(vm, (uint16_t)(vm->ip + 1u))));
        vm->ip = (uint16_t)(vm->ip + 2u);
        break;
    case 0x9A:
        zlk_push(vm, vm->mem_read((uint16_t)(vm->ip + 1u), ZLK_MEM_CODE16, vm->user_ctx));
        vm->ip = (uint16_t)(vm->ip + 3u);
        break;
    case 0x9B:
        return_with(vm, zlk_pop(vm));
        break;
    case 0x9C:
        return_with(vm, 0);
        break;
    case 0x9D:
        (void)zlk_pop(vm);
        vm->ip++;
        break;
    case 0x9E:
        a = zlk_pop(vm);
        call_to(vm, a, (uint16_t)(vm->ip + 1u));
        break;
    case 0x9F:
        vm->ip = zlk_pop(vm);
        break;
    CASE8(0xA0):
        relative_branch(vm, op);
        break;
    case 0xA8: BINARY(sext16(a) < sext16(b));
    case 0xA9: BINARY(sext16(a) <= sext16(b));
    case 0xAA: BINARY(a == b);
    case 0xAB: BINARY(a != b);
    case 0xAC: BINARY(sext16(a) >= sext16(b));
    case 0xAD: BINARY(sext16(a) > sext16(b));
    case 0xAE:
        zlk_push(vm, vm->sp);
        vm->ip++;
        break;
    case 0xAF:
        zlk_push(vm, vm->sfp);
        vm->ip++;
        break;
    CASE16(0xB0):
        user_function(vm, op - 0xB0u);
        vm->ip++;
        break;
    CASE_ACCESS(0xC0): CASE_ACCESS(0xC8): CASE_ACCESS(0xD0):
    CASE_ACCESS(0xD8): CASE_ACCESS(0xE0): CASE_ACCESS(0xE8):
        memory_access(vm, op);
        break;
    case 0xC5: case 0xCD: case 0xD5: case 0xDD: case 0xE5: case 0xED:
        bury(vm, (op >> 3) & 7u);
        vm->ip++;
        break;
    case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE:
        dig(vm, (op >> 3) & 7u);
        vm->ip++;
        break;
    CASE8(0xF0):
        for (a = 0; a <= (op & 7u); a++)
            zlk_push(vm, 0);
        vm->ip++;
        break;
    default: /* 0xF8..0xFF popm_1..popm_8: the dropped words are never read */
        a = zlk_pop(vm);
        vm->sp = (uint16_t)(vm->sp + 2u * ((op & 7u) + 1u));
        zlk_push(vm, a);
        vm->ip++;
        break;
    }
}

void zlk_host_call(zlk_vm_s *vm, uint16_t addr)
{
    zlk_push(vm, (uint16_t)(vm->sfp | 1u));
    zlk_push(vm, vm->ip);
    vm->sfp = vm->sp;
    vm->ip = addr;
}

/*
 * zlk_run: the same instructions as zlk_exec, in two tiers.
 *
 * The general tier, run_general, executes instructions exactly as zlk_exec
 * does (same accesses, same order, same registers seen by each callback),
 * except that accesses inside the direct sizes use the arrays, for as long as
 * the fast tier cannot take them. It is the only place a callback happens,
 * so after it the run passes the full check again: a callback is the only way
 * `fault` (besides a division) or `stop_request` can change.
 *
 * The fast tier takes an instruction whose opcode and operands lie in the
 * direct code, with room for the byte after a call, keeping the registers in
 * locals. Each handler tests the data words it touches once, up front, and
 * hands the instruction untouched to the general tier when one of them is not
 * direct (or when it would fault). `tos` holds the word at sp whenever that
 * word is direct. It is write-through: every push still stores, so memory
 * always holds what zlk_exec would have written and a callback or a host sees
 * the same bytes; the gain is in not reading it back. A store that may hit the
 * word at sp reloads it afterwards, and so does the return from the general
 * tier, since a callback may have changed any memory.
 *
 * The fast tier is compiled twice, without and with a stop map, so a run
 * without one pays nothing for it. Built with ZLK_RUN_COMPACT, zlk_run is the
 * general tier alone: a fraction of the code, for targets short of flash.
 */
#if defined(__GNUC__) && !defined(ZLK_NO_COMPUTED_GOTO)
#define ZLK_COMPUTED_GOTO 1
#endif
#if defined(ZLK_RUN_COMPACT)
#define ZLK_RUN_FAST_TIER 0
#else
#define ZLK_RUN_FAST_TIER 1
#endif

/* Big-endian words in the direct arrays: one 16-bit load or store where the
 * compiler offers a byte swap. */
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
static inline uint16_t load_be16(const uint8_t *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return __builtin_bswap16(v);
}
static inline void store_be16(uint8_t *p, uint16_t v)
{
    v = __builtin_bswap16(v);
    memcpy(p, &v, 2);
}
#else
static inline uint16_t load_be16(const uint8_t *p)
{
    return (uint16_t)((unsigned)p[0] << 8 | p[1]);
}
static inline void store_be16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
#endif

/* A size above 64 KiB acts as 64 KiB: addresses are 16 bits, and a word at
 * 0xFFFF wraps to 0 for the host, so it is never direct. */
#define DIRECT_SIZE(p, n) ((p) != NULL ? ((n) < 0x10000u ? (n) : 0x10000u) : 0u)
#define CODE_SIZE() DIRECT_SIZE(vm->code_direct, vm->code_direct_size)
#define DATA_SIZE() DIRECT_SIZE(vm->data_direct, vm->data_direct_size)

/* ---- General tier ---- */

/* Around every callback the registers go to the record and come back, with
 * the direct arrays, which the callback may have changed. */
#define SYNC() (vm->ip = ip, vm->sp = sp, vm->sfp = sfp, vm->run_done = done)
#define RELOAD() (ip = vm->ip, sp = vm->sp, sfp = vm->sfp, cd = vm->code_direct, dd = vm->data_direct)
/* Reads give the callback's whole answer, as zlk_exec sees it; the handlers
 * mask it exactly where zlk_exec does. */
#define READ(dst, ad, mem, size, wide, kind)                                 \
    do {                                                                     \
        uint16_t ad_ = (uint16_t)(ad);                                       \
        if ((uint32_t)ad_ + (wide) < (size)) {                               \
            (dst) = (wide) ? load_be16((mem) + ad_) : (uint16_t)(mem)[ad_]; \
        } else {                                                             \
            uint16_t rv_;                                                    \
            SYNC();                                                          \
            rv_ = vm->mem_read(ad_, (kind), vm->user_ctx);                   \
            RELOAD();                                                        \
            (dst) = rv_;                                                     \
        }                                                                    \
    } while (0)
#define CODE8(dst, ad) READ(dst, ad, cd, CODE_SIZE(), 0u, ZLK_MEM_CODE8)
#define CODE16(dst, ad) READ(dst, ad, cd, CODE_SIZE(), 1u, ZLK_MEM_CODE16)
#define DATA8(dst, ad) READ(dst, ad, dd, DATA_SIZE(), 0u, ZLK_MEM_DATA8)
#define DATA16(dst, ad) READ(dst, ad, dd, DATA_SIZE(), 1u, ZLK_MEM_DATA16)
#define WRITE(ad, v, wide)                                                   \
    do {                                                                     \
        uint16_t wa_ = (uint16_t)(ad), wv_ = (uint16_t)(v);                  \
        if ((uint32_t)wa_ + (wide) < DATA_SIZE()) {                          \
            if (wide)                                                        \
                store_be16(dd + wa_, wv_);                                   \
            else                                                             \
                dd[wa_] = (uint8_t)wv_;                                      \
        } else {                                                             \
            SYNC();                                                          \
            vm->mem_write(wa_, wv_, (wide) ? ZLK_MEM_DATA16 : ZLK_MEM_DATA8, \
                          vm->user_ctx);                                     \
            RELOAD();                                                        \
        }                                                                    \
    } while (0)
#define PUSH(v)                           \
    do {                                  \
        uint16_t pv_ = (uint16_t)(v);     \
        sp = (uint16_t)(sp - 2u);         \
        WRITE(sp, pv_, 1u);               \
    } while (0)
#define POP(dst)                  \
    do {                          \
        DATA16(dst, sp);          \
        sp = (uint16_t)(sp + 2u); \
    } while (0)
/* Pop B, then A; push the result. */
#define BINARY_OP(result) \
    POP(b);               \
    POP(a);               \
    PUSH(result);         \
    ip++;                 \
    goto finish
#define CASE32(x) CASE16(x): CASE16((x) + 16)

/* Both tiers dispatch through tables of label addresses where the compiler
 * offers them (one indirect jump, no chain of range tests), else through a
 * switch. */
#if defined(ZLK_COMPUTED_GOTO)
#define GENERAL(name, cases) G_##name:
#define R4(x) x, x, x, x
#define R8(x) R4(x), R4(x)
#define R16(x) R8(x), R8(x)
#define R32(x) R16(x), R16(x)
#define GENERAL_MEMROW &&G_mem, &&G_mem, &&G_mem, &&G_mem, &&G_mem, &&G_bury, &&G_dig, &&G_mem
/* Taking label addresses is a GNU extension, used only under __GNUC__. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#else
#define GENERAL(name, cases) cases
#endif

/* Instructions from vm->ip, at least one and at most `left`, until one of
 * the run's end conditions holds or the next opcode lies where the fast tier
 * may take it; returns how many ran. `done` is the run_done callbacks see at
 * the first. The first has passed the run's full check already; the others
 * are checked here, against the run's stop map too (size 0: none). */
ZLK_COLD static uint32_t run_general(zlk_vm_s *vm, uint32_t done, uint32_t left, const uint8_t *map,
                                     uint32_t map_size)
{
    uint32_t ran = 0;
    const uint8_t *cd = vm->code_direct;
    uint8_t *dd = vm->data_direct;
    uint16_t ip = vm->ip, sp = vm->sp, sfp = vm->sfp;
    uint16_t a, b, at, target, link;
    unsigned op, i;
#if defined(ZLK_COMPUTED_GOTO)
    static const void *const general_labels[256] = {
        R32(&&G_pushloc), R32(&&G_pusharg), R32(&&G_poploc), R32(&&G_poparg),
        &&G_add, &&G_sub, &&G_mul, &&G_div, &&G_mod, &&G_shl, &&G_shr, &&G_andb,
        &&G_orb, &&G_xorb, &&G_andl, &&G_orl, &&G_notb, &&G_inv, &&G_notl, &&G_reserved,
        R8(&&G_pushi),
        &&G_push8u, &&G_push8s, &&G_push16s, &&G_retw, &&G_ret, &&G_pop, &&G_call, &&G_jmp,
        &&G_rjmp8, &&G_rjmp16, &&G_rcall8, &&G_rcall16, R4(&&G_branch),
        &&G_cl, &&G_cle, &&G_ce, &&G_cne, &&G_cge, &&G_cg, &&G_sp, &&G_sfp,
        R16(&&G_fn),
        GENERAL_MEMROW, GENERAL_MEMROW, GENERAL_MEMROW, GENERAL_MEMROW, GENERAL_MEMROW, GENERAL_MEMROW,
        R8(&&G_pushz), R8(&&G_popm),
    };
#endif

next:
    CODE8(op, ip);
    op &= 0xFFu;
#if defined(ZLK_COMPUTED_GOTO)
    goto *general_labels[op];
#else
    switch (op) {
#endif
    GENERAL(pushloc, CASE32(0x00):) /* frame slots: locals below the return address */
        DATA16(a, sfp - 2u * op - 2u);
        PUSH(a);
        ip++;
        goto finish;
    GENERAL(pusharg, CASE32(0x20):) /* arguments above the frame link */
        DATA16(a, sfp + 130u - 2u * op);
        PUSH(a);
        ip++;
        goto finish;
    GENERAL(poploc, CASE32(0x40):)
        POP(a);
        WRITE(sfp - 2u * (op & 63u) - 2u, a, 1u);
        ip++;
        goto finish;
    GENERAL(poparg, CASE32(0x60):)
        POP(a);
        WRITE(sfp + 130u - 2u * (op & 63u), a, 1u);
        ip++;
        goto finish;
    GENERAL(add, case 0x80:) BINARY_OP(a + b);
    GENERAL(sub, case 0x81:) BINARY_OP(a - b);
    GENERAL(mul, case 0x82:) BINARY_OP((uint32_t)a * (uint32_t)b);
    GENERAL(div, case 0x83:) BINARY_OP(divide(vm, a, b));
    GENERAL(mod, case 0x84:) BINARY_OP(remainder16(vm, a, b));
    GENERAL(shl, case 0x85:) BINARY_OP(shift_left(a, b));
    GENERAL(shr, case 0x86:) BINARY_OP(shift_right(a, b));
    GENERAL(andb, case 0x87:) BINARY_OP(a & b);
    GENERAL(orb, case 0x88:) BINARY_OP(a | b);
    GENERAL(xorb, case 0x89:) BINARY_OP(a ^ b);
    GENERAL(andl, case 0x8A:) BINARY_OP(a != 0 && b != 0);
    GENERAL(orl, case 0x8B:) BINARY_OP(a != 0 || b != 0);
    GENERAL(notb, case 0x8C:)
        POP(a);
        PUSH(~a);
        ip++;
        goto finish;
    GENERAL(inv, case 0x8D:)
        POP(a);
        PUSH(0u - a);
        ip++;
        goto finish;
    GENERAL(notl, case 0x8E:)
        POP(a);
        PUSH(a == 0);
        ip++;
        goto finish;
    GENERAL(reserved, case 0x8F:) /* nothing happens, ip stays */
        goto finish;
    GENERAL(pushi, CASE8(0x90):)
        PUSH(sext8((uint16_t)((op & 4u) ? (op | 0xF8u) : (op & 3u))));
        ip++;
        goto finish;
    GENERAL(push8u, case 0x98:)
        CODE8(a, ip + 1u);
        PUSH(a & 0xFFu);
        ip = (uint16_t)(ip + 2u);
        goto finish;
    GENERAL(push8s, case 0x99:)
        CODE8(a, ip + 1u);
        PUSH(sext8(a));
        ip = (uint16_t)(ip + 2u);
        goto finish;
    GENERAL(push16s, case 0x9A:)
        CODE16(a, ip + 1u);
        PUSH(a);
        ip = (uint16_t)(ip + 3u);
        goto finish;
    GENERAL(retw, case 0x9B:)
        POP(a);
        goto return_with_a;
    GENERAL(ret, case 0x9C:)
        a = 0;
    return_with_a:
        sp = sfp;
        POP(target);
        POP(link);
        sfp = (uint16_t)(link & 0xFFFEu);
        if (!(link & 1u))
            PUSH(a);
        ip = target;
        goto finish;
    GENERAL(pop, case 0x9D:)
        POP(a);
        ip++;
        goto finish;
    GENERAL(call, case 0x9E:)
        POP(target);
        at = (uint16_t)(ip + 1u);
    call_to_target: /* ip as zlk_exec shows it, `at` = the next instruction */
        CODE8(a, at);
        link = sfp;
        if ((a & 0xFFu) == OP_POP) {
            link |= 1u;
            at = (uint16_t)(at + 1u);
        }
        PUSH(link);
        PUSH(at);
        sfp = sp;
        ip = target;
        goto finish;
    GENERAL(jmp, case 0x9F:)
        POP(a);
        ip = a;
        goto finish;
    GENERAL(rjmp8, case 0xA0:)
        CODE8(a, ip + 1u);
        ip = (uint16_t)(ip + sext8(a));
        goto finish;
    GENERAL(rjmp16, case 0xA1:)
        CODE16(a, ip + 1u);
        ip = (uint16_t)(ip + a);
        goto finish;
    GENERAL(rcall8, case 0xA2:)
        CODE8(a, ip + 1u);
        target = (uint16_t)(ip + sext8(a));
        ip = at = (uint16_t)(ip + 2u);
        goto call_to_target;
    GENERAL(rcall16, case 0xA3:)
        CODE16(a, ip + 1u);
        target = (uint16_t)(ip + a);
        ip = at = (uint16_t)(ip + 3u);
        goto call_to_target;
    GENERAL(branch, case 0xA4: case 0xA5: case 0xA6: case 0xA7:) /* rjif8, rjif16, rjnif8, rjnif16 */
        if (op & 1u) {
            CODE16(a, ip + 1u);
            target = (uint16_t)(ip + a);
            ip = (uint16_t)(ip + 3u);
        } else {
            CODE8(a, ip + 1u);
            target = (uint16_t)(ip + sext8(a));
            ip = (uint16_t)(ip + 2u);
        }
        POP(a);
        if ((a != 0) == (op < 0xA6u))
            ip = target;
        goto finish;
    GENERAL(cl, case 0xA8:) BINARY_OP(sext16(a) < sext16(b));
    GENERAL(cle, case 0xA9:) BINARY_OP(sext16(a) <= sext16(b));
    GENERAL(ce, case 0xAA:) BINARY_OP(a == b);
    GENERAL(cne, case 0xAB:) BINARY_OP(a != b);
    GENERAL(cge, case 0xAC:) BINARY_OP(sext16(a) >= sext16(b));
    GENERAL(cg, case 0xAD:) BINARY_OP(sext16(a) > sext16(b));
    GENERAL(sp, case 0xAE:)
        a = sp;
        PUSH(a);
        ip++;
        goto finish;
    GENERAL(sfp, case 0xAF:)
        PUSH(sfp);
        ip++;
        goto finish;
    GENERAL(fn, CASE16(0xB0):)
        POP(a);
        a &= 0xFFu;
        for (i = 0; i < a; i++)
            POP(zlk_scratch[i]);
        SYNC();
        a = vm->call_user((uint8_t)(op - 0xB0u), (uint8_t)a, zlk_scratch, vm->user_ctx);
        RELOAD();
        PUSH(a);
        ip++;
        goto finish;
    GENERAL(mem, CASE_ACCESS(0xC0): CASE_ACCESS(0xC8): CASE_ACCESS(0xD0):
                 CASE_ACCESS(0xD8): CASE_ACCESS(0xE0): CASE_ACCESS(0xE8):)
        at = ip;
        target = 0; /* the data address */
        switch (op & 7u) {
        case 0:
            CODE8(target, at + 1u);
            target &= 0xFFu;
            ip = (uint16_t)(at + 2u);
            break;
        case 1:
            CODE16(target, at + 1u);
            ip = (uint16_t)(at + 3u);
            break;
        case 2:
            ip = (uint16_t)(at + 1u);
            POP(target);
            break;
        case 3:
            CODE8(target, at + 1u);
            target &= 0xFFu;
            ip = (uint16_t)(at + 2u);
            POP(a);
            target = (uint16_t)(target + a * (op >= 0xE0u ? 2u : 1u));
            break;
        case 4:
            CODE16(target, at + 1u);
            ip = (uint16_t)(at + 3u);
            POP(a);
            target = (uint16_t)(target + a * (op >= 0xE0u ? 2u : 1u));
            break;
        default: /* reserved column: the row's access at 0, ip stays */
            break;
        }
        switch ((op >> 3) & 7u) {
        case 0:
            DATA8(a, target);
            PUSH(a & 0xFFu);
            break;
        case 2:
            DATA8(a, target);
            PUSH(sext8(a));
            break;
        case 4:
            DATA16(a, target);
            PUSH(a);
            break;
        case 1:
        case 3:
            POP(a);
            WRITE(target, a, 0u);
            break;
        default: /* 5 */
            POP(a);
            WRITE(target, a, 1u);
            break;
        }
        goto finish;
    GENERAL(bury, case 0xC5: case 0xCD: case 0xD5: case 0xDD: case 0xE5: case 0xED:)
        op = (op >> 3) & 7u;
        for (i = 0; i <= op; i++)
            POP(zlk_scratch[i]);
        PUSH(zlk_scratch[0]);
        for (i = op + 1u; i-- > 0;)
            PUSH(zlk_scratch[i]);
        ip++;
        goto finish;
    GENERAL(dig, case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE:)
        op = (op >> 3) & 7u;
        for (i = 0; i <= op + 1u; i++)
            POP(zlk_scratch[i]);
        for (i = op + 1u; i-- > 0;)
            PUSH(zlk_scratch[i]);
        PUSH(zlk_scratch[op + 1u]);
        ip++;
        goto finish;
    GENERAL(pushz, CASE8(0xF0):)
        for (i = 0; i <= (op & 7u); i++)
            PUSH(0);
        ip++;
        goto finish;
    GENERAL(popm, CASE8(0xF8):) /* the dropped words are never read */
        POP(a);
        sp = (uint16_t)(sp + 2u * ((op & 7u) + 1u));
        PUSH(a);
        ip++;
        goto finish;
#if !defined(ZLK_COMPUTED_GOTO)
    }
#endif
finish:
    ran++;
    if (ran == left || ip == 0xFFFFu || vm->fault != 0 || vm->stop_request != 0 ||
        (ip < map_size && map[ip] != 0) || (ZLK_RUN_FAST_TIER && (uint32_t)ip + 3u < CODE_SIZE()))
        goto out;
    done++;
    goto next;
out: /* the run's full check comes next */
    vm->ip = ip;
    vm->sp = sp;
    vm->sfp = sfp;
    return ran;
}
#undef SYNC
#undef RELOAD

#if ZLK_RUN_FAST_TIER
/* ---- Fast tier ---- */

/* A word at a is direct when a < dwl; an address computed below 0 wraps to a
 * huge unsigned value, which fails that test. */
#define SYNC()                                                              \
    (vm->ip = (uint16_t)ip, vm->sp = (uint16_t)sp, vm->sfp = (uint16_t)sfp, \
     vm->run_done = max_insns - left)
#define RELOAD()                                                          \
    (ip = vm->ip, sp = vm->sp, sfp = vm->sfp, cd = vm->code_direct,        \
     dd = vm->data_direct, dwl = DATA_SIZE() > 1u ? DATA_SIZE() - 1u : 0u, \
     tos = sp < dwl ? LOAD(sp) : 0u)
#define LOAD(ad) load_be16(dd + (ad))
#define STORE(ad, v) store_be16(dd + (ad), (uint16_t)(v))
#define OPERAND8() ((unsigned)cd[ip + 1u])
#define OPERAND16() load_be16(cd + ip + 1u)
/* A signed compare as an unsigned one with the sign bits flipped. */
#define SIGNED(v) ((v) ^ 0x8000u)
/* A signed byte read as int8_t, which is two's complement by definition;
 * as an offset it wraps like the 16-bit address it is added to. */
#define SIGNED_BYTE(mem, ad) (((const int8_t *)(mem))[ad])
#define OFFSET8() ((uint_fast32_t)(int_fast32_t)SIGNED_BYTE(cd, ip + 1u))

#if defined(ZLK_COMPUTED_GOTO)
#define FAST(name, cases) F_##name:
#define DISPATCH() goto *fast_labels[op]
#define PUSHLV_LABEL(n) &&F_pushlv_##n,
#define POPLV_LABEL(n) &&F_poplv_##n,
#define PUSHZ_LABEL(k) &&F_pushz_##k,
#define POPM_LABEL(k) &&F_popm_##k,
#define FAST_MEMROW(r) \
    &&F_mem##r##0, &&F_mem##r##1, &&F_mem##r##2, &&F_mem##r##3, &&F_mem##r##4
#else
#define FAST(name, cases) cases
#define DISPATCH() goto fast
#endif

/* The instruction has completed: count it, and take the next one straight
 * from the direct code unless it needs the full check. fetch_limit keeps the
 * end marker 0xFFFF and, with a map, every address the map does not cover
 * out of the fast path. */
#define NEXT                                                    \
    do {                                                        \
        if (ZLK_UNLIKELY(--left == 0))                          \
            goto check;                                         \
        if (ZLK_UNLIKELY(ip >= fetch_limit))                    \
            goto check;                                         \
        if (ZLK_RUN_MAPPED && ZLK_UNLIKELY(stop_map[ip] != 0))  \
            goto check;                                         \
        op = cd[ip];                                            \
        DISPATCH();                                             \
    } while (0)
/* The instruction is not for the fast tier after all: nothing of it has
 * happened yet. */
#define TO_GENERAL() goto general

/* sp moves first and moves back when the fast form hands over (`fail`, or
 * the new top not direct), so it stays in one register. Moving up by a few
 * words below dwl, without wrapping, means the words popped are direct too;
 * a handler that moves down and needs more than the new top says so in
 * `fail`. */
#define MOVE_SP(delta, fail)                                  \
    do {                                                      \
        sp += (uint_fast32_t)(delta);                         \
        if (ZLK_UNLIKELY(sp >= dwl || (fail))) {              \
            sp -= (uint_fast32_t)(delta);                     \
            TO_GENERAL();                                     \
        }                                                     \
    } while (0)

/* The word of frame slot n: a local below the return address (n < 32) or
 * an argument above the frame link (see zlk_slot_addr). */
#define SLOT_ADDR(n) ((n) < 32 ? sfp - (2u * (n) + 2u) : sfp + (130u - 2u * (n)))
/* The word is copied as it lies, without turning it round twice. */
#define FAST_PUSHLV(n)            \
    FAST(pushlv_##n, case n:)     \
    x = SLOT_ADDR(n);             \
    MOVE_SP(-2, x >= dwl);        \
    tos = LOAD(x);                \
    memcpy(dd + sp, dd + x, 2);   \
    ip++;                         \
    NEXT;
/* The store comes first: the slot may be the word under the new top. */
#define FAST_POPLV(n)               \
    FAST(poplv_##n, case 0x40 + n:) \
    x = SLOT_ADDR(n);               \
    MOVE_SP(2, x >= dwl);           \
    STORE(x, tos);                  \
    tos = LOAD(sp);                 \
    ip++;                           \
    NEXT;
/* Pop B (tos), read A, store the result over A. */
#define FAST_BINARY(result)       \
    MOVE_SP(2, 0);                \
    b = (uint16_t)tos;            \
    a = LOAD(sp);                 \
    tos = (uint16_t)(result);     \
    STORE(sp, tos);               \
    ip++;                         \
    NEXT
#define FAST_UNARY(result)        \
    MOVE_SP(0, 0);                \
    tos = (uint16_t)(result);     \
    STORE(sp, tos);               \
    ip++;                         \
    NEXT
#define FAST_PUSH(value)          \
    tos = (value);                \
    MOVE_SP(-2, 0);               \
    STORE(sp, tos)
#define FAST_PUSHI(name, value)                    \
    FAST(pushi_##name, case 0x90 + ((value) & 7):) \
    FAST_PUSH(value##u);                           \
    ip++;                                          \
    NEXT;
/* A conditional branch pops the condition into x; `taken` tests it. */
#define FAST_BRANCH(taken, offset, length)                    \
    MOVE_SP(2, 0);                                            \
    x = tos;                                                  \
    tos = LOAD(sp);                                           \
    ip = (taken) ? (ip + (offset)) & 0xFFFFu : ip + (length); \
    NEXT
/* Memory group row r (0 ld8u, 1 st8u, 2 ld8s, 3 st8s, 4 ld16s, 5 st16s),
 * column c (0 a8, 1 a16, 2 ap, 3 ap8, 4 ap16): x is the data address. The
 * fast form takes a byte only below dwl, leaving the last direct byte to the
 * general tier. A store writes before tos is reloaded, in case it hit the
 * new top. */
#define FAST_MEM(r, c)                                                               \
    FAST(mem##r##c, case 0xC0 + 8 * r + c:)                                          \
    x = c == 0 || c == 3 ? OPERAND8() : c == 1 || c == 4 ? OPERAND16() : 0u;         \
    if (c >= 2)                                                                      \
        x = (x + tos * (c >= 3 && r >= 4 ? 2u : 1u)) & 0xFFFFu;                      \
    if (r % 2 == 0) {                                                                \
        MOVE_SP(c < 2 ? -2 : 0, x >= dwl);                                           \
        tos = r == 0 ? dd[x] : r == 2 ? (uint16_t)SIGNED_BYTE(dd, x) : LOAD(x);      \
        STORE(sp, tos);                                                              \
    } else {                                                                         \
        MOVE_SP(c < 2 ? 2 : 4, x >= dwl);                                            \
        a = c < 2 ? (uint16_t)tos : LOAD(sp - 2u);                                   \
        if (r == 5)                                                                  \
            STORE(x, a);                                                             \
        else                                                                         \
            dd[x] = (uint8_t)a;                                                      \
        tos = LOAD(sp);                                                              \
    }                                                                                \
    ip += c == 2 ? 1u : c == 1 || c == 4 ? 3u : 2u;                                  \
    NEXT;
/* pushz_k: k zero words. */
#define FAST_PUSHZ(k)                       \
    FAST(pushz_##k, case 0xF0 + k - 1:)     \
    MOVE_SP(-2 * k, sp + 2u * k - 2u >= dwl); \
    for (i = 0; i < k; i++)                 \
        STORE(sp + 2u * i, 0u);             \
    tos = 0;                                \
    ip++;                                   \
    NEXT;
/* popm_k: the top word k words higher. */
#define FAST_POPM(k)                     \
    FAST(popm_##k, case 0xF8 + k - 1:)   \
    MOVE_SP(2 * k, 0);                   \
    STORE(sp, tos);                      \
    ip++;                                \
    NEXT;
#define ZLK_EACH_SLOT(M)                                                                       \
    M(0) M(1) M(2) M(3) M(4) M(5) M(6) M(7) M(8) M(9) M(10) M(11) M(12) M(13) M(14) M(15)      \
    M(16) M(17) M(18) M(19) M(20) M(21) M(22) M(23) M(24) M(25) M(26) M(27) M(28) M(29) M(30) \
    M(31) M(32) M(33) M(34) M(35) M(36) M(37) M(38) M(39) M(40) M(41) M(42) M(43) M(44) M(45) \
    M(46) M(47) M(48) M(49) M(50) M(51) M(52) M(53) M(54) M(55) M(56) M(57) M(58) M(59) M(60) \
    M(61) M(62) M(63)
#define ZLK_EACH_COUNT(M) M(1) M(2) M(3) M(4) M(5) M(6) M(7) M(8)

#define ZLK_RUN_NAME run_without_map
#define ZLK_RUN_MAPPED 0
#include "zlk_run_body.inc"
#undef ZLK_RUN_NAME
#undef ZLK_RUN_MAPPED
#define ZLK_RUN_NAME run_with_map
#define ZLK_RUN_MAPPED 1
#include "zlk_run_body.inc"

uint32_t zlk_run(zlk_vm_s *vm, uint32_t max_insns)
{
    if (vm->stop_map != NULL && vm->stop_map_size != 0)
        return run_with_map(vm, max_insns);
    return run_without_map(vm, max_insns);
}

#else /* ZLK_RUN_FAST_TIER */

uint32_t zlk_run(zlk_vm_s *vm, uint32_t max_insns)
{
    const uint8_t *map = vm->stop_map;
    uint32_t map_size = map != NULL ? vm->stop_map_size : 0u;
    uint32_t left = max_insns;
    while (left != 0 && vm->ip != 0xFFFFu && vm->fault == 0 && vm->stop_request == 0 &&
           !(vm->ip < map_size && map[vm->ip] != 0 && left != max_insns))
        left -= run_general(vm, max_insns - left, left, map, map_size);
    vm->run_done = max_insns - left;
    return max_insns - left;
}

#endif /* ZLK_RUN_FAST_TIER */

#if defined(ZLK_COMPUTED_GOTO)
#pragma GCC diagnostic pop
#endif
